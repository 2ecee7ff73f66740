/*
 * Checks the ladder filter against closed forms: coefficients and feedback limits, the response of
 * the output mixes, the gain at DC and at the warped cutoff, output saturation, and recovery from
 * non-finite states. Configured fills the public fields and finishes with SetCoefficients, which
 * derives the gains that Tick then uses. Frequency responses come from ticking an impulse through
 * a copy and evaluating the result with ResponseAt. Copies carry coefficients and states along, so
 * one configured filter can serve for several measurements.
 */
#include "modules/effects/dsp/VALadderFilter.h"

#include "tests/modules/effects/FilterResponse.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::Complex;
using ambrin::test::ResponseAt;

// A filter configured as its owners do.
VALadderFilter Configured(double rate, double cutoff, double resonance, double offset, std::uint32_t mode,
                          double drive = 0.0, double driveOffset = 0.0)
{
    VALadderFilter f;
    // The stages hold a sample rate of their own, so it has to be set here as well as on the
    // filter. The sample period below is a separate field too and must agree with the rate.
    for (VAOnePoleFilter& s : f.stages)
        s.sampleRate = rate;
    f.sampleRate = rate;
    f.samplePeriod = 1.0 / rate;
    f.cutoff = cutoff;
    f.resonance = resonance;
    f.resonanceOffset = offset;
    f.mode = mode;
    f.drive = drive;
    f.driveOffset = driveOffset;
    // Has to come last, as it reads the fields set above.
    f.SetCoefficients();
    return f;
}

// The filter is taken by value: ticking moves the states of the copy, and the caller's filter
// stays at rest for the next use.
std::vector<double> ImpulseResponse(VALadderFilter f, std::size_t length)
{
    std::vector<double> h(length);
    for (std::size_t n = 0; n < length; ++n)
        h[n] = f.Tick(n == 0 ? 1.0 : 0.0);
    return h;
}

// The pre-warped cut-off g back from the stages' gain G = g / (1 + g).
double Prewarped(const VALadderFilter& f) { return f.stages[0].gain / (1.0 - f.stages[0].gain); }

TEST(VALadderFilter, CoefficientsAt500HzAnd44100Hz)
{
    const VALadderFilter f = Configured(44100.0, 500.0, 0.0, 0.388, 0);
    // The two expected values belong together: 0.11236 / 1.11236 = 0.10101.
    const double G = f.stages[0].gain;
    const double g = Prewarped(f);
    EXPECT_NEAR(g, 0.11236, 5e-6);
    EXPECT_NEAR(G, 0.10101, 5e-6);
    // The polynomial takes pi fc / fs as it stands (about pi times tan's argument).
    EXPECT_FLOAT_EQ(static_cast<float>(g), PrewarpPolynomial(static_cast<float>(std::numbers::pi * 500.0 / 44100.0)));
    // With zero resonance the feedback gain is the offset alone.
    EXPECT_DOUBLE_EQ(f.feedbackGain, 0.388);
    // What a stage holds reaches the ladder's end through the stages after it, each adding a
    // factor G: three for the first stage, none for the last.
    const double expectedScales[] = {G * G * G / (1 + g), G * G / (1 + g), G / (1 + g), 1 / (1 + g)};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ(f.stages[i].gain, G);
        EXPECT_NEAR(f.stages[i].feedbackScale, expectedScales[i], 1e-15) << i;
    }
    // This factor solves the delay-free loop for the input of the first stage. Here G^4 is about
    // 1.04e-4, so it lies only 4e-5 below 1.
    EXPECT_NEAR(f.inputCompensation, 1.0 / (1.0 + 0.388 * G * G * G * G), 1e-15);
}

TEST(VALadderFilter, FeedbackGainStaysWithinItsRange)
{
    struct Case
    {
        double resonance, offset, k;
    };
    // The gain is 4 * resonance + offset, held between 0 and 3.88: 0.25 and 0.388 give 1.388, 2.0
    // would give 8 and stops at 3.88, and -1.0 with 0.1 would give -3.9 and stops at 0.
    for (const Case c : {Case{2.0, 0.0, 3.88}, Case{0.0, -1.0, 0.0}, Case{0.25, 0.388, 1.388}, Case{0.97, 0.0, 3.88},
                         Case{0.5, -0.5, 1.5}, Case{-1.0, 0.1, 0.0}})
        EXPECT_DOUBLE_EQ(Configured(48000.0, 800.0, c.resonance, c.offset, 0).feedbackGain, c.k)
            << c.resonance << " + " << c.offset;
}

// Each stage is the bilinear one-pole H1 = g (1 + z^-1) / ((1 + g) - (1 - g) z^-1); the loop
// is solved without delay, so mode m answers (mix_in + sum mix_i H1^i) / (1 + k H1^4).
TEST(VALadderFilter, ResponsesAreTheLadderClosedFormInEveryMode)
{
    struct Mix
    {
        std::uint32_t mode;
        double w[5];
    };
    // w[0] weights the loop's input and w[i] the signal after i stages. Mode 4 is (1 - H1)^4
    // multiplied out, mode 5 is (1 - H1)^2, mode 3 is 2 H1 (1 - H1) and mode 2 is 4 H1^2 (1 -
    // H1)^2. Mode 9 has no mix of its own and must behave like mode 0.
    const Mix mixes[] = {{0, {0, 0, 0, 0, 1}},   {1, {0, 0, 1, 0, 0}},  {2, {0, 0, 4, -8, 4}}, {3, {0, 2, -2, 0, 0}},
                         {4, {1, -4, 6, -4, 1}}, {5, {1, -2, 1, 0, 0}}, {9, {0, 0, 0, 0, 1}}};
    const double rate = 48000.0;
    for (const Mix& m : mixes)
        for (double resonance : {0.0, 0.6})
        {
            SCOPED_TRACE(testing::Message() << "mode " << m.mode << " resonance " << resonance);
            const VALadderFilter f = Configured(rate, 700.0, resonance, 0.1, m.mode);
            const double g = Prewarped(f);
            const double k = f.feedbackGain;
            const std::vector<double> h = ImpulseResponse(f, 1 << 14);
            for (double hz : {0.0, 150.0, 2100.0, 6000.0, 17000.0})
            {
                const double omega = 2.0 * std::numbers::pi * hz / rate;
                const Complex z1 = std::polar(1.0, -omega);
                const Complex h1 = g * (1.0 + z1) / ((1.0 + g) - (1.0 - g) * z1);
                Complex sum = m.w[0];
                Complex power = 1.0;
                for (int i = 1; i <= 4; ++i)
                {
                    // After the loop power is H1^4, which the denominator below relies on.
                    power *= h1;
                    sum += m.w[i] * power;
                }
                const Complex expected = sum / (1.0 + k * power);
                EXPECT_NEAR(std::abs(ResponseAt(h, omega) - expected), 0.0, 1e-9) << hz << " Hz";
            }
            // At DC H1 is 1, so the gain is the sum of the weights over 1 + k. In these modes the
            // sum is zero, as in 4 - 8 + 4.
            if (m.mode >= 2 && m.mode <= 5)
            {
                EXPECT_NEAR(std::abs(ResponseAt(h, 0.0)), 0.0, 1e-9) << "no DC";
            }
        }
}

TEST(VALadderFilter, LowpassGainsAtDCAndAtTheWarpedCutoff)
{
    // DC: 1 / (1 + k).
    for (double k : {0.0, 0.388, 2.0})
    {
        // Resonance is zero, so k goes in through the offset and arrives unchanged as the feedback
        // gain.
        VALadderFilter f = Configured(44100.0, 500.0, 0.0, k, 0);
        double y = 0.0;
        for (int n = 0; n < 20000; ++n)
            y = f.Tick(0.3);
        EXPECT_NEAR(y / 0.3, 1.0 / (1.0 + k), 1e-9) << k;
    }
    // Without feedback, 0.25 (four stages at -3 dB) where tan(pi f / fs) = g: at fs / pi atan(g),
    // 1570.7 Hz for a cut-off setting of 500 Hz at 44100 Hz.
    const VALadderFilter f = Configured(44100.0, 500.0, 0.0, 0.0, 0);
    const double fc = 44100.0 / std::numbers::pi * std::atan(Prewarped(f));
    EXPECT_NEAR(fc, 1570.7, 0.1);
    EXPECT_NEAR(std::abs(ResponseAt(ImpulseResponse(f, 1 << 14), 2.0 * std::numbers::pi * fc / 44100.0)), 0.25, 1e-9);
}

TEST(VALadderFilter, AnUnchangedCutoffWithoutResonanceKeepsTheCoefficients)
{
    VALadderFilter f = Configured(44100.0, 900.0, 0.0, 0.388, 0);
    f.resonanceOffset = 2.0;
    f.mode = 4;
    f.SetCoefficients();
    // Cutoff is still the 900 Hz of the last design and resonance is zero, so SetCoefficients left
    // the new offset and mode aside and the mode 0 mix stands.
    EXPECT_DOUBLE_EQ(f.feedbackGain, 0.388);
    EXPECT_EQ(f.mix4, 1.0);
    EXPECT_EQ(f.mixInput, 0.0);

    // A remembered cutoff that matches no setting forces the full calculation. Code that changes
    // only the offset or the mode at zero resonance depends on this.
    f.lastCutoff = -1.0;
    f.SetCoefficients();
    EXPECT_DOUBLE_EQ(f.feedbackGain, 2.0);
    EXPECT_EQ(f.mixInput, 1.0);
    EXPECT_EQ(f.mix1, -4.0);

    f.resonance = 0.25; // with resonance the coefficients always follow
    f.SetCoefficients();
    // 4 * 0.25 + 2.0, although the cutoff has not moved.
    EXPECT_DOUBLE_EQ(f.feedbackGain, 3.0);
}

// The saturation amount A = 2 drive + offset acts on the output only, so a twin without it
// gives the linear output the saturated one is made of.
TEST(VALadderFilter, SaturationByAmount)
{
    struct Case
    {
        double drive, offset;
    };
    // The amounts are 0, 0.005, 0.5, 2.1 and -1.5. They cover the three ranges told apart below:
    // up to 0.01 the output is untouched, below 1 it is a blend, and from 1 on it is fully
    // saturated.
    for (const Case c : {Case{0.0, 0.0}, Case{0.0, 0.005}, Case{0.2, 0.1}, Case{1.0, 0.1}, Case{-1.0, 0.5}})
    {
        SCOPED_TRACE(testing::Message() << "drive " << c.drive << " offset " << c.offset);
        const float a = std::max(0.0f, static_cast<float>(2.0 * c.drive + c.offset));
        VALadderFilter saturated = Configured(44100.0, 2000.0, 0.1, 0.0, 0, c.drive, c.offset);
        // Both filters can take the same input in step, because saturation does not enter the
        // feedback and their states stay equal.
        VALadderFilter linear = Configured(44100.0, 2000.0, 0.1, 0.0, 0);
        for (int n = 0; n < 400; ++n)
        {
            const double x = 0.6 * std::sin(0.05 * n);
            const double mix = linear.Tick(x);
            const double y = saturated.Tick(x);
            if (a > 0.01f && a < 1.0f)
            {
                EXPECT_NEAR(y, (1.0 - a) * mix + a * std::tanh(3.5 * mix), 1e-6);
            }
            else if (a >= 1.0f)
            {
                EXPECT_NEAR(y, std::tanh(7.35 * mix), 1e-6); // A = 2.1
                // Exact equality fixes the order of operations: the product is formed in double,
                // rounded to float, and only then passed to the single-precision tanh.
                EXPECT_EQ(y, static_cast<double>(std::tanh(static_cast<float>(3.5 * (mix * a))))) << "single precision";
            }
            else
            {
                // Exact as well, so not even a rounding to float may touch the output in this
                // range.
                EXPECT_EQ(y, mix);
            }
        }
    }
}

TEST(VALadderFilter, NonFiniteStatesAreClearedOnRequestAndTicksAllocateNothing)
{
    VALadderFilter f = Configured(44100.0, 500.0, 0.2, 0.0, 0, 1.0, 0.1);
    // Copied before the first tick, with the coefficients set and the states still at rest.
    const VALadderFilter fresh = f;
    ambrin::test::AllocationCounter counter;
    for (int n = 0; n < 100; ++n)
        f.Tick(0.1 * n);
    EXPECT_FALSE(f.ClearIfNotFinite());
    f.Tick(std::numeric_limits<double>::infinity());
    f.Tick(0.2);
    EXPECT_TRUE(f.ClearIfNotFinite());
    // Equality with the untouched copy shows that clearing resets the states in full but keeps the
    // coefficients.
    VALadderFilter reference = fresh;
    for (int n = 0; n < 50; ++n)
        EXPECT_EQ(f.Tick(0.3), reference.Tick(0.3));
    f.SetCoefficients();
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
