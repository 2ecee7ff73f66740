/*
 * Sorts the starting notes of an input frame into two persistent frames of copies and hands the
 * passed one on along the chain. Each call first brings the held copies up to date and only then
 * places new ones. The note counts are published through relaxed atomics, so a reader gets a
 * number but no ordering with the frames themselves.
 */
#include "modules/notes/NoteFilterModule.h"

#include "modules/notes/NoteCopies.h"

#include <algorithm>

namespace ambrin {

namespace {

// A fresh slot record of the note-output type that publishes frame.
ParameterSlot NoteOutputSlot(TidewellFrame& frame) noexcept
{
    ParameterSlot slot;
    slot.type = SlotType::NoteOutput;
    slot.noteFrame = &frame;
    return slot;
}

} // namespace

NoteFilterModule::NoteFilterModule(ModuleAPI& api_) : SwitchedNoteModule(api_)
{
    if (editRow != nullptr)
    {
        editRow[kFailedOutputSlot] = NoteOutputSlot(failedNotes);
        editRow[kPassedOutputSlot] = NoteOutputSlot(passedNotes);
    }
}

TidewellFrame* NoteFilterModule::ProcessFrame(TidewellFrame* input)
{
    // A null input leaves both outputs and both counts as the last frame left them.
    if (input == nullptr)
        return nullptr;
    const bool enabled = IsEnabled();
    failedNotes.CarryOver(*input);
    passedNotes.CarryOver(*input);
    // Must come before the loop: a copy placed there has age 1, and advancing it afterwards would
    // make it 2 in its first frame.
    AdvanceHeldNotes(failedNotes, *input);
    AdvanceHeldNotes(passedNotes, *input);

    const int count = std::clamp(input->noteCount, 0, TidewellFrame::kMaxNotes);
    for (int i = 0; i < count; ++i)
    {
        const NoteRecord& note = input->notes[i];
        TidewellFrame& target = enabled && !Passes(note) ? failedNotes : passedNotes;
        if (note.age == 1)
            AddNoteCopy(target, note);
        Observe(note);
    }
    failedCount.store(failedNotes.noteCount, std::memory_order_relaxed);
    passedCount.store(passedNotes.noteCount, std::memory_order_relaxed);
    return &passedNotes;
}

bool NoteFilterModule::HoldsNotes() const noexcept { return passedCount.load(std::memory_order_relaxed) > 0; }

} // namespace ambrin
