/*
 * Checks the real-input transform against closed-form values and a direct DFT. A test makes an FFT
 * of one size and backend, fills a frame, usually the object's own input buffer, and passes it to
 * Magnitude or Complex; the packed spectrum from Complex is what Inverse takes. The two calls
 * scale differently: Magnitude gives twice the modulus of a bin, so a sine shows as amplitude
 * times size, while Complex scales by 8192 over the size. Refused sizes and short buffers show as
 * zeros in the output.
 */
#include "recognition/FFT.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NaiveDFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace ambrin {
namespace {

constexpr int orderedBackend = 0;
constexpr int packedBackend = 1;

void fillSine(AlignedFloatBuffer& b, double amplitude, double bin, double phase = 0.0)
{
    // The product is evaluated from left to right, so bin * i is a double when it is divided by
    // b.count. Grouping i / b.count would divide integers and give 0 for every sample.
    for (std::uint32_t i = 0; i < b.count; ++i)
        b[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * bin * i / b.count + phase));
}

std::vector<float> randomFrame(std::uint32_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x)
        v = d(rng);
    return x;
}

class FFTBackends : public ::testing::TestWithParam<int>
{};

INSTANTIATE_TEST_SUITE_P(Both, FFTBackends, ::testing::Values(orderedBackend, packedBackend), [](const auto& test) {
    return test.param == 0 ? std::string("Ordered") : std::string("Packed");
});

// An on-bin sine of amplitude A has |X_k| = A N / 2, here 0.5 * 8192 / 2 = 2048, and Magnitude
// doubles it to 4096. The bins run from 0 to N/2 inclusive, hence 4097, one more than the
// magnitudes asked for.
TEST_P(FFTBackends, OnBinSineGivesAmplitudeTimesSizeAndNothingElsewhere)
{
    auto fft = FFT::Create(8192, GetParam());
    ASSERT_TRUE(fft->IsValid());
    EXPECT_EQ(fft->bins, 4097);
    fillSine(fft->input, 0.5, 100, 0.3);
    std::vector<float> mags(4096, -1.0f);
    fft->Magnitude(fft->input, mags.data(), nullptr, 4096);
    EXPECT_NEAR(mags[100], 4096.0f, 4096.0f * 1e-5f);
    mags[100] = 0.0f;
    for (int k = 0; k < 4096; ++k)
        ASSERT_LT(mags[k], 0.05f) << k;
}

TEST_P(FFTBackends, DcAndNyquistBothLandInBinZero)
{
    // A constant 0.25 gives X_0 = 8192 * 0.25 = 2048, and alternating signs give the same at N/2;
    // doubled, either reads 4096 in bin 0. The magnitude alone can't tell the two apart.
    auto fft = FFT::Create(8192, GetParam());
    std::vector<float> mags(8);
    for (std::uint32_t i = 0; i < fft->size; ++i)
        fft->input[i] = 0.25f;
    fft->Magnitude(fft->input, mags.data(), nullptr, 8);
    EXPECT_NEAR(mags[0], 4096.0f, 4096.0f * 1e-6f);
    EXPECT_NEAR(mags[1], 0.0f, 1e-3f);

    for (std::uint32_t i = 0; i < fft->size; ++i)
        fft->input[i] = i % 2 == 0 ? 0.25f : -0.25f;
    fft->Magnitude(fft->input, mags.data(), nullptr, 8);
    EXPECT_NEAR(mags[0], 4096.0f, 4096.0f * 1e-6f);

    // Both at once: 2 sqrt(X_0^2 + X_(N/2)^2).
    for (std::uint32_t i = 0; i < fft->size; ++i)
        fft->input[i] = i % 2 == 0 ? 0.5f : 0.0f;
    // 0.5, 0, 0.5, 0 is a constant 0.25 plus an alternating 0.25, so both terms are 2048 and the
    // result is 2 * 2048 * sqrt(2), about 5793.
    fft->Magnitude(fft->input, mags.data(), nullptr, 8);
    EXPECT_NEAR(mags[0], 2.0f * std::sqrt(2.0f) * 2048.0f, 1e-2f);
}

TEST_P(FFTBackends, MagnitudesAndPackedLayoutMatchDirectDFT)
{
    for (std::uint32_t n : {8u, 512u, 2048u})
    {
        SCOPED_TRACE(n);
        auto fft = FFT::Create(n, GetParam());
        const auto x = randomFrame(n, n);
        std::copy(x.begin(), x.end(), fft->input.data);
        const auto want = test::naiveDFT(x);
        const double peak = double(test::peakMagnitude(want));
        const double half = n / 2;

        std::vector<float> mags(n / 2);
        fft->Magnitude(fft->input, mags.data(), nullptr, int(n / 2));
        EXPECT_NEAR(mags[0], 2.0 * std::hypot(double(want[0].real()), double(want[n / 2].real())), 2e-6 * 2 * peak);
        for (std::uint32_t k = 1; k < n / 2; ++k)
            ASSERT_NEAR(mags[k], 2.0 * double(std::abs(want[k])), 2e-6 * 2 * peak) << k;

        // Packed: re 0..N/2, then im from the top; scaled by 8192 / N (4 for 2048 points).
        const double s = 8192.0 / n;
        AlignedFloatBuffer packed(n);
        fft->Complex(fft->input, packed);
        EXPECT_NEAR(packed[0], s * double(want[0].real()), 2e-6 * s * peak);
        EXPECT_NEAR(packed[n / 2], s * double(want[n / 2].real()), 2e-6 * s * peak);
        // With 8 points, slots 0 to 4 hold the real parts of bins 0 to 4, and slots 7, 6, 5 the
        // imaginary parts of bins 1, 2, 3. Bins 0 and N/2 of a real frame have no imaginary part,
        // so n floats are enough.
        for (std::uint32_t j = 1; j < half; ++j)
        {
            ASSERT_NEAR(packed[j], s * double(want[j].real()), 2e-6 * s * peak) << j;
            ASSERT_NEAR(packed[n - j], s * double(want[j].imag()), 2e-6 * s * peak) << j;
        }
        EXPECT_TRUE(std::equal(x.begin(), x.end(), fft->input.data)) << "input modified";
    }
}

TEST(FFT, InverseOfPackedSpectrumReturnsTheFrameScaledByEightKOverSize)
{
    for (std::uint32_t n : {2u, 2048u, 8192u})
    {
        SCOPED_TRACE(n);
        auto fft = FFT::Create(n, orderedBackend);
        const auto x = randomFrame(n, 9);
        std::copy(x.begin(), x.end(), fft->input.data);
        AlignedFloatBuffer packed(n), back(n);
        fft->Complex(fft->input, packed);
        // The separate output comes first, because the in-place call below overwrites packed; its
        // correct result also shows that this call left packed intact.
        fft->Inverse(packed, back);
        // The factor comes from Complex, and Inverse adds none. At 2 points the frame returns 4096
        // times larger, at 8192 unchanged, so a caller who wants the frame itself must divide by
        // s.
        const float s = 8192.0f / float(n);
        for (std::uint32_t i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], s * x[i], s * 1e-5f) << i;

        // In place.
        fft->Inverse(packed, packed);
        for (std::uint32_t i = 0; i < n; ++i)
            ASSERT_NEAR(packed[i], s * x[i], s * 1e-5f) << i;
    }
}

TEST(FFT, PackedBackendHasNoInverse)
{
    auto fft = FFT::Create(2048, packedBackend);
    AlignedFloatBuffer packed(2048), out(2048);
    fillSine(fft->input, 1.0, 10);
    fft->Complex(fft->input, packed);
    // Inverse on this backend leaves out as it was, unlike the refused sizes, where outputs are
    // zeroed. The 7 tells untouched from cleared.
    std::fill(out.data, out.data + out.count, 7.0f);
    fft->Inverse(packed, out);
    for (std::uint32_t i = 0; i < out.count; ++i)
        ASSERT_EQ(out[i], 7.0f);
}

TEST(FFT, CountZeroMeansHalfTheBinsOnlyOnThePackedBackend)
{
    const float sentinel = -1.0f;
    for (int backend : {orderedBackend, packedBackend})
    {
        SCOPED_TRACE(backend);
        auto fft = FFT::Create(64, backend);
        fillSine(fft->input, 1.0, 3);
        // Magnitudes can't be negative, so -1 marks a slot that was not written. A 64-point
        // transform has 32 magnitudes to give, and the eight slots beyond them reveal an overrun.
        std::vector<float> mags(40, sentinel), offsets(40, sentinel);
        fft->Magnitude(fft->input, mags.data(), offsets.data(), 0);
        const int written = backend == packedBackend ? 32 : 0;
        for (int k = 0; k < 40; ++k)
            EXPECT_EQ(mags[k] != sentinel, k < written) << k;
        // Offsets are only computed by the ordered backend, and never past the count.
        for (float o : offsets)
            EXPECT_EQ(o, sentinel);
        // Counts above N/2 stop at N/2.
        std::fill(mags.begin(), mags.end(), sentinel);
        fft->Magnitude(fft->input, mags.data(), nullptr, 40);
        EXPECT_NE(mags[31], sentinel);
        EXPECT_EQ(mags[32], sentinel);
    }
}

TEST(FFT, BinOffsetsLocateASinusoidBetweenBins)
{
    const std::uint32_t n = 8192;
    auto fft = FFT::Create(n, orderedBackend);
    std::vector<float> offsets(n / 2);

    fillSine(fft->input, 0.5, 100, 1.0);
    // A null magnitude pointer asks for the offsets alone. They are signed and counted in bins
    // from the bin that holds them: a tone at 100.25 reads about 0.25 in bin 100.
    fft->Magnitude(fft->input, nullptr, offsets.data(), int(n / 2));
    EXPECT_NEAR(offsets[100], 0.0f, 1e-4f);
    // From the neighbouring bins the sinusoid lies one bin away (with the estimator's gain).
    EXPECT_NEAR(offsets[99], 1.0027778f, 1e-4f);
    EXPECT_NEAR(offsets[101], -1.0027778f, 1e-4f);

    for (double delta : {-0.4, -0.1, 0.25, 0.45})
    {
        SCOPED_TRACE(delta);
        fillSine(fft->input, 0.5, 100 + delta, 0.4);
        fft->Magnitude(fft->input, nullptr, offsets.data(), 200);
        EXPECT_NEAR(offsets[100], delta, 0.01);
    }

    // The edge bins, whose neighbours lie outside the packed result, still give finite values.
    fillSine(fft->input, 0.5, 0.7);
    fft->Magnitude(fft->input, nullptr, offsets.data(), int(n / 2));
    EXPECT_TRUE(std::isfinite(offsets[0]));
    EXPECT_TRUE(std::isfinite(offsets[n / 2 - 1]));
    // A silent frame has no peak to locate, and a plain quotient of its bins would be 0 / 0. The
    // exact comparison with 0 fails on NaN as well.
    std::fill(fft->input.data, fft->input.data + n, 0.0f);
    fft->Magnitude(fft->input, nullptr, offsets.data(), int(n / 2));
    for (float o : offsets)
        ASSERT_EQ(o, 0.0f);
}

TEST(FFT, RefusedSizesAndShortBuffersWriteZeros)
{
    for (int backend : {orderedBackend, packedBackend})
    {
        for (std::uint32_t n : {0u, 1u, 1000u, 3u})
        {
            SCOPED_TRACE(n);
            // Create returns an object for a refused size too, with input at the requested length,
            // so callers test IsValid and not the pointer. 1 is refused although it is a power of
            // two.
            auto fft = FFT::Create(n, backend);
            EXPECT_FALSE(fft->IsValid());
            EXPECT_FALSE(fft->Error().empty());
            EXPECT_EQ(fft->input.count, n);
            std::vector<float> mags(n / 2, 3.0f);
            fft->Magnitude(fft->input, mags.data(), nullptr, int(n / 2));
            for (float m : mags)
                ASSERT_EQ(m, 0.0f);
            AlignedFloatBuffer out(n);
            std::fill(out.data, out.data + n, 3.0f);
            fft->Complex(fft->input, out);
            for (std::uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(out[i], 0.0f);
        }

        auto fft = FFT::Create(256, backend);
        fillSine(fft->input, 1.0, 4);
        AlignedFloatBuffer shortFrame(128), out(256), shortOut(128);
        std::vector<float> mags(128, 3.0f);
        fft->Magnitude(shortFrame, mags.data(), nullptr, 128);
        for (float m : mags)
            ASSERT_EQ(m, 0.0f);
        std::fill(shortOut.data, shortOut.data + 128, 3.0f);
        fft->Complex(fft->input, shortOut);
        for (std::uint32_t i = 0; i < 128; ++i)
            ASSERT_EQ(shortOut[i], 0.0f);
    }
}

TEST(FFT, BuffersAreAlignedZeroedAndViewsOfAnyAlignmentWork)
{
    AlignedFloatBuffer owned(1001);
    EXPECT_TRUE(owned.owns);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(owned.data) % 16, 0u);
    for (std::uint32_t i = 0; i < owned.count; ++i)
        ASSERT_EQ(owned[i], 0.0f);

    auto fft = FFT::Create(1024, orderedBackend);
    fillSine(fft->input, 0.3, 17.2);
    std::vector<float> expected(512), got(512);
    fft->Magnitude(fft->input, expected.data(), nullptr, 512);

    // One float past the start of a block aligned to 8 or 16 bytes is never a multiple of 16, so
    // the view is misaligned. It doesn't own its memory, and the vector has to outlive it.
    std::vector<float> memory(1025);
    std::copy(fft->input.data, fft->input.data + 1024, memory.begin() + 1);
    const AlignedFloatBuffer view(memory.data() + 1, 1024);
    EXPECT_FALSE(view.owns);
    fft->Magnitude(view, got.data(), nullptr, 512);
    EXPECT_EQ(got, expected);
}

TEST(FFT, TransformsAllocateNothing)
{
    auto ordered = FFT::Create(8192, orderedBackend);
    auto packed = FFT::Create(8192, packedBackend);
    fillSine(ordered->input, 0.5, 33.3);
    AlignedFloatBuffer spectrum(8192), back(8192);
    std::vector<float> mags(4096), offsets(4096);

    test::AllocationCounter counter;
    ordered->Magnitude(ordered->input, mags.data(), offsets.data(), 4096);
    ordered->Complex(ordered->input, spectrum);
    ordered->Inverse(spectrum, back);
    // A count of 0 makes this backend write 8192 / 2 = 4096 values, exactly what mags holds.
    packed->Magnitude(ordered->input, mags.data(), nullptr, 0);
    packed->Complex(ordered->input, spectrum);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
