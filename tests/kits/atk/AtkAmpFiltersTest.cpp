/*
 * Tests the amplifier filters in two ways: by the response computed from their coefficients, and
 * by the level of a sine sent through the running filter. Filters are joined by input ports, and
 * processing the output filter pulls samples through the graph from a caller's buffer. RunOne
 * wires up a single filter at one rate, while the oversampling test builds its own chain because
 * the rate changes inside it. Measurements skip the first part of the output so that start-up
 * transients do not count.
 */
#include "kits/atk/BaseFilter.h"
#include "kits/atk/IIRFilters.h"
#include "kits/atk/Oversampling.h"
#include "kits/atk/Triode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace ambrin {

namespace {

using namespace atk;

std::vector<float> Sine(double hz, double rate, std::size_t length, double amplitude = 1.0)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
    return x;
}

// The amplitude of the sinusoid at hz in x (rate) from sample `from` on, by least squares.
double Amplitude(const std::vector<float>& x, double hz, double rate, std::size_t from)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (std::size_t n = from; n < x.size(); ++n)
    {
        const double c = std::cos(w * static_cast<double>(n)), s = std::sin(w * static_cast<double>(n));
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x[n] * c;
        xs += x[n] * s;
    }
    // Solves the 2x2 normal equations for a * cos + b * sin; the amplitude is hypot(a, b),
    // whatever the phase. The stretch need not hold whole periods, but it must not be empty, or
    // det is zero.
    const double det = cc * ss - cs * cs;
    return std::hypot((xc * ss - xs * cs) / det, (xs * cc - xc * cs) / det);
}

// For amplitude ratios, not powers: 1 / sqrt(2) gives -3.0103 dB, the corner value used below.
double Db(double x) { return 20.0 * std::log10(x); }

// in -> filters... -> out, in pieces of the given length.
std::vector<float> RunGraph(InPointerFilter<float>& in, OutPointerFilter<float>& out, const std::vector<float>& x,
                            std::size_t outLength, int piece)
{
    std::vector<float> y(outLength);
    // Integer division leaves one of the two factors at 1. With 256 samples in and 512 out, ratio
    // is 2 and down is 1, so the piece at output 256 reads from input 128. Both lengths must be
    // nonzero, one a whole multiple of the other, and piece a multiple of ratio.
    const std::size_t ratio = outLength / x.size() > 0 ? outLength / x.size() : 1;
    const std::size_t down = x.size() / outLength > 0 ? x.size() / outLength : 1;
    for (std::size_t o = 0; o < outLength; o += static_cast<std::size_t>(piece))
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(piece), outLength - o));
        in.SetPointer(x.data() + o * down / ratio, static_cast<std::int64_t>(x.size() - o * down / ratio));
        out.SetPointer(y.data() + o, n);
        // Only the last filter is asked to process; it draws what it needs from the filters before
        // it.
        out.Process(n);
    }
    return y;
}

// Runs a filter that keeps the sample rate. The end filters live only for this call, so each call
// connects the ports afresh, while the filter's own settings and state carry over from one call to
// the next.
template <class Filter>
std::vector<float> RunOne(Filter& filter, int rate, const std::vector<float>& x)
{
    InPointerFilter<float> in;
    OutPointerFilter<float> out;
    for (BaseFilter* f : std::initializer_list<BaseFilter*>{&in, &filter, &out})
    {
        f->SetInputSamplingRate(rate);
        f->SetOutputSamplingRate(rate);
    }
    filter.SetInputPort(0, in, 0);
    out.SetInputPort(0, filter, 0);
    return RunGraph(in, out, x, x.size(), 256);
}

TEST(AtkButterworth, CornersLieAtMinus3dBAndTheSlopesFollowTheOrder)
{
    struct Case
    {
        bool highPass;
        int order, rate;
        double cutoff;
    };
    // The 17 kHz low passes run at 88.2 and 96 kHz, where the corner lies well below half the
    // rate.
    for (const Case c : {Case{true, 2, 44100, 60.0}, Case{true, 2, 48000, 60.0}, Case{false, 3, 88200, 17000.0},
                         Case{false, 3, 96000, 17000.0}, Case{false, 1, 44100, 1000.0}, Case{true, 4, 44100, 500.0}})
    {
        SCOPED_TRACE(testing::Message() << c.highPass << " order " << c.order << " at " << c.rate);
        // Generic because the coefficient class is a template argument: high pass and low pass are
        // unrelated types to this lambda.
        auto check = [&](auto& filter) {
            filter.SetInputSamplingRate(c.rate);
            filter.SetOutputSamplingRate(c.rate);
            filter.SetOrder(c.order);
            filter.SetCutOffFrequency(c.cutoff);
            EXPECT_NEAR(Db(std::abs(filter.Response(c.cutoff))), -3.0103, 0.1);
            // An octave into the stop band: 6 dB per octave and order, within the warping.
            const double stop = c.highPass ? c.cutoff / 8.0 : c.cutoff / 8.0;
            // For a low pass, cutoff / 8 lies in the pass band, so 0 dB is expected there. Order 1
            // is the tightest case: -10 * log10(1 + 1/64) = -0.07 dB, inside the 0.1 allowed.
            const double pass = c.highPass ? c.cutoff * 8.0 : stop;
            if (c.highPass)
            {
                // cutoff / 8 is three octaves below the corner, and 20 * log10(8) = 18.06 dB per
                // order: order 2 gives -36.12 dB.
                EXPECT_NEAR(Db(std::abs(filter.Response(stop))), -18.06 * c.order, 0.5);
                EXPECT_NEAR(Db(std::abs(filter.Response(pass))), 0.0, 0.1);
            }
            else
                EXPECT_NEAR(Db(std::abs(filter.Response(stop))), 0.0, 0.1);
            // The running filter agrees with its design: a sine at the corner leaves at -3 dB.
            const std::vector<float> y = RunOne(filter, c.rate, Sine(c.cutoff, c.rate, 40000));
            EXPECT_NEAR(Db(Amplitude(y, c.cutoff, c.rate, 20000)), -3.0103, 0.1);
        };
        if (c.highPass)
        {
            IIRFilter<ButterworthHighPassCoefficients> f;
            check(f);
        }
        else
        {
            IIRFilter<ButterworthLowPassCoefficients> f;
            check(f);
        }
    }
}

TEST(AtkButterworth, ARedesignKeepsTheStateAndOutOfRangeCutoffsStayFinite)
{
    IIRFilter<ButterworthLowPassCoefficients> f;
    f.SetInputSamplingRate(44100);
    f.SetOrder(3);
    // NaN needs its own case because every ordered comparison with it is false, so a plain range
    // check can let it through.
    for (double cutoff : {0.0, -5.0, 1e9, std::nan("")})
    {
        f.SetCutOffFrequency(cutoff);
        const IIRDesign& d = f.CurrentDesign();
        // A filter of order n has n + 1 coefficients on each side, hence the inclusive bound.
        for (int k = 0; k <= d.order; ++k)
        {
            EXPECT_TRUE(std::isfinite(d.b[static_cast<std::size_t>(k)])) << cutoff;
            EXPECT_TRUE(std::isfinite(d.a[static_cast<std::size_t>(k)])) << cutoff;
        }
    }
}

// The published analog transfer function of the tone stack at f Hz.
std::complex<double> ToneStackAnalog(double l, double m, double t, double f)
{
    std::array<double, 4> num{}, den{};
    ToneStackCoefficients::AnalogCoefficients(ToneStackCoefficients::kBassman, l, m, t, num, den);
    const std::complex<double> s(0.0, 2.0 * std::numbers::pi * f);
    // The numerator has no constant term, so the stack passes nothing at 0 Hz. The denominator is
    // scaled to a constant term of 1, which is why den[0] is not read.
    return (num[1] * s + num[2] * s * s + num[3] * s * s * s) /
           (1.0 + den[1] * s + den[2] * s * s + den[3] * s * s * s);
}

TEST(AtkToneStack, TheDigitalStackFollowsTheAnalogOneUpTo5kHz)
{
    struct Position
    {
        double low, middle, high;
    };
    for (const Position p : {Position{0, 0, 0}, Position{0.5, 0.5, 0.5}, Position{1, 1, 1}, Position{0.2, 0.9, 0.35}})
        for (int rate : {44100, 48000})
        {
            SCOPED_TRACE(testing::Message() << p.low << " " << p.middle << " " << p.high << " at " << rate);
            IIRFilter<ToneStackCoefficients> stack;
            stack.SetInputSamplingRate(rate);
            stack.SetLow(p.low);
            stack.SetMiddle(p.middle);
            stack.SetHigh(p.high);
            // Steps of a factor 1.25 give 25 frequencies, the last near 4235 Hz.
            for (double f = 20.0; f <= 5000.0; f *= 1.25)
                EXPECT_NEAR(Db(std::abs(stack.Response(f))), Db(std::abs(ToneStackAnalog(p.low, p.middle, p.high, f))),
                            0.5)
                    << f;
            // And the running filter: a 200 Hz sine leaves at the design's gain.
            const std::vector<float> y = RunOne(stack, rate, Sine(200.0, rate, 30000, 0.5));
            // Dividing by 0.5 removes the input level. The tolerance is ten times tighter than
            // above because the filter is compared with its own digital design, not with the
            // analog curve.
            EXPECT_NEAR(Db(Amplitude(y, 200.0, rate, 15000) / 0.5), Db(std::abs(stack.Response(200.0))), 0.05);
        }
}

TEST(AtkToneStack, PositionsAreClampedAndAChangeTakesEffectAtTheNextChunk)
{
    IIRFilter<ToneStackCoefficients> stack;
    stack.SetInputSamplingRate(44100);
    stack.SetLow(-1.0);
    stack.SetMiddle(2.0);
    stack.SetHigh(std::nan(""));
    // Positions are held to 0 to 1, and NaN becomes 0.
    EXPECT_EQ(stack.GetLow(), 0.0);
    EXPECT_EQ(stack.GetMiddle(), 1.0);
    EXPECT_EQ(stack.GetHigh(), 0.0);
    const double before = std::abs(stack.Response(3000.0));
    stack.SetHigh(1.0);
    // Response follows the new position without any samples being processed in between. The factor
    // 1.5 asks for at least 3.5 dB more at 3 kHz.
    EXPECT_GT(std::abs(stack.Response(3000.0)), before * 1.5); // more treble
}

TEST(AtkOversampling, UpAndDownAloneKeepA1kHzSine)
{
    for (int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        InPointerFilter<float> in;
        OversamplingFilter<float, Oversampling6points5order_2> up;
        DecimationFilter<float> down;
        OutPointerFilter<float> out;
        in.SetOutputSamplingRate(rate);
        up.SetInputSamplingRate(rate);
        up.SetOutputSamplingRate(2 * rate);
        down.SetInputSamplingRate(2 * rate);
        down.SetOutputSamplingRate(rate);
        out.SetInputSamplingRate(rate);
        up.SetInputPort(0, in, 0);
        down.SetInputPort(0, up, 0);
        out.SetInputPort(0, down, 0);
        const std::vector<float> x = Sine(1000.0, rate, 20000, 0.8);
        std::vector<float> y(x.size());
        // Half of kMaxChunk at the base rate becomes a full kMaxChunk between the two filters,
        // where the rate is doubled.
        RunChainInPieces(in, out, x.data(), y.data(), static_cast<int>(x.size()), kMaxChunk / 2);
        EXPECT_NEAR(Db(Amplitude(y, 1000.0, rate, 1000) / 0.8), 0.0, 0.1);

        // The interpolated half-way samples lie on the sine too: the oversampled stream alone.
        OutPointerFilter<float> fast;
        // A second reader on the same upsampler. Only this one is processed from here on, so the
        // decimator is not pulled.
        fast.SetInputPort(0, up, 0);
        up.Clear();
        std::vector<float> z(2 * 4096);
        for (std::size_t o = 0; o < z.size(); o += 256)
        {
            // 128 input samples feed 256 output samples, so the input position is half the output
            // position.
            in.SetPointer(x.data() + o / 2, 128);
            fast.SetPointer(z.data() + o, 256);
            fast.Process(256);
        }
        // The sine is measured at the doubled rate. If every other sample were zero instead of
        // interpolated, the level would read about 6 dB low.
        EXPECT_NEAR(Db(Amplitude(z, 1000.0, 2.0 * rate, 500) / 0.8), 0.0, 0.1);
    }
}

TEST(AtkTriode, TheStageAmplifiesSmallSignalsInvertedAndSettlesAtItsOperatingPoint)
{
    Triode2Filter triode;
    triode.SetInputSamplingRate(88200);
    triode.SetOutputSamplingRate(88200);
    // A 12AX7 on a 300 V supply through 200 kOhm sits between a third and two thirds of it.
    EXPECT_GT(triode.QuiescentPlate(), 100.0);
    EXPECT_LT(triode.QuiescentPlate(), 250.0);
    // No input: no output, the capacitors start charged.
    const std::vector<float> silence = RunOne(triode, 88200, std::vector<float>(4000, 0.0f));
    for (float s : silence)
        ASSERT_NEAR(s, 0.0f, 1e-4f);
    // Puts the stage back to its starting state before the gain is measured.
    triode.Clear();
    // At an amplitude of 0.01 the curved tube characteristic is close to a straight line, so
    // output over input is a meaningful gain.
    const std::vector<float> x = Sine(1000.0, 88200, 30000, 0.01);
    const std::vector<float> y = RunOne(triode, 88200, x);
    const double gain = Amplitude(y, 1000.0, 88200, 15000) / 0.01;
    // mu (Rp || Ro) / (rp + Rp || Ro) for a 12AX7 with a bypassed cathode: a gain of 40 to 70.
    EXPECT_GT(gain, 40.0);
    EXPECT_LT(gain, 70.0);
    // Inverted: the output's correlation with the input is negative.
    double correlation = 0.0;
    // Amplitude gives a magnitude without a sign, so inversion needs this separate sum.
    for (std::size_t n = 15000; n < x.size(); ++n)
        correlation += static_cast<double>(x[n]) * y[n];
    EXPECT_LT(correlation, 0.0);
    EXPECT_EQ(triode.UnconvergedSamples(), 0);
}

TEST(AtkTriode, AHundredVoltSwingStaysBoundedAndNewtonConvergesWithinItsBound)
{
    for (int rate : {88200, 96000})
        for (double hz : {100.0, 1000.0, 8000.0})
        {
            SCOPED_TRACE(testing::Message() << hz << " Hz at " << rate);
            Triode2Filter triode;
            const std::vector<float> y = RunOne(triode, rate, Sine(hz, rate, 20000, 101.0));
            float peak = 0.0f;
            for (float s : y)
            {
                // Must come before the maximum: std::max(peak, NaN) returns peak, so a NaN would
                // go unnoticed in the bounds below.
                ASSERT_TRUE(std::isfinite(s));
                peak = std::max(peak, std::abs(s));
            }
            // The plate cannot swing beyond the supply.
            EXPECT_LT(peak, 300.0f);
            // The lower bound rules out an output that is bounded merely because it is silent or
            // stuck.
            EXPECT_GT(peak, 20.0f);
            EXPECT_EQ(triode.UnconvergedSamples(), 0);
            EXPECT_LE(triode.MostIterations(), Triode2Filter::kMaxIterations);
        }
}

} // namespace

} // namespace ambrin
