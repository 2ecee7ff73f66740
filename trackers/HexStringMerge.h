#pragma once

// Merging the one-note frames of six string trackers into one note frame. A merged note
// takes its string note's id; it is continued while a string frame holds that id, ended when
// none does, and a string note in its first frame enters at the end of the merged frame.
// Audio thread: nothing here allocates.

#include "engine/core/NoteFrame.h"

namespace ambrin {

inline constexpr int kHexStrings = 6;

// strings[k] may be null (no note on that string). Only a string frame's first record counts.
void MergeStringFrames(const TidewellFrame* const (&strings)[kHexStrings], TidewellFrame& merged) noexcept;

} // namespace ambrin
