// Pad tables: silence without harmonics, nothing from a band above Nyquist, the modulators'
// slow random curve at its normalised peak, a narrow harmonic's energy at its own bin, and
// the same tables from builders of the same seed.

#include "modules/instruments/PadSynthTables.h"
#include "kits/fft/FourierTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace ambrin {

namespace {

constexpr std::size_t kSize = PadSynthBuilder::kTableSize;

// The table is filled with -1 before the build, so an entry the builder leaves unwritten shows up
// as a peak of 1 and can't pass for silence.
std::vector<double> Build(PadSynthBuilder& builder, const std::vector<PadHarmonic>& harmonics, double rate,
                          double fundamental, double power)
{
    std::vector<double> table(kSize, -1.0);
    BuildPadSynthTable(builder, harmonics.data(), harmonics.data() + harmonics.size(), table.data(), rate, fundamental,
                       power);
    return table;
}

double Peak(const std::vector<double>& table)
{
    double m = 0.0;
    for (double v : table)
        m = std::max(m, std::abs(v));
    return m;
}

TEST(PadSynthTablesTest, WithoutHarmonicsOrWithAFreedBuilderTheTableIsSilent)
{
    PadSynthBuilder builder;
    EXPECT_EQ(Peak(Build(builder, {}, 44100.0, 220.0, 1.0)), 0.0);
    // A freed builder may still be given to BuildPadSynthTable. It must then write zeros over the
    // whole table, even for a harmonic that would otherwise sound.
    builder.Free();
    EXPECT_FALSE(builder.IsUsable());
    EXPECT_EQ(Peak(Build(builder, {{1.0f, 1.0f, 10.0f}}, 44100.0, 220.0, 1.0)), 0.0);
}

TEST(PadSynthTablesTest, ABandAboveHalfTheRateAddsNothing)
{
    const PadHarmonic low{1.0f, 1.0f, 20.0f};
    const PadHarmonic above{150.0f, 1.0f, 20.0f}; // 150 x 200 Hz = 30 kHz at 44.1 kHz
    // Each table gets its own builder, because phases run on from one table to the next. From
    // equal seeds, the tables with and without the high band must match exactly, so the band may
    // change neither the level nor the phases of the low one.
    PadSynthBuilder a;
    PadSynthBuilder b;
    PadSynthBuilder c;
    EXPECT_EQ(Build(a, {low}, 44100.0, 200.0, 1.0), Build(b, {low, above}, 44100.0, 200.0, 1.0));
    EXPECT_EQ(Peak(Build(c, {above}, 44100.0, 200.0, 1.0)), 0.0);
}

TEST(PadSynthTablesTest, TheModulatorsSlowRandomCurvePeaksAtItsNormalisedLevel)
{
    PadSynthBuilder builder;
    // The harmonic goes in at a level of 0.001, yet the peak is expected at 0.707: the table is
    // normalised whatever the input level.
    const std::vector<double> table = Build(builder, {{1.0f, 0.001f, 1200.0f}}, 172.265625, 1.0, 1.0);
    EXPECT_NEAR(Peak(table), 0.707, 0.001);
    // Band-limited below 0.02 cycles per sample: a step is at most 2 pi 0.02 0.707 = 0.09.
    double step = 0.0;
    for (std::size_t i = 1; i < kSize; ++i)
        step = std::max(step, std::abs(table[i] - table[i - 1]));
    EXPECT_LT(step, 0.09);
}

TEST(PadSynthTablesTest, ANarrowHarmonicsEnergyLiesAtItsBin)
{
    struct Case
    {
        // The bin is the fundamental times the ratio, such as 500 * 3 = 1500. The last case, at
        // 40,000 Hz, needs a table of more than 80,000 samples to lie below half the rate.
        double fundamental;
        float ratio;
        std::size_t bin;
    } cases[] = {{1000.0, 1.0f, 1000}, {500.0, 3.0f, 1500}, {20000.0, 2.0f, 40000}};
    ambrin::fft::RealFFT<double> forward(kSize);
    std::vector<std::complex<double>> spectrum(forward.bins());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bin);
        PadSynthBuilder builder;
        // At a rate equal to the table size each Hz is one bin.
        const std::vector<double> table = Build(builder, {{c.ratio, 1.0f, 1.0f}}, double(kSize), c.fundamental, 1.0);
        forward.forward(table.data(), spectrum.data());
        // The search starts with bin 0 as the best, so a constant offset stronger than the tone
        // would fail the test too.
        std::size_t best = 0;
        for (std::size_t j = 1; j < spectrum.size(); ++j)
            if (std::abs(spectrum[j]) > std::abs(spectrum[best]))
                best = j;
        EXPECT_EQ(best, c.bin);
        // The tolerance of 1e-9 is tight enough to tell the divisor 1.4142 from the exact root of
        // 2, which would give a peak about 7e-6 lower.
        EXPECT_NEAR(Peak(table), 1.0 / 1.4142, 1e-9);
    }
}

TEST(PadSynthTablesTest, BuildersOfOneSeedMakeTheSameTablesAndPhasesRunOnBetweenTables)
{
    const std::vector<PadHarmonic> h = {{1.0f, 1.0f, 11.0f}, {2.0f, 0.5f, 11.0f}};
    PadSynthBuilder a;
    PadSynthBuilder b;
    const std::vector<double> first = Build(a, h, 176400.0, 110.0, 0.9);
    EXPECT_EQ(first, Build(b, h, 176400.0, 110.0, 0.9));
    // The same builder makes a different second table, because its phase generator is not reset
    // between builds. Equal tables therefore need equal seeds and also the same number of builds
    // before them.
    EXPECT_NE(first, Build(a, h, 176400.0, 110.0, 0.9));
    PadSynthBuilder other(1234);
    EXPECT_NE(first, Build(other, h, 176400.0, 110.0, 0.9));
}

TEST(PadSynthTablesTest, PhaseDrawsAreUniformOverTheirRange)
{
    PadPhaseGenerator random(7);
    int buckets[8] = {};
    constexpr int kDraws = 80000;
    for (int i = 0; i < kDraws; ++i)
    {
        const std::uint32_t v = random.Next();
        // This has to stop the test before the next line: only below 2^31 does the shift by 28
        // bits give an index from 0 to 7.
        ASSERT_LT(v, 2147483648u);
        ++buckets[v >> 28];
    }
    for (int count : buckets)
        EXPECT_NEAR(count, kDraws / 8, 400); // about 4 standard deviations
}

} // namespace

} // namespace ambrin
