#pragma once

// A frame's note list as one block: the count and all 64 records, copied whole between frames
// (no other frame field travels with it).

#include "engine/core/NoteFrame.h"

#include <cstdint>

namespace ambrin {

struct NoteList
{
    std::int32_t count = 0;
    NoteRecord notes[TidewellFrame::kMaxNotes] = {};
};

// count 0 and every record zeroed.
void ClearNoteList(NoteList& list) noexcept;
void ClearNoteList(TidewellFrame& frame) noexcept;

void CopyNoteList(TidewellFrame& to, const TidewellFrame& from) noexcept;
void CopyNoteList(NoteList& to, const TidewellFrame& from) noexcept;
void CopyNoteList(TidewellFrame& to, const NoteList& from) noexcept;

} // namespace ambrin
