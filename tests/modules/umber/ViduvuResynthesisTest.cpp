// The Viduvu's band noise and capture classes: the hash, the filters' tuning, which harmonics
// sound and where their levels are read.

#include "modules/umber/viduvu/Resynthesis.h"
#include "tests/modules/umber/UmberRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace ambrin {

namespace {

using namespace Viduvu;
using namespace ambrin::test;

// Pins one exact hash value, so a change to the noise sequence shows here, and tests the level
// classes on both sides of their limits: 63 is class 0 and 64 class 1, 110 is class 1 and 111
// class 2. The 500 shows that a level above 127 stays in the top class.
TEST(ViduvuNoise, TheHashOfOneAndTheLevelClasses)
{
    EXPECT_EQ(NoiseHash(1), 0xd0892577u);
    EXPECT_NE(NoiseHash(2), NoiseHash(1));
    const std::pair<int, int> classes[] = {{1, 0}, {63, 0}, {64, 1}, {110, 1}, {111, 2}, {127, 2}, {500, 2}};
    for (const auto& [level, c] : classes)
        EXPECT_EQ(LevelClass(level), c) << level;
}

TEST(ViduvuNoise, TheBankTunesFilterKToKTimesTheNoteAndFilterZeroToHalfOfIt)
{
    auto bank = std::make_unique<HarmonicNoiseBank>();
    bank->filters[5].s1 = 0.25; // states are kept
    SetNoiseBankPitch(*bank, 48000.0, 69.0);
    // Note 69 is 440 Hz, so filter 5 belongs at 5 * 440 = 2200 Hz and filter 49 at 21560 Hz.
    // Filter 255 would land at 112200 Hz, far above half the sample rate, where the tangent below
    // has no usable value; its centre is held at 22000 Hz.
    const std::pair<int, double> centres[] = {{0, 220.0},    {1, 440.0},    {5, 2200.0},
                                              {49, 21560.0}, {50, 22000.0}, {255, 22000.0}};
    for (const auto& [k, hz] : centres)
    {
        SCOPED_TRACE(k);
        const BandFilter& f = bank->filters[static_cast<std::size_t>(k)];
        const double g = std::tan(std::numbers::pi * hz / 48000.0);
        // The tolerance is relative because g runs from about 0.0144 at 220 Hz to about 7.6 at
        // 22000 Hz.
        EXPECT_NEAR(f.g, g, 1e-9 * g);
        EXPECT_NEAR(f.q, std::sqrt(g) / 0.7071, 1e-6 * f.q);
        // Built from the filter's own g and q, so this checks that the coefficients agree with
        // each other. At 22000 Hz, g is about 7.596 and q about 3.898, which gives an a1 of about
        // 0.0113.
        EXPECT_NEAR(f.a1, 1.0 / (1.0 + f.g * (f.g + f.q)), 1e-12);
        EXPECT_DOUBLE_EQ(f.a3, f.g * f.g * f.a1);
    }
    // Retuning must leave the filter's memory alone, so a pitch change can happen while the bank
    // sounds.
    EXPECT_EQ(bank->filters[5].s1, 0.25);
}

TEST(ViduvuNoise, TuningThePlayedBandsTunesThemAsAllAreTunedAndKeepsTheRest)
{
    auto all = std::make_unique<HarmonicNoiseBank>();
    SetNoiseBankPitch(*all, 44100.0, 40.0);
    auto played = std::make_unique<HarmonicNoiseBank>();
    SetNoiseBankPitch(*played, 44100.0, 40.0, kPlayedNoiseBands);
    for (int k = 0; k < kNoiseBands; ++k)
    {
        SCOPED_TRACE(k);
        const BandFilter& a = all->filters[static_cast<std::size_t>(k)];
        const BandFilter& p = played->filters[static_cast<std::size_t>(k)];
        // Limiting the number of bands must not alter those that are tuned, hence the exact
        // comparison. Bands past the limit still have the g of 0 they began with.
        if (k < kPlayedNoiseBands)
        {
            EXPECT_EQ(p.g, a.g);
            EXPECT_EQ(p.q, a.q);
            EXPECT_EQ(p.a1, a.a1);
            EXPECT_EQ(p.a2, a.a2);
            EXPECT_EQ(p.a3, a.a3);
        }
        else
            EXPECT_EQ(p.g, 0.0);
    }
}

TEST(ViduvuNoise, AFundamentalOfAThousandBinsSoundsHarmonicsOneToThree)
{
    auto bank = std::make_unique<HarmonicNoiseBank>();
    SetNoiseBankPitch(*bank, 44100.0, 100.0);
    Spectrum s3;
    // A flat spectrum gives each harmonic the level 0.01 wherever it is read, so this test depends
    // on which harmonics sound and not on the reading position.
    s3.fill(0.01f);
    std::vector<float> out(256, 9.0f);
    std::uint32_t counter = 7;
    RenderNoiseBands(*bank, out.data(), 256, s3, 1000.0, counter);
    // The counter moves once per sample for each sounding harmonic: 3 * 256 = 768 steps, from 7 to
    // 775.
    EXPECT_EQ(counter, 7u + 3u * 256u);
    // A filter that has run holds a state other than zero, so s1 tells which harmonics were
    // rendered.
    for (int i = 1; i <= 11; ++i)
        EXPECT_EQ(bank->filters[static_cast<std::size_t>(i)].s1 != 0.0, i <= 3) << i;
    // Each harmonic's last level is stored in the cell of its own bin, and no other cell is
    // written.
    for (int b = 0; b < kSpectrumBins; ++b)
        EXPECT_EQ(bank->levels[static_cast<std::size_t>(b)], b == 1000 || b == 2000 || b == 3000 ? 0.01f : 0.0f) << b;
    double energy = 0.0;
    for (float v : out)
        energy += v * v;
    EXPECT_GT(energy, 0.0);
}

TEST(ViduvuNoise, HarmonicOneReadsItsLevelAtOneAndAHalfFundamentalsOnly)
{
    auto bank = std::make_unique<HarmonicNoiseBank>();
    SetNoiseBankPitch(*bank, 44100.0, 60.0);
    Spectrum s3{};
    s3[50] = 5.0f;  // where a lower neighbour would be read
    s3[100] = 3.0f; // the harmonic itself
    s3[150] = 0.2f;
    std::uint32_t counter = 0;
    float none = 0.0f;
    RenderNoiseBands(*bank, &none, 0, s3, 100.0, counter); // no samples: levels only
    EXPECT_EQ(counter, 0u);
    // The level comes from bin 1.5 * 100 = 150; the larger values planted at bins 50 and 100 must
    // have no effect.
    EXPECT_EQ(bank->levels[100], 0.2f);
    EXPECT_EQ(bank->levels[200], 0.1f); // harmonic 2: the mean of bins 150 and 250
    // With a count of zero the filters do not run either, so their states stay at zero along with
    // the counter.
    for (int i = 1; i <= 11; ++i)
        EXPECT_EQ(bank->filters[static_cast<std::size_t>(i)].s1, 0.0) << i;
}

TEST(ViduvuNoise, EachHarmonicGlidesFromItsLastLevelAcrossTheBlock)
{
    // The same noise at a new level h: sample j scales by r + j (h - r) / count.
    auto still = std::make_unique<HarmonicNoiseBank>();
    SetNoiseBankPitch(*still, 48000.0, 57.0);
    auto gliding = std::make_unique<HarmonicNoiseBank>(*still);
    // Note 57 is 220 Hz, which is bin 37.55 of an 8192-point transform at 48 kHz. Harmonic 1
    // therefore reads bin 56, and harmonic 2 reads bins 56 and 94.
    const double x = 220.0 / 48000.0 * 8192.0;
    Spectrum s3{};
    const int hi = static_cast<int>(std::floor(1.5 * x + 0.5));
    s3[static_cast<std::size_t>(hi)] = 0.5f;
    // Harmonic 1 reads 0.5 there, harmonic 2 the mean of it and 0.
    still->levels[static_cast<std::size_t>(std::floor(x + 0.5))] = 0.5f;
    // Storing the target levels beforehand, in cells 38 and 75, makes the start and end of the
    // glide equal, so this bank plays at a constant level.
    still->levels[static_cast<std::size_t>(std::floor(2.0 * x + 0.5))] = 0.25f;
    std::vector<float> a(128), b(128);
    std::uint32_t c1 = 40, c2 = 40;
    RenderNoiseBands(*still, a.data(), 128, s3, x, c1);
    RenderNoiseBands(*gliding, b.data(), 128, s3, x, c2);
    // The other bank starts from level 0, so its gain is j / 128, for example one half at j = 64.
    // This holds because the level scales the filter's output; scaled at the input, the filter's
    // memory would bend the ramp.
    for (int j = 1; j < 128; ++j)
        EXPECT_NEAR(b[static_cast<std::size_t>(j)], a[static_cast<std::size_t>(j)] * j / 128.0f, 1e-6f) << j;
    EXPECT_EQ(b[0], 0.0f);
}

// The wide loops (four bands at a time) against the portable ones, bit for bit: samples,
// filter states, levels and the counter, over blocks of several lengths; a fundamental below
// a bin puts several harmonics' levels in one cell.
TEST(ViduvuNoise, TheWideLoopsGiveTheSameNoiseAsThePortableOnes)
{
    if (!HasUmberLoops(UmberLoops::Portable))
        GTEST_SKIP() << "no wide loops on this processor";
    Spectrum s3{};
    // Levels repeat every seven bins, from 0.01 to 0.034, so reading a neighbouring bin by mistake
    // changes the result.
    for (int b = 0; b < kSpectrumBins; ++b)
        s3[static_cast<std::size_t>(b)] = 0.01f + 0.004f * static_cast<float>(b % 7);
    // At 0.6, harmonics 1 and 2 (bins 0.6 and 1.2) both round to cell 1, so the order in which
    // levels are read and stored matters.
    const double fundamentals[] = {37.3, 0.6, 512.0};
    for (const double x : fundamentals)
    {
        SCOPED_TRACE(x);
        auto wide = std::make_unique<HarmonicNoiseBank>();
        SetNoiseBankPitch(*wide, 48000.0, 45.5);
        auto portable = std::make_unique<HarmonicNoiseBank>(*wide);
        std::uint32_t c1 = 4000000000u, c2 = c1; // wraps within the run
        for (const int count : {128, 37, 256, 1, 0, 64})
        {
            SCOPED_TRACE(count);
            std::vector<float> a(256, 0.0f), b(256, 0.0f);
            RenderNoiseBands(*wide, a.data(), count, s3, x, c1);
            {
                // The choice lives only inside these braces, so the next length renders the first
                // bank without it again.
                const UmberLoopsChoice choice(UmberLoops::Portable);
                RenderNoiseBands(*portable, b.data(), count, s3, x, c2);
            }
            // All 256 entries are compared, so a write past count by only one of the loops fails
            // too.
            EXPECT_EQ(a, b);
            EXPECT_EQ(c1, c2);
            EXPECT_EQ(wide->levels, portable->levels);
            for (int i = 0; i < kPlayedNoiseBands; ++i)
            {
                EXPECT_EQ(wide->filters[static_cast<std::size_t>(i)].s1,
                          portable->filters[static_cast<std::size_t>(i)].s1);
                EXPECT_EQ(wide->filters[static_cast<std::size_t>(i)].s2,
                          portable->filters[static_cast<std::size_t>(i)].s2);
            }
        }
        // Two silent banks would also agree; this makes sure that noise was really rendered.
        double energy = 0.0;
        for (const BandFilter& f : wide->filters)
            energy += f.s1 * f.s1;
        EXPECT_GT(energy, 0.0);
    }
}

TEST(ViduvuNoise, TheCaptureTableKeepsNotesZeroTo127)
{
    // The second index of At is the level class: level 64 is class 1, so the value is found there
    // and class 0 of the same note stays empty. Notes -1 and 128 are dropped when captured, and
    // reading note 128 gives 0.
    CaptureTable t;
    t.Capture(60, 64, 17);
    t.Capture(128, 64, 3);
    t.Capture(-1, 64, 3);
    EXPECT_EQ(t.At(60, 1), 17);
    EXPECT_EQ(t.At(60, 0), 0);
    EXPECT_EQ(t.At(128, 1), 0);
    t.Clear();
    EXPECT_EQ(t.At(60, 1), 0);
}

} // namespace

} // namespace ambrin
