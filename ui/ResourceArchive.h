#pragma once

#include <cstddef>
#include <span>

namespace ambrin {

// The user interface's resource archive, a ZIP archive compiled into the program's constant
// data (written at build time from Debian's font files). It holds exactly the four typeface
// entries "bebasneue.font", "prosto-one.font", "xolonium.font" and "optima.font", each a
// custom-typeface stream of the framework.
std::span<const unsigned char> EmbeddedResourceArchive() noexcept;

} // namespace ambrin
