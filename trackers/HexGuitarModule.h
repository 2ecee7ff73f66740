#pragma once

// The input module of a guitar with a hexaphonic pickup ("Virelo HEX"): every string arrives
// on a channel of its own (planes 0..5 of a multi-channel value), so each gets its own front
// end and one-note string tracker, and the six string frames are merged into one note frame
// in string order. Any other kind of input gives no frame and the panel's "No HEX input!"
// notice, which opens the audio devices page when pressed.
//
// Threads: Prepare and ProcessAudio run on the audio thread and take no blocking lock;
// the panel operations run on the user-interface thread under the processor's lock. What
// one side writes and the other reads (input seen, input level, the shown notes) are
// relaxed atomics; the panel accepts values of different frames.

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "trackers/HexStringMerge.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ambrin {

struct LoadData;

class DFTModule;
class FinalTracker2Module;

class HexGuitarModule : public TidewellModule
{
public:
    static constexpr int kInputKind = 8;
    static constexpr int kNoiseGateSlot = 0;
    static constexpr int kBlankSlot = 1;
    static constexpr int kGainSlot = 2;
    static constexpr int kWheelTextureSlot = 3;
    static constexpr int kLowestNote = 40;
    static constexpr int kHighestNote = 104;
    static constexpr int kPanelNotes = 8;
    static constexpr double kStringFloorDb = -70.0;

    class LowestNoteSelector final : public SlotMachineSelector
    {
    public:
        explicit LowestNoteSelector(HexGuitarModule* module_) noexcept : SlotMachineSelector(module_), module(module_)
        {
        }
        int GetItemCount() override;
        // Note names exist for MIDI 23..55 ("B0" .. "G3"); every other item reads "-".
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override;

    private:
        HexGuitarModule* module;
    };

    // Kind 8; INPUT GAIN 0.5; the six front ends and trackers; then the saved knobs, if any.
    explicit HexGuitarModule(ModuleAPI& api, const LoadData* state = nullptr);
    ~HexGuitarModule() override;

    // The base name plate and "BY  QUENBY" under it.
    void DrawNamePlate(const std::string& title) override;
    // The notice (without hexaphonic input), NOISE GATE, INPUT GAIN with the input level, the
    // lowest-note wheel and the note strip.
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // Reports the range 40..104 to the host and prepares the front ends; the trackers start
    // afresh in place (nothing is built here, so it may run on the audio thread).
    void Prepare(int code, int sampleRate, int blockSize) override;
    // One analysis frame of a multi-channel value: the merged frame, or null for more than
    // 256 samples (nothing changes) or another kind (the panel then shows the notice).
    TidewellFrame* ProcessAudio(SignalValue* audio, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    // "noise gate : 0.00" and "input gain : 0.50".
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // Both values held to 0..1; other or malformed entries are skipped.
    bool LoadState(const LoadData& data) override;

    // The "%ddB" text of the INPUT GAIN knob at value v: floor((v - 0.5) * 40 + 0.5).
    static int GainKnobDb(float v) noexcept;
    static std::string NoteName(int note);

    std::atomic<std::int32_t> lowestNote{kLowestNote};
    std::atomic<std::int32_t> highestNote{kHighestNote};
    std::int32_t selectedLowestNote = kLowestNote;
    LowestNoteSelector lowestNoteSelector{this};
    std::int32_t rate = 44100;
    TidewellFrame frame;
    TidewellFrame spareFrame;
    SignalValue stringSignals[kHexStrings];
    std::unique_ptr<DFTModule> stringFrontEnds[kHexStrings];
    std::shared_ptr<FinalTracker2Module> stringTrackers[kHexStrings];
    std::atomic<std::int32_t> panelNoteCount{0};
    std::atomic<float> panelPitches[kPanelNotes] = {};
    std::atomic<float> panelLevels[kPanelNotes] = {};
    std::atomic<float> inputLevel{0.0f};
    float levelBarPoints[8] = {};
    float fanPoints[48] = {};
    std::atomic<bool> hexInputSeen{false};
    SecretTexture* noticeTexture;

private:
    float EditSlotValue(int index) const noexcept;
};

// "Virelo HEX": hosts a HexGuitarModule.
class HexGuitarProcessor final : public ModuleHostProcessor
{
public:
    HexGuitarProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state);
};

} // namespace ambrin
