/*
 * Compares the delay lines and generators with plain reference loops written out in the tests.
 * RunThrough connects one signal input, the filter and an output and feeds the samples in chunks,
 * so state has to survive from chunk to chunk. The variable delay line takes its delay as a second
 * input signal and is wired by hand. Refused settings are recognised by the message a setter
 * returns, which is empty on success.
 */
#include "kits/atk/BaseFilter.h"
#include "kits/atk/DelayLines.h"
#include "kits/atk/Generators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace ambrin {

namespace {

using namespace atk;

// in -> filter -> out over x, in chunks of the given length.
template <class Filter>
std::vector<float> RunThrough(Filter& filter, const std::vector<float>& x, int chunk = 256)
{
    InPointerFilter<float> in;
    OutPointerFilter<float> out;
    filter.SetInputPort(0, in, 0);
    out.SetInputPort(0, filter, 0);
    std::vector<float> y(x.size());
    for (std::size_t start = 0; start < x.size(); start += static_cast<std::size_t>(chunk))
    {
        // The last chunk may be shorter: 1500 samples in chunks of 256 end with one of 220.
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), x.size() - start));
        RunChain(in, out, x.data() + start, y.data() + start, n);
    }
    return y;
}

TEST(AtkFixedDelayLine, TheCombFollowsItsRecursion)
{
    struct Case
    {
        int delay;
        float feedback, feedforward, blend;
    };
    // The first case is a pure delay by one sample, the second a feedback comb whose echoes halve
    // every 7 samples, the third uses all three gains.
    for (const Case c : {Case{1, 0.0f, 1.0f, 0.0f}, Case{7, 0.5f, 0.0f, 1.0f}, Case{300, -0.8f, 0.3f, 0.6f}})
    {
        SCOPED_TRACE(c.delay);
        UniversalFixedDelayLineFilter<float> line(400);
        EXPECT_TRUE(line.SetDelay(c.delay).empty());
        EXPECT_TRUE(line.SetFeedback(c.feedback).empty());
        line.SetFeedforward(c.feedforward);
        line.SetBlend(c.blend);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<float> x(1500);
        for (float& v : x)
            v = uniform(random);
        // With chunks of 100, a delay of 7 reads back samples written in the same chunk, while a
        // delay of 300 reaches three chunks back.
        const std::vector<float> y = RunThrough(line, x, 100);
        std::vector<float> xh(x.size());
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            // The line stores xh, the input plus its own delayed feedback, not x. Output and
            // feedback both read the same delayed xh.
            const float delayed = n >= static_cast<std::size_t>(c.delay) ? xh[n - c.delay] : 0.0f;
            xh[n] = x[n] + c.feedback * delayed;
            ASSERT_FLOAT_EQ(y[n], c.blend * xh[n] + c.feedforward * delayed) << n;
        }
    }
}

TEST(AtkFixedDelayLine, RefusedSettingsKeepThePreviousValue)
{
    UniversalFixedDelayLineFilter<float> line(100);
    ASSERT_TRUE(line.SetDelay(40).empty());
    ASSERT_TRUE(line.SetFeedback(0.5f).empty());
    EXPECT_EQ(line.SetDelay(0), kDelayNotPositive);
    EXPECT_EQ(line.SetDelay(-3), kDelayNotPositive);
    // A line made with 100 takes delays from 1 to 99; the size itself is already too long.
    EXPECT_EQ(line.SetDelay(100), kDelayTooLong);
    EXPECT_EQ(line.GetDelay(), 40);
    EXPECT_TRUE(line.SetDelay(99).empty());
    // The magnitude has to stay below 1, or the recursion would not die away.
    for (float f : {1.0f, -1.0f, 3.0f, std::nanf("")})
        EXPECT_EQ(line.SetFeedback(f), kFeedbackDiverges) << f;
    EXPECT_EQ(line.GetFeedback(), 0.5f);
}

TEST(AtkVariableDelayLine, IntegerAndFractionalDelays)
{
    // An integer delay k reads x[n - k] once the interpolation has settled (f = 0 gives
    // x[n - k - 1] + x[n - k] - y[n - 1], exact from silence).
    UniversalVariableDelayLineFilter<float> line(64);
    InPointerFilter<float> in;
    InPointerFilter<float> delays;
    OutPointerFilter<float> out;
    line.SetInputPort(0, in, 0);
    line.SetInputPort(1, delays, 0);
    out.SetInputPort(0, line, 0);
    for (float d : {0.0f, 5.0f, 12.5f, 200.0f})
    {
        SCOPED_TRACE(d);
        // The line is shared by all delays, so the previous impulse has to be cleared out.
        line.Clear();
        std::vector<float> x(128, 0.0f);
        x[0] = 1.0f;
        const std::vector<float> delay(x.size(), d);
        std::vector<float> y(x.size());
        // RunChain is given only the signal and output buffers, so the delay signal is set here,
        // one value per sample.
        delays.SetPointer(delay.data(), static_cast<std::int64_t>(delay.size()));
        RunChain(in, out, x.data(), y.data(), static_cast<int>(x.size()));
        // The allpass recursion computed directly, the delay clamped into the line.
        const float clamped = std::min(d, 62.0f);
        // For 12.5, k = 12 and f = 0.5: the impulse gives 0.5 at n = 12, then 1 + 0.5 * (0 - 0.5)
        // = 0.75 at 13 and -0.375 at 14. A delay of 200 becomes 62, so that the read at k + 1 = 63
        // still fits a line of 64.
        const int k = static_cast<int>(clamped);
        const float f = clamped - static_cast<float>(k);
        float previous = 0.0f;
        for (int n = 0; n < static_cast<int>(x.size()); ++n)
        {
            const auto at = [&](int j) { return n - j >= 0 ? x[static_cast<std::size_t>(n - j)] : 0.0f; };
            const float expected = at(k + 1) + (1.0f - f) * (at(k) - previous);
            previous = expected;
            ASSERT_NEAR(y[static_cast<std::size_t>(n)], expected, 1e-6f) << n;
        }
        if (f == 0.0f && d < 62.0f)
        {
            EXPECT_FLOAT_EQ(y[static_cast<std::size_t>(k)], 1.0f);
        }
    }
}

TEST(AtkGenerators, NoiseStartsFromTheDefaultSeedAndOffsetVolumeScales)
{
    WhiteNoiseGeneratorFilter<float> noise;
    OffsetVolumeFilter<float> scale;
    OutPointerFilter<float> out;
    scale.SetInputPort(0, noise, 0);
    out.SetInputPort(0, scale, 0);
    scale.SetVolume(3.0f);
    scale.SetOffset(-0.5f);
    std::vector<float> y(600);
    out.SetPointer(y.data(), 600);
    out.Process(600); // more than one chunk
    // A default-constructed engine has the standard's fixed default seed, and one draw is used per
    // sample.
    std::mt19937 reference;
    for (float v : y)
    {
        const float u = WhiteNoiseGeneratorFilter<float>::Map(static_cast<std::uint32_t>(reference()));
        ASSERT_FLOAT_EQ(v, 3.0f * u - 0.5f);
    }
    // The ends of the 32-bit range map to exactly -1 and 1, so scaled samples run from -3.5 to
    // 2.5.
    EXPECT_FLOAT_EQ(WhiteNoiseGeneratorFilter<float>::Map(0u), -1.0f);
    EXPECT_FLOAT_EQ(WhiteNoiseGeneratorFilter<float>::Map(0xffffffffu), 1.0f);

    // Restart rewinds the random sequence while volume and offset stay set, so the second run must
    // match the first bit for bit.
    noise.Restart();
    std::vector<float> again(600);
    out.SetPointer(again.data(), 600);
    out.Process(600);
    EXPECT_EQ(again, y);
}

} // namespace

} // namespace ambrin
