#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "modules/control/StepGrid.h"

namespace ambrin {

// "Arpeggiator": the held notes replaced by one note at a time, picked by a 16-step pattern of
// five rows that stand for the held notes in order of pitch (doubled in octaves when fewer are
// held). The row of each column is chosen at the bar start; a note starts where the chosen
// cell changes. Page 0 starts with a zig-zag over the five rows, twice per bar.
class ArpeggiatorModule : public AbstractGridModule<4, 5, 16>
{
public:
    static constexpr int kMostHeld = 6;

    struct Pick
    {
        int index;  // into the held notes sorted by pitch, then id
        int offset; // semitones
    };

    ArpeggiatorModule(ModuleAPI& api, const LoadData& state);

    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;

    // The held note and octave of row r among n held notes; false for no note or more than six.
    static bool PickNote(int held, int row, Pick& pick) noexcept;

private:
    void AgeNotes() noexcept;
    bool CellSet(int row, int step) const noexcept;
};

class ArpeggiatorProcessor : public ModuleHostProcessor
{
public:
    ArpeggiatorProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
