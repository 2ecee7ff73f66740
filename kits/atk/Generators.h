#pragma once

#include "kits/atk/BaseFilter.h"

#include <atomic>
#include <cstdint>
#include <random>

namespace ambrin {

namespace atk {

// White noise from a 32-bit Mersenne Twister with its standard default seed (5489), so that
// every generator draws the same sequence. Each 32-bit draw u maps linearly onto -1 .. 1
// (u / (2^32 - 1) x 2 - 1, both ends included); the output is volume x that + offset.
template <class T>
class WhiteNoiseGeneratorFilter final : public TypedBaseFilter<T>
{
public:
    WhiteNoiseGeneratorFilter() : TypedBaseFilter<T>(0, 1) {}

    void SetVolume(T v) noexcept { volume.store(v, std::memory_order_relaxed); }
    void SetOffset(T o) noexcept { offset.store(o, std::memory_order_relaxed); }
    // Back to the first draw of the seed.
    void Restart() noexcept { engine.seed(std::mt19937::default_seed); }

    static T Map(std::uint32_t u) noexcept
    {
        return static_cast<T>(static_cast<double>(u) * (2.0 / 4294967295.0) - 1.0);
    }

protected:
    void ProcessChunk(int n) noexcept override
    {
        T* out = this->Output(0);
        const T v = volume.load(std::memory_order_relaxed);
        const T o = offset.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
            out[i] = v * Map(static_cast<std::uint32_t>(engine())) + o;
    }

private:
    std::mt19937 engine{std::mt19937::default_seed};
    std::atomic<T> volume{T(1)};
    std::atomic<T> offset{T(0)};
};

// y = volume x + offset.
template <class T>
class OffsetVolumeFilter final : public TypedBaseFilter<T>
{
public:
    OffsetVolumeFilter() : TypedBaseFilter<T>(1, 1) {}

    void SetVolume(T v) noexcept { volume.store(v, std::memory_order_relaxed); }
    void SetOffset(T o) noexcept { offset.store(o, std::memory_order_relaxed); }
    T GetVolume() const noexcept { return volume.load(std::memory_order_relaxed); }
    T GetOffset() const noexcept { return offset.load(std::memory_order_relaxed); }

protected:
    void ProcessChunk(int n) noexcept override
    {
        const T* x = this->Input(0);
        T* y = this->Output(0);
        const T v = volume.load(std::memory_order_relaxed);
        const T o = offset.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
            y[i] = v * (x != nullptr ? x[i] : T{}) + o;
    }

private:
    std::atomic<T> volume{T(1)};
    std::atomic<T> offset{T(0)};
};

} // namespace atk

} // namespace ambrin
