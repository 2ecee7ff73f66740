/*
 * Turns a saved byte block into slot values, checking every float in a local copy before the first
 * one is handed out.
 */
#include "modules/effects/TubeAmpState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

bool ReadTubeAmpState(const void* data, int size, std::array<float, 4>& slots) noexcept
{
    if (data == nullptr || size != static_cast<int>(sizeof(float) * slots.size()))
        return false;
    std::array<float, 4> read{};
    // Copied bytewise, since data need not be aligned for float.
    std::memcpy(read.data(), data, sizeof(float) * read.size());
    for (float v : read)
        if (!std::isfinite(v))
            return false;
    for (std::size_t i = 0; i < read.size(); ++i)
        slots[i] = std::clamp(read[i], 0.0f, 1.0f);
    return true;
}

} // namespace ambrin
