#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/NoteFollowing.h"

#include <cstdint>

namespace ambrin {

struct LoadData;

// Shifts every note by octaves, semitones and cents while its switch (slot 7) is on. The
// notes leave as notes of its own: new ids, paired back to their input notes (output id ->
// input id), pitch rings shifted by the exact amount and MIDI notes by the rounded one. A
// note whose shifted MIDI note changes (a knob turned, the switch flipped) ends and starts
// again under a new id in the same frame. At most eight notes; new notes need a strike above
// 0 and a shifted MIDI note in 11..127. State text: "semitones", "cents", "octaves", "switch".
class TransposeModule : public TidewellModule
{
public:
    static constexpr int kSemitonesSlot = 1;
    static constexpr int kCentsSlot = 2;
    static constexpr int kOctavesSlot = 3;
    static constexpr int kSwitchSlot = 7;

    TransposeModule(ModuleAPI& api, const LoadData& state);

    // The three knobs; the switch comes from the base panel (panel kind 3).
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // True when there is a state tree; each of the four names present sets its slot.
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    // Allocates nothing.
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    // Slots 1 to 3 as knobs showing their whole numbers ("+2", "0", "-5"); slot 7 as the switch.
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The knobs' whole numbers for slot values v: semitones -12..12, cents -50..50,
    // octaves -2..2.
    static std::int32_t Semitones(float v) noexcept;
    static std::int32_t Cents(float v) noexcept;
    static std::int32_t Octaves(float v) noexcept;

    TidewellFrame outputFrame;
    double sampleRate = 0.0;
    std::int32_t octaves = 0;
    std::int32_t semitones = 0;
    std::int32_t cents = 0;
    NoteIdMap pairing; // output note id -> input note id

private:
    // The MIDI note n lands on, n itself while switched off.
    std::int32_t ShiftedNote(std::int32_t n, bool on) const noexcept;
    // Appends a new note paired with input and gives it its first values; false (nothing
    // added, the id used up) when the shifted note lies outside 11..127.
    bool StartNote(const NoteRecord& input, std::int32_t note, float strike, float shift) noexcept;
};

class TransposeProcessor : public ModuleHostProcessor
{
public:
    TransposeProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
