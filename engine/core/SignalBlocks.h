#pragma once

#include <cstddef>
#include <cstdint>

// Block layouts of the signal value kinds. They are part of the module contract (module
// libraries built outside the program see the same layouts), so field order and widths are
// fixed. Every block holds at most kSignalBlockSize samples per channel.

namespace ambrin {

inline constexpr int kSignalBlockSize = 256;

// Clamps a count read from a block or value to the samples a block can hold.
constexpr int ClampSignalCount(std::int32_t count) noexcept
{
    return count < 0 ? 0 : (count > kSignalBlockSize ? kSignalBlockSize : count);
}

struct MonoBlock
{
    std::int32_t count;
    float samples[kSignalBlockSize];
};

// Also the layout of the engine's output block.
struct StereoBlock
{
    std::int32_t count;
    float left[kSignalBlockSize];
    float right[kSignalBlockSize];

    // Scales both channels over the block's own count.
    void ApplyGain(float gain) noexcept;
};

// A vector of four floats aligned for four-lane arithmetic.
struct alignas(16) QuadFrame
{
    float lane[4];
};

struct QuadPairBlock
{
    std::int32_t count;
    QuadFrame first[kSignalBlockSize];
    QuadFrame second[kSignalBlockSize];
};

// Eight channels as four stereo pairs: channel c lives in pairs[c / 2], in left when c is
// even and in right when c is odd (how a hexaphonic input arrives).
struct MultiChannelBlock
{
    static constexpr int kPairs = 4;
    static constexpr int kChannels = 2 * kPairs;

    std::int32_t count;
    StereoBlock pairs[kPairs];

    // Scales the four stereo blocks, each over its own count.
    void ApplyGain(float gain) noexcept;

    // The samples of channel c, 0..7; null for any other channel.
    float* Channel(int c) noexcept
    {
        if (c < 0 || c >= kChannels)
            return nullptr;
        return (c % 2 == 0) ? pairs[c / 2].left : pairs[c / 2].right;
    }
};

// A growable array owned by a held-vector block. Its storage comes from std::malloc (or
// std::realloc) and is released with std::free when the value is cleared.
struct HeldArray
{
    float* begin;
    float* end;
    float* capacity;
};

// No samples: a held array that no conversion reads.
struct HeldVectorBlock
{
    std::uint64_t header;
    HeldArray held;
};

// 256 partial tracks and a companion mono signal, used wherever the partials are not
// resynthesised. Index 0 of the three partial arrays is never used by resynthesis.
struct PartialsBlock
{
    std::uint64_t header;              // carried unchanged from value to value
    float frequency[kSignalBlockSize]; // Hz
    float phase[kSignalBlockSize];     // radians, as measured
    float amplitude[kSignalBlockSize];
    float mono[kSignalBlockSize];
};

static_assert(sizeof(MonoBlock) == 4 + 256 * 4);
static_assert(sizeof(StereoBlock) == 4 + 512 * 4);
static_assert(offsetof(QuadPairBlock, first) == 16);
static_assert(offsetof(QuadPairBlock, second) == 16 + 256 * 16);
static_assert(offsetof(MultiChannelBlock, pairs) == 4);
static_assert(sizeof(MultiChannelBlock) == 4 + 4 * sizeof(StereoBlock));
static_assert(offsetof(HeldVectorBlock, held) == 8);
static_assert(offsetof(PartialsBlock, mono) == 8 + 3 * 256 * 4);

} // namespace ambrin
