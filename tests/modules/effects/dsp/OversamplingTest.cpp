/*
 * Checks the oversampler on three levels: the coefficients of its lowpass sections, the magnitude
 * of the cascades built from them, and the sound of sample-by-sample up and down sampling. Make
 * turns a run-time factor into one of the compile-time instances behind BaseOversampling. Design
 * yields the sections alone, so that a measured gain can be set against a computed response. The
 * tests that run samples call Prepare first and then follow each Upsample with one Downsample,
 * because both share the instance's buffer and filter states.
 */
#include "modules/effects/dsp/Oversampling.h"

#include "tests/modules/effects/FilterResponse.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::BiquadResponse;
using ambrin::test::ButterworthMagnitude;
using ambrin::test::Complex;
using ambrin::test::Db;
using ambrin::test::FitSinusoid;

// The order matters: the section test pairs entry i with its own table of expected g values.
constexpr int kFactors[] = {1, 2, 4, 8, 16};

// The factor is a template argument, so a run-time value needs this switch. A value other than 1,
// 2, 4 or 8 ends up as the factor 16 instance.
std::unique_ptr<BaseOversampling> Make(int factor)
{
    switch (factor)
    {
    case 1: return std::make_unique<Oversampling<1, 4>>();
    case 2: return std::make_unique<Oversampling<2, 4>>();
    case 4: return std::make_unique<Oversampling<4, 4>>();
    case 8: return std::make_unique<Oversampling<8, 4>>();
    default: return std::make_unique<Oversampling<16, 4>>();
    }
}

// The response of four sections at omega.
Complex CascadeResponse(const std::array<BiquadSection, 4>& sections, double omega)
{
    // Sections in series multiply their complex responses, hence the start at 1.
    Complex h = 1.0;
    for (const BiquadSection& s : sections)
        h *= BiquadResponse(s, omega);
    return h;
}

std::array<BiquadSection, 4> Design(int factor, float rate)
{
    std::array<BiquadSection, 4> sections;
    DesignLowpassSections(sections.data(), factor, rate);
    return sections;
}

// Prepare gives both cascades of Oversampling<F, 4> the design, whose magnitude is the
// closed form of the Butterworth lowpass within 0.05 dB up to 0.45 of the base rate.
template <int F>
void ExpectCascadesMatchTheClosedForm(float rate)
{
    SCOPED_TRACE(testing::Message() << "factor " << F << " at " << rate);
    Oversampling<F, 4> os;
    os.Prepare(rate);
    const double g = OversamplingPrewarp(F);
    for (const auto* cascade : {&os.antiImaging, &os.antiAliasing})
        for (double f = 0.0; f <= 0.45 * rate; f += 0.005 * rate)
        {
            // The cascades run at F times the base rate, so omega is in radians per oversampled
            // sample: 12000 Hz at F = 4 and 48000 Hz gives 2 pi * 12000 / 192000 = pi / 8.
            const double omega = 2.0 * std::numbers::pi * f / (F * rate);
            EXPECT_NEAR(Db(std::abs(CascadeResponse(*cascade, omega))), Db(ButterworthMagnitude(f, rate, F, g)), 0.05)
                << f << " Hz";
        }
}

TEST(Oversampling, SectionsAreTheButterworthPrototypeAtThePrewarpedCutoff)
{
    // Quality factors of the four pole pairs of an eighth-order Butterworth lowpass, from 1 / (2
    // cos(pi / 16)) = 0.5098 upwards. Section k is held against entry k, so the design must keep
    // this order.
    const double qs[] = {0.5098, 0.6013, 0.9000, 2.5629};
    // One value per entry of kFactors. They agree with tan(0.49 pi / factor), for example
    // tan(0.245 pi) = 0.9691 for factor 2.
    const double gs[] = {31.82, 0.9691, 0.4050, 0.1948, 0.09651};
    for (int i = 0; i < 5; ++i)
    {
        const int factor = kFactors[i];
        SCOPED_TRACE(factor);
        EXPECT_NEAR(OversamplingPrewarp(factor), gs[i], 5e-4 * gs[i]);
        // The expected g and Q have no rate in them: both rates must lead to the same sections.
        for (float rate : {44100.0f, 48000.0f})
        {
            const auto sections = Design(factor, rate);
            for (int k = 0; k < 4; ++k)
            {
                // Back from the coefficients: 1 - a1 + a2 = 4 / D and b0 = g^2 / D with
                // D = g / Q + 1 + g^2; g / Q = (1 - a2) D / 2.
                const BiquadSection& s = sections[static_cast<std::size_t>(k)];
                const double d = 4.0 / (1.0 - s.a1 + s.a2);
                const double g = std::sqrt(s.b0 * d);
                // Worked for factor 2 and the first section: D = 3.840 and a2 = 0.010, so q = 2 *
                // 0.9691 / (0.990 * 3.840) = 0.5098.
                const double q = 2.0 * g / ((1.0 - s.a2) * d);
                EXPECT_NEAR(g, gs[i], 1e-3 * gs[i]) << "section " << k;
                EXPECT_NEAR(q, qs[k], 1e-4 * qs[k]) << "section " << k;
                // A numerator of b0 (1, 2, 1) is b0 (1 + z^-1)^2, a double zero at half the
                // oversampled rate.
                EXPECT_FLOAT_EQ(s.b1, 2.0f * s.b0);
                EXPECT_FLOAT_EQ(s.b2, s.b0);
            }
        }
    }
}

TEST(Oversampling, EachCascadeMatchesTheClosedFormUpTo045OfTheBaseRate)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        // The factor must be a constant here, so the calls are written out instead of looping over
        // kFactors. Factor 1 has its two cascades as well.
        ExpectCascadesMatchTheClosedForm<1>(rate);
        ExpectCascadesMatchTheClosedForm<2>(rate);
        ExpectCascadesMatchTheClosedForm<4>(rate);
        ExpectCascadesMatchTheClosedForm<8>(rate);
        ExpectCascadesMatchTheClosedForm<16>(rate);
    }
}

// With the buffer left alone, up and down sampling is one linear filter at the base rate: the
// two cascades at the oversampled rate and a delay, as long as the images that decimation
// folds back lie deep enough in the stop band (up to 0.2 of the base rate; the transition
// band narrows with the factor).
TEST(Oversampling, UpThenDownIsTheTwoCascadesInSeries)
{
    const float rate = 48000.0f;
    for (int factor : kFactors)
    {
        SCOPED_TRACE(factor);
        auto os = Make(factor);
        os->Prepare(rate);
        const auto sections = Design(factor, rate);
        for (double f : {1000.0, 5000.0, 0.2 * rate})
        {
            const double omega = 2.0 * std::numbers::pi * f / rate;
            std::vector<float> y(8000);
            for (std::size_t n = 0; n < y.size(); ++n)
            {
                os->Upsample(0.5f * static_cast<float>(std::cos(omega * static_cast<double>(n))));
                y[n] = os->Downsample();
            }
            const double measured = std::abs(FitSinusoid(y, omega, 4000)) / 0.5;
            // std::norm is the squared magnitude, which stands for two equal cascades in series.
            // Dividing omega by the factor converts it to the oversampled rate: 9600 Hz is 0.4 pi
            // per base sample, but 0.1 pi at factor 4.
            const double expected = std::norm(CascadeResponse(sections, omega / factor));
            EXPECT_NEAR(Db(measured), Db(expected), 0.01) << f << " Hz";
        }
    }
}

TEST(Oversampling, AConstantSettlesToItselfForEveryFactor)
{
    for (int factor : kFactors)
    {
        auto os = Make(factor);
        os->Prepare(44100.0f);
        float up = 0.0f, y = 0.0f;
        // Long enough for the start-up transient of both cascades to fall below the tolerance.
        for (int n = 0; n < 2000; ++n)
        {
            up = os->Upsample(0.37f);
            y = os->Downsample();
        }
        // The buffer is read after Downsample, so the last entry must also survive that call
        // unchanged.
        EXPECT_EQ(up, os->Buffer()[factor - 1]) << "Upsample answers the last oversampled sample";
        // Single-precision coefficients put the DC gain within a few parts in 10^5 of 1.
        EXPECT_NEAR(y, 0.37f, 0.37f * 1e-4f) << factor;
        EXPECT_EQ(os->Factor(), factor);
    }
}

TEST(Oversampling, PrepareRedesignsAndClearsTheBufferButTheStatesRunOn)
{
    Oversampling<4, 4> os;
    os.Prepare(44100.0f);
    for (int n = 0; n < 50; ++n)
    {
        os.Upsample(0.8f);
        os.Downsample();
    }
    // A copy by value, since the next Prepare writes new coefficients into the same sections while
    // s1 and s2 must stay.
    const auto statesBefore = os.antiImaging;
    os.Prepare(48000.0f);
    for (float v : os.buffer)
        EXPECT_EQ(v, 0.0f);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(os.antiImaging[static_cast<std::size_t>(k)].s1, statesBefore[static_cast<std::size_t>(k)].s1);
        EXPECT_EQ(os.antiImaging[static_cast<std::size_t>(k)].s2, statesBefore[static_cast<std::size_t>(k)].s2);
    }
    Oversampling<2, 4> fresh;
    // With a NaN coefficient, a forgotten Prepare shows as NaN output instead of plausible sound.
    EXPECT_TRUE(std::isnan(fresh.antiAliasing[0].b0)) << "unusable before Prepare";
}

TEST(Oversampling, NonFiniteStatesAreClearedOnRequest)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        Oversampling<2, 4> os;
        os.Prepare(44100.0f);
        os.Upsample(0.5f);
        os.Downsample();
        EXPECT_FALSE(os.ClearIfNotFinite());
        // One such sample enters the recursive states, and finite input alone would not wash it
        // out again.
        os.Upsample(bad);
        os.Downsample();
        EXPECT_TRUE(os.ClearIfNotFinite());
        // The exact comparison with a new instance needs the states of both cascades back at zero
        // and the coefficients left intact by the clearing.
        Oversampling<2, 4> reference;
        reference.Prepare(44100.0f);
        for (int n = 0; n < 10; ++n)
        {
            EXPECT_EQ(os.Upsample(0.25f), reference.Upsample(0.25f));
            EXPECT_EQ(os.Downsample(), reference.Downsample());
        }
    }
}

TEST(Oversampling, SamplesAllocateNothing)
{
    std::vector<std::unique_ptr<BaseOversampling>> all;
    for (int factor : kFactors)
        all.push_back(Make(factor));
    // Counting starts after the instances are built, since Make allocates. Prepare falls inside
    // the count and so must not allocate either.
    ambrin::test::AllocationCounter counter;
    for (auto& os : all)
    {
        os->Prepare(48000.0f);
        for (int n = 0; n < 256; ++n)
        {
            os->Upsample(std::sin(0.1f * static_cast<float>(n)));
            float* buffer = os->Buffer();
            for (int j = 0; j < os->Factor(); ++j)
                buffer[j] *= 0.5f;
            os->Downsample();
        }
        os->ClearIfNotFinite();
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
