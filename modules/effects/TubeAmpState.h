#pragma once

#include <array>

namespace ambrin {

// The Tube Amp's state bytes: exactly 16 bytes, four floats for slots 0-3 in order, each
// finite; they come out clamped to 0 .. 1. Anything else is refused (false) and slots is left
// as it was.
bool ReadTubeAmpState(const void* data, int size, std::array<float, 4>& slots) noexcept;

} // namespace ambrin
