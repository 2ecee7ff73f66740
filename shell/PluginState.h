#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ambrin {

// The state a host saves with its project: the loaded patch and the editor's size. A blob is
// the header, the patch path and a NUL, the window entry "window : [<width>, <height>]" and a
// NUL when the size is worth keeping, then one more NUL. No length fields.
namespace plugin_state {

inline constexpr std::string_view kHeader = "com.quenby.virelo.patch : ";

// Sizes written into a blob: sides of 201..2999 by 201..1999.
bool WindowSizeIsSaved(std::int32_t width, std::int32_t height) noexcept;

std::string MakeBlob(const std::string& patchPath, std::int32_t width, std::int32_t height);

// What a blob restores.
struct Restored
{
    bool valid = false;   // the header matched
    std::string patch;    // the patch to load; empty loads nothing
    bool hasSize = false; // a window entry that passed the checks
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Reads a blob from the host, which may be anything: a null, short or foreign blob is not
// valid; a window entry is kept only when it reads as width <= 2999, height <= 1999 and more
// than 40,000 pixels (digit runs too long for an int32 read as the largest one).
Restored ReadBlob(const void* data, std::size_t size);

} // namespace plugin_state

} // namespace ambrin
