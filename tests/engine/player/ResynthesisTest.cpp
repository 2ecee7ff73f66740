#include "engine/player/PartialsResynthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace ambrin {

namespace {

constexpr double kTwoPi = 6.283185307179586;

PartialsBlock Silent()
{
    PartialsBlock p;
    std::memset(&p, 0, sizeof p);
    return p;
}

TEST(ResynthesisTest, OneBlockFromRestRampsEachPartialInWithTheUnwrappedAdvance)
{
    // A fresh state: the advance of a partial whose phase did not move is the multiple of
    // 2 pi nearest to its frequency's prediction; its amplitude ramps from 0 over the
    // block, signed by parity, scaled with the pitch ratio.
    struct Case
    {
        int partial;
        double frequency;
        float ratio;
        double turnsPerBlock; // the unwrapped advance in turns
        double sign;
    };
    const Case cases[] = {
        {1, 44100.0 / 256, 1.0f, 1.0, -1.0},       // one cycle per block: exactly 2 pi
        {3, 2 * 44100.0 / 256, 1.0f, 2.0, -1.0},   // 4 pi
        {2, 44100.0 / 256, 1.0f, 1.0, 1.0},        // even partials are negated
        {1, 44100.0 / 256, 2.0f, 1.0, -1.0},       // twice the step, twice the ramp
        {5, 3.2 * 44100.0 / 256, 1.0f, 3.0, -1.0}, // nearest whole turn below
    };
    for (const Case& c : cases)
    {
        PartialsBlock p = Silent();
        p.frequency[c.partial] = static_cast<float>(c.frequency);
        p.amplitude[c.partial] = 1.0f;
        ResynthState state;
        std::vector<float> out(256, 99.0f);
        ResynthesizePartials(p, state, out.data(), c.ratio);
        const double step = c.turnsPerBlock * kTwoPi / 256 * c.ratio;
        for (int n = 0; n < 256; ++n)
        {
            const double expected = c.sign * std::cos(n * step) * (n + 1) / 256.0 * c.ratio;
            ASSERT_NEAR(out[n], expected, 2e-5) << "partial " << c.partial << " sample " << n;
        }
        EXPECT_EQ(state.lastAmplitude[c.partial], c.partial % 2 == 1 ? 1.0f : -1.0f);
        double running = c.turnsPerBlock * kTwoPi * c.ratio;
        while (running > kTwoPi)
            running -= kTwoPi;
        EXPECT_NEAR(state.runningPhase[c.partial], running, 1e-5);
    }
}

TEST(ResynthesisTest, SynthesisPhaseRunsOnAcrossBlocks)
{
    // A 1 kHz partial measured consistently block after block: after the first block's
    // ramp, the output is one unbroken cosine.
    const double frequency = 1000.0;
    const double advance = kTwoPi * frequency * 256 / 44100.0;
    ResynthState state;
    std::vector<float> all;
    double measured = 0.4;
    float startOfSecond = 0.0f;
    for (int block = 0; block < 4; ++block)
    {
        PartialsBlock p = Silent();
        p.frequency[3] = static_cast<float>(frequency);
        p.amplitude[3] = 0.5f;
        p.phase[3] = static_cast<float>(std::remainder(measured, kTwoPi));
        std::vector<float> out(256);
        ResynthesizePartials(p, state, out.data(), 1.0f);
        if (block == 0)
            startOfSecond = state.runningPhase[3];
        else
            all.insert(all.end(), out.begin(), out.end());
        measured += advance;
    }
    const double omega = kTwoPi * frequency / 44100.0;
    for (std::size_t m = 0; m < all.size(); ++m)
        ASSERT_NEAR(all[m], -0.5 * std::cos(startOfSecond + m * omega), 2e-4) << m;
}

TEST(ResynthesisTest, AQuietPartialRestartsFromItsMeasuredPhase)
{
    PartialsBlock p = Silent();
    p.frequency[1] = static_cast<float>(44100.0 / 256);
    p.phase[1] = 0.3f;
    ResynthState state;
    state.runningPhase[1] = 1.0f;
    state.lastPhase[1] = 0.3f;
    std::vector<float> out(256);
    ResynthesizePartials(p, state, out.data(), 1.0f); // amplitude 0 < 0.0001
    // From the measured 0.3, one whole turn on: 0.3 again.
    EXPECT_NEAR(state.runningPhase[1], 0.3f, 1e-6);
    EXPECT_EQ(out[100], 0.0f);

    // Partial 0 is never synthesised.
    PartialsBlock zero = Silent();
    zero.frequency[0] = 440.0f;
    zero.amplitude[0] = 1.0f;
    ResynthesizePartials(zero, state, out.data(), 1.0f);
    EXPECT_EQ(out[7], 0.0f);
}

TEST(ResynthesisTest, DamagedTracksEndWithoutHangingAndKeepThePhaseFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PartialsBlock p = Silent();
    const float phases[] = {1e30f, -1e30f, inf, nan, 3e7f};
    for (int i = 0; i < 5; ++i)
    {
        p.frequency[i + 1] = 440.0f;
        p.phase[i + 1] = phases[i];
        p.amplitude[i + 1] = 0.5f;
    }
    p.frequency[7] = nan;
    p.amplitude[7] = 0.5f;
    ResynthState state;
    std::vector<float> out(256);
    ResynthesizePartials(p, state, out.data(), 1.0f);
    for (int i = 1; i <= 7; ++i)
    {
        EXPECT_TRUE(std::isfinite(state.runningPhase[i])) << i;
        EXPECT_LE(state.runningPhase[i], kTwoPi + 1e-5) << i;
    }
}

TEST(ResynthesisTest, FourWideCosineMatchesTheLibrary)
{
    std::vector<float> phases;
    for (double x = -3000.0; x <= 3000.0; x += 0.37)
        phases.push_back(static_cast<float>(x));
    phases.push_back(0.0f);
    phases.push_back(static_cast<float>(kTwoPi));
    std::vector<float> out(phases.size());
    CosineBlock(phases.data(), out.data(), static_cast<int>(phases.size())); // a ragged tail too
    for (std::size_t i = 0; i < phases.size(); ++i)
        ASSERT_NEAR(out[i], std::cos(static_cast<double>(phases[i])), 2e-6) << phases[i];
}

} // namespace

} // namespace ambrin
