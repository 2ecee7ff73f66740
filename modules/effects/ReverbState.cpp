/*
 * Decodes the reverb's saved bytes into a kind, a seed or path and an optional dry/wet value,
 * checking the remaining length before each read.
 */
#include "modules/effects/ReverbState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace {

float ClampedFloat(const std::uint8_t* bytes)
{
    float v = 0.0f;
    // Copied bytewise because the float can start at an unaligned offset.
    std::memcpy(&v, bytes, 4); // little-endian host
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

} // namespace

ReverbBinaryState ReadReverbBinaryState(const void* data, int size)
{
    ReverbBinaryState state;
    if (data == nullptr || size <= 0)
        return state;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const int remaining = size - 1;
    if (bytes[0] == 'e')
    {
        state.kind = ReverbBinaryState::Kind::Seed;
        // Nine bytes in all are enough for the seed, thirteen for the dry/wet value too.
        if (remaining >= 8)
            for (int i = 0; i < 8; ++i)
                state.seed |= static_cast<std::uint64_t>(bytes[1 + i]) << (8 * i);
        if (remaining >= 12)
            state.dryWet = ClampedFloat(bytes + 9);
    }
    else if (bytes[0] == 'd')
    {
        state.kind = ReverbBinaryState::Kind::File;
        int end = 1;
        while (end < size && bytes[end] != 0)
            ++end;
        state.path.assign(reinterpret_cast<const char*>(bytes + 1), static_cast<std::size_t>(end - 1));
        // For the path "ab" the NUL is at index 3, so dry/wet needs a size of at least 8.
        if (end < size && size - (end + 1) >= 4)
            state.dryWet = ClampedFloat(bytes + end + 1);
    }
    else
        state.kind = ReverbBinaryState::Kind::DefaultSeed;
    return state;
}

} // namespace ambrin
