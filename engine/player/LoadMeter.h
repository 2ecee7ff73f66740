#pragma once

#include <atomic>
#include <chrono>

namespace ambrin {

// Milliseconds of the high-resolution clock from an arbitrary origin.
using LoadClock = double (*)() noexcept;

inline double HighResolutionMs() noexcept
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Measures one processor's share of a block: load = 0.9 load + 0.1 (elapsed ms / D), only
// when the reference duration D exceeds 1 ms (shorter blocks would give noise). The load
// entry is read by the user interface, hence atomic; only the audio thread writes it.
class LoadMeter
{
public:
    LoadMeter(std::atomic<float>& entry, double referenceMs, LoadClock clock) noexcept
        : load(entry), reference(referenceMs), now(clock), start(clock())
    {
    }
    LoadMeter(const LoadMeter&) = delete;
    LoadMeter& operator=(const LoadMeter&) = delete;

    void Finish() noexcept
    {
        if (!(reference > 1.0))
            return;
        const double elapsed = now() - start;
        const float old = load.load(std::memory_order_relaxed);
        load.store(static_cast<float>(0.9 * old + 0.1 * (elapsed / reference)), std::memory_order_relaxed);
    }

private:
    std::atomic<float>& load;
    double reference;
    LoadClock now;
    double start;
};

} // namespace ambrin
