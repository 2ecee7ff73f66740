/*
 * These tests drive the engine directly, without a module or voices around it. Parameters go in by
 * index and are clamped, and Prepare turns them into derived values such as gains, steps and
 * thresholds. From then on ProcessVoice shapes the eight harmonics of one note and ProcessSample
 * handles the residual. Mode 1 starts a note, mode 2 holds it and mode 3 releases it, with gain
 * and peak kept per note between calls. Expected levels are computed by hand from the fast power,
 * whose value at exponent 0 is not quite 1.
 */
#include "modules/umber/expressor/ExpressorEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>

namespace ambrin {

namespace {

// The approximation misses 1 by about 3 percent. Expected note levels below therefore carry this
// factor once: two powers at exponent 0 contribute it twice and DynNorm cancels one of them.
constexpr double kP0 = 0.9710078239440918; // the fast power of any level to the power 0

// An engine prepared at a rate as the module prepares it (kind 0, eight harmonics).
struct PreparedEngine
{
    // Init comes before Prepare because Prepare derives its values from the parameters that are
    // already set. The eight is the number of harmonics that Voice passes in.
    explicit PreparedEngine(int rate_ = 48000) : rate(rate_)
    {
        engine.Init();
        engine.Prepare(0, rate, 8, &fadeIn, &release, nullptr);
    }
    // One sample of one voice whose band h (1 .. 8) carries s, with the envelopes env; the
    // rebuilt signal.
    double Voice(int note, int mode, std::array<double, 8> band, std::array<double, 8> env)
    {
        // Both arrays were taken by value, so the caller's stay as they were. The engine leaves
        // the sum of the shaped harmonics in element 0 and clears the other seven.
        engine.ProcessVoice(note, mode, band.data(), env.data());
        for (int j = 1; j < 8; ++j)
            EXPECT_EQ(band[static_cast<std::size_t>(j)], 0.0);
        return band[0];
    }

    // The engine holds on to the addresses of the two atomics, since a later SetParameter writes
    // fadeIn again. Declared after them, it is destroyed before them. Their starting values 7 and
    // 100 differ from what Prepare stores, so a missing write would show.
    int rate;
    std::atomic<int> fadeIn{7};
    std::atomic<int> release{100};
    ExpressorEngine engine;
};

struct Display
{
    int number;
    std::string suffix;
    bool operator==(const Display&) const = default;
};

Display Shown(const ExpressorEngine& e, int i)
{
    // The prefix starts as "x" so that the empty string checked below must have been written by
    // the call. The odd starting number serves the same end.
    char prefix[32] = "x";
    char suffix[32] = {};
    int number = -12345;
    e.GetParameterDisplay(i, prefix, &number, suffix);
    EXPECT_STREQ(prefix, "") << i;
    return {number, suffix};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Display. Without it a failed comparison would not print the number and suffix in readable form.
void PrintTo(const Display& d, std::ostream* os) { *os << d.number << " \"" << d.suffix << "\""; }

TEST(ExpressorEngine, SetParameterHoldsValuesToTheRangeAndIgnoresOtherIndicesAndValuesThatAreNotFinite)
{
    ExpressorEngine e;
    e.Init();
    e.SetParameter(0, 1.7);
    EXPECT_EQ(e.GetParameter(0), 1.0);
    e.SetParameter(2, -0.3);
    EXPECT_EQ(e.GetParameter(2), 0.0);
    e.SetParameter(20, 0.3);
    EXPECT_EQ(e.GetParameter(20), 0.0);
    // Index 2 is the exception in the loop because the clamped write above left it at 0. The other
    // entries show that neither the clamped writes nor the one to index 20 touched a neighbour.
    const double init[15] = {0.5, 0.5, 0.5, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 0.5};
    for (int i = 1; i < 15; ++i)
        EXPECT_EQ(e.GetParameter(i), i == 2 ? 0.0 : init[i]) << i;
    // NaN cannot be clamped by comparisons, so values that are not finite are dropped whole. Even
    // an infinity leaves the old 0.5 instead of going to the end of the range.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
    {
        e.SetParameter(1, bad);
        EXPECT_EQ(e.GetParameter(1), 0.5);
    }
    EXPECT_EQ(ExpressorEngine::GetParameterName(0), std::string("Sustain"));
    EXPECT_EQ(ExpressorEngine::GetParameterName(12), std::string("8"));
    EXPECT_EQ(ExpressorEngine::GetParameterName(14), std::string("Noisegate"));
    EXPECT_EQ(ExpressorEngine::GetParameterName(15), nullptr);
    EXPECT_EQ(ExpressorEngine::GetParameterName(-1), nullptr);
}

TEST(ExpressorEngine, DisplayTextsAtTheInitialValuesAndOthers)
{
    ExpressorEngine e;
    e.Init();
    // Several indices switch their text at the middle. For 0 and 2 the number agrees with |200 x -
    // 100|, which is 0 at x = 0.5, while 1 shows the larger of x and 1 - x in percent and counts
    // exactly 0.5 as pluck.
    const Display init[15] = {{0, "% longer"}, {50, "% pluck"}, {0, "% compress"}, {0, "%"},     {12800, "Hz"},
                              {100, "%"},      {100, "%"},      {100, "%"},        {100, "%"},   {100, "%"},
                              {100, "%"},      {100, "%"},      {100, "%"},        {-40, " dB"}, {-50, "dB"}};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(Shown(e, i), init[i]) << i;

    struct Case
    {
        int index;
        double x;
        Display shown;
    };
    // Worked values: index 0 at 0.26 gives 200 x 0.26 - 100 = -48, shown as 48 shorter. Index 3 at
    // 0.505 is 50.5 percent and rounds up to 51. Index 13 agrees with 100 x - 90 dB and index 14
    // with 100 x - 100 dB.
    for (const Case& c :
         {Case{0, 0.26, {48, "% shorter"}}, Case{1, 0.7, {70, "% sustain"}}, Case{2, 0.9, {80, "% compress"}},
          Case{2, 0.2, {60, "% expand"}}, Case{3, 0.505, {51, "%"}}, Case{4, 0.0, {50, "Hz"}},
          Case{13, 0.0, {-90, " dB"}}, Case{14, 1.0, {0, "dB"}}, Case{1, 0.3, {70, "% pluck"}}})
    {
        e.SetParameter(c.index, c.x);
        EXPECT_EQ(Shown(e, c.index), c.shown) << c.index << " " << c.x;
    }
    // Nothing is written for other indices.
    char suffix[32] = "kept";
    int number = 7;
    // The null prefix is part of the check: an index outside the table must return before it
    // writes through any of the pointers.
    e.GetParameterDisplay(15, nullptr, &number, suffix);
    EXPECT_EQ(number, 7);
    EXPECT_STREQ(suffix, "kept");
}

TEST(ExpressorEngine, PresetsSetTheirRowAndTheOutputGain)
{
    ExpressorEngine e;
    e.Init();
    EXPECT_EQ(ExpressorEngine::GetPresetCount(), 16);
    EXPECT_EQ(ExpressorEngine::GetPresetName(0), std::string("-- Select preset --"));
    EXPECT_EQ(ExpressorEngine::GetPresetName(9), std::string("fluty bass"));
    EXPECT_EQ(ExpressorEngine::GetPresetName(15), std::string("rock organ/guitar"));
    EXPECT_EQ(ExpressorEngine::GetPresetName(16), nullptr);
    e.SetParameter(0, 0.1);
    // Row 0 is the prompt entry of the list, and 16 and -1 lie just outside it. None of the three
    // may disturb the 0.1 set by hand.
    for (int ignored : {0, 16, -1})
    {
        e.SelectPreset(ignored);
        EXPECT_EQ(e.GetParameter(0), 0.1) << ignored;
        EXPECT_EQ(e.GetParameter(1), 0.5) << ignored;
    }
    e.SelectPreset(9);
    // The row replaces the whole parameter set, including the 0.1 written to index 0 before.
    const double row9[15] = {0.8, 1, 0.7, 0, 0.5, 1, 0, 0, 0, 0, 0, 0, 0, 0.5, 0};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(e.GetParameter(i), row9[i]) << i;
    e.SelectPreset(15);
    EXPECT_EQ(e.GetParameter(0), 0.75);
    EXPECT_EQ(e.GetParameter(3), 0.15);
    EXPECT_EQ(e.GetParameter(6), 0.5);
    EXPECT_EQ(e.OutputGain(), 0.5);
}

TEST(ExpressorEngine, TheFastPowerToZeroIsAConstantAndDynNormItsInverse)
{
    for (double x : {1e-6, 0.01, 0.4, 1.0, 3.0, 1000.0})
        EXPECT_EQ(ExpressorEngine::FastPower(x, 0.0), kP0) << x;
    // Elsewhere it approximates the power.
    EXPECT_NEAR(ExpressorEngine::FastPower(0.25, 0.5), 0.5, 0.03);
    EXPECT_NEAR(ExpressorEngine::FastPower(4.0, -1.0), 0.25, 0.02);
    EXPECT_NEAR(ExpressorEngine::FastPower(0.5, 1.0), 0.5, 1e-12);

    PreparedEngine p;
    EXPECT_EQ(p.engine.DynNorm(), 1.0 / kP0);
    // The exponent is 1 - 2 x 0.9 = -0.8, which turns louder harmonics down. DynNorm is then near
    // 0.4^0.8, about 0.48, so a level of 0.4 is the point where the power and its normalisation
    // cancel.
    p.engine.SetParameter(ExpressorEngine::kDynamics, 0.9); // expD = -0.8
    EXPECT_NEAR(p.engine.DynNorm(), 1.0 / std::pow(0.4, -0.8), 0.05);
}

TEST(ExpressorEngine, PrepareSetsTheHostTimesAndBeforeItDerivedValuesStay)
{
    ExpressorEngine e;
    e.Init();
    // These two writes come before Prepare on purpose. The parameters are stored, but the derived
    // values wait for a sample rate and stay 0 until Prepare picks the parameters up.
    e.SetParameter(ExpressorEngine::kDynamics, 0.9);
    e.SetParameter(ExpressorEngine::kNoisegate, 1.0);
    EXPECT_FALSE(e.IsPrepared());
    EXPECT_EQ(e.DynNorm(), 0.0);
    EXPECT_EQ(e.GateLin(), 0.0);

    std::atomic<int> fadeIn{7};
    std::atomic<int> release{100};
    e.Prepare(0, 44100, 8, &fadeIn, &release, nullptr);
    EXPECT_EQ(fadeIn.load(), 10);
    EXPECT_EQ(release.load(), 50);
    EXPECT_TRUE(e.IsPrepared());
    EXPECT_EQ(e.GateLin(), 1.0);
    // At 44100 Hz, 50 ms are 2205 samples, so a note gain of 1 falls by 1 / 2205 per sample.
    EXPECT_NEAR(e.ReleaseStep(), 1.0 / (44100 * 50 * 0.001), 1e-9);
    EXPECT_NEAR(e.SubsLin(), std::pow(10.0, -40.0 / 20.0), 1e-12);
    // A parameter change once prepared writes the fade-in again.
    fadeIn = 3;
    e.SetParameter(ExpressorEngine::kSubs, 1.0);
    EXPECT_EQ(fadeIn.load(), 10);
    EXPECT_NEAR(e.SubsLin(), std::pow(10.0, 0.5), 1e-12);
}

TEST(ExpressorEngine, AMeterGivesItsFirstValueAfter4411SamplesAndReadsAtMost099)
{
    // The two levels cover both sides of the cap. With 0.1 the harmonic meter reads about 0.4001
    // and the total about 0.1000, while with 1.0 both are held at 0.99.
    for (double env : {0.1, 1.0})
    {
        PreparedEngine p;
        const std::array<double, 8> levels{env, 0, 0, 0, 0, 0, 0, 0};
        for (int n = 0; n < 4411; ++n)
        {
            EXPECT_EQ(p.engine.GetParameter(100), 0.0) << n;
            // The first pass starts the note in mode 1 and the rest hold it in mode 2. The reading
            // is checked before the sample is processed, so even the 4411th sample still finds 0.
            p.Voice(57, n == 0 ? 1 : 2, {}, levels);
            p.engine.ProcessSample(0.0, 0.0);
        }
        // Meter 1 sums 4 x the harmonic's largest envelope over 4411 samples, times 1 / 4410.
        EXPECT_NEAR(p.engine.GetParameter(100), std::min(0.99, 4.0 * env * 4411.0 / 4410.0), 1e-12) << env;
        EXPECT_EQ(p.engine.GetParameter(101), 0.0);
        // Meter 9 is the total: the harmonics' envelopes (no residual here).
        EXPECT_NEAR(p.engine.GetParameter(99), std::min(0.99, env * 4411.0 / 4410.0), 1e-12);
        // Indices 98 and 108 are the neighbours of the meter range and read 0, like an unknown
        // parameter.
        EXPECT_EQ(p.engine.GetParameter(98), 0.0);
        EXPECT_EQ(p.engine.GetParameter(108), 0.0);
    }
}

TEST(ExpressorEngine, TheNotePathSumsTheHarmonicsAtTheirLevelsAndANoteFirstMetInMode2StaysSilent)
{
    PreparedEngine p;
    const std::array<double, 8> band{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
    const std::array<double, 8> env{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
    // A fresh note gain is 0: without a start the note stays silent.
    EXPECT_EQ(p.Voice(60, 2, band, env), 0.0);
    // This has to run before the first mode 1 call on note 60, because the note gain is kept in
    // the engine between calls.
    EXPECT_EQ(p.engine.NoteGain(60), 0.0);

    // At the initial values: attack gain 1, dynamics and sustain powers P(., 0), dynNorm 1 / P.
    const double sum = 0.1 + 0.2 + 0.3 + 0.4 + 0.5 + 0.6 + 0.7 + 0.8;
    // The levels add up to 3.6, so the output is 0.5 x 0.971 x 3.6, about 1.748. Later steps take
    // off 0.2 for harmonic 2 and half of harmonic 5's 0.5, which leaves 3.15.
    EXPECT_NEAR(p.Voice(60, 1, band, env), 0.5 * kP0 * sum, 1e-12);
    EXPECT_EQ(p.engine.NoteGain(60), 1.0);
    p.engine.SetParameter(ExpressorEngine::kFirstLevel + 1, 0.0); // harmonic 2 off
    p.engine.SetParameter(ExpressorEngine::kFirstLevel + 4, 0.5); // harmonic 5 at half
    EXPECT_NEAR(p.Voice(60, 2, band, env), 0.5 * kP0 * (sum - 0.2 - 0.25), 1e-12);
    p.engine.SetParameter(ExpressorEngine::kAttack, 1.0); // harmonic gain 2
    EXPECT_NEAR(p.Voice(60, 2, band, env), kP0 * (sum - 0.2 - 0.25), 1e-12);

    // Released: the note gain falls by one release step per sample, to 0 after 50 ms.
    const int samples = p.rate / 20;
    // At 48 kHz there are 2400 release samples. After 2399 of them one step of 1 / 2400 is left,
    // give or take the rounding that the repeated subtraction gathers.
    for (int n = 0; n < samples - 1; ++n)
        p.Voice(60, 3, band, env);
    EXPECT_NEAR(p.engine.NoteGain(60), 1.0 / samples, 1e-7);
    p.Voice(60, 3, band, env);
    p.Voice(60, 3, band, env);
    // The second extra call absorbs that rounding remainder. The exact 0 also shows that the gain
    // stops there and does not go negative.
    EXPECT_EQ(p.engine.NoteGain(60), 0.0);
    EXPECT_EQ(p.Voice(60, 3, band, env), 0.0);
}

TEST(ExpressorEngine, SustainAboveHalfRaisesADecayingNoteAndBelowHalfLowersIt)
{
    // A note that started at envelope 0.4 per harmonic and has decayed to 0.1.
    auto decayed = [](double sustain) {
        // Each sustain value gets a fresh engine, since the peak taken at the start of a note
        // would otherwise carry over to the next run.
        PreparedEngine p;
        p.engine.SetParameter(ExpressorEngine::kSustain, sustain);
        std::array<double, 8> env{};
        env.fill(0.4);
        std::array<double, 8> band{};
        band[0] = 0.1;
        p.Voice(50, 1, band, env);
        env.fill(0.1);
        double y = 0.0;
        // One second in mode 2 gives the smoothed envelope time to settle at 0.1. The band input
        // is a constant 0.1, so differences in y come from the sustain gain alone.
        for (int n = 0; n < p.rate; ++n)
            y = p.Voice(50, 2, band, env);
        return y;
    };
    const double flat = decayed(0.5);
    EXPECT_NEAR(flat, 0.5 * kP0 * 0.1, 1e-9);
    EXPECT_GT(decayed(0.8), 1.5 * flat);
    EXPECT_LT(decayed(0.2), 0.7 * flat);
}

TEST(ExpressorEngine, ANoteWhoseHarmonicsStartAtZeroStaysFiniteUntilItsPeakRises)
{
    PreparedEngine p;
    p.engine.SetParameter(ExpressorEngine::kSustain, 1.0); // the largest sustain power
    const std::array<double, 8> band{0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3};
    const double y = p.Voice(64, 1, band, {});
    EXPECT_TRUE(std::isfinite(y));
    // With a peak of 0 the inverse is held at 0 rather than formed by a division, which keeps
    // infinities out of the sustain power.
    EXPECT_EQ(p.engine.InvMax(64), 0.0);
    EXPECT_TRUE(std::isfinite(p.Voice(64, 2, band, {})));
    std::array<double, 8> env{};
    env[0] = 0.5;
    p.Voice(64, 2, band, env);
    // The smoothed envelope has begun to rise: the ratio now relates to that peak.
    EXPECT_GT(p.engine.InvMax(64), 1.1 / 0.5);
    EXPECT_TRUE(std::isfinite(p.engine.InvMax(64)));
    EXPECT_TRUE(p.engine.StateIsFinite());
}

TEST(ExpressorEngine, WithEdgeTheNoteLowPassStaysStableUpToTheHighestNotes)
{
    for (int rate : {44100, 48000})
    {
        PreparedEngine p(rate);
        p.engine.SetParameter(ExpressorEngine::kEdge, 0.5);
        // Notes this high put harmonics beyond half the sample rate. Note 127 lies near 12.5 kHz,
        // so its second harmonic at about 25 kHz is already past 22.05 and 24 kHz.
        for (int note = 90; note < 128; ++note)
        {
            std::array<double, 8> env{};
            env.fill(0.2);
            double largest = 0.0;
            for (int n = 0; n < 4000; ++n)
            {
                std::array<double, 8> band{};
                band[0] = 0.2 * std::sin(2.0 * M_PI * 0.37 * n);
                // A repeating pattern of thirteen levels between -0.2 and 0.2 gives the filter
                // wideband input that is the same on each run.
                band[1] = 0.2 * ((n * 7919) % 13 - 6) / 6.0;
                largest = std::max(largest, std::fabs(p.Voice(note, n == 0 ? 1 : 2, band, env)));
            }
            // The clipper holds the low-pass input at 1.1 x the peak level (1.6).
            EXPECT_LT(largest, 10.0) << rate << " " << note;
        }
        // One engine serves the whole range of notes, so a single check at the end covers the
        // state they all left behind.
        EXPECT_TRUE(p.engine.StateIsFinite()) << rate;
    }
}

TEST(ExpressorEngine, TheCrossoverSplitsAt80HzAndItsHighBandIsExactlyTheRest)
{
    auto amplitudes = [](double f) {
        PreparedEngine p(48000);
        double low = 0.0, high = 0.0, lowPeak = 0.0, highPeak = 0.0;
        for (int n = 0; n < 48000; ++n)
        {
            const double x = std::sin(2.0 * M_PI * f * n / 48000.0);
            p.engine.crossover.Split(x, low, high);
            EXPECT_EQ(high, x - low);
            // The first half second is left out so that the filter's settling does not count as a
            // peak.
            if (n > 24000)
            {
                lowPeak = std::max(lowPeak, std::fabs(low));
                highPeak = std::max(highPeak, std::fabs(high));
            }
        }
        return std::pair{lowPeak, highPeak};
    };
    const auto [low20, high20] = amplitudes(20.0);
    EXPECT_NEAR(low20, 1.0, 0.05);
    const auto [low1k, high1k] = amplitudes(1000.0);
    // 1 kHz lies about 3.6 octaves above the split, and 1e-3 means at least 60 dB of attenuation
    // there.
    EXPECT_LT(low1k, 1e-3);
    EXPECT_NEAR(high1k, 1.0, 0.01);
}

TEST(ExpressorEngine, TheResidualPassesThroughTheHighBandAndTheGateClosesBelowItsThreshold)
{
    // The two settings stand for thresholds of -50 dB and 0 dB. The sine's peak of 0.3 is about
    // -10.5 dB, so it lies above the first and below the second.
    for (double gate : {0.5, 1.0})
    {
        PreparedEngine p;
        p.engine.SetParameter(ExpressorEngine::kNoisegate, gate);
        double peak = 0.0;
        for (int n = 0; n < 48000; ++n)
        {
            const double y = p.engine.ProcessSample(0.3 * std::sin(2.0 * M_PI * 1000.0 * n / 48000.0), 0.0);
            if (n > 24000)
                peak = std::max(peak, std::fabs(y));
        }
        // Open: residual gain 1, dynNorm x P(., 0) = 1, times 0.5; the pluck tone at 12.8 kHz
        // passes 1 kHz at unity. Closed at 0 dB for a residual below 1.
        if (gate == 0.5)
        {
            EXPECT_NEAR(peak, 0.15, 0.005);
        }
        else
        {
            EXPECT_LT(peak, 1e-3);
        }
    }
}

} // namespace

} // namespace ambrin
