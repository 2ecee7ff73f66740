/*
 * Copies a frame by its valid records only, with both counts clamped to 0..kMaxNotes so that a bad
 * noteCount cannot index outside the array.
 */
#include "engine/core/FrameCopy.h"

#include <algorithm>
#include <cstring>

namespace ambrin {

namespace {

int ValidCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

} // namespace

void AssignFrame(TidewellFrame& to, const TidewellFrame& from)
{
    if (&to == &from)
        return;
    const int count = ValidCount(from);
    // Read before noteCount is overwritten below: with 5 records held and 2 copied in, records 2
    // to 4 get zeroed.
    const int held = ValidCount(to);
    std::copy(from.notes, from.notes + count, to.notes);
    if (held > count)
        std::memset(&to.notes[count], 0, static_cast<std::size_t>(held - count) * sizeof(NoteRecord));
    to.lowestNote = from.lowestNote;
    to.highestNote = from.highestNote;
    to.noteCount = from.noteCount;
    to.sourceFlags = from.sourceFlags;
    to.programChange = from.programChange;
    to.CarryOver(from); // the controller changes and the tail
}

} // namespace ambrin
