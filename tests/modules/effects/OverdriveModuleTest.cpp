/*
 * Checks the overdrive's drive mapping, gain ramp, oversampled clipping, per-channel state, saving
 * and allocation by sending blocks through a processor and reading its module's fields. The
 * fixture takes its processor, module and grid helpers from the rig it derives from and adds a
 * source of eight-channel values. The gain climbs from zero towards its target block by block.
 * Tests that measure level or waveform therefore run hundreds of blocks first, while tests that
 * compare outputs exactly give both sides the same number of blocks.
 */
#include "modules/effects/OverdriveModule.h"

#include "render/SecretTexture.h"
#include "tests/modules/effects/EffectModuleRig.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/effects/FilterResponse.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ambrin {

namespace {

using namespace ambrin::test;

class OverdriveModuleTest : public ::testing::Test, public EffectModuleRig<OverdriveProcessor, OverdriveModule>
{
protected:
    // Several tests run on the default drive without calling Set, so the defaults are published
    // before the first block.
    void SetUp() override { Publish(); }

    // One block of each of the eight channels of a kind-3 or kind-4 value, channel c at c + 1
    // times the sine.
    static void FillEight(SignalValue& value, SignalKind kind, int block, float level)
    {
        for (int i = 0; i < 256; ++i)
        {
            // The phase counts samples from block 0, so calls with successive block numbers join
            // into one unbroken sine: block 1 starts at sample 256.
            const float s = level * std::sin(0.07f * static_cast<float>(256 * block + i));
            if (kind == SignalKind::QuadPair)
            {
                // A value already of this kind is refilled in place; Make runs only when it is
                // not. Lane 2 of second is channel 6, at 7 times the sine.
                QuadPairBlock* q = value.AsQuadPair() != nullptr ? value.AsQuadPair() : value.MakeQuadPair();
                for (int lane = 0; lane < 4; ++lane)
                {
                    q->first[i].lane[lane] = s * static_cast<float>(lane + 1);
                    q->second[i].lane[lane] = s * static_cast<float>(lane + 5);
                }
            }
            else
            {
                MultiChannelBlock* m =
                    value.AsMultiChannel() != nullptr ? value.AsMultiChannel() : value.MakeMultiChannel();
                for (int c = 0; c < 8; ++c)
                    m->Channel(c)[i] = s * static_cast<float>(c + 1);
            }
        }
    }
    // Channel c of an eight-channel value.
    static float EightAt(const SignalValue& value, int c, int i)
    {
        // Undoes the lane split of FillEight, so that both kinds can be compared channel by
        // channel. The value must hold one of the two kinds.
        if (QuadPairBlock* q = value.AsQuadPair())
            return c < 4 ? q->first[i].lane[c] : q->second[i].lane[c - 4];
        return value.AsMultiChannel()->Channel(c)[i];
    }
};

TEST_F(OverdriveModuleTest, DriveMapsToGainsAndTheDefaultShowsFourDecibels)
{
    EXPECT_EQ(processor.GetName(), "Clean Drive");
    EXPECT_FLOAT_EQ(Slot(0), 0.1f);
    EXPECT_FLOAT_EQ(Slot(1), 0.38f);
    EXPECT_EQ(api.controlKinds[kHost][0], 3);
    // 20 log10(1.585) is 4.0 dB, the figure the panel shows below. The output gain falls as the
    // drive rises, which holds the level: 1.585 × 0.6323 is about 1.002.
    EXPECT_NEAR(OverdriveModule::TargetGain(0.1f), 1.585, 1e-3);
    EXPECT_NEAR(OverdriveModule::OutputGain(OverdriveModule::TargetGain(0.1f)), 0.6323, 1e-4);
    EXPECT_NEAR(OverdriveModule::OutputGain(OverdriveModule::TargetGain(0.0f)), 1.000833, 1e-6);
    EXPECT_NEAR(OverdriveModule::OutputGain(OverdriveModule::TargetGain(1.0f)), 0.0500045, 1e-7);
    EXPECT_EQ(processor.GetPanelStyle(kHost, 1).width, 2.0f);

    SecretTexture* t = module.slotTextures[0];
    // The layers are emptied before each draw, so the text found comes from that draw and not from
    // an earlier one.
    t->ClearLayers();
    module.DrawSlot(0, t, true);
    EXPECT_TRUE(t->HasText("4dB"));
    EXPECT_TRUE(t->HasText("DRIVE"));
    Set(0, 1.0f);
    t->ClearLayers();
    module.DrawSlot(0, t, true);
    EXPECT_TRUE(t->HasText("40dB"));
}

TEST_F(OverdriveModuleTest, TheGainRisesByFivePercentOfTheTargetPerBlock)
{
    processor.SetSampleRate(44100, 256);
    const double target = OverdriveModule::TargetGain(0.1f);
    RunMono(processor, std::vector<float>(256, 0.0f));
    EXPECT_NEAR(module.gain, 0.05 * target, 1e-12);
    // Each block closes 5 percent of the gap that is left, so after n blocks the gain is target ×
    // (1 − 0.95^n). These 44 blocks make 45 in all, where 0.95^45 is about 0.0994 and the gain
    // about 0.9006 of the target, inside the narrow band checked.
    RunMono(processor, std::vector<float>(44 * 256, 0.0f));
    EXPECT_GT(module.gain, 0.9 * target);
    EXPECT_LT(module.gain, 0.901 * target);
}

TEST_F(OverdriveModuleTest, QuietSinesLeaveAtTheirLevelDelayedByTheOversampler)
{
    for (int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        OverdriveProcessor p(api, kHost, state);
        auto& drive = ModuleOf(p);
        p.SetSampleRate(rate, 256);
        // 300 silent blocks leave about 2e-7 of the gap, so the ramp does not bend the level or
        // phase measured next.
        RunMono(p, std::vector<float>(300 * 256, 0.0f));
        const double omega = 2.0 * std::numbers::pi * 1000.0 / rate;
        const std::vector<float> x = Sine(1000.0, rate, 32 * 256, 0.1);
        const std::vector<float> y = RunMono(p, x);
        const Complex fit = FitSinusoid(y, omega, 4096);
        // 0.1 × 1.585 × 0.6323 is 0.1002: a sine this quiet is hardly clipped, so the two gains
        // nearly cancel.
        EXPECT_NEAR(std::abs(fit), 0.1002, 0.001);
        // The sinusoid's phase against the input's: its delay in samples.
        const double delay = -std::arg(fit / FitSinusoid(x, omega, 4096)) / omega;
        // arg covers half a turn either way, so the delay above is unambiguous only up to half a
        // period of the 1 kHz sine, about 22 samples at 44100 Hz and 24 at 48000 Hz.
        const double latency = drive.mono.oversamplers[0]->getLatencyInSamples();
        EXPECT_NEAR(delay, latency, 1.0) << "latency " << latency;
        RecordProperty("delay_" + std::to_string(rate), std::to_string(delay) + " vs " + std::to_string(latency));
    }
}

// At 40 dB a full-scale sine is nearly a square wave of 0.05. The sharper its edges, the more
// the down-sampler overshoots them: a 50 Hz sine peaks within 0.06, faster ones near 0.07.
TEST_F(OverdriveModuleTest, FullDriveLeavesAsASquareOfAboutFiveHundredths)
{
    Set(0, 1.0f);
    processor.SetSampleRate(44100, 256);
    RunMono(processor, std::vector<float>(300 * 256, 0.0f));
    EXPECT_NEAR(module.outputGain, 0.0500045, 1e-6);
    for (double f : {50.0, 220.0, 1000.0})
    {
        SCOPED_TRACE(f);
        const std::vector<float> y = RunMono(processor, Sine(f, 44100.0, 32 * 256, 1.0));
        float peak = 0.0f;
        double energy = 0.0;
        // The first 2048 samples are left out, so the onset of the sine does not enter the
        // figures.
        for (std::size_t n = 2048; n < y.size(); ++n)
        {
            peak = std::max(peak, std::abs(y[n]));
            energy += static_cast<double>(y[n]) * y[n];
        }
        // The RMS of a square wave equals its height, while a sine with the same peak would give
        // 0.71 of it. This therefore checks the flat shape as well as the level.
        EXPECT_NEAR(std::sqrt(energy / static_cast<double>(y.size() - 2048)), 0.05, 0.0025);
        EXPECT_GT(peak, 0.049f);
        EXPECT_LT(peak, f < 100.0 ? 0.06f : 0.075f);
    }
}

TEST_F(OverdriveModuleTest, AChangeOfChannelCountStartsTheRecordFresh)
{
    processor.SetSampleRate(44100, 256);
    const std::vector<float> x = Sine(440.0, 44100.0, 256, 0.8);
    const auto runStereoBlocks = [&](OverdriveProcessor& p, int blocks) {
        for (int b = 0; b < blocks; ++b)
            RunStereo(p, {Sine(300.0, 44100.0, 256, 0.9), Sine(500.0, 44100.0, 256, 0.9)});
    };
    // Stereo, then mono: the mono record forgets what it held before.
    runStereoBlocks(processor, 5);
    const std::vector<float> a = RunMono(processor, x);
    OverdriveProcessor other(api, kHost, state);
    other.SetSampleRate(44100, 256);
    // Two mono blocks and the three stereo ones below make five, as many as the first processor
    // ran. Both gains then stand at 1 − 0.95^5, about 0.226 of the target, and exact equality can
    // show that the 2 kHz signal left no trace.
    RunMono(other, Sine(2000.0, 44100.0, 512, 0.9));
    runStereoBlocks(other, 3);
    EXPECT_EQ(RunMono(other, x), a);

    // Kinds 3 and 4 share the eight-channel record: a kind-3 block after kind-4 blocks sounds as
    // after the same kind-3 blocks, not as after a fresh start.
    const auto eightRun = [&](SignalKind before, SignalKind previousKind) {
        OverdriveProcessor p(api, kHost, state);
        p.SetSampleRate(44100, 256);
        TidewellFrame frame;
        SignalValue v(256);
        for (int b = 0; b < 4; ++b)
        {
            // Either branch runs four blocks, so the gain is the same in all three runs and only
            // the eight-channel record can make the outputs differ. previousKind plays no part
            // when before is Mono.
            if (before == SignalKind::Mono)
                std::fill_n(v.ToMono()->samples, 256, 0.3f);
            else
            {
                v.Clear();
                FillEight(v, previousKind, b, 0.1f);
            }
            p.ProcessAudio(&v, &frame);
        }
        SignalValue last(256);
        // Block 4 carries on the sine of blocks 0 to 3, in a new value, so whatever carries over
        // comes from the processor.
        FillEight(last, SignalKind::QuadPair, 4, 0.1f);
        p.ProcessAudio(&last, &frame);
        std::vector<float> out;
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < 256; ++i)
                out.push_back(EightAt(last, c, i));
        return out;
    };
    const std::vector<float> afterFour = eightRun(SignalKind::MultiChannel, SignalKind::MultiChannel);
    EXPECT_EQ(afterFour, eightRun(SignalKind::QuadPair, SignalKind::QuadPair));
    EXPECT_NE(afterFour, eightRun(SignalKind::Mono, SignalKind::QuadPair));
}

TEST_F(OverdriveModuleTest, EightChannelsAreClippedEachOnItsOwn)
{
    processor.SetSampleRate(44100, 256);
    TidewellFrame frame;
    for (SignalKind kind : {SignalKind::QuadPair, SignalKind::MultiChannel})
    {
        SignalValue v(256);
        // 200 blocks bring the gain within 0.004 percent of its target. FillEight overwrites v
        // each time, so the energies below come from the last block alone.
        for (int b = 0; b < 200; ++b)
        {
            FillEight(v, kind, b, 0.02f);
            processor.ProcessAudio(&v, &frame);
        }
        // Quiet enough to stay linear: each channel keeps its own level, c + 1 times the first.
        double energy[8] = {};
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < 256; ++i)
                energy[c] += EightAt(v, c, i) * EightAt(v, c, i);
        // The root of an energy ratio is an amplitude ratio: channel 3 should give 4, within 0.04.
        // State shared between channels would upset these ratios.
        for (int c = 1; c < 8; ++c)
            EXPECT_NEAR(std::sqrt(energy[c] / energy[0]), c + 1.0, 0.01 * (c + 1.0)) << c;
    }
}

TEST_F(OverdriveModuleTest, HeldVectorsAndPartialsPassWhileTheGainFollows)
{
    processor.SetSampleRate(44100, 256);
    TidewellFrame frame;
    SignalValue partials(256);
    partials.MakePartials()->mono[4] = 0.6f;
    processor.ProcessAudio(&partials, &frame);
    EXPECT_EQ(partials.AsPartials()->mono[4], 0.6f);
    SignalValue held(256);
    held.MakeHeldVector();
    processor.ProcessAudio(&held, &frame);
    EXPECT_EQ(held.kind, SignalKind::HeldVector);
    // Both blocks count towards the ramp although their values pass untouched: 1 − 0.95 × 0.95 is
    // 0.0975 of the target.
    EXPECT_NEAR(module.gain, (1.0 - 0.95 * 0.95) * OverdriveModule::TargetGain(0.1f), 1e-12);
}

TEST_F(OverdriveModuleTest, DriveIsSavedAndRestored)
{
    EXPECT_EQ(Saved(processor), "drive : 0.10\n");
    auto restored = Restored("state : {\ndrive : 0.65\n}");
    EXPECT_FLOAT_EQ(Slot(0), 0.65f);
    // The loaded drive is in the edit row; it has to be published before the block below can ramp
    // towards it.
    Publish();
    restored->SetSampleRate(44100, 256);
    RunMono(*restored, std::vector<float>(256, 0.0f));
    EXPECT_NEAR(ModuleOf(*restored).gain, 0.05 * OverdriveModule::TargetGain(0.65f), 1e-9);
    // A state without a drive entry puts the slot back to 0.1 instead of leaving the 0.65 loaded
    // before.
    auto old = Restored("state : {\n}");
    EXPECT_FLOAT_EQ(Slot(0), 0.1f);
}

TEST_F(OverdriveModuleTest, BlocksOfEveryKindAllocateNothing)
{
    processor.SetSampleRate(48000, 256);
    TidewellFrame frame;
    SignalValue mono(256), stereo(256), quad(256), many(256);
    // Made before the counter starts, so FillEight finds them in place and only refills them
    // inside the counted loop.
    quad.MakeQuadPair();
    many.MakeMultiChannel();
    AllocationCounter counter;
    for (int b = 0; b < 20; ++b)
    {
        std::fill_n(mono.ToMono()->samples, 256, 0.5f);
        std::fill_n(stereo.ToStereo()->left, 256, 0.5f);
        FillEight(quad, SignalKind::QuadPair, b, 0.5f);
        FillEight(many, SignalKind::MultiChannel, b, 0.5f);
        // The channel count changes between these values, so the loop also covers the fresh start
        // of a record, not just steady running.
        for (SignalValue* v : {&mono, &stereo, &quad, &many})
            processor.ProcessAudio(v, &frame);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
