#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "modules/notes/NoteFilterModule.h"

#include <atomic>

namespace ambrin {

struct LoadData;

// Splits notes by how hard they were struck: a starting note whose strike reaches the
// threshold (slot 2, "THRESHOLD", a strike of at least threshold x 128) continues along the
// chain, a softer one goes to the failed output. The threshold is read from the audio grid
// for every note. The panel's knob shows the strongest strike of the last frame as its meter.
// State text: "enabled", "threshold".
class StrikeFilterModule : public NoteFilterModule
{
public:
    static constexpr int kThresholdSlot = 2;

    StrikeFilterModule(ModuleAPI& api, const LoadData& state);

    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // "threshold" as the switch's entry is read (a number clamped to 0..1, or a cable).
    bool LoadState(const LoadData& data) override;
    // Also sets the meter: the largest strike / 128 among the frame's notes, held ones
    // included; 0 for an empty frame.
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    // Slot 2 as the "THRESHOLD" knob at its current value; slot 0 as the switch.
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;

    std::atomic<float> meter{0.0f};

protected:
    bool Passes(const NoteRecord& note) override;
    void Observe(const NoteRecord& note) override;
    // The knob, square in the middle of the panel, carrying the meter as its sprite's depth.
    void DrawControls(const SpriteEntry& area, InputSnapshot& mouse) override;

private:
    float frameMeter = 0.0f;
};

class StrikeFilterProcessor : public ModuleHostProcessor
{
public:
    StrikeFilterProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
