#pragma once

#include <array>
#include <optional>

namespace ambrin {

// The readers of the RadovUdur's stored states, apart from the module and processor so that
// they can be fuzzed on their own.
namespace RadovUdur {

// The attributes of the processor's XML state, a missing one read as 1.
struct StateAttributes
{
    double noisegate = 1, bassCut = 1, midGain = 1, drive = 1, driveTone = 1, limiter = 1, level = 1;
    int midFreq = 1;
};

// The framework's binary XML form: more than 8 bytes, the 32-bit magic 0x21324356, a 32-bit
// text length n above 0, then min(n, size - 8) bytes of XML text whose element is
// "Radovudur". Anything else, and text that is not valid UTF-8: nothing.
std::optional<StateAttributes> ReadStateXml(const void* data, int size);

// The module's state bytes: more than 4 bytes whose first float rounds (half up) to 1 are
// accepted; exactly 32 bytes also give the next seven floats (all finite), held to 0 .. 1, in
// slots, and setsSlots is true. Refused: false, slots untouched.
bool ReadModuleState(const void* data, int size, std::array<float, 7>& slots, bool& setsSlots) noexcept;

} // namespace RadovUdur

} // namespace ambrin
