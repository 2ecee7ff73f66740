#pragma once

#include <atomic>
#include <cstdint>

namespace ambrin {

class Platform;

// The engine's running time: milliseconds accumulated from the platform's clock, scaled by a
// rate, advanced by the interface timer on the message thread. While stopped the time stands
// still. The accumulated time may be read from any thread.
class EngineClock
{
public:
    // Starts at 0 from the platform's time now; platform must outlive the clock's ticks.
    explicit EngineClock(const Platform* platform);

    // One tick: adds the platform time since the previous tick, in milliseconds, times
    // (rateFactor + rateOffset); nothing while stopped. The tick's time becomes the previous
    // tick's either way.
    void Advance();

    double Milliseconds() const noexcept { return accumulated.load(std::memory_order_relaxed); }
    double PreviousMilliseconds() const noexcept { return previousAccumulated; }

    const Platform* platform;
    bool stopped = false;
    std::int64_t previousTick = 0;
    double rateFactor = 1.0;
    double rateOffset = 0.0;
    std::int64_t now = 0;
    std::int64_t unitsPerSecond = 1000;

private:
    double previousAccumulated = 0.0;
    std::atomic<double> accumulated{0.0};
};

} // namespace ambrin
