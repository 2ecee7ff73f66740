/*
 * Turns the start and end times of frames into smoothed rates: BeginFrame measures from start to
 * start, EndFrame measures the time spent inside the frame, and Read rounds what both have
 * accumulated.
 */
#include "render/FrameStatistics.h"

#include <cmath>

namespace ambrin {

namespace {

// floor(v + 0.5) as an int32; not a number gives 0, the ends of the range stand for beyond.
std::int32_t RoundHalfUp(double v) noexcept
{
    const double r = std::floor(v + 0.5);
    if (!(r == r))
        return 0;
    if (r >= 2147483647.0)
        return 2147483647;
    if (r <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(r);
}

constexpr double kIdleFrame = 1.0 / 31.0;

} // namespace

std::int32_t FrameStatistics::BeginFrame(double t) noexcept
{
    const double since = t - lastFrameStart;
    if (since > 0.0)
        smoothedFps = 0.99 * smoothedFps + 0.01 * (1.0 / since);
    lastFrameStart = t;
    const std::int32_t rate = RoundHalfUp(smoothedFps);
    return rate >= 2 ? rate : 1;
}

void FrameStatistics::EndFrame(double t, double end) noexcept
{
    const double d = end - t;
    if (d < kIdleFrame)
    {
        // A frame shorter than 1/31 s is topped up to that length in totalMs: 10 ms of drawing
        // adds about 22.26 ms idle and 32.26 ms in total.
        idleMs += (kIdleFrame - d) * 1000.0;
        totalMs += (kIdleFrame - d) * 1000.0;
    }
    totalMs += d * 1000.0;
    if (d > 0.0)
        potentialFps = 0.99 * potentialFps + 0.01 * (1.0 / d);
    frameInterval = static_cast<float>(0.93 * frameInterval + 0.07 * (t - previousFrameStart));
    previousFrameStart = t;
}

void FrameStatistics::Read(std::int32_t& potential, std::int32_t& fps, std::int32_t& records) const noexcept
{
    const std::int32_t hundreds = RoundHalfUp(potentialFps / 100.0);
    // Above 21474836 hundreds the product would overflow an int32, so the largest multiple of 100
    // that fits is answered.
    potential = hundreds > 21474836 ? 2147483600 : hundreds * 100;
    fps = RoundHalfUp(smoothedFps);
    records = drawRecords;
}

} // namespace ambrin
