/*
 * Turns what the display reports into values fit for dividing, and shares one frame rate between
 * threads through an atomic.
 */
#include "ui/views/DisplayMetrics.h"

#include "engine/api/ModuleAPI.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ambrin {

namespace {
std::atomic<std::int32_t> displayFrameRate{60};
}

float UsablePixelsPerInch(float ppi) noexcept
{
    return std::isfinite(ppi) && ppi > 0.0f ? ppi : kFallbackPixelsPerInch;
}

float DisplayPixelsPerInch(ModuleAPI& api)
{
    float ppi = 0.0f;
    api.GetDisplayGeometry(&ppi);
    return UsablePixelsPerInch(ppi);
}

std::int32_t GetDisplayFrameRate() noexcept { return displayFrameRate.load(std::memory_order_relaxed); }

void SetDisplayFrameRate(std::int32_t framesPerSecond) noexcept
{
    // A rate of 0 or -5 is stored as 1, so readers can divide by it.
    displayFrameRate.store(std::max<std::int32_t>(framesPerSecond, 1), std::memory_order_relaxed);
}

} // namespace ambrin
