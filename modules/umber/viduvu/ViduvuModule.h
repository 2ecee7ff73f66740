#pragma once

#include "engine/api/ModuleAPI.h"
#include "engine/core/NoteRecord.h"
#include "engine/core/SignalBlocks.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/umber/viduvu/DisplayExchange.h"
#include "modules/umber/viduvu/HarmonicAnalysis.h"
#include "modules/umber/viduvu/Resynthesis.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace ambrin {

struct LoadData;

namespace Viduvu {

inline constexpr int kCurvePoints = 256;

// What the panel shows of one block: the tracks, three spectra in display form, the capture
// table, the measured fundamental and the rate.
struct ViduvuDisplay
{
    std::array<float, kTracks> bins{};
    std::array<float, kTracks> amplitudes{};
    std::array<std::array<float, kCurvePoints>, 3> curves{}; // from S0, S2 and S3
    CaptureTable capture;
    double measured = 0.0;
    double rate = 0.0;
};

// The "Viduvu": listens to one note at a time, analyses it into 128 harmonic tracks and
// replaces the audio by their sines (the API's raw voices) plus band noise around harmonics
// 1 .. 11 (slot 1 sets its loudness). The panel shows the spectra, the partials, the
// measured fundamental and a grid of the notes and level classes heard in their first three
// seconds.
//
// Slot 3's toggle (C) switches the module off: the audio passes untouched and analysis,
// display and capture stand still. Slot 4's toggle (R) stops the analysis until the next
// single new note and clears the grid. Slots 0 and 1 are saved as "knob" and "noise".
//
// Threads: ProcessAudio on the audio thread allocates nothing, a note set-up included; the
// panel reads only a double-buffered display copy and sets the two atomic requests.
class ViduvuModule : public TidewellModule
{
public:
    static constexpr int kKnobSlot = 0;
    static constexpr int kNoiseSlot = 1;
    static constexpr int kOffSlot = 3;
    static constexpr int kResetSlot = 4;

    class BendRangeSelector : public SlotMachineSelector
    {
    public:
        explicit BendRangeSelector(ViduvuModule* m) noexcept : SlotMachineSelector(m), module(m) {}
        int GetItemCount() override { return 3; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override { return 0; }

    private:
        ViduvuModule* module;
    };

    ViduvuModule(ModuleAPI& api, const LoadData& state);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    // The panel's requests, taken by the next audio block.
    void FlipOffSwitch() noexcept { offSwitch.store(!offSwitch.load()); }
    void RequestReset() noexcept { resetRequest.store(true); }
    bool IsOff() const noexcept { return offSwitch.load(); }

    // The newest display copy; false (out unchanged) when none could be taken without waiting.
    bool ReadDisplay(ViduvuDisplay& out) const noexcept { return display.Read(out); }

    // Audio-thread state, for tests.
    const HarmonicAnalysis& Analysis() const noexcept { return analysis; }
    const CaptureTable& Capture() const noexcept { return capture; }
    const HarmonicNoiseBank& NoiseBank(int channel) const noexcept { return banks[static_cast<std::size_t>(channel)]; }
    bool HasNoiseBanks() const noexcept { return banksMade; }
    SecretTexture* MarkerTexture() const noexcept { return markerTexture; }

    BendRangeSelector selector{this};
    bool alignResynth = false; // the selector's choice; nothing reads it

private:
    void SetUpNote(const NoteRecord& record) noexcept;
    void Resynthesise(StereoBlock& out, int count) noexcept;
    void FillDisplay(ViduvuDisplay& d) const noexcept;
    // The panel's toggle of slot, drawn at (x, 0.13); true when its value changed.
    bool DrawToggle(const SpriteEntry& area, int slot, float x, std::uint8_t glyph, InputSnapshot& mouse);
    void DrawKnob(const SpriteEntry& area, int slot, float x, InputSnapshot& mouse);

    std::atomic<bool> offSwitch{false};
    std::atomic<bool> resetRequest{false};
    double sampleRate = 0.0;

    HarmonicAnalysis analysis;
    std::array<HarmonicNoiseBank, 2> banks{};
    bool banksMade = false;
    std::uint32_t noiseCounter = 0;
    CaptureTable capture;
    RawVoiceBlock voiceBlock{};
    std::array<std::array<float, kSignalBlockSize>, 2> noise{};

    DisplayExchange<ViduvuDisplay> display;
    ViduvuDisplay shown; // the panel's copy, which its curve sprites point into

    SecretTexture* markerTexture = nullptr;
    SecretTexture* selectorTexture = nullptr;
};

} // namespace Viduvu

class ViduvuProcessor : public ModuleHostProcessor
{
public:
    ViduvuProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
