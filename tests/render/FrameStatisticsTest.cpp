/*
 * Checks frame-rate smoothing and rounding with made-up clock values, so no real time passes. One
 * test sets the rates directly and looks at what Read returns; the other steps BeginFrame and
 * EndFrame through chosen times and inspects the fields.
 */
#include "render/FrameStatistics.h"

#include <gtest/gtest.h>

namespace ambrin {

namespace {

TEST(FrameStatistics, RatesAreSmoothedAndReadRoundedHalfUp)
{
    const struct
    {
        // The potential rate reads in hundreds and the smoothed one in whole frames, halves going
        // up: 1250.0 gives 1300, 59.5 gives 60.
        double potential, smoothed;
        int potentialRead, fpsRead;
    } cases[] = {
        {1249.999, 59.49, 1200, 59},
        {1250.0, 59.5, 1300, 60},
        {49.9, 0.5, 0, 1},
        {0.0, 0.0, 0, 0},
    };
    for (const auto& c : cases)
    {
        FrameStatistics s;
        s.potentialFps = c.potential;
        s.smoothedFps = c.smoothed;
        s.drawRecords = 7;
        std::int32_t potential = -1, fps = -1, records = -1;
        s.Read(potential, fps, records);
        EXPECT_EQ(potential, c.potentialRead) << c.potential;
        EXPECT_EQ(fps, c.fpsRead) << c.smoothed;
        EXPECT_EQ(records, 7);
    }
}

TEST(FrameStatistics, FramesMoveTheRatesByOnePercent)
{
    FrameStatistics s;
    s.lastFrameStart = 10.0;
    s.previousFrameStart = 10.0;
    EXPECT_EQ(s.BeginFrame(10.01), 1); // 1 fps smoothed so far: the system counts with 1
    EXPECT_NEAR(s.smoothedFps, 1.0, 1e-9);
    // Two milliseconds of work mean 500 frames per second; one percent of that on top of zero is
    // 5.
    s.EndFrame(10.01, 10.012);
    EXPECT_NEAR(s.potentialFps, 5.0, 1e-9);
    EXPECT_NEAR(s.totalMs, 1000.0 / 31.0, 1e-9); // an idle frame counts as 1/31 s
    EXPECT_NEAR(s.frameInterval, 0.07 * 0.01, 1e-6);

    // Each frame keeps 99 percent of the gap to 50, so 2000 of them shrink it from 49 to about
    // 1e-7.
    for (int i = 0; i < 2000; ++i)
        s.BeginFrame(10.01 + (i + 1) * 0.02);
    EXPECT_EQ(s.BeginFrame(10.01 + 2001 * 0.02), 50);

    // A clock that did not move changes no rate.
    const double before = s.smoothedFps;
    s.BeginFrame(s.lastFrameStart);
    s.EndFrame(5.0, 5.0);
    EXPECT_EQ(s.smoothedFps, before);
    EXPECT_NEAR(s.potentialFps, 5.0, 1e-9);
}

} // namespace

} // namespace ambrin
