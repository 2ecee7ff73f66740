#pragma once

// Plug-in state blobs as tests write them.

#include <cstddef>
#include <string>

namespace ambrin {

namespace shelltest {

// A literal with its NULs.
template <std::size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

inline const std::string kHeader = "com.quenby.virelo.patch : ";
// Patch "AMBRIN MINI" with an editor of 800 x 500.
inline const std::string kMini = Bytes("com.quenby.virelo.patch : AMBRIN MINI\0window : [800, 500]\0\0");

} // namespace shelltest

} // namespace ambrin
