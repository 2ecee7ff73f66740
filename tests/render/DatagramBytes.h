#pragma once

// Little-endian fields of the remote display's datagrams, as the tests write and read them.
#include <cstdint>
#include <cstring>
#include <vector>

namespace ambrin {

namespace datagramtest {

using Bytes = std::vector<std::uint8_t>;

inline void PutInt(Bytes& b, std::int32_t v)
{
    for (int k = 0; k < 4; ++k)
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
}

inline void PutFloat(Bytes& b, float v)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    PutInt(b, static_cast<std::int32_t>(u));
}

inline std::int32_t IntAt(const std::uint8_t* p)
{
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k)
        u |= static_cast<std::uint32_t>(p[k]) << (8 * k);
    return static_cast<std::int32_t>(u);
}

inline float FloatAt(const std::uint8_t* p)
{
    const auto u = static_cast<std::uint32_t>(IntAt(p));
    float f = 0.0f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The same at an offset of a datagram, checked.
inline std::int32_t IntAt(const Bytes& b, std::size_t at) { return IntAt(&b.at(at + 3) - 3); }
inline float FloatAt(const Bytes& b, std::size_t at) { return FloatAt(&b.at(at + 3) - 3); }

} // namespace datagramtest

} // namespace ambrin
