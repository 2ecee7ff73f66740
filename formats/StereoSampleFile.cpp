/*
 * Reads a recorded note with two channels from bytes in memory, and takes a pitch and velocity
 * from a file name. The sample reader walks an offset through the data, and each channel read
 * moves it on by what was really there, not by the count the data claims.
 */
#include "formats/StereoSampleFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ambrin {

namespace {

// Builds the value from the highest byte down: 40 01 00 00 gives 0x140, which is 320.
std::int32_t Int32At(const unsigned char* p) noexcept
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    std::int32_t s;
    std::memcpy(&s, &v, sizeof s);
    return s;
}

// count floats at offset, cut to what the bytes hold; the offset moves past what was read.
std::vector<float> Floats(const unsigned char* bytes, std::size_t size, std::size_t& offset, std::int32_t count)
{
    // The test keeps the unsigned subtraction from wrapping; the division drops a last partial
    // float.
    const std::size_t held = offset <= size ? (size - offset) / sizeof(float) : 0;
    const std::size_t n = count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), held) : 0;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::int32_t bits = Int32At(bytes + offset + 4 * i);
        std::memcpy(&out[i], &bits, sizeof(float));
    }
    offset += 4 * n;
    return out;
}

// The integer value of a text as the C library reads it: leading blanks, a sign, digits;
// 0 without digits, and held to 32 bits.
std::int32_t IntegerValue(const std::string& text)
{
    // The C function itself stops at the limits of long long, so the clamp then works on a defined
    // value even for a very long run of digits.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

} // namespace

bool ReadStereoSample(const void* data, std::size_t size, StereoSample& out)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < 12)
        return false;
    out.pitch = Int32At(bytes);
    out.velocity = Int32At(bytes + 4);
    std::size_t offset = 12;
    out.left = Floats(bytes, size, offset, Int32At(bytes + 8));
    out.right.clear();
    // A left count cut short has used up every whole float, leaving fewer than 4 bytes. No right
    // count is read then, and both channels end up empty.
    if (offset + 4 <= size)
    {
        const std::int32_t rightCount = Int32At(bytes + offset);
        offset += 4;
        out.right = Floats(bytes, size, offset, rightCount);
    }
    const std::size_t n = std::min(out.left.size(), out.right.size());
    out.left.resize(n);
    out.right.resize(n);
    return true;
}

bool NoteOfSampleName(const std::string& name, std::int32_t& pitch, std::int32_t& velocity)
{
    const std::size_t underscore = name.find('_');
    // "60_100" gives 60 and 100. Without an underscore the whole name is read as the pitch and the
    // velocity is 0, so the name is refused.
    const std::int32_t p = IntegerValue(name.substr(0, underscore));
    const std::int32_t v = underscore == std::string::npos ? 0 : IntegerValue(name.substr(underscore + 1));
    if (p <= 0 || v <= 0)
        return false;
    // Written only once both values have passed, so a refused name leaves the caller's values
    // alone.
    pitch = p;
    velocity = v;
    return true;
}

} // namespace ambrin
