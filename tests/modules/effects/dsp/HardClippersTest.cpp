#include "modules/effects/dsp/HardClippers.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ambrin {

namespace {

enum class Kind
{
    Standard,
    First,
    Second
};

std::unique_ptr<BaseNL> MakeClipper(Kind kind)
{
    switch (kind)
    {
    case Kind::Standard: return std::make_unique<HardClip<StandardNL>>();
    case Kind::First: return std::make_unique<HardClip<ADAA1>>();
    case Kind::Second: return std::make_unique<HardClip<ADAA2>>();
    }
    return nullptr;
}

const char* Name(Kind kind)
{
    return kind == Kind::Standard ? "StandardNL" : (kind == Kind::First ? "ADAA1" : "ADAA2");
}

// A fresh clipper of the kind, prepared as owners do, run over x in one block.
std::vector<float> Clipped(Kind kind, std::vector<float> x)
{
    auto clipper = MakeClipper(kind);
    clipper->Prepare(96000.0, 512);
    clipper->ProcessBlock(x.data(), static_cast<int>(x.size()));
    return x;
}

constexpr Kind kKinds[] = {Kind::Standard, Kind::First, Kind::Second};

TEST(HardClippers, StepsAfterPrepare)
{
    struct Case
    {
        Kind kind;
        std::vector<float> input;
        std::vector<double> expected;
    };
    const Case cases[] = {
        // Within -1..1 the means of the current and previous one or two inputs.
        {Kind::Second, {0.1f, 0.2f, 0.3f, 0.4f}, {1.0 / 30.0, 0.1, 0.2, 0.3}},
        {Kind::First, {0.1f, 0.2f, 0.3f, -0.4f}, {0.05, 0.15, 0.25, -0.05}},
        // A step from the cleared history (0) to 2.0.
        {Kind::Standard, {2.0f, 2.0f, -3.0f}, {1.0, 1.0, -1.0}},
        {Kind::First, {2.0f, 2.0f, 2.0f}, {0.75, 1.0, 1.0}},
        {Kind::Second, {2.0f, 2.0f, 2.0f, 2.0f}, {0.583333, 0.916667, 1.0, 1.0}},
        // A constant 0.5.
        {Kind::First, {0.5f, 0.5f, 0.5f}, {0.25, 0.5, 0.5}},
        {Kind::Second, {0.5f, 0.5f, 0.5f}, {1.0 / 6.0, 1.0 / 3.0, 0.5}},
        {Kind::Standard, {0.5f, 0.5f}, {0.5, 0.5}},
        // Silence stays silence.
        {Kind::Standard, {0.0f, 0.0f, 0.0f}, {0.0, 0.0, 0.0}},
        {Kind::First, {0.0f, 0.0f, 0.0f}, {0.0, 0.0, 0.0}},
        {Kind::Second, {0.0f, 0.0f, 0.0f}, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Name(c.kind));
        const std::vector<float> y = Clipped(c.kind, c.input);
        ASSERT_EQ(y.size(), c.expected.size());
        for (std::size_t i = 0; i < y.size(); ++i)
            EXPECT_NEAR(y[i], c.expected[i], 1e-6) << "sample " << i;
    }
}

TEST(HardClippers, TheShapeAndItsAntiderivatives)
{
    HardClip<StandardNL> clip;
    struct Case
    {
        double x, y, ad1, ad2;
    };
    const Case cases[] = {{-3.0, -1.0, 2.5, -4.5 - 1.0 / 6.0 + 1.5},
                          {-1.0, -1.0, 0.5, -1.0 / 6.0},
                          {-0.5, -0.5, 0.125, -0.125 / 6.0},
                          {0.0, 0.0, 0.0, 0.0},
                          {0.7, 0.7, 0.245, 0.343 / 6.0},
                          {2.0, 1.0, 1.5, 2.0 + 1.0 / 6.0 - 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(clip.Evaluate(c.x), c.y);
        EXPECT_NEAR(clip.EvaluateAD1(c.x), c.ad1, 1e-15);
        EXPECT_NEAR(clip.EvaluateAD2(c.x), c.ad2, 1e-15);
    }
    // Each antiderivative's slope is the function below it, across the corners at +-1 too.
    for (double x = -2.5; x <= 2.5; x += 0.0625)
    {
        const double e = 1e-6;
        EXPECT_NEAR((clip.EvaluateAD1(x + e) - clip.EvaluateAD1(x - e)) / (2 * e), clip.Evaluate(x), 1e-6) << x;
        EXPECT_NEAR((clip.EvaluateAD2(x + e) - clip.EvaluateAD2(x - e)) / (2 * e), clip.EvaluateAD1(x), 1e-6) << x;
    }
}

// The first-order output is the mean of the clip over the segment between successive inputs,
// the second-order output twice the mean of those means over the span of three inputs.
TEST(HardClippers, OutputsAreMeansOfTheClipOverTheInputSegments)
{
    HardClip<StandardNL> shape;
    // The mean of f over [a, b] by the midpoint rule.
    const auto mean = [](auto f, double a, double b) {
        const int n = 4000;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += f(a + (b - a) * (i + 0.5) / n);
        return sum / n;
    };
    const auto clip = [&shape](double x) { return shape.Evaluate(x); };
    std::mt19937 random(37);
    std::uniform_real_distribution<float> level(-3.0f, 3.0f);
    std::vector<float> x(40);
    for (float& v : x)
        v = level(random);
    const std::vector<float> first = Clipped(Kind::First, x);
    const std::vector<float> second = Clipped(Kind::Second, x);
    for (std::size_t i = 2; i < x.size(); ++i)
    {
        const double a = x[i - 2], b = x[i - 1], c = x[i];
        EXPECT_NEAR(first[i], mean(clip, b, c), 1e-5) << i;
        // D(p, q) is the mean of AD1 over [p, q]; the output 2 (D(b, c) - D(a, b)) / (c - a).
        const auto ad1 = [&shape](double v) { return shape.EvaluateAD1(v); };
        const double expected = 2.0 * (mean(ad1, b, c) - mean(ad1, a, b)) / (c - a);
        EXPECT_NEAR(second[i], expected, 1e-4) << i;
    }
}

TEST(HardClippers, CloseInputsTakeTheMidpointFormsAndNeverDivide)
{
    // Each difference is below the tolerance, so the midpoint forms answer exactly.
    HardClip<ADAA1> first;
    first.Prepare(48000.0, 256);
    first.ProcessSample(0.3);
    const double near = 0.3 + 4e-6;
    EXPECT_EQ(first.ProcessSample(near), first.Evaluate(0.5 * (0.3 + near)));
    EXPECT_EQ(first.ProcessSample(near), near);

    HardClip<ADAA2> second;
    second.Prepare(48000.0, 256);
    second.ProcessSample(0.6);
    second.ProcessSample(0.6 + 3e-6);
    const double x = 0.6 + 6e-6; // within the tolerance of both previous inputs
    const double m = 0.5 * (0.6 + x);
    EXPECT_EQ(second.ProcessSample(x), second.Evaluate(0.5 * (m + x)));

    // Equal inputs on the clipped part, where a division would give 0 / 0.
    for (Kind kind : kKinds)
    {
        const std::vector<float> y = Clipped(kind, {5.0f, 5.0f, 5.0f, 5.0f});
        EXPECT_EQ(y[3], 1.0f) << Name(kind);
    }
}

TEST(HardClippers, HistoryRunsOnAcrossBlocksAndEmptyCountsDoNothing)
{
    std::vector<float> x(50);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 2.5f * std::sin(0.37f * static_cast<float>(i));
    for (Kind kind : kKinds)
    {
        SCOPED_TRACE(Name(kind));
        const std::vector<float> whole = Clipped(kind, x);
        auto clipper = MakeClipper(kind);
        clipper->Prepare(44100.0, 128);
        std::vector<float> parts = x;
        std::size_t at = 0;
        for (int size : {1, 0, 7, -3, 13, 29})
        {
            float* block = parts.data() + at;
            clipper->ProcessBlock(block, size);
            at += size > 0 ? static_cast<std::size_t>(size) : 0;
        }
        ASSERT_EQ(at, x.size());
        EXPECT_EQ(parts, whole);
    }
}

TEST(HardClippers, ANonFiniteBlockIsForgottenByTheNext)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> after = {0.3f, -0.7f, 1.6f, 0.2f};
    for (Kind kind : kKinds)
        for (float bad : {nan, inf, -inf})
        {
            SCOPED_TRACE(std::string(Name(kind)) + " after " + std::to_string(bad));
            auto clipper = MakeClipper(kind);
            clipper->Prepare(44100.0, 128);
            std::vector<float> block = {0.5f, bad, 0.25f, bad};
            clipper->ProcessBlock(block.data(), static_cast<int>(block.size()));
            std::vector<float> next = after;
            clipper->ProcessBlock(next.data(), static_cast<int>(next.size()));
            // The history was cleared, so the next block runs as after Prepare.
            EXPECT_EQ(next, Clipped(kind, after));
        }
}

TEST(HardClippers, BlocksAllocateNothing)
{
    std::vector<std::unique_ptr<BaseNL>> clippers;
    for (Kind kind : kKinds)
        clippers.push_back(MakeClipper(kind));
    std::vector<float> block(512);
    ambrin::test::AllocationCounter counter;
    for (int round = 0; round < 20; ++round)
        for (auto& clipper : clippers)
        {
            clipper->Prepare(88200.0, 512);
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = 3.0f * std::sin(0.01f * static_cast<float>(i + 512 * round));
            clipper->ProcessBlock(block.data(), static_cast<int>(block.size()));
        }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
