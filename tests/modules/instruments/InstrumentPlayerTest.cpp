// The JX10 and the Test Synth in the engine: a scripted tracker at host 1 and the module the
// program's factory builds in a chain after it, at both rates and both block sizes: pitch,
// velocity, pressure, per-note bends and clean note starts and ends.

#include "modules/instruments/JX10Module.h"
#include "modules/instruments/StringsModule.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

// The tables of both rates, built once for the whole program.
class InstrumentPlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static const auto at44 = StringNoteTables::Acquire(44100);
        static const auto at48 = StringNoteTables::Acquire(48000);
    }
};

// The power-weighted mean frequency within 40 cents of nominal over one loop of a pad table
// (65,536 output samples at any rate), taken at the loop's own harmonics k × rate / 65,536:
// the pitch of a pad, whose partials are bands a few cents wide.
double BandCentre(const std::vector<float>& x, double rate, int from, double nominal)
{
    constexpr int kLoop = 65536;
    double weighted = 0.0;
    double total = 0.0;
    const int lo = static_cast<int>(std::ceil(nominal * std::exp2(-40.0 / 1200.0) * kLoop / rate));
    const int hi = static_cast<int>(std::floor(nominal * std::exp2(40.0 / 1200.0) * kLoop / rate));
    for (int k = lo; k <= hi; ++k)
    {
        double re = 0.0;
        double im = 0.0;
        for (int i = 0; i < kLoop; ++i)
        {
            const double a = 2.0 * std::numbers::pi * k * i / kLoop;
            const int at = from + i;
            re += x[static_cast<std::size_t>(at)] * std::cos(a);
            im -= x[static_cast<std::size_t>(at)] * std::sin(a);
        }
        const double power = re * re + im * im;
        weighted += power * k * rate / kLoop;
        total += power;
    }
    return weighted / total;
}

// OSC Mix, Noise and Glide Rate 0; Glide Bend, Octave, Tuning and Vibrato centred.
void PlainJX10(InstrumentPatch& patch)
{
    for (int slot : {0, 21, 4})
        patch.SetSlot(slot, 0.0f);
    for (int slot : {5, 22, 23, 20})
        patch.SetSlot(slot, 0.5f);
}

TEST_F(InstrumentPlayerTest, TheJX10PlaysNote69At440HzAndABendMovesItsChannel)
{
    for (const PlayConfig& c : kPlayConfigs)
    {
        SCOPED_TRACE(Describe(c));
        InstrumentPatch patch("JX10 AM Synth", c);
        ASSERT_NE(patch.instrument, nullptr);
        PlainJX10(patch);
        patch.Notes({{5001, 69.0f, 100.0f}});
        patch.Run(0.6);
        const int onset = FirstSoundingSample(patch.left);
        ASSERT_GE(onset, 0);
        // Past the filter envelope's decay, whose moving phase would pull the measure.
        EXPECT_NEAR(Cents(patch.Frequency(onset + patch.Samples(0.35), 440.0), 440.0), 0.0, 2.0);
        EXPECT_EQ(patch.left, patch.right);

        patch.Notes({{5001, 69.5f, 100.0f}});
        const int bent = patch.Now();
        patch.Run(0.3);
        const double expected = NoteFrequency(69.5);
        EXPECT_NEAR(Cents(patch.Frequency(bent + patch.Samples(0.05), expected), expected), 0.0, 3.0);
    }
}

TEST_F(InstrumentPlayerTest, WithoutVelocityInTheFilterTheJX10sStrikesScaleItsLevel)
{
    for (const PlayConfig& c : kPlayConfigs)
    {
        SCOPED_TRACE(Describe(c));
        double rms[2] = {};
        const float strikes[2] = {64.0f, 127.0f};
        for (int i = 0; i < 2; ++i)
        {
            InstrumentPatch patch("JX10 AM Synth", c);
            PlainJX10(patch);
            patch.SetSlot(10, 0.02f); // VCF Vel off
            // The slowest LFO: the note's pressure, sent as channel pressure, sways the
            // cutoff only with the LFO.
            patch.SetSlot(19, 0.0f);
            patch.Notes({{6001, 60.0f, strikes[i]}});
            patch.Run(0.4);
            const int onset = FirstSoundingSample(patch.left);
            ASSERT_GE(onset, 0);
            rms[i] = Rms(patch.left, onset, onset + patch.Samples(0.3));
        }
        EXPECT_NEAR(20.0 * std::log10(rms[1] / rms[0]), 20.0 * std::log10(127.0 / 64.0), 0.1);
    }
}

TEST_F(InstrumentPlayerTest, TheTestSynthPlaysNote57At220HzLouderWithPressure)
{
    for (const PlayConfig& c : kPlayConfigs)
    {
        SCOPED_TRACE(Describe(c));
        // Five notes alike but for their pressure, each measured over the same stretch.
        double last = 0.0;
        float peak = 0.0f;
        for (int step = 0; step < 5; ++step)
        {
            SCOPED_TRACE(step);
            InstrumentPatch patch("Test Synth", c);
            ASSERT_NE(patch.instrument, nullptr);
            patch.Notes({{7001, 57.0f, 5.0f + 10.0f * step, 0.5f}});
            patch.Run(step == 0 ? 1.6 : 0.3);
            const int onset = FirstSoundingSample(patch.left);
            ASSERT_GE(onset, 0);
            const double level = Rms(patch.left, onset + patch.Samples(0.1), onset + patch.Samples(0.25));
            EXPECT_GT(level, last);
            last = level;
            for (std::size_t i = 0; i < patch.left.size(); ++i)
                peak = std::max({peak, std::abs(patch.left[i]), std::abs(patch.right[i])});
            EXPECT_NE(patch.left, patch.right);
            if (step == 0)
            {
                const double f = BandCentre(patch.left, c.rate, onset + patch.Samples(0.1), 220.0);
                EXPECT_NEAR(Cents(f, 220.0), 0.0, 5.0);
            }
        }
        EXPECT_LT(peak, 0.3f);
        EXPECT_GT(peak, 0.0f);
    }
}

// Built and first prepared at one rate, then prepared at the other: the tables of the new rate
// are in place before its first block, which allocates nothing, and the note stays at 220 Hz.
TEST_F(InstrumentPlayerTest, TheTestSynthStaysInTuneAcrossARateChange)
{
    for (const auto& [from, to] : {std::pair{44100, 48000}, std::pair{48000, 44100}})
    {
        SCOPED_TRACE(std::to_string(from) + " Hz to " + std::to_string(to) + " Hz");
        InstrumentPatch patch("Test Synth", {from, 256});
        ASSERT_NE(patch.instrument, nullptr);
        patch.Run(0.1);
        patch.config = {to, 128};
        patch.rig.engine.Prepare(to, 128);
        patch.Forget();
        patch.left.reserve(static_cast<std::size_t>(patch.Samples(2.0)));
        patch.right.reserve(static_cast<std::size_t>(patch.Samples(2.0)));
        patch.Notes({{7201, 57.0f, 5.0f, 0.5f}});
        {
            const AllocationCounter counter;
            patch.Run(1.6);
            EXPECT_EQ(counter.count(), 0);
        }
        const int onset = FirstSoundingSample(patch.left);
        ASSERT_GE(onset, 0);
        const double f = BandCentre(patch.left, to, onset + patch.Samples(0.1), 220.0);
        EXPECT_NEAR(Cents(f, 220.0), 0.0, 5.0);
    }
}

TEST_F(InstrumentPlayerTest, ANotesBendMovesTheTestSynthsPitchBlockByBlock)
{
    for (const PlayConfig& c : kPlayConfigs)
    {
        SCOPED_TRACE(Describe(c));
        InstrumentPatch patch("Test Synth", c);
        patch.Notes({{7101, 57.0f, 60.0f, 0.5f}});
        patch.Run(0.2);
        for (const float pitch : {57.6f, 59.5f, 56.2f})
        {
            SCOPED_TRACE(pitch);
            patch.Notes({{7101, pitch, 60.0f, 0.5f}});
            const int bent = patch.Now();
            patch.Run(0.4);
            const double expected = NoteFrequency(pitch);
            const double f = MeasureFrequency(patch.left, c.rate, bent + patch.Samples(0.03), expected, 0.25);
            EXPECT_NEAR(Cents(f, expected), 0.0, 5.0);
        }
    }
}

// Around note-on and note-off the largest step between samples stays below 1.5 times the
// largest step of the note's steady part.
TEST_F(InstrumentPlayerTest, NotesStartAndEndWithoutClicks)
{
    for (const char* typeName : {"JX10 AM Synth", "Test Synth"})
        for (const PlayConfig& c : kPlayConfigs)
        {
            SCOPED_TRACE(std::string(typeName) + ", " + Describe(c));
            InstrumentPatch patch(typeName, c);
            if (std::string(typeName) == "JX10 AM Synth")
            {
                PlainJX10(patch);
                patch.SetSlot(8, 0.5f); // no filter envelope: the same tone from the start
            }
            // Brightness as a new note's rings hold it, so the tone stays the same.
            patch.Notes({{8000, 60.0f, 100.0f, 0.5f}});
            patch.Run(0.3);
            const int onset = FirstSoundingSample(patch.left);
            ASSERT_GE(onset, 0);
            const int off = patch.Now();
            patch.Notes({});
            patch.Run(0.3);
            const float steady = LargestStep(patch.left, onset + patch.Samples(0.1), onset + patch.Samples(0.25));
            ASSERT_GT(steady, 0.0f);
            EXPECT_LT(LargestStep(patch.left, onset - 1, onset + patch.Samples(0.03)), 1.5f * steady);
            EXPECT_LT(LargestStep(patch.left, off - 1, off + patch.Samples(0.03)), 1.5f * steady);
        }
}

} // namespace

} // namespace ambrin
