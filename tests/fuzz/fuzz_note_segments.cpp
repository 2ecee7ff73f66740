// Feeds arbitrary text to the reader of a recording's companion text: it reads it whole,
// never past its end, and finds no more notes than "<region>" tokens fit in it.
#include "shell/NoteSegments.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<ambrin::NoteSegment> segments = ambrin::ReadNoteSegments(text);
    // Quotes may split a token, but each region still takes the eight characters of its tag.
    if (segments.size() > text.size() / 8)
        std::abort();
    return 0;
}
