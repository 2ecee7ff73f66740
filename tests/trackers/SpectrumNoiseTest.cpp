#include "trackers/SpectrumNoise.h"

#include "tests/trackers/TrackerFixtures.h"
#include "trackers/Pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ambrin {
namespace {

using test::CraftedSpectrum;
using test::kTestRate;

constexpr double kRayleighMean = 1.2533; // a Rayleigh magnitude's mean over its scale

// Noise louder in each band up, under the harmonics of two notes: each band reads its own
// noise's mean magnitude, not the peaks.
TEST(SpectrumNoise, ReadsEachBandsMeanNoiseMagnitudePastTheHarmonicPeaks)
{
    CraftedSpectrum s;
    s.AddNoise(0, 512, 0.001f, 1);
    s.AddNoise(512, 1024, 0.002f, 2);
    s.AddNoise(1024, 2048, 0.004f, 3);
    s.AddHarmonics(45.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0.5f);
    s.AddHarmonics(69.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0.5f);
    SpectrumNoise noise;
    noise.Measure(s.bins.data());
    const struct
    {
        double bin;
        double sigma;
    } cases[] = {{40.0, 0.001}, {200.0, 0.001}, {400.0, 0.001}, {700.0, 0.002}, {1500.0, 0.004}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bin);
        // A quartile of 128 to 1024 noisy bins, some under peaks: within a quarter.
        EXPECT_NEAR(noise.NoiseAt(c.bin), c.sigma * kRayleighMean, 0.25 * c.sigma * kRayleighMean);
    }
    // Below the first band the first band's noise holds; nothing at or past half the grid.
    EXPECT_EQ(noise.NoiseAt(5.0), noise.NoiseAt(130.0));
    EXPECT_EQ(noise.NoiseAt(2048.0), 0.0f);
    EXPECT_EQ(noise.NoiseAt(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(noise.NoiseAt(-1.0), 0.0f);

    // Without noise the harmonic peaks alone leave the noise at nothing.
    CraftedSpectrum clean;
    clean.AddHarmonics(45.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0.5f);
    clean.AddHarmonics(69.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0.5f);
    noise.Measure(clean.bins.data());
    EXPECT_EQ(noise.NoiseAt(300.0), 0.0f);
    EXPECT_EQ(noise.NoteNoise(PitchToFrequency(45.0f), 4096.0 / kTestRate), 0.0f);
}

// A note's noise sums the noise under the harmonics MeasureHarmonics reads, on its scale.
TEST(SpectrumNoise, ANotesNoiseSumsTheNoiseUnderItsHarmonics)
{
    CraftedSpectrum s;
    s.AddNoise(0, 1024, 0.001f, 4);
    s.AddNoise(1024, 2048, 0.004f, 5);
    SpectrumNoise noise;
    noise.Measure(s.bins.data());
    const double binsPerHz = 4096.0 / kTestRate;
    for (const float pitch : {40.0f, 69.0f, 100.0f})
    {
        SCOPED_TRACE(pitch);
        const double f = PitchToFrequency(pitch);
        double sum = 0.0;
        for (int h = 1; h <= 11; ++h)
            if (double(h) * f < 20000.0)
                sum += noise.NoiseAt(double(h) * f * binsPerHz);
        EXPECT_NEAR(noise.NoteNoise(float(f), binsPerHz), 200.0 * std::sqrt(sum), 1e-3);
    }
    // Note 40's eleven harmonics lie in the lower noise, note 100's (2.6 kHz) partly above
    // half the grid: the first sums eleven lower noises, the second fewer, louder ones.
    const float low = noise.NoteNoise(PitchToFrequency(40.0f), binsPerHz);
    EXPECT_NEAR(low, 200.0 * std::sqrt(11.0 * 0.001 * kRayleighMean), 0.1 * low);
}

// Tracked, the noise is the lowest a band has been over the last kNoiseFrames frames,
// measured in the first frame and every kMeasureEvery-th: a burst over every bin (a bow's
// attack) leaves it where it was, quieter noise is taken at its next measure, and louder
// noise that stays is reached when the quieter measures have left the window.
TEST(SpectrumNoise, TrackedNoiseIsTheLowestOfTheLastFramesMeasures)
{
    constexpr int kEvery = SpectrumNoise::kMeasureEvery;
    CraftedSpectrum quiet, burst, louder;
    quiet.AddNoise(0, 2048, 0.001f, 6);
    burst.AddNoise(0, 2048, 0.02f, 7);
    louder.AddNoise(0, 2048, 0.004f, 8);
    SpectrumNoise measured;
    measured.Measure(quiet.bins.data());
    const float quietNoise = measured.NoiseAt(300.0);
    measured.Measure(louder.bins.data());
    const float louderNoise = measured.NoiseAt(300.0);
    measured.Measure(burst.bins.data());
    const float burstNoise = measured.NoiseAt(300.0);
    ASSERT_GT(burstNoise, 10.0f * quietNoise);

    SpectrumNoise tracked;
    tracked.Track(burst.bins.data()); // the first frame is measured
    EXPECT_EQ(tracked.NoiseAt(300.0), burstNoise);
    for (int f = 1; f < kEvery; ++f)
    {
        tracked.Track(quiet.bins.data()); // between measures nothing changes
        EXPECT_EQ(tracked.NoiseAt(300.0), burstNoise) << f;
    }
    tracked.Track(quiet.bins.data());
    EXPECT_EQ(tracked.NoiseAt(300.0), quietNoise);
    for (int f = 0; f < 2 * kEvery; ++f)
    {
        tracked.Track(burst.bins.data());
        EXPECT_EQ(tracked.NoiseAt(300.0), quietNoise) << f;
    }
    // The quiet measure leaves the window kNoiseFrames frames after it was taken.
    for (int f = 2 * kEvery + 1; f < SpectrumNoise::kNoiseFrames; ++f)
    {
        tracked.Track(louder.bins.data());
        EXPECT_EQ(tracked.NoiseAt(300.0), quietNoise) << f;
    }
    tracked.Track(louder.bins.data());
    EXPECT_EQ(tracked.NoiseAt(300.0), louderNoise);
}

} // namespace
} // namespace ambrin
