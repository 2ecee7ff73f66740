#pragma once

#include "engine/grid/ParameterSlot.h"
#include "engine/grid/SlotEvaluation.h"
#include "midi/FrameToMidi.h"

namespace ambrin {

// The renderer's view of one cell of the patch grid. Holds the cell's address only; the cell
// belongs to the grid copy the caller reads (the audio copy on the audio thread).
class GridMidiSlot final : public MidiSlot
{
public:
    explicit GridMidiSlot(const ParameterSlot* cell_ = nullptr) noexcept : cell(cell_) {}

    // The view to hand to the renderer: null when there is no cell.
    const MidiSlot* Get() const noexcept { return cell != nullptr ? this : nullptr; }

    std::int32_t Type() const noexcept override { return cell->type; }
    float FirstValue() const noexcept override { return cell->a; }
    bool IsPerNoteModulated() const noexcept override { return ambrin::IsPerNoteModulated(cell); }
    float Evaluate(float time) const noexcept override { return ParameterSlot::Evaluate(cell, time); }
    bool EvaluateForNote(const NoteRecord& note, int sampleOffset, float sampleRate, float time,
                         float& value) const noexcept override
    {
        return EvaluateSlot(cell, &note, &value, 1, sampleOffset, sampleRate, time);
    }

    const ParameterSlot* cell;
};

} // namespace ambrin
