#pragma once

#include "engine/core/SignalBlocks.h"

#include <cstdint>

namespace ambrin {

// Preallocated pools for the blocks of signal values, so that converting values on the audio
// thread does not touch the heap in steady state. One pool per block type, in static
// storage, shared by every thread of the process (several plug-in instances may run on
// different audio threads): acquiring and releasing are lock-free. When a pool is exhausted
// off the audio thread a block comes from the heap instead, and releasing it returns it
// there. On a real-time thread (RealtimeThreadScope) the heap is never touched: the pool
// hands out its one overflow block, zeroed, and counts it; whatever is written into it is
// noise shared by every exhausted value, so the player silences a block in which the count
// moved (SignalBlockPools::Overflows). The sizes cover the values a block's call chain holds
// at once (the player's, the output stage's chains and each module's temporaries) for many
// instances in one process.
template <typename Block>
struct SignalBlockPoolSlots;

template <>
struct SignalBlockPoolSlots<MonoBlock>
{
    static constexpr std::uint32_t value = 256;
};
template <>
struct SignalBlockPoolSlots<StereoBlock>
{
    static constexpr std::uint32_t value = 256;
};
template <>
struct SignalBlockPoolSlots<QuadPairBlock>
{
    static constexpr std::uint32_t value = 64;
};
template <>
struct SignalBlockPoolSlots<MultiChannelBlock>
{
    static constexpr std::uint32_t value = 64;
};
template <>
struct SignalBlockPoolSlots<HeldVectorBlock>
{
    static constexpr std::uint32_t value = 64;
};
template <>
struct SignalBlockPoolSlots<PartialsBlock>
{
    static constexpr std::uint32_t value = 64;
};

template <typename Block>
struct SignalBlockPool
{
    static constexpr std::uint32_t kSlots = SignalBlockPoolSlots<Block>::value;

    // A zero-filled block. Never null; aborts only if the heap fallback itself fails.
    static Block* Acquire() noexcept;

    // Returns a block from Acquire; null is ignored.
    static void Release(Block* block) noexcept;

    // Whether the block lies in the pool's storage (rather than on the heap).
    static bool InPool(const Block* block) noexcept;

    // Pool slots handed out and not yet released.
    static std::int32_t InUse() noexcept;

    // Whether the block is the overflow block (shared: never freed, nor what it holds).
    static bool IsOverflow(const Block* block) noexcept;

    // Times a real-time thread found the pool exhausted and got the overflow block.
    static std::int64_t Overflows() noexcept;
};

namespace SignalBlockPools {
// The overflows of every pool together.
std::int64_t Overflows() noexcept;
} // namespace SignalBlockPools

} // namespace ambrin
