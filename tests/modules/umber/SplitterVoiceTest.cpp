/*
 * Tests one splitter voice by driving it directly, one frame at a time: Update takes the note and
 * the parameters, then samples are rendered and the voice's public state is read back. A harmonic
 * h is carried either by a resonator fed by the input (F[h] is 0) or by a sine partial with phase
 * P[h] and amplitude A[h] (F[h] is 1), and many checks concern the move from the first to the
 * second. The remaining tests cover block rendering against sample rendering, the choice and walk
 * of the tables, the upper frequency limit and the release. The note's age counts frames and is
 * advanced by the tests, not by the voice.
 */
#include "modules/umber/SplitterVoice.h"

#include "modules/instruments/Wavetables.h"
#include "tests/modules/umber/UmberRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

constexpr double kRate = 48000.0;

// The voice is built with a pointer to settings, so settings has to be declared before it. Tests
// change settings, parameters and note between frames, and the next Update is called with them.
class SplitterVoiceTest : public ::testing::Test
{
protected:
    SplitterVoiceTest()
    {
        settings.sampleRate = kRate;
        // 256 samples at 48 kHz last 5.33 ms. Frame changes only blockLength, so this value stays
        // the same even for shorter blocks.
        settings.blockMs = 256.0 / kRate * 1000.0;
        voice.Reset();
    }

    // One frame: Update, then count samples of x (0 when x is empty); the tonal outputs.
    std::vector<float> Frame(const std::vector<float>& x = {}, int count = 256)
    {
        settings.blockLength = count;
        voice.Update(note, &parameters);
        std::vector<float> out(static_cast<std::size_t>(count));
        for (int t = 0; t < count; ++t)
        {
            double o1 = 0.0;
            double o2 = 0.0;
            // An input shorter than count repeats from its start.
            const float in = x.empty() ? 0.0f : x[static_cast<std::size_t>(t) % x.size()];
            voice.RenderSample(note, 2, &o1, &o2, in, in);
            out[static_cast<std::size_t>(t)] = static_cast<float>(o1);
        }
        // Advanced after rendering, so a note built with age 1 is seen by its first Update at age
        // 1.
        ++note.age;
        return out;
    }
    // The argument from is the absolute index of the first sample. Passing the running sample
    // count keeps the sine's phase continuous across frames.
    std::vector<float> Sine(double f, double amplitude, std::size_t from, int count = 256) const
    {
        std::vector<float> x(static_cast<std::size_t>(count));
        for (int t = 0; t < count; ++t)
            x[static_cast<std::size_t>(t)] =
                static_cast<float>(amplitude * std::sin(2.0 * M_PI * f * static_cast<double>(from + t) / kRate));
        return x;
    }

    VoiceSettings settings;
    EngineParameters parameters;
    SplitterVoiceRenderer voice{&settings};
    NoteRecord note = UmberNote(57.0f, 1.0f, 0.01f); // 220 Hz
};

TEST_F(SplitterVoiceTest, WithoutTablesTheResonatorsKeepTheirHarmonicsAndThePartialsFadeWithinOneFrame)
{
    Frame();
    for (int h = 1; h <= 11; ++h)
        EXPECT_EQ(voice.F[static_cast<std::size_t>(h)], 0) << h;
    for (int h = 12; h <= 99; ++h)
    {
        EXPECT_EQ(voice.F[static_cast<std::size_t>(h)], 1) << h;
        EXPECT_EQ(voice.A[static_cast<std::size_t>(h)], 0.0f) << h;
    }
    // With no tables there is no row to stand on, which the voice shows as -1.
    EXPECT_EQ(voice.rowIndex, -1);
    // Twenty more frames show that the split does not drift while the tables are absent.
    for (int k = 0; k < 20; ++k)
        Frame();
    for (int h = 1; h <= 11; ++h)
        EXPECT_EQ(voice.F[static_cast<std::size_t>(h)], 0) << h;
}

TEST_F(SplitterVoiceTest, AHarmonicReachedByItsTableMovesToItsPartialAndHoldsThatLevelAfterTheInputStops)
{
    // Level 1 (byte 250) at pressure 128 and sustain 1: L = 1 for every harmonic; harmonic 2
    // is measured louder and stays with its resonator.
    const auto tables = FlatTables({57}, 250);
    parameters.wavetables = tables.get();
    parameters.sustainLevel = 0.5f;
    // The 1 ms attack is shorter than one 5.33 ms frame, so the attack ramp does not hold the
    // target down in this test.
    parameters.attackMs = 1.0f;
    note = UmberNote(57.0f, 128.0f, 0.3f);
    // The note's harmonics count from 0, while F, T, A and P are indexed by harmonic number:
    // harmonics[1] goes with F[2].
    note.harmonics[1].measuredLevel = 0.9f;
    const double f = 660.0; // harmonic 3
    std::size_t n = 0;
    std::vector<float> last;
    for (int k = 0; k < 40; ++k, n += 256)
    {
        note.harmonics[2].measuredLevel = 0.9f; // harmonic 3 measures above L while the string sounds
        last = Frame(Sine(f, 0.4, n));
    }
    EXPECT_EQ(voice.F[3], 0);
    const float beforeSwitch = voice.T[3];
    // A zero here would let the continuity check below pass without proving anything.
    ASSERT_NE(beforeSwitch, 0.0f);

    // The string decays: its measured level falls below the table's, and the harmonic moves
    // to its partial, starting where the resonator left off.
    note.harmonics[2].measuredLevel = 0.1f;
    settings.blockLength = 256;
    // Update runs without rendering, so P and A are read as the switch set them, before any sample
    // advances them.
    voice.Update(note, &parameters);
    EXPECT_EQ(voice.F[3], 1);
    EXPECT_EQ(voice.F[2], 0);
    // The partial's value is rebuilt from its state, with the phase counted in cycles. It must
    // meet T[3], the resonator's last output, or the switch would click.
    const float switched = static_cast<float>(std::sin(2.0 * M_PI * voice.P[3]) * voice.A[3] * voice.envelope);
    EXPECT_NEAR(switched, beforeSwitch, 1e-4f);
    ++note.age;

    // Silence in: the partial goes on at c * L * e = 0.5 (the envelope is 1).
    std::vector<float> out;
    for (int k = 0; k < 40; ++k)
    {
        const std::vector<float> y = Frame();
        // The first 10 frames are left out because the amplitude is still moving from its takeover
        // value to the target.
        if (k >= 10)
            out.insert(out.end(), y.begin(), y.end());
    }
    EXPECT_NEAR(AmplitudeAt(out, f, kRate, 0, out.size()), 0.5, 0.01);
}

TEST_F(SplitterVoiceTest, TheTargetRisesWithTheAttackRampAndASwitchNeverMakesAnInfiniteAmplitude)
{
    const auto tables = FlatTables({57}, 250);
    parameters.wavetables = tables.get();
    parameters.sustainLevel = 1.0f;
    parameters.attackMs = 100.0f;
    const double blockMs = settings.blockMs;
    struct Case
    {
        int age;
        double ramp;
    };
    // The ramp is age times 5.33 ms over the 100 ms attack, capped at 1: age 1 gives 0.053, age 8
    // gives 0.427, and age 30, at 160 ms, is already past the end.
    for (const Case c : {Case{1, blockMs / 100.0}, Case{8, 8 * blockMs / 100.0}, Case{30, 1.0}, Case{300, 1.0}})
    {
        SCOPED_TRACE(c.age);
        voice.Reset();
        for (int k = 0; k < 3; ++k)
            Frame(); // the envelope reaches 1
        // Set only after the warm-up frames, because Frame would have advanced the age under test.
        note = UmberNote(57.0f, 128.0f, 0.0f, c.age);
        Frame();
        // Partial 12 reaches its target c L e = ramp at the end of the frame.
        EXPECT_NEAR(voice.A[12], c.ramp * voice.envelope, 1e-4);
    }

    // A weight of 0 with a sounding resonator: the switch has no finite amplitude to start from.
    voice.Reset();
    note = UmberNote(57.0f, 128.0f, 0.5f);
    // Without tables harmonic 1 stays on its resonator, so giving the tables back is what makes it
    // switch in the next frame.
    parameters.wavetables = nullptr;
    Frame(Sine(220.0, 0.5, 0));
    parameters.wavetables = tables.get();
    parameters.harmonicGains[1] = 0.0f;
    note.harmonics[0].measuredLevel = 0.0f;
    // Forced above zero so that the takeover has a level to match while the weight is 0.
    voice.T[1] = 0.25f;
    Frame();
    EXPECT_EQ(voice.F[1], 1);
    EXPECT_TRUE(std::isfinite(voice.A[1]));
}

// The module renders a voice a block at a time: the same outputs, bit for bit, as sample
// after sample, through the fade-in, switches to partials, a release and a restart.
// Bit for bit where the loops round as the per-sample path does; the fused loops sum and
// fuse differently, within a few millionths of the output's peak.
TEST_F(SplitterVoiceTest, ABlockAtATimeGivesTheSamplesOfOneAtATime)
{
    const auto tables = FlatTables({57}, 246);
    parameters.wavetables = tables.get();
    parameters.sustainLevel = 0.5f;
    for (const UmberLoops loops : {UmberLoops::Portable, UmberLoops::Unfused, UmberLoops::Picked})
    {
        if (!HasUmberLoops(loops))
            continue;
        SCOPED_TRACE(std::string("loops") + UmberLoopsSuffix(loops));
        const UmberLoopsChoice choice(loops);
        const bool exact = !UmberLoopsFuse(loops);
        SplitterVoiceRenderer oneVoice{&settings}, blockVoice{&settings};
        oneVoice.Reset();
        blockVoice.Reset();
        note = UmberNote(57.0f, 100.0f, 0.05f);
        double peak = 0.0, largest = 0.0;
        // The same two voices run through all the lengths without a reset, so state left by one
        // block size is carried into the next.
        for (const int count : {256, 128, 11, 10, 1, 255})
        {
            SCOPED_TRACE(count);
            for (int k = 0; k < 12; ++k)
            {
                // Each length gets six sounding frames, three released ones and three after the
                // restart.
                if (k == 6)
                {
                    oneVoice.Release();
                    blockVoice.Release();
                }
                if (k == 9)
                {
                    oneVoice.Restart();
                    blockVoice.Restart();
                }
                note.pitchRing.Append(57.0f + 0.1f * static_cast<float>(k % 3));
                // From frame 4 the measured level of harmonic 3 drops from 0.5 to 0.001, which
                // pushes it below the table's level and onto its partial.
                note.harmonics[2].measuredLevel = k < 4 ? 0.5f : 0.001f;
                const std::vector<float> x = Sine(660.0, 0.3, static_cast<std::size_t>(k) * 256, count);
                // RenderBlock works on chain in place: it goes in as the half-level input and
                // comes out as the second output.
                std::vector<float> chain(x.begin(), x.end());
                for (float& c : chain)
                    c *= 0.5f;
                // Starts at 0.25 rather than 0 to show that the tonal output is added to what the
                // buffer holds, not written over it.
                std::vector<double> sum(static_cast<std::size_t>(count), 0.25);
                settings.blockLength = count;
                // RenderBlock takes no note, unlike RenderSample, so the note is put into the
                // voice's record first.
                blockVoice.record = note;
                blockVoice.Update(note, &parameters);
                blockVoice.RenderBlock(x.data(), chain.data(), sum.data(), count);
                oneVoice.Update(note, &parameters);
                for (int t = 0; t < count; ++t)
                {
                    double o1 = 0.0;
                    double o2 = 0.0;
                    const auto i = static_cast<std::size_t>(t);
                    oneVoice.RenderSample(note, 2, &o1, &o2, x[i], 0.5f * x[i]);
                    if (exact)
                    {
                        ASSERT_EQ(0.25 + o1, sum[i]) << "sample " << t << " of frame " << k;
                        ASSERT_EQ(static_cast<float>(o2), chain[i]) << "sample " << t << " of frame " << k;
                    }
                    peak = std::max({peak, std::fabs(o1), std::fabs(o2)});
                    largest = std::max({largest, std::fabs(0.25 + o1 - sum[i]), std::fabs(o2 - chain[i])});
                }
                ++note.age;
            }
        }
        // Guards the relative limit below: two silent voices would agree trivially.
        EXPECT_GT(peak, 0.01);
        EXPECT_LE(largest, 4e-6 * peak);
        if (exact)
        {
            EXPECT_EQ(oneVoice.envelope, blockVoice.envelope);
            EXPECT_EQ(oneVoice.A, blockVoice.A);
        }
    }
}

TEST_F(SplitterVoiceTest, TheNearestTableNoteTakesTheLowerOfTwoAtEqualDistance)
{
    struct Case
    {
        std::initializer_list<int> tables;
        int note;
        int expected;
    };
    // Note 30 is 10 away from both 20 and 40 and takes 20, while 31 is 9 from 40 and takes that.
    // Distance counts too: 95 still reaches 73, 22 away, but 50 finds nothing though 80 is only 30
    // away.
    const Case cases[] = {
        {{20, 40}, 10, 20}, {{20, 40}, 30, 20}, {{20, 40}, 31, 40}, {{36, 73}, 95, 73},
        {{36, 73}, 30, 36}, {{10, 80}, 50, -1}, {{}, 60, -1},       {{40, 42}, 41, 40},
    };
    for (const Case& c : cases)
    {
        const auto tables = FlatTables(c.tables, 200);
        EXPECT_EQ(SplitterVoiceRenderer::NearestTableNote(*tables, c.note), c.expected) << c.note;
    }
}

TEST_F(SplitterVoiceTest, AtATwoKilohertzFundamentalOnlyHarmonicsOneToFiveSound)
{
    const auto tables = FlatTables({73}, 250);
    parameters.wavetables = tables.get();
    parameters.attackMs = 1.0f;
    parameters.sustainLevel = 1.0f;
    // Just below 2 kHz, so that harmonic 5 lies on this side of the 10 kHz limit.
    const double f0 = 1999.0;
    // Inverts the pitch scale on which 220 Hz is 57: 220 / 6.875 is 32, five octaves, and 12 * 5 -
    // 3 = 57. For 1999 Hz it gives about 95.2, still near enough to use the table at 73.
    const float pitch = static_cast<float>(12.0 * std::log2(f0 / 6.875) - 3.0);
    note = UmberNote(pitch, 128.0f, 0.0f);
    std::vector<float> out;
    for (int k = 0; k < 24; ++k)
    {
        const std::vector<float> y = Frame();
        if (k >= 8)
            out.insert(out.end(), y.begin(), y.end());
    }
    // Harmonic 5 lies at 9995 Hz and harmonic 6 at 11994 Hz, so the limit falls between them.
    for (int h = 1; h <= 5; ++h)
        EXPECT_NEAR(AmplitudeAt(out, f0 * h, kRate, 0, out.size()), 1.0, 0.02) << h;
    for (int h = 6; h <= 11; ++h)
        EXPECT_LT(AmplitudeAt(out, f0 * h, kRate, 0, out.size()), 0.01) << h;
}

TEST_F(SplitterVoiceTest, TheRowWalksUpAndDownWithElapsedTimeAndStartsAgainAtSixAfterARestart)
{
    const auto tables = FlatTables({57}, 200);
    parameters.wavetables = tables.get();
    std::vector<int> rows;
    for (int k = 0; k < 1000; ++k)
    {
        Frame();
        rows.push_back(voice.rowIndex);
    }
    EXPECT_EQ(rows[0], 6);
    EXPECT_EQ(rows[1], 7);
    // The row is 6 + k up to 500 at k = 494, then falls by one a frame to 0 at k = 994 and turns
    // again. Neither end row is repeated.
    EXPECT_EQ(rows[493], 499);
    EXPECT_EQ(rows[494], 500);
    EXPECT_EQ(rows[495], 499);
    EXPECT_EQ(rows[994], 0);
    EXPECT_EQ(rows[995], 1);

    // Half-size blocks reach the same rows at the same times.
    voice.Restart();
    std::vector<int> halves;
    for (int k = 0; k < 20; ++k)
    {
        Frame({}, 128);
        halves.push_back(voice.rowIndex);
    }
    // Two 128-sample frames share a row: 6, 6, 7, 7 and so on.
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(halves[static_cast<std::size_t>(k)], rows[static_cast<std::size_t>(k / 2)]) << k;
}

TEST_F(SplitterVoiceTest, AReleasedVoiceFallsEightyDecibelsPerReleaseTimeAndFinishesAfterAboutTwoAndAQuarter)
{
    parameters.releaseMs = 50.0f;
    for (int k = 0; k < 3; ++k)
        Frame();
    EXPECT_EQ(voice.ReleasePoint(), 0);
    voice.Release();
    // The release point is the number of samples rendered before the release, here 768; 0 stands
    // for a voice that is not released.
    EXPECT_EQ(voice.ReleasePoint(), 3 * 256);
    const double before = voice.envelope;
    const int releaseSamples = static_cast<int>(0.05 * kRate);
    int rendered = 0;
    double atOneRelease = 0.0;
    // The bound of 20 release times ends the loop even if the voice never finishes. No Update is
    // called in it, so the envelope falls by RenderSample alone.
    while (!voice.IsFinished() && rendered < 20 * releaseSamples)
    {
        double o1 = 0.0;
        double o2 = 0.0;
        voice.RenderSample(note, 2, &o1, &o2, 0.0f, 0.0f);
        if (++rendered == releaseSamples)
            atOneRelease = voice.envelope;
    }
    EXPECT_NEAR(Db(atOneRelease / before), -80.0, 0.1);
    // At 80 dB per release time, 2.25 of them (5400 samples here) make a fall of 180 dB, a factor
    // of 1e-9.
    EXPECT_NEAR(static_cast<double>(rendered) / releaseSamples, 2.25, 0.05);

    // A restart plays again from the present envelope.
    voice.Restart();
    EXPECT_EQ(voice.ReleasePoint(), 0);
    EXPECT_FALSE(voice.IsFinished());
}

} // namespace

} // namespace ambrin
