#pragma once

#include "engine/core/SignalBlocks.h"

#include <cstdint>

// Preallocated pools for the blocks of signal values, so that converting values on the audio
// thread does not touch the heap in steady state. One pool per block type, in static
// storage, shared by every thread of the process (several plug-in instances may run on
// different audio threads): acquiring and releasing are lock-free. When a pool is exhausted
// a block comes from the heap instead, and releasing it returns it there.
template <typename Block>
struct SignalBlockPoolSlots;

template <>
struct SignalBlockPoolSlots<MonoBlock>
{
    static constexpr std::uint32_t value = 128;
};
template <>
struct SignalBlockPoolSlots<StereoBlock>
{
    static constexpr std::uint32_t value = 128;
};
template <>
struct SignalBlockPoolSlots<QuadPairBlock>
{
    static constexpr std::uint32_t value = 32;
};
template <>
struct SignalBlockPoolSlots<MultiChannelBlock>
{
    static constexpr std::uint32_t value = 32;
};
template <>
struct SignalBlockPoolSlots<HeldVectorBlock>
{
    static constexpr std::uint32_t value = 32;
};
template <>
struct SignalBlockPoolSlots<PartialsBlock>
{
    static constexpr std::uint32_t value = 32;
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
};
