/*
 * Assembles CAF files as byte strings for the reader tests. Encode lays out single samples,
 * Description the format fields, and Chunk wraps a body with its type and size; StereoFile joins
 * them into a whole file whose samples a test can recompute from the frame number.
 */
#pragma once

// CAF files built in code, in every linear-PCM layout.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace ambrin {

namespace caftest {

using namespace std::string_literals;

// Keeps the low n bytes, highest first: 0x0102 with n = 2 gives 01 02. A negative integer widened
// to 64 bits therefore keeps its two's complement form when cut.
inline std::string BigEndian(std::uint64_t v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

inline std::string Chunk(const std::string& type, const std::string& body, bool unknownSize = false)
{
    // All bits set is -1 as a signed size, which CAF uses for a data chunk that runs to the end of
    // the file.
    return type + BigEndian(unknownSize ? UINT64_MAX : body.size(), 8) + body;
}

struct PcmFormat
{
    const char* what;
    bool isFloat;
    bool littleEndian;
    int bits;
};

// One sample in the file's layout; integers take value * 2^(bits - 1).
inline std::string Encode(const PcmFormat& f, double value)
{
    std::uint64_t bits = 0;
    if (f.isFloat && f.bits == 32)
    {
        const float v = static_cast<float>(value);
        std::uint32_t b;
        std::memcpy(&b, &v, 4);
        bits = b;
    }
    else if (f.isFloat)
        std::memcpy(&bits, &value, 8);
    else
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::llround(value * std::ldexp(1.0, f.bits - 1))));
    // Built big-endian first and then reversed, so both byte orders share one path; 0.5 in int16
    // is 16384, bytes 40 00 or 00 40.
    std::string s = BigEndian(bits, f.bits / 8);
    if (f.littleEndian)
        s = std::string(s.rbegin(), s.rend());
    return s;
}

inline std::string Description(const PcmFormat& f, int channels, const char* codec = "lpcm")
{
    // Bit 0 marks float and bit 1 little-endian. A packet is one frame, so 16-bit stereo has 4
    // bytes per packet. The codec must be exactly four characters.
    const std::uint32_t flags = (f.isFloat ? 1u : 0u) | (f.littleEndian ? 2u : 0u);
    double rate = 48000.0;
    std::uint64_t rateBits;
    std::memcpy(&rateBits, &rate, 8);
    return BigEndian(rateBits, 8) + codec + BigEndian(flags, 4) + BigEndian(channels * f.bits / 8, 4) +
           BigEndian(1, 4) + BigEndian(channels, 4) + BigEndian(f.bits, 4);
}

// A CAF file of frames stereo frames: left k / 64, right -k / 128 (both exact in every format).
inline std::string StereoFile(const PcmFormat& f, int frames, bool unknownDataSize = false)
{
    std::string samples;
    for (int k = 0; k < frames; ++k)
        samples += Encode(f, (k % 64) / 64.0) + Encode(f, -(k % 64) / 128.0);
    // The seven-byte free chunk makes a reader skip a chunk of odd size. The data body starts with
    // a four-byte edit count, which its size includes.
    return "caff"s + BigEndian(1, 2) + BigEndian(0, 2) + Chunk("desc", Description(f, 2)) +
           Chunk("free", std::string(7, '\0')) + Chunk("data", BigEndian(0, 4) + samples, unknownDataSize);
}

// Tests pick entries by index (0, 2 and 6), so new layouts belong at the end.
inline const PcmFormat kFormats[] = {
    {"int16 BE", false, false, 16},  {"int16 LE", false, true, 16},  {"int24 BE", false, false, 24},
    {"int24 LE", false, true, 24},   {"int32 BE", false, false, 32}, {"int32 LE", false, true, 32},
    {"float32 BE", true, false, 32}, {"float32 LE", true, true, 32}, {"float64 BE", true, false, 64},
    {"float64 LE", true, true, 64},
};

} // namespace caftest

} // namespace ambrin
