#pragma once

#include "engine/core/LockFreeRing.h"

#include <cstdint>

namespace ambrin {

// A ring of float samples that re-blocks audio (the player gathers 128-sample host blocks
// into 256-sample analysis frames through two of them). A push stores only what fits.
template <std::int32_t Capacity>
class BasicSampleFifo
{
public:
    static constexpr std::int32_t capacity = Capacity;
    static constexpr std::int32_t kDefaultRun = 128;

    // Producer thread only; never blocks, allocates nothing.
    // Stores min(n, free space) samples; returns how many.
    std::int32_t Push(const float* samples, std::int32_t n = kDefaultRun) noexcept { return ring.Write(samples, n); }

    // Consumer thread only; never blocks, allocates nothing.
    // Moves min(n, waiting) samples into dest; returns how many.
    std::int32_t Pop(float* dest, std::int32_t n = kDefaultRun) noexcept { return ring.Read(dest, n); }

    std::int32_t Ready() const noexcept { return ring.Ready(); }
    std::int32_t FreeSpace() const noexcept { return ring.FreeSpace(); }
    std::int32_t ReadIndex() const noexcept { return ring.ReadIndex(); }
    std::int32_t WriteIndex() const noexcept { return ring.WriteIndex(); }

    // Only while neither thread uses the ring (set-up, tear-down). Empties it.
    void Reset() noexcept { ring.Reset(); }

private:
    LockFreeRing<float, Capacity> ring;
};

using SampleFifo = BasicSampleFifo<1024>;

} // namespace ambrin
