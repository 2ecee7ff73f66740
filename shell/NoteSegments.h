#pragma once

// The companion text of a recording: its note regions in SFZ form. No framework code, so
// that the reader builds alone for its fuzz target.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ambrin {

// One note of a recording: samples offset .. end - 1 play the key.
struct NoteSegment
{
    std::int32_t offset = 0;
    std::int32_t end = 0; // first sample after the note
    std::int32_t key = 0; // MIDI note number

    bool operator==(const NoteSegment&) const = default;
};

// One "<region>" of a companion text while it is read. Only key, offset and end become a
// segment; the other fields are read and kept with the region.
struct SfzRegion
{
    std::string sample;
    std::int32_t key = 0;
    std::int32_t offset = 0;
    std::int32_t end = 0;
    std::int32_t lowKey = 0;
    std::int32_t highKey = 0;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
};

// The note segments of a companion text in SFZ form, one per "<region>" in text order. Tokens
// are separated by blanks, tabs, CR and LF; a part in double quotes stays in its token (the
// quotes dropped). "<group>" starts a new region list (earlier segments stay); a key token
// before the first "<region>" of a list is ignored; numbers read like a C decimal conversion
// (0 when there is none, saturated at the int32 limits); other tokens are skipped.
std::vector<NoteSegment> ReadNoteSegments(std::string_view text);

} // namespace ambrin
