/*
 * Finds the format and sample bytes of a CAF file held in memory and decodes samples on demand.
 * OpenCafData walks the chunks, ReadDescription vets the "desc" chunk, and a CafSource is made
 * only when both that and a "data" chunk were found. Its Read then converts one frame at a time
 * through Sample, without buffers. The sizes are checked at opening, so Read relies on frames and
 * frameBytes matching the bytes.
 */
#include "platform/CafReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ambrin {

namespace {

// Takes n up to 8; more would push the first bytes out of v.
std::uint64_t BigEndian(const std::uint8_t* p, int n) noexcept
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

struct Format
{
    double sampleRate = 0.0;
    bool isFloat = false;
    bool littleEndian = false;
    int bytesPerSample = 0;
    int channels = 0;
};

class CafSource final : public AudioSampleSource
{
public:
    CafSource(const std::uint8_t* samples_, std::int64_t frames_, Format format_)
        : samples(samples_), frames(frames_), format(format_), frameBytes(format_.bytesPerSample * format_.channels)
    {
    }

    std::int64_t LengthInSamples() const override { return frames; }
    int ChannelCount() const override { return format.channels; }
    double SampleRate() const override { return format.sampleRate; }

    bool Read(std::int64_t start, int count, float* left, float* right) override
    {
        // A mono source points the second output at channel 0 as well, so both get the same
        // sample.
        const int second = format.channels > 1 ? 1 : 0;
        for (int i = 0; i < count; ++i)
        {
            const std::int64_t frame = start + i;
            if (frame < 0 || frame >= frames)
            {
                left[i] = right[i] = 0.0f;
                continue;
            }
            // 16-bit stereo has frameBytes 4, so frame 10 starts at byte 40 and its second channel
            // at byte 42.
            const std::uint8_t* p = samples + frame * frameBytes;
            left[i] = Sample(p);
            right[i] = Sample(p + second * format.bytesPerSample);
        }
        return true;
    }

private:
    float Sample(const std::uint8_t* p) const noexcept
    {
        const int n = format.bytesPerSample;
        std::uint64_t bits = 0;
        // Collects the bytes most significant first, walking backwards for little-endian: the pair
        // 34 12 becomes 0x1234.
        for (int i = 0; i < n; ++i)
            bits = (bits << 8) | p[format.littleEndian ? n - 1 - i : i];
        if (format.isFloat)
        {
            if (n == 4)
            {
                const auto b = static_cast<std::uint32_t>(bits);
                float f;
                std::memcpy(&f, &b, 4);
                return f;
            }
            double d;
            std::memcpy(&d, &bits, 8);
            return static_cast<float>(d);
        }
        // Sign-extend from n bytes, then scale by 2^(bits - 1).
        const int shift = 64 - 8 * n;
        const auto value = static_cast<std::int64_t>(bits << shift) >> shift;
        // For 16 bits, 0x8000 becomes -32768 / 32768 = -1.0 and 0x4000 becomes 0.5.
        return static_cast<float>(static_cast<double>(value) / static_cast<double>(std::int64_t{1} << (8 * n - 1)));
    }

    const std::uint8_t* samples;
    std::int64_t frames;
    Format format;
    std::int64_t frameBytes;
};

// The "desc" chunk: sample rate (float64), format id, flags, bytes per packet, frames per
// packet, channels per frame, bits per channel; all big-endian.
bool ReadDescription(const std::uint8_t* p, std::uint64_t size, Format& format)
{
    if (size < 32 || std::memcmp(p + 8, "lpcm", 4) != 0)
        return false;
    const auto flags = static_cast<std::uint32_t>(BigEndian(p + 12, 4));
    const auto bytesPerPacket = BigEndian(p + 16, 4);
    const auto framesPerPacket = BigEndian(p + 20, 4);
    const auto channels = BigEndian(p + 24, 4);
    const auto bits = BigEndian(p + 28, 4);
    const std::uint64_t rateBits = BigEndian(p, 8);
    std::memcpy(&format.sampleRate, &rateBits, 8);
    // Written as a negated range so that a NaN rate also ends as 0, meaning unknown.
    if (!(format.sampleRate > 0.0 && format.sampleRate < 1.0e7))
        format.sampleRate = 0.0;
    format.isFloat = (flags & 1u) != 0;
    format.littleEndian = (flags & 2u) != 0;
    const bool known = format.isFloat ? (bits == 32 || bits == 64) : (bits == 16 || bits == 24 || bits == 32);
    // The packet size must match tightly packed samples: 24-bit stereo needs 6 bytes, so 24-bit
    // samples padded to 4 bytes are refused. The channel and width checks also keep the later
    // frame count from dividing by zero.
    if (!known || framesPerPacket != 1 || channels == 0 || channels > 1024 || bytesPerPacket != channels * (bits / 8))
        return false;
    format.bytesPerSample = static_cast<int>(bits / 8);
    format.channels = static_cast<int>(channels);
    return true;
}

} // namespace

std::unique_ptr<AudioSampleSource> OpenCafData(const void* bytes, std::size_t size)
{
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    if (in == nullptr || size < 8 || std::memcmp(in, "caff", 4) != 0 || BigEndian(in + 4, 2) != 1)
        return nullptr;

    Format format;
    bool haveFormat = false;
    const std::uint8_t* data = nullptr;
    std::uint64_t dataSize = 0;
    std::size_t pos = 8;
    // pos never passes size, since each chunk is checked against rest before it is skipped, so the
    // subtraction cannot wrap. Fewer than 12 leftover bytes are ignored.
    while (size - pos >= 12)
    {
        const std::uint8_t* type = in + pos;
        std::uint64_t chunkSize = BigEndian(in + pos + 4, 8);
        pos += 12;
        const std::size_t rest = size - pos;
        // A data chunk of size -1 runs to the end of the file.
        if (std::memcmp(type, "data", 4) == 0 && chunkSize == UINT64_MAX)
            chunkSize = rest;
        if (chunkSize > rest)
            return nullptr;
        // The two chunks may come in either order, and a repeated one replaces the earlier: a
        // later "desc" that fails clears haveFormat.
        if (std::memcmp(type, "desc", 4) == 0)
            haveFormat = ReadDescription(in + pos, chunkSize, format);
        else if (std::memcmp(type, "data", 4) == 0)
        {
            // The chunk starts with a 32-bit edit count.
            if (chunkSize < 4)
                return nullptr;
            data = in + pos + 4;
            dataSize = chunkSize - 4;
        }
        pos += static_cast<std::size_t>(chunkSize);
    }
    if (!haveFormat || data == nullptr)
        return nullptr;
    // An incomplete last frame is dropped: 10 bytes of 4-byte frames give 2.
    const auto frames =
        static_cast<std::int64_t>(dataSize / static_cast<std::uint64_t>(format.bytesPerSample * format.channels));
    return std::make_unique<CafSource>(data, frames, format);
}

} // namespace ambrin
