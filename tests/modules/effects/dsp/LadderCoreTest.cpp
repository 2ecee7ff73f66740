/*
 * Tests the four-state ladder filter core from its matrix inverse up to its running behaviour. The
 * inverse is checked by multiplying back, and the designed coefficients by comparing their
 * frequency response with the analogue formula. The last two tests run the core as its callers do:
 * Prepare, Design and SetDrive, then Tick for each sample, with ClearIfNotFinite called
 * separately.
 */
#include "modules/effects/dsp/LadderCore.h"

#include "tests/modules/effects/FilterResponse.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace ambrin {

namespace {

using ambrin::test::Complex;
using ambrin::test::StateSpaceAt;

// I - g A for the ladder's A with damping h and feedback k.
LadderCore::Matrix Shifted(float g, float h, float k)
{
    // Stored row by row, so the feedback term k * h * h at index 3 feeds the last state into the
    // first.
    const float a[16] = {-2 * h, 1, 0, k * h * h, -1, 0, 0, 0, 0, -1, -2 * h, 1, 0, 0, -1, 0};
    LadderCore::Matrix m{};
    // Indices 0, 5, 10 and 15 are the diagonal. For g = 0.02 and h = 1 the first entry is 1 + 0.04
    // = 1.04.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0 ? 1.0f : 0.0f) - g * a[i];
    return m;
}

TEST(LadderCore, InverseByCofactors)
{
    const LadderCore::Matrix general{2, -1, 0, 3, 1, 4, -2, 0, 0, 5, 1, -1, 2, 0, 3, 7};
    for (const LadderCore::Matrix& m :
         {Shifted(0.02f, 1.0f, 0.0f), Shifted(0.9f, 0.25f, 4.0f), Shifted(3.0f, 1.25f, 2.0f), general})
    {
        LadderCore::Matrix inverse;
        ASSERT_TRUE(InvertMatrix4(m, inverse));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k)
                    sum += double(m[4 * r + k]) * double(inverse[4 * k + c]);
                EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-5) << r << "," << c;
            }
    }
    // The second row is twice the first, so the determinant is 0. The inversion must report this
    // and leave its output as it was.
    LadderCore::Matrix singular{1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 0, 1};
    LadderCore::Matrix untouched{};
    EXPECT_FALSE(InvertMatrix4(singular, untouched));
    EXPECT_EQ(untouched, LadderCore::Matrix{});
}

// The discrete system is the bilinear transform of P^2 / (1 + k h^2 P^2), P = 1 / (s^2 + 2hs + 1),
// with s = j tan(omega / 2) / g, but for the feed-through term it leaves out, which is of the
// order g^4 and so below measurement at low cut-offs.
TEST(LadderCore, TheDiscreteSystemIsTheBilinearLadderAtLowCutoffs)
{
    const float g = 0.015f;
    for (float h : {0.25f, 1.0f, 1.25f})
        for (float k : {0.0f, 2.0f, 3.5f})
        {
            SCOPED_TRACE(testing::Message() << "h " << h << " k " << k);
            LadderCore core;
            core.Design(g, h, k);
            EXPECT_EQ(core.dd, 0.0f);
            for (double ratio : {0.1, 0.5, 1.0, 1.5, 4.0})
            {
                // Inverts the frequency mapping, so that tan(omega / 2) / g is the chosen ratio
                // and s is simply j times it.
                const double omega = 2.0 * std::atan(ratio * g);
                const Complex s(0.0, ratio);
                const Complex p = 1.0 / (s * s + 2.0 * double(h) * s + 1.0);
                const Complex expected = p * p / (1.0 + double(k) * double(h) * double(h) * p * p);
                const Complex discrete = StateSpaceAt(core.phi, core.gamma, core.cd, core.dd, omega).response;
                EXPECT_NEAR(std::abs(discrete - expected), 0.0, 2e-3 * std::abs(expected)) << ratio;
            }
        }
}

TEST(LadderCore, SaturationBoundsTheStatesAndNonFiniteStatesAreCleared)
{
    LadderCore core;
    core.Prepare(44100.0f);
    core.Design(0.3f, 1.0f, 4.0f);
    // A drive of 10 limits the checked states to 1 / 10, even with feedback 4 and a square wave of
    // +-20.
    core.SetDrive(10.0f, 1.0f);
    EXPECT_FLOAT_EQ(core.inverseDriveGain, 0.1f);
    for (int n = 0; n < 2000; ++n)
    {
        const float y = core.Tick(n % 40 < 20 ? 20.0f : -20.0f);
        ASSERT_TRUE(std::isfinite(y));
        EXPECT_LE(std::fabs(core.x[0]), 0.1f + 1e-6f);
        EXPECT_LE(std::fabs(core.x[2]), 0.1f + 1e-6f);
        EXPECT_LE(std::fabs(core.x[3]), 0.1f + 1e-6f);
    }
    EXPECT_FALSE(core.ClearIfNotFinite());

    // Tick lets the NaN into the states and doesn't remove it, so the caller has to clear them.
    // The coefficients survive the clearing, and the core runs on without a new Design.
    core.Tick(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(core.ClearIfNotFinite());
    for (float v : core.x)
        EXPECT_EQ(v, 0.0f);
    for (int n = 0; n < 100; ++n)
        EXPECT_TRUE(std::isfinite(core.Tick(0.5f)));
}

TEST(LadderCore, TicksAllocateNothing)
{
    LadderCore core;
    // Counting starts before Prepare, so the set-up calls must not allocate either.
    ambrin::test::AllocationCounter counter;
    core.Prepare(48000.0f);
    core.Design(0.05f, 1.0f, 1.0f);
    core.SetDrive(1.0f, 1.0f);
    for (int n = 0; n < 512; ++n)
        core.Tick(std::sin(0.05f * static_cast<float>(n)));
    core.ClearIfNotFinite();
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
