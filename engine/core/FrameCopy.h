#pragma once

#include "engine/core/NoteFrame.h"

namespace ambrin {

// A frame assignment for the audio thread's per-block copies: the same as `to = from` for
// every field and every valid record, without the 34 kB of records past from's count (a
// frame seldom holds more than a few notes). Records `to` held past from's count are
// cleared, as RemoveNote leaves them; records past both counts are left as they were.
void AssignFrame(TidewellFrame& to, const TidewellFrame& from);

} // namespace ambrin
