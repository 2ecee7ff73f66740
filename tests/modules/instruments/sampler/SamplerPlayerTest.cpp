// The sample-bank sampler in the engine: a scripted tracker at host 1 and, in a chain after it,
// the sampler the program's factory builds from a generated SFZ bank, run block by block
// through engine, player and output stage at both rates and both block sizes.

#include "engine/player/TidewellPlayer.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/modules/instruments/SynthTestSupport.h"
#include "tests/modules/instruments/sampler/SamplerTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace ambrin {

using namespace ambrin::test;

namespace {

// The bank's samples: sines looped over whole periods, one at 44.1 kHz (key centre 60), one at
// 22.05 kHz (key centre 84); each runs one period past its loop, so the sample after the loop's
// last one is there to interpolate towards.
constexpr double kLowFrequency = 44100.0 / 168.0; // 262.5 Hz
constexpr double kHighFrequency = 22050.0 / 21.0; // 1050 Hz
constexpr double kAmplitude = 0.5;

// The generated bank and the factory that builds its sampler; before the player, which holds
// the sampler made on its API.
struct SineBank
{
    explicit SineBank(int rate)
    {
        WriteWav(samplers.Path("bank/low.wav"), {Sine(33600 + 168, kLowFrequency, 44100.0, kAmplitude)}, 44100.0);
        WriteWav(samplers.Path("bank/high.wav"), {Sine(8400 + 21, kHighFrequency, 22050.0, kAmplitude)}, 22050.0);
        WriteText(samplers.Path("bank/sines.sfz"),
                  "<group>\ngroup_label=Sines\n"
                  "<region>\nsample=low.wav\npitch_keycenter=60\nloop_start=0\nloop_end=33600\n"
                  "<region>\nsample=high.wav\npitch_keycenter=84\nloop_start=0\nloop_end=8400\n");
        samplers.api.rate = rate;
    }

    SamplerRig samplers;
};

class SamplerPatch : public SineBank, public InstrumentPatch
{
public:
    explicit SamplerPatch(PlayConfig c)
        : SineBank(c.rate),
          InstrumentPatch(c, samplers.Create(samplers.Path("bank/sines.sfz").string()), [this] { samplers.Publish(); })
    {
    }
};

// The gain of the one-pole tone filter at frequency f for brightness b.
double ToneFilterGain(double brightness, double f, double rate)
{
    const double c = 6.875 * std::pow(2.0, (brightness * 70.0 + 68.0) / 12.0) / 19912.12695821424;
    const double J = std::exp(-2.0 * std::numbers::pi * c);
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    return std::abs((1.0 - J) / (1.0 - J * z));
}

TEST(SamplerPlayerTest, NotesPlayInTuneAtTheKeyCentreAndSevenSemitonesAway)
{
    struct Case
    {
        float note;
        double expected;
    } cases[] = {{60.0f, kLowFrequency},
                 {67.0f, kLowFrequency * std::pow(2.0, 7.0 / 12.0)},
                 {84.0f, kHighFrequency},
                 {77.0f, kHighFrequency * std::pow(2.0, -7.0 / 12.0)}};
    for (const PlayConfig& c : kPlayConfigs)
        for (const Case& n : cases)
        {
            SCOPED_TRACE(Describe(c) + ", note " + std::to_string(n.note));
            SamplerPatch patch(c);
            ASSERT_NE(patch.instrument, nullptr) << patch.samplers.error;
            patch.Notes({{7001, n.note, 90.0f}});
            patch.Run(0.5);
            const int onset = FirstSoundingSample(patch.left);
            ASSERT_GE(onset, 0);
            const double measured = MeasureFrequency(patch.left, c.rate, onset + patch.Samples(0.05), n.expected, 0.2);
            EXPECT_NEAR(Cents(measured, n.expected), 0.0, 2.0);
            EXPECT_EQ(patch.left, patch.right);
        }
}

TEST(SamplerPlayerTest, TheLevelIsStrikePressureGainAndTheToneFilter)
{
    for (const PlayConfig& c : kPlayConfigs)
    {
        SCOPED_TRACE(Describe(c));
        SamplerPatch patch(c);
        ParameterSlot* row = patch.samplers.api.grid.GetEditRow(SamplerRig::kHost);
        row[SFZSamplerModule::kGainSlot].StoreValue(0.6f); // +2 dB
        patch.samplers.Publish();
        const float strike = 80.0f;
        const float brightness = 0.4f;
        patch.Notes({{7002, 60.0f, strike, brightness}});
        patch.Run(0.6);
        const int from = patch.Samples(0.2);
        const double measured = Rms(patch.left, from, patch.Now()) * std::numbers::sqrt2;
        // PRESSURE follows the note's level: level / 127.
        const double expected = kAmplitude * (strike / 127.0) * 1.0 * (strike / 127.0) * std::pow(10.0, 2.0 / 20.0) *
                                ToneFilterGain(brightness, kLowFrequency, c.rate);
        EXPECT_NEAR(20.0 * std::log10(measured / expected), 0.0, 0.3);
    }
}

TEST(SamplerPlayerTest, ABendIsFollowedWithAContinuousWaveform)
{
    for (const PlayConfig& c : kPlayConfigs)
    {
        SCOPED_TRACE(Describe(c));
        SamplerPatch patch(c);
        patch.Notes({{7003, 60.0f, 100.0f}});
        patch.Run(0.3);
        const float steady = LargestStep(patch.left, patch.Samples(0.1), patch.Now());
        const int bendStart = patch.Now();
        patch.Run(0.5, [&](double progress) { patch.Notes({{7003, 60.0f + static_cast<float>(progress), 100.0f}}); });
        patch.Notes({{7003, 61.0f, 100.0f}});
        patch.Run(0.4);
        const double bent = kLowFrequency * std::pow(2.0, 1.0 / 12.0);
        const int settled = bendStart + patch.Samples(0.55);
        EXPECT_NEAR(Cents(MeasureFrequency(patch.left, c.rate, settled, bent, 0.2), bent), 0.0, 2.0);
        // Across the blocks of the bend the waveform steps no more than a steady note a little
        // higher would.
        EXPECT_LT(LargestStep(patch.left, bendStart, bendStart + patch.Samples(0.5)), 1.1f * steady);
        EXPECT_GT(LargestStep(patch.left, bendStart, bendStart + patch.Samples(0.5)), 0.5f * steady);
    }
}

TEST(SamplerPlayerTest, NotesStartAndEndWithoutClicks)
{
    for (const PlayConfig& c : kPlayConfigs)
    {
        SCOPED_TRACE(Describe(c));
        SamplerPatch patch(c);
        patch.Run(0.05);
        const int on = patch.Now();
        patch.Notes({{7004, 60.0f, 100.0f}});
        patch.Run(0.4);
        const float steady = LargestStep(patch.left, on + patch.Samples(0.2), patch.Now());
        ASSERT_GT(steady, 0.0f);
        const int off = patch.Now();
        patch.Notes({});
        patch.Run(0.2);
        EXPECT_LT(LargestStep(patch.left, on - 64, on + patch.Samples(0.05)), 1.5f * steady);
        EXPECT_LT(LargestStep(patch.left, off - 64, off + patch.Samples(0.1)), 1.5f * steady);
    }
}

TEST(SamplerPlayerTest, ThirtyTwoNotesStartingAndEndingInTheEngineAllocateNothing)
{
    if (!AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in this build";
    for (const PlayConfig& c : kPlayConfigs)
    {
        SCOPED_TRACE(Describe(c));
        SamplerPatch patch(c);
        std::vector<Recognised> notes;
        notes.reserve(32);
        for (int k = 0; k < 32; ++k)
            notes.push_back({8000 + k, 40.0f + static_cast<float>(k), 20.0f + 3.0f * static_cast<float>(k)});
        patch.left.reserve(static_cast<std::size_t>(patch.Samples(2.0)));
        patch.right.reserve(static_cast<std::size_t>(patch.Samples(2.0)));
        patch.Run(0.05); // the first blocks reach their sizes
        AllocationCounter counter;
        for (int round = 0; round < 3; ++round)
        {
            patch.Notes(notes);
            patch.Run(0.2);
            patch.Notes({});
            patch.Run(0.2);
            for (Recognised& n : notes)
                n.id += 100;
        }
        EXPECT_EQ(counter.count(), 0);
    }
}

} // namespace

} // namespace ambrin
