#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ambrin {

// The Reverb's binary state: 'e' and the seed as eight little-endian bytes (0 when fewer
// remain), then the dry/wet float when four more remain; 'd' and a file path up to a NUL or
// the end, then the dry/wet float when four bytes follow the NUL; any other first byte asks
// for the default seed. Reads never pass size.
struct ReverbBinaryState
{
    enum class Kind
    {
        None, // no bytes
        Seed,
        File,
        DefaultSeed,
    };
    Kind kind = Kind::None;
    std::uint64_t seed = 0;
    std::string path;            // raw bytes, not yet checked as UTF-8
    std::optional<float> dryWet; // clamped to 0..1, a non-finite value reads 0
};

ReverbBinaryState ReadReverbBinaryState(const void* data, int size);

} // namespace ambrin
