#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <cstdint>

namespace ambrin {

struct LoadData;

// Adds a sine vibrato to the pitch of every note of its chain once the note is older than the
// onset delay: "ONSET" (slot 1, value x 1 s), "SPEED" (slot 2, 5 x value + 1 Hz) and "AMOUNT"
// (slot 3, the peak offset in semitones), each evaluated per note so that they can be
// modulated or cabled. The output holds copies of at most eight input notes, under the
// input's ids; a new note replaces every held note at its rounded pitch. The panel's AMOUNT
// knob swings with the loudest note's vibrato. State text: "onset", "speed", "amount".
class VibratoModule : public TidewellModule
{
public:
    static constexpr int kOnsetSlot = 1;
    static constexpr int kSpeedSlot = 2;
    static constexpr int kAmountSlot = 3;

    VibratoModule(ModuleAPI& api, const LoadData& state);

    // The three knobs down the panel.
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // Keeps the frame's loudest note and the beat position for the panel.
    void ObserveFrame(TidewellFrame* frame) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // True when there is a state tree; each of the three names present sets its slot.
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    // Allocates nothing.
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    // Slots 0 to 3 as knobs labelled "", "ONSET", "SPEED" and "AMOUNT".
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The pitch offset in semitones of a note of its age with the slots of row, at beat: 0
    // before the onset delay and while no sample rate is known.
    float VibratoOffset(const ParameterSlot* row, const NoteRecord& note, double beat) const noexcept;

    std::int32_t sampleRate = 0;
    TidewellFrame outputFrame;
    SecretTexture* spareTexture = nullptr;
    // Kept by ObserveFrame (audio thread, under the processor's try-lock) for the panel.
    NoteRecord loudest{};
    double beatPosition = 0.0;

private:
    // One value of a slot of row for the note, 0 when it yields none.
    float NoteValue(const ParameterSlot* row, int slot, const NoteRecord& note, double beat) const noexcept;
};

class VibratoProcessor : public ModuleHostProcessor
{
public:
    VibratoProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
