/*
 * Checks window shapes against closed-form numbers and the short-time transform against what known
 * input must give. Window tests copy a window out and compare its samples, including at lengths 0,
 * 1 and 2. Transform tests push samples into a sliding history, then read that history, its energy
 * or the magnitudes of its windowed frame. The constructor takes window length, transform length,
 * window kind and backend. Results depend on the pushes made so far, so the order of calls within
 * a test matters.
 */
#include "recognition/STFT.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace ambrin {
namespace {

std::vector<float> windowValues(int kind, unsigned length)
{
    // The samples are copied so that they outlive w. The count uses EXPECT because ASSERT does not
    // compile in a function that returns a value.
    const auto w = MakeWindow(kind, length);
    EXPECT_EQ(w->count, length);
    return std::vector<float>(w->data, w->data + w->count);
}

struct WindowCase
{
    int kind;
    std::vector<double> values; // the whole window; its length is the window length
};

// Closed-form values at short lengths, worked out by hand from each shape's definition.
TEST(MakeWindow, EveryKindHasItsShape)
{
    const double e = std::exp(1.0);
    // The lengths pin down where a peak sits. Kind 7 at length 4 follows exp(-(i-2)^2/4), peaking
    // at index 2, so index 0 gives 1/e. Kind 15 at the same length follows exp(-|i-1.5|), centred
    // between two samples. Kinds 13, 17 and -1 must come back as zeros.
    const std::vector<WindowCase> cases = {
        {0, {1, 1, 1, 1}},
        {1, {0, 0.5, 1, 1, 1}},
        {2, {0.08, 0.54, 1, 0.54, 0.08}},
        {3, {0, 0.5, 1, 0.5, 0}},
        {4, {0, 0.5, 1, 0.5, 0}},
        {5, {0, 0.34, 1, 0.34, 0}},
        {6, {0.00006, 0.21747, 1, 0.21747, 0.00006}},
        {7, {1 / e, std::exp(-0.25), 1, std::exp(-0.25)}},
        {8, {0, 0.75, 1, 0.75, 0}},
        {9, {0, 0.5, 1, 1 - 1.0 / 9, 1 - 4.0 / 9}},
        {10, {0.2, 0.6, 1, 0.6}},
        {11, {1 / 4.880792585865, 1, 1 / 4.880792585865}},
        {12, {0, 0.25, 0.75, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.75, 0.25, 0}},
        {13, {0, 0, 0, 0}},
        {14, {0.0042 / 4.6, -0.2578 / 4.6, 4.6402 / 4.6, -0.2578 / 4.6, 0.0042 / 4.6}},
        {15, {std::exp(-1.5), std::exp(-0.5), std::exp(-0.5), std::exp(-1.5)}},
        {16, {0.00006, 0.21747, 1, 0.21747, 0.00006}},
        {17, {0, 0, 0}},
        {-1, {0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        const auto w = windowValues(c.kind, unsigned(c.values.size()));
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(w[i], c.values[i], 1e-6) << i;
    }
}

TEST(MakeWindow, WelchOfRecognisersLength)
{
    const auto w = windowValues(8, 2048);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[2047], 0.0f);
    // The centre of 2048 samples lies at 1023.5, so indices 1023 and 1024 are both 0.5 away from
    // it. The value is about 1 - 2.4e-7, and floats just below 1 are about 6e-8 apart, so the
    // strict comparison with 1 can hold.
    const double nearCentre = 1.0 - (0.5 / 1023.5) * (0.5 / 1023.5);
    EXPECT_FLOAT_EQ(w[1023], float(nearCentre));
    EXPECT_FLOAT_EQ(w[1024], float(nearCentre));
    EXPECT_LT(w[1023], 1.0f);
    const auto hann = windowValues(3, 2048);
    EXPECT_NEAR(hann[0], 0.0f, 1e-7f);
    EXPECT_NEAR(hann[2047], 0.0f, 1e-7f);
}

TEST(MakeWindow, ShortLengthsAreDefined)
{
    for (int kind = -1; kind <= 17; ++kind)
    {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(windowValues(kind, 0).empty());
        // Kinds outside 0..16, and 13 within it, leave zeros. The others must give exactly 1 at
        // length 1, where a formula dividing by length - 1 would compute 0 / 0.
        const bool writes = kind >= 0 && kind <= 16 && kind != 13;
        EXPECT_EQ(windowValues(kind, 1), std::vector<float>{writes ? 1.0f : 0.0f});
        for (float v : windowValues(kind, 2))
            EXPECT_TRUE(std::isfinite(v));
    }
}

// New samples enter at the end and older ones move left. Gain is applied as samples are stored, so
// the second push with gain 1 leaves the earlier 0.5, 1 and 1.5 unchanged.
TEST(STFT, HistoryKeepsTheNewestSamplesScaledByGain)
{
    STFT stft(8, 16, 8, 0);
    ASSERT_TRUE(stft.IsValid());
    const float a[3] = {1, 2, 3};
    stft.PushSamples(a, 3, 0.5f);
    EXPECT_EQ(std::vector<float>(stft.History().data, stft.History().data + 8),
              (std::vector<float>{0, 0, 0, 0, 0, 0.5f, 1, 1.5f}));
    const float b[2] = {4, 5};
    stft.PushSamples(b, 2, 1.0f);
    EXPECT_EQ(std::vector<float>(stft.History().data, stft.History().data + 8),
              (std::vector<float>{0, 0, 0, 0.5f, 1, 1.5f, 4, 5}));

    const float nine[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    stft.PushSamples(nine, 9, 1.0f); // longer than the window: ignored
    stft.PushSamples(nine, -1, 1.0f);
    stft.PushSamples(nullptr, 2, 1.0f);
    EXPECT_EQ(stft.History()[7], 5.0f);
    stft.PushSamples(nine, 8, -1.0f); // exactly the window: replaces everything
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(stft.History()[i], -9.0f);
}

TEST(STFT, EnergyIsTheRootMeanSquareOfTheHistory)
{
    STFT stft(1024, 2048, 8, 0);
    EXPECT_EQ(stft.Energy(), 0.0f);
    std::vector<float> block(1024, -0.3f);
    stft.PushSamples(block.data(), 1024, 1.0f);
    EXPECT_FLOAT_EQ(stft.Energy(), 0.3f);
    // Eight whole periods fit in 1024 samples, so the sine's mean square is 1/2. Gain 2 multiplies
    // that by 4, giving 2 and a root of sqrt(2).
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = float(std::sin(2.0 * std::numbers::pi * 8.0 * i / 1024.0));
    stft.PushSamples(block.data(), 1024, 2.0f);
    EXPECT_NEAR(stft.Energy(), std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(STFT(0, 16, 0, 0).Energy(), 0.0f);
}

// A sine of amplitude a at an exact bin of the padded frame peaks at a times the window sum,
// whatever its phase and however the window sits in the frame.
TEST(STFT, WindowedSpectrumPeaksAtTheWindowsCoherentGain)
{
    for (int backend : {0, 1})
    {
        SCOPED_TRACE(backend);
        STFT stft(2048, 8192, 8, std::uint32_t(backend));
        std::vector<float> block(256);
        // t runs on across blocks so the sine has no jumps. Nine blocks make 2304 samples, enough
        // to fill the 2048-sample history.
        int t = 0;
        for (int b = 0; b < 9; ++b)
        {
            for (auto& v : block)
                v = float(std::sin(2.0 * std::numbers::pi * 100.0 * (t++) / 8192.0 + 0.7));
            stft.PushSamples(block.data(), 256, 0.5f);
        }
        const auto& w = stft.Window();
        const double gain = std::accumulate(w.data, w.data + w.count, 0.0);
        std::vector<float> mags(1024);
        stft.WindowedFFT(mags.data(), 1024);
        // The stored sine has amplitude 0.5. A plain transform of a real sine peaks at half its
        // amplitude times the window sum, so the reported magnitudes carry a factor of 2.
        EXPECT_NEAR(mags[100], 0.5 * gain, 0.5 * gain * 1e-3);
        EXPECT_EQ(std::max_element(mags.begin(), mags.end()) - mags.begin(), 100);
        EXPECT_LT(mags[120], 2e-2 * mags[100]); // five window bins away
    }
}

// Rotating the windowed frame circularly leaves magnitudes alone, so the zero-phase spectrum
// of an even-length window equals the windowed one; kind 0 is not rotated at all.
TEST(STFT, ZeroPhaseSpectrumMatchesTheWindowedSpectrum)
{
    for (std::uint32_t kind : {0u, 3u, 8u})
    {
        SCOPED_TRACE(kind);
        STFT stft(512, 1024, kind, 0);
        std::vector<float> block(512);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = float(std::sin(0.37 * i) + 0.2 * std::cos(1.9 * i));
        stft.PushSamples(block.data(), 512, 1.0f);
        std::vector<float> windowed(512), zeroPhase(512), offsets(512, 9.0f);
        stft.WindowedFFT(windowed.data(), 512);
        stft.ZeroPhaseSpectrum(zeroPhase.data(), offsets.data(), 512);
        for (std::size_t k = 0; k < 512; ++k)
            ASSERT_NEAR(zeroPhase[k], windowed[k], 1e-4f * windowed[0] + 1e-4f) << k;
        EXPECT_NE(offsets[10], 9.0f);
    }
}

// 1000 is not a power of two, and a 2048-sample window does not fit a 1024-point transform.
// History and energy must still work, while the spectra overwrite the 5s with zeros instead of
// leaving them stale.
TEST(STFT, RefusedConfigurationsGiveZeroSpectra)
{
    for (auto sizes : {std::pair<std::uint32_t, std::uint32_t>{512, 1000}, {2048, 1024}})
    {
        STFT stft(sizes.first, sizes.second, 8, 0);
        EXPECT_FALSE(stft.IsValid());
        EXPECT_FALSE(stft.Error().empty());
        std::vector<float> block(sizes.first, 1.0f);
        stft.PushSamples(block.data(), int(block.size()), 1.0f);
        EXPECT_FLOAT_EQ(stft.Energy(), 1.0f);
        std::vector<float> mags(256, 5.0f), offsets(256, 5.0f);
        stft.WindowedFFT(mags.data(), 256);
        for (float m : mags)
            ASSERT_EQ(m, 0.0f);
        std::fill(mags.begin(), mags.end(), 5.0f);
        stft.ZeroPhaseSpectrum(mags.data(), offsets.data(), 256);
        for (std::size_t k = 0; k < 256; ++k)
            ASSERT_EQ(mags[k] + offsets[k], 0.0f);
    }
}

TEST(STFT, SpectraAllocateNothing)
{
    STFT stft(2048, 8192, 8, 0);
    std::vector<float> block(256, 0.1f), mags(1024), offsets(1024);
    // The transform and the vectors are built before the counter, so only the calls in the loop
    // run while it exists.
    test::AllocationCounter counter;
    for (int i = 0; i < 4; ++i)
    {
        stft.PushSamples(block.data(), 256, 0.33f);
        stft.WindowedFFT(mags.data(), 1024);
        stft.ZeroPhaseSpectrum(mags.data(), offsets.data(), 1024);
        (void)stft.Energy();
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
