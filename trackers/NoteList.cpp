/*
 * Clears and copies note lists as raw blocks of memory, with one shared helper behind the three
 * copy directions so that count and records travel together.
 */
#include "trackers/NoteList.h"

#include <cstring>

namespace ambrin {

namespace {

void CopyRecords(std::int32_t& toCount, NoteRecord* to, std::int32_t fromCount, const NoteRecord* from) noexcept
{
    toCount = fromCount;
    // Copies the whole array whatever the count, so records past it travel too. Source and
    // destination must be different lists, since memcpy does not allow overlap.
    std::memcpy(static_cast<void*>(to), from, sizeof(NoteRecord) * TidewellFrame::kMaxNotes);
}

} // namespace

void ClearNoteList(NoteList& list) noexcept
{
    list.count = 0;
    std::memset(static_cast<void*>(list.notes), 0, sizeof list.notes);
}

void ClearNoteList(TidewellFrame& frame) noexcept
{
    frame.noteCount = 0;
    std::memset(static_cast<void*>(frame.notes), 0, sizeof frame.notes);
}

void CopyNoteList(TidewellFrame& to, const TidewellFrame& from) noexcept
{
    CopyRecords(to.noteCount, to.notes, from.noteCount, from.notes);
}

void CopyNoteList(NoteList& to, const TidewellFrame& from) noexcept
{
    CopyRecords(to.count, to.notes, from.noteCount, from.notes);
}

void CopyNoteList(TidewellFrame& to, const NoteList& from) noexcept
{
    CopyRecords(to.noteCount, to.notes, from.count, from.notes);
}

} // namespace ambrin
