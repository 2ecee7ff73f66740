/*
 * Checks the two-stage convolver against a directly computed convolution, and its handling of zero
 * block sizes, an empty response and reset. A response is handed over with init, then process
 * filters successive pieces while the convolver carries its history from call to call.
 */
#include "kits/convolution/TwoStageConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace ambrin {

using ambrin::convolution::TwoStageConvolver;

namespace {

std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& s : x)
        s = d(random);
    return x;
}

} // namespace

TEST(TwoStageConvolver, RefusesZeroBlocks)
{
    // The same object is initialised again after a success. The last init, with no response, must
    // win: the one-tap response of 1 would have passed 1, 2, 3, 4 through.
    TwoStageConvolver c;
    const float h = 1.0f;
    EXPECT_FALSE(c.init(0, 8192, &h, 1));
    EXPECT_FALSE(c.init(64, 0, &h, 1));
    EXPECT_TRUE(c.init(64, 8192, &h, 1));
    EXPECT_TRUE(c.init(64, 8192, nullptr, 0));
    float x[4] = {1, 2, 3, 4};
    c.process(x, x, 4);
    for (float v : x)
        EXPECT_EQ(v, 0.0f) << "an empty response gives silence";
}

// In place, with irregular call sizes and the tail step run inline (no thread hooks).
TEST(TwoStageConvolver, IrregularInPlaceCallsMatchDirectConvolution)
{
    const std::size_t length = 5000;
    const auto h = noise(length, 1);
    const auto x = noise(12000, 2);
    TwoStageConvolver c;
    ASSERT_TRUE(c.init(128, 1024, h.data(), length));
    ASSERT_TRUE(c.hasTail());

    std::vector<float> y = x;
    std::mt19937 random(3);
    // Sizes from 1 to 128 never exceed the first block size but keep falling across the boundaries
    // of both the 128 and the 1024 blocks.
    std::uniform_int_distribution<std::size_t> size(1, 128);
    for (std::size_t at = 0; at < y.size();)
    {
        const std::size_t n = std::min(size(random), y.size() - at);
        c.process(y.data() + at, y.data() + at, n);
        at += n;
    }
    double worst = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double e = 0.0;
        // The reference reads x, since y was overwritten in place. The bound k <= i treats input
        // before the start as zero.
        for (std::size_t k = 0; k < length && k <= i; ++k)
            e += static_cast<double>(x[i - k]) * h[k];
        peak = std::max(peak, std::abs(e));
        worst = std::max(worst, std::abs(e - y[i]));
    }
    EXPECT_LT(worst, 1e-5 * peak);

    c.reset();
    std::vector<float> again(64, 0.0f), impulse(64, 0.0f);
    impulse[0] = 1.0f;
    // A unit impulse returns the response itself, so sample 5 must be h[5]; leftover history would
    // be added to it.
    c.process(impulse.data(), again.data(), 64);
    EXPECT_NEAR(again[5], h[5], 1e-5) << "reset forgets the earlier input";
}

} // namespace ambrin
