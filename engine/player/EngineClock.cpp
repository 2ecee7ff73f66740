/*
 * Samples the platform clock on each tick and adds the scaled difference to a running total;
 * without a platform the total stays at 0.
 */
#include "engine/player/EngineClock.h"

#include "engine/player/ShellServices.h"

namespace ambrin {

EngineClock::EngineClock(const Platform* p) : platform(p)
{
    if (platform == nullptr)
        return;
    now = platform->GetTime();
    previousTick = now;
    const std::int64_t units = platform->GetTimeUnitsPerSecond();
    unitsPerSecond = units > 0 ? units : 1000;
}

void EngineClock::Advance()
{
    if (platform == nullptr)
        return;
    previousAccumulated = accumulated.load(std::memory_order_relaxed);
    now = platform->GetTime();
    if (!stopped)
    {
        const double elapsed = static_cast<double>(now - previousTick) * 1000.0 / static_cast<double>(unitsPerSecond);
        accumulated.store(previousAccumulated + elapsed * (rateFactor + rateOffset), std::memory_order_relaxed);
    }
    // Moved on while stopped too, so the stopped span is not added in one jump on restart.
    previousTick = now;
}

} // namespace ambrin
