#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "modules/control/StepGrid.h"

namespace ambrin {

// "Sequencer": 16 steps of 15 pitch rows played in place of the incoming notes while the
// transport runs. A cell starts a note (1: strike 42, 2: strike 84) where its row's value
// changes; equal cells in a row make one held note. Rows are scale degrees around the root
// (MAJOR, MINOR), semitones (CHROMATIC) or drum sounds (DRUM MAP).
class SequencerModule : public AbstractGridModule<4, 15, 16>
{
public:
    static constexpr int kMaxNotes = 32;
    static constexpr int kDrumMap[15] = {35, 38, 41, 43, 45, 47, 48, 50, 42, 44, 46, 49, 51, 52, 55};

    SequencerModule(ModuleAPI& api, const LoadData& state);

    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;

    // The MIDI note of row j in the current mode and root.
    int RowPitch(int row) const noexcept;
};

class SequencerProcessor : public ModuleHostProcessor
{
public:
    SequencerProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
