/*
 * Checks the processor that turns incoming audio blocks into magnitude spectra, from its creation
 * by sample rate to the spectrum it leaves behind. The factory picks sizes from the rate's family
 * and returns null when the rate has none; PushBlock then scales samples into the history and
 * returns true when a hop is complete. The rate multiple scales hop and FFT size together, which
 * keeps the bin width fixed within a family. The owner sets the window length and decides whether
 * pending samples are counted.
 */
#include "recognition/GuitarSpectrumProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace ambrin {
namespace {

// One input rate with the values expected for it. When base is 0 the remaining fields are not
// compared, because no processor exists.
struct RateCase
{
    int rate;
    int base; // 0: no family
    int multiple;
    std::uint32_t polyphonicWindow;
    std::uint32_t monophonicWindow;
};

TEST(GuitarSpectrumProcessor, RatesMapToTheirFamilyAndSizes)
{
    // The off-nominal rows pin a tolerance of 200 Hz: 44300 still maps to 44100, 44301 maps to
    // nothing. Windows scale with the nominal rate and are cut to whole samples: 1152 x 48000 /
    // 44100 = 1253.9 gives 1253.
    const RateCase cases[] = {
        {44100, 44100, 1, 2048, 1152},
        {48000, 48000, 1, 2229, 1253},
        {88200, 44100, 2, 4096, 2304},
        {96000, 48000, 2, 4458, 2507},
        {176400, 44100, 4, 8192, 4608},
        {192000, 48000, 4, 8916, 5015},
        {44300, 44100, 1, 2048, 1152},
        {43900, 44100, 1, 2048, 1152},
        {47800, 48000, 1, 2229, 1253},
        {44301, 0, 0, 0, 0},
        {22050, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {-44100, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        const auto family = FindSampleRateFamily(c.rate);
        EXPECT_EQ(family.baseRate, c.base);
        auto poly = CreateGuitarSpectrumProcessor(c.rate, SpectrumOwner::polyphonic);
        auto mono = CreateGuitarSpectrumProcessor(c.rate, SpectrumOwner::monophonic);
        if (c.base == 0)
        {
            EXPECT_FALSE(family.IsValid());
            EXPECT_EQ(poly, nullptr);
            EXPECT_EQ(mono, nullptr);
            // The checks below dereference both processors, which are null for this row.
            continue;
        }
        EXPECT_EQ(family.multiple, c.multiple);
        ASSERT_NE(poly, nullptr);
        ASSERT_NE(mono, nullptr);
        for (const auto* p : {poly.get(), mono.get()})
        {
            EXPECT_EQ(p->hop, 256 * c.multiple);
            EXPECT_EQ(p->fftSize, 8192 * c.multiple);
            EXPECT_EQ(p->stft.FFTSize(), std::uint32_t(8192 * c.multiple));
            EXPECT_EQ(p->stft.windowKind, 8);
            EXPECT_TRUE(p->stft.IsValid());
        }
        EXPECT_EQ(poly->stft.WindowLength(), c.polyphonicWindow);
        EXPECT_EQ(mono->stft.WindowLength(), c.monophonicWindow);
    }
}

TEST(GuitarSpectrumProcessor, OneSpectrumPerHopWhateverTheBlockSize)
{
    // At 96000 the hop is 2 x 256 = 512 samples, so it takes two of these blocks to complete one.
    auto p = CreateGuitarSpectrumProcessor(96000, SpectrumOwner::polyphonic);
    std::vector<float> block(256, 0.1f);
    EXPECT_FALSE(p->PushBlock(block.data(), 256, 0.33f));
    EXPECT_EQ(p->samplesSinceHop, 256);
    EXPECT_TRUE(p->PushBlock(block.data(), 256, 0.33f));
    EXPECT_EQ(p->samplesSinceHop, 0);
    EXPECT_EQ(p->pendingSamples, 512);

    // An overfull hop restarts from zero rather than carrying the surplus.
    auto q = CreateGuitarSpectrumProcessor(44100, SpectrumOwner::monophonic);
    // 300 samples overrun the 256 hop by 44; a carried surplus would show up as samplesSinceHop =
    // 44.
    block.resize(300, 0.1f);
    EXPECT_TRUE(q->PushBlock(block.data(), 300, 1.0f));
    EXPECT_EQ(q->samplesSinceHop, 0);
    EXPECT_FALSE(q->PushBlock(block.data(), 200, 1.0f));
    EXPECT_EQ(q->pendingSamples, 0) << "only the polyphonic owner counts pending samples";
}

// The bins have the family's width at every multiple, so a tone lands in the same bin.
TEST(GuitarSpectrumProcessor, ToneLandsInTheSameBinAtEveryRateMultiple)
{
    const double frequency = 440.0;
    for (int rate : {44100, 88200, 48000, 96000})
    {
        SCOPED_TRACE(rate);
        auto p = CreateGuitarSpectrumProcessor(rate, SpectrumOwner::polyphonic);
        // For the 44100 family a bin is 5.383 Hz wide, so 440 Hz lies at 81.73 and peaks in bin
        // 82; for 48000 it lies at 75.09, in bin 75.
        const double binWidth = FindSampleRateFamily(rate).baseRate / 8192.0;
        std::vector<float> block(256);
        // Runs on across blocks, so the sine has no phase jump at their borders.
        int t = 0;
        int spectra = 0;
        for (int b = 0; b < 40; ++b)
        {
            for (auto& v : block)
                v = float(std::sin(2.0 * std::numbers::pi * frequency * (t++) / rate));
            spectra += p->PushBlock(block.data(), 256, 0.33f) ? 1 : 0;
        }
        EXPECT_EQ(spectra, 40 / FindSampleRateFamily(rate).multiple);
        const auto* peak = std::max_element(p->rootMagnitudes, p->rootMagnitudes + 1024);
        EXPECT_EQ(peak - p->rootMagnitudes, std::lround(frequency / binWidth));
        // Root magnitudes: a sine of amplitude 0.33 under the window gives sqrt(0.33 x sum w).
        const auto& w = p->stft.Window();
        double gain = 0;
        for (std::uint32_t i = 0; i < w.count; ++i)
            gain += w[i];
        EXPECT_NEAR(*peak, std::sqrt(0.33 * gain), 0.25 * std::sqrt(0.33 * gain));
    }
}

TEST(GuitarSpectrumProcessor, NonFiniteSamplesEnterAsZeroAndTheSpectrumIsHandedOut)
{
    auto p = CreateGuitarSpectrumProcessor(44100, SpectrumOwner::polyphonic);
    std::vector<float> block(256, 0.2f);
    block[3] = std::numeric_limits<float>::quiet_NaN();
    block[4] = std::numeric_limits<float>::infinity();
    block[5] = -std::numeric_limits<float>::infinity();
    // Prefilled with -1 so that a bin left unwritten fails below: its square root would be NaN.
    std::vector<float> spectrum(1024, -1.0f);
    ASSERT_TRUE(p->PushBlock(block.data(), 256, 0.33f, spectrum.data()));
    const auto& history = p->stft.History();
    for (std::uint32_t i = 0; i < history.count; ++i)
        ASSERT_TRUE(std::isfinite(history[i])) << i;
    // The newest block sits at the end of the history, so block sample 3 is found at count - 256 +
    // 3.
    EXPECT_EQ(history[history.count - 256 + 3], 0.0f);
    EXPECT_FLOAT_EQ(history[history.count - 256 + 6], 0.2f * 0.33f);
    for (int b = 0; b < 1024; ++b)
    {
        ASSERT_TRUE(std::isfinite(spectrum[std::size_t(b)]));
        ASSERT_FLOAT_EQ(p->rootMagnitudes[b], std::sqrt(spectrum[std::size_t(b)]));
    }
}

TEST(GuitarSpectrumProcessor, BlocksAllocateNothing)
{
    auto p = CreateGuitarSpectrumProcessor(48000, SpectrumOwner::polyphonic);
    std::vector<float> block(256, 0.2f);
    // Counting starts after the processor and the block exist, so their own allocations are left
    // out. At 48000 each 256-sample block completes a hop, so the spectrum computation is covered
    // too.
    test::AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
        p->PushBlock(block.data(), 256, 0.33f);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
