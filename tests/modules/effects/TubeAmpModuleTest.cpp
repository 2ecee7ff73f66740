/*
 * Checks the tube amp from its gain formulas up to its panel. Audio is multiplied by an input gain
 * set by the drive, passes through a chain of filters around a triode stage, and is scaled by an
 * output gain. Tests set the four slots through the rig, prepare a sample rate, run blocks and
 * compare the result with gains worked out separately. Chains for a new rate are built in the
 * prepare and taken over by the next block, so tests that look inside them must respect that
 * order. Other cases cover saved state, unsupported signal kinds, allocation and drawing.
 */
#include "modules/effects/TubeAmpModule.h"

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/modules/effects/EffectModuleRig.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/effects/FilterResponse.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

// The rig supplies the processor, its module and the helpers for reading and setting slots. Slots
// 0 to 3 hold drive, bass, mid and treble, in that order.
class TubeAmpModuleTest : public ::testing::Test, public EffectModuleRig<TubeAmpProcessor, PreAmpModule>
{
protected:
    PreAmpModule& amp = module;

    // Prepare builds what a new rate needs off the audio thread: the next block adopts it.
    static void WaitForBuilder(PreAmpModule& m)
    {
        // Nothing waits here: running a block of one mono sample is what makes the module take
        // over chains left pending by a prepare.
        TidewellFrame frame;
        SignalValue probe(1);
        probe.ToMono();
        m.ProcessAudio(&probe, &frame);
    }
};

// The amplitude of the hz component of y from sample `from` on.
double Amplitude(const std::vector<float>& y, double hz, double rate, std::size_t from)
{
    // The fit takes radians per sample, so 1000 Hz at 48000 is about 0.131. Starting at `from`
    // leaves the settling at the beginning out of the measurement.
    return std::abs(FitSinusoid(y, 2.0 * std::numbers::pi * hz / rate, from));
}

// The chain's own small-signal gain at 1 kHz for the rate: a sine far below the grid's bias.
double StageGain(int rate)
{
    // Uses an AmpSetup of its own, so neither the drive nor the output gain enters the result. The
    // sine lasts half a second and is fed in pieces of up to 256 samples; at 48 kHz that is 93
    // full pieces and one of 192. Only the second half is measured.
    AmpSetup setup(rate);
    const std::vector<float> x = Sine(1000.0, rate, static_cast<std::size_t>(rate / 2), 1e-3);
    std::vector<float> y(x.size());
    for (std::size_t o = 0; o < x.size(); o += 256)
        setup.Run(x.data() + o, y.data() + o, static_cast<int>(std::min<std::size_t>(256, x.size() - o)));
    return Amplitude(y, 1000.0, rate, x.size() / 2) / 1e-3;
}

TEST(TubeAmpGains, DriveMapsToTheInputAndCompensatingOutputGains)
{
    struct Case
    {
        float drive, input, output;
    };
    // The output gain makes up for much of the drive but not all of it: the products are about
    // 0.043, 0.066 and 0.43, a tenfold rise where the input gain alone rises 101 times. Tolerances
    // scale with the expected value because the output gains are so small.
    for (const Case c : {Case{0.0f, 1.0f, 0.042642f}, Case{0.5f, 13.5f, 0.0048624f}, Case{1.0f, 101.0f, 0.00425f}})
    {
        SCOPED_TRACE(c.drive);
        const float g = PreAmpModule::InputGain(c.drive);
        EXPECT_NEAR(g, c.input, c.input * 1e-6f);
        EXPECT_NEAR(PreAmpModule::OutputGain(g), c.output, c.output * 1e-4f);
    }
}

TEST_F(TubeAmpModuleTest, ANewAmpHasItsDefaultsAndAChainForTheEnginesRate)
{
    EXPECT_EQ(processor.GetName(), "Tube Amp");
    EXPECT_EQ(amp.kind, 1);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_FLOAT_EQ(Slot(slot), 0.5f) << slot;
    // Built at construction for the engine's rate (48 kHz on the fake API), not yet running.
    ASSERT_NE(amp.CurrentChains(), nullptr);
    EXPECT_EQ(amp.CurrentChains()->Rate(), 48000);
    // A rate of 0 marks the module as unprepared even though chains exist; in that state blocks
    // get the gains without the chain, as BeforeThePrepareOnlyTheGainsApply checks.
    EXPECT_EQ(amp.sampleRate.load(), 0);
}

TEST_F(TubeAmpModuleTest, TheStageRunsAtTwiceTheRate)
{
    for (int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        processor.SetSampleRate(rate, 256);
        WaitForBuilder(amp);
        // Fetched again for each rate, since a change of rate replaces the chains and an earlier
        // pointer would no longer be the current one.
        AmpChains* const chains = amp.CurrentChains();
        ASSERT_NE(chains, nullptr);
        EXPECT_EQ(chains->Rate(), rate);
        for (AmpSetup* setup : {&chains->left, &chains->right})
        {
            // The rates follow the signal: the high-pass at the engine's rate, the triode and
            // low-pass at double (88200 for 44100), then the decimator back down ahead of the tone
            // stack.
            EXPECT_EQ(setup->highPass.GetInputSamplingRate(), rate);
            EXPECT_EQ(setup->oversampler.GetOutputSamplingRate(), 2 * rate);
            EXPECT_EQ(setup->triode.GetInputSamplingRate(), 2 * rate);
            EXPECT_EQ(setup->lowPass.GetInputSamplingRate(), 2 * rate);
            EXPECT_EQ(setup->decimator.GetOutputSamplingRate(), rate);
            EXPECT_EQ(setup->toneStack.GetInputSamplingRate(), rate);
            // The kit's corners: -3.01 dB at 60 Hz and, at twice the rate, at 17 kHz.
            EXPECT_NEAR(Db(std::abs(setup->highPass.Response(60.0))), -3.0103, 0.1);
            EXPECT_NEAR(Db(std::abs(setup->lowPass.Response(17000.0))), -3.0103, 0.1);
        }
    }
}

TEST_F(TubeAmpModuleTest, KindsOtherThanMonoAndStereoGetOnlyTheGainsOrPass)
{
    Publish();
    processor.SetSampleRate(48000, 256);
    // At the default drive of 0.5 this is 13.5 times 0.00486, about 0.066, so a sample of 0.5
    // leaves at about 0.033.
    const float both = PreAmpModule::InputGain(0.5f) * PreAmpModule::OutputGain(PreAmpModule::InputGain(0.5f));
    TidewellFrame frame;

    SignalValue quad(64);
    QuadPairBlock* q = quad.MakeQuadPair();
    q->first[10].lane[2] = 0.5f;
    processor.ProcessAudio(&quad, &frame);
    EXPECT_FLOAT_EQ(q->first[10].lane[2], 0.5f * 13.5f * PreAmpModule::OutputGain(13.5f));
    EXPECT_NEAR(q->first[10].lane[2], 0.5f * both, 1e-7f);

    SignalValue multi(64);
    MultiChannelBlock* m = multi.MakeMultiChannel();
    m->pairs[3].right[5] = -0.25f;
    processor.ProcessAudio(&multi, &frame);
    EXPECT_NEAR(m->pairs[3].right[5], -0.25f * both, 1e-7f);

    SignalValue held(64);
    held.MakeHeldVector();
    SignalValue partials(64);
    PartialsBlock* p = partials.MakePartials();
    // Copies the whole block as raw bytes, so a change in any field would show, not just in the
    // samples.
    const std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(p),
                                            reinterpret_cast<unsigned char*>(p) + sizeof(PartialsBlock));
    // Cleared first, so bit 0 found set afterwards must come from these two calls.
    frame.sourceFlags = 0;
    processor.ProcessAudio(&partials, &frame);
    processor.ProcessAudio(&held, &frame);
    EXPECT_EQ(std::memcmp(before.data(), p, sizeof(PartialsBlock)), 0);
    EXPECT_EQ(held.kind, SignalKind::HeldVector);
    EXPECT_EQ(frame.sourceFlags & 1, 1);
}

TEST_F(TubeAmpModuleTest, ABlockOfMoreThan256SamplesPassesUntouchedWithTheFlagSet)
{
    Publish();
    processor.SetSampleRate(48000, 256);
    SignalValue value(256);
    MonoBlock* mono = value.ToMono();
    for (int i = 0; i < 256; ++i)
        mono->samples[i] = 0.1f;
    // Raises the count past the limit without touching the storage, which was made for 256
    // samples; that is why the check below stops at 256.
    value.count = 300;
    TidewellFrame frame;
    frame.sourceFlags = 2;
    processor.ProcessAudio(&value, &frame);
    // Going from 2 to 3 shows that bit 0 is added while the bit already set is kept.
    EXPECT_EQ(frame.sourceFlags, 3);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(mono->samples[i], 0.1f) << i;
}

TEST_F(TubeAmpModuleTest, BeforeThePrepareOnlyTheGainsApply)
{
    Publish();
    const std::vector<float> y = RunMono(processor, std::vector<float>(300, 0.2f));
    const float both = 13.5f * PreAmpModule::OutputGain(13.5f);
    for (float s : y)
        ASSERT_NEAR(s, 0.2f * both, 1e-7f);
}

TEST_F(TubeAmpModuleTest, BinaryStateIsSixteenFiniteBytesClampedIntoTheSlots)
{
    // Finite values outside 0 to 1 are clamped, not refused: 2 becomes 1 and -1 becomes 0.
    const float values[4] = {0.0f, 1.0f, 2.0f, -1.0f};
    EXPECT_TRUE(amp.LoadBinaryState(values, 16));
    const float expected[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_FLOAT_EQ(Slot(slot), expected[slot]) << slot;

    // Five floats, so that even the size of 20 describes memory that really exists.
    const float other[5] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bad value sits at a different position in each row, and one is enough to refuse the
    // load.
    const float bad[][4] = {{nan, 0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, inf, 0.3f}, {0.3f, -inf, 0.3f, 0.3f}};
    for (int size : {0, 4, 12, 15, 17, 20})
        EXPECT_FALSE(amp.LoadBinaryState(other, size)) << size;
    for (const auto& b : bad)
        EXPECT_FALSE(amp.LoadBinaryState(b, 16));
    EXPECT_FALSE(amp.LoadBinaryState(nullptr, 16));
    // The slots still hold the first load's values, so a refused load leaves nothing half applied,
    // even where valid numbers came before the bad one.
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_FLOAT_EQ(Slot(slot), expected[slot]) << slot;
}

TEST_F(TubeAmpModuleTest, StateTextRoundTrips)
{
    EXPECT_EQ(Saved(processor), "drive : 0.50\nbass : 0.50\nmid : 0.50\ntreble : 0.50\n");
    // Each line tests one rule: 1.70 is clamped to 1, a word in place of a number leaves mid at
    // its default of 0.5, and an unknown key is ignored.
    const std::unique_ptr<TubeAmpProcessor> restored =
        Restored("state : {\ndrive : 0.25\nbass : 1.70\nmid : none\ntreble : 0.75\nother : 0.9\n}");
    const PreAmpModule& r = ModuleOf(*restored);
    const float expected[4] = {0.25f, 1.0f, 0.5f, 0.75f};
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_FLOAT_EQ(api.grid.GetEditRow(kHost)[slot].a, expected[slot]) << slot;
    EXPECT_EQ(Saved(*restored), "drive : 0.25\nbass : 1.00\nmid : 0.50\ntreble : 0.75\n");
    EXPECT_FALSE(amp.LoadState(LoadData{}));
    (void)r;
}

TEST_F(TubeAmpModuleTest, SmallSignalsLeaveAtTheGainsTimesTheStageGain)
{
    for (int rate : {44100, 48000})
    {
        const double stage = StageGain(rate);
        SCOPED_TRACE(testing::Message() << rate << " Hz, stage gain " << stage);
        // A 12AX7 stage with a bypassed cathode, through the tone stack's loss at its middle.
        EXPECT_GT(stage, 3.0);
        EXPECT_LT(stage, 60.0);
        for (float drive : {0.0f, 0.5f, 1.0f})
        {
            SCOPED_TRACE(drive);
            Set(0, drive);
            processor.SetSampleRate(rate, 256);
            WaitForBuilder(amp);
            const float g = PreAmpModule::InputGain(drive);
            // 10 mV at the grid whatever the drive.
            const double a = 0.01 / g;
            // Dividing by g keeps the stage in its linear range at all three drives. At 0.5 the
            // input is 0.01 / 13.5, about 0.00074, where a fixed level would have driven the
            // triode harder as the drive rose.
            const std::vector<float> y = RunMono(processor, Sine(1000.0, rate, static_cast<std::size_t>(rate / 2), a));
            // The module's total gain must be the product of its parts within one percent.
            // StageGain was measured at 1 mV and this at 10 mV, so agreement also depends on the
            // stage being linear there.
            EXPECT_NEAR(Amplitude(y, 1000.0, rate, y.size() / 2) / a, g * PreAmpModule::OutputGain(g) * stage,
                        0.01 * g * PreAmpModule::OutputGain(g) * stage);
        }
    }
}

TEST_F(TubeAmpModuleTest, AtFullDriveAFullScaleSineStaysFiniteAndNewtonWithinItsBound)
{
    Set(0, 1.0f);
    processor.SetSampleRate(48000, 256);
    for (double hz : {110.0, 1000.0, 6000.0})
    {
        SCOPED_TRACE(hz);
        // The right channel gets the same sine inverted, so the stage meets full scale starting in
        // both polarities.
        const StereoSignal y = RunStereo(processor, {Sine(hz, 48000, 24000, 1.0), Sine(hz, 48000, 24000, -1.0)});
        for (std::size_t n = 0; n < y.left.size(); ++n)
        {
            ASSERT_TRUE(std::isfinite(y.left[n]) && std::isfinite(y.right[n])) << n;
            // The plate cannot swing more than the supply: 300 V at the output gain.
            ASSERT_LT(std::abs(y.left[n]), 300.0f * PreAmpModule::OutputGain(101.0f)) << n;
        }
        // With the output gain of 0.00425 the bound above is about 1.28, which silence would also
        // pass; this makes sure that the tone really comes through.
        EXPECT_GT(Amplitude(y.left, hz, 48000, 12000), 0.05);
    }
    AmpChains* const chains = amp.CurrentChains();
    for (AmpSetup* setup : {&chains->left, &chains->right})
    {
        // Read after all three tones, with no prepare in between.
        EXPECT_EQ(setup->triode.UnconvergedSamples(), 0);
        EXPECT_LE(setup->triode.MostIterations(), atk::Triode2Filter::kMaxIterations);
    }
}

TEST_F(TubeAmpModuleTest, StereoRunsTwoIndependentChainsAndMonoOnlyTheLeft)
{
    Publish();
    processor.SetSampleRate(48000, 256);
    const std::vector<float> x = Sine(300.0, 48000, 4096, 0.02);
    // The right input is silent, so a signal leaking over from the left chain would show in its
    // output.
    const StereoSignal y = RunStereo(processor, {x, std::vector<float>(x.size(), 0.0f)});
    EXPECT_GT(Amplitude(y.left, 300.0, 48000, 2048), 0.001);
    for (float s : y.right)
        ASSERT_NEAR(s, 0.0f, 1e-5f);
    // Preparing again resets the filters, so the mono run starts from the same state as the stereo
    // one and can be compared sample by sample.
    processor.SetSampleRate(48000, 256);
    const std::vector<float> mono = RunMono(processor, x);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(mono[n], y.left[n], 1e-6f) << n;
}

TEST_F(TubeAmpModuleTest, APanelToneChangeReachesTheStacksAtTheNextBlockOnly)
{
    Publish();
    processor.SetSampleRate(48000, 256);
    AmpChains* chains = amp.CurrentChains();
    const double before = std::abs(chains->left.toneStack.Response(3000.0));
    amp.SetToneControl(3, 4.0); // clamped
    EXPECT_FLOAT_EQ(Slot(3), 1.0f);
    // The panel call changes just the slot; the filters are updated inside ProcessAudio, so the
    // thread running the audio is the one that alters them.
    EXPECT_EQ(chains->left.toneStack.GetHigh(), 0.5); // untouched until the audio thread runs
    RunMono(processor, std::vector<float>(256, 0.0f));
    EXPECT_EQ(chains->left.toneStack.GetHigh(), 1.0);
    EXPECT_EQ(chains->right.toneStack.GetHigh(), 1.0);
    EXPECT_GT(std::abs(chains->left.toneStack.Response(3000.0)), before);
    // Slot 0 is the drive and 4 lies past the last tone control, so both calls must be ignored.
    amp.SetToneControl(0, 0.1); // not a tone control: nothing
    amp.SetToneControl(4, 0.1);
    EXPECT_FLOAT_EQ(Slot(0), 0.5f);
}

TEST_F(TubeAmpModuleTest, PrepareAtTheBuiltRateResetsInPlaceAndNothingOnTheAudioPathAllocates)
{
    Publish();
    processor.SetSampleRate(48000, 256);
    AmpChains* const built = amp.CurrentChains();
    const std::vector<float> x = Sine(500.0, 48000, 2048, 0.5);
    // Recorded straight after a prepare, this is the reference for the run below; exact equality
    // there shows that the second prepare clears all filter state that affects the output.
    const StereoSignal first = RunStereo(processor, {x, x});

    SignalValue value(256);
    TidewellFrame frame;
    // Created after the first run and the buffers, so it counts the repeated prepare and the eight
    // blocks, which together cover the 2048 samples of x.
    AllocationCounter counter;
    processor.SetSampleRate(48000, 256);
    for (int block = 0; block < 8; ++block)
    {
        StereoBlock* stereo = value.ToStereo();
        std::copy_n(x.data() + 256 * block, 256, stereo->left);
        std::copy_n(x.data() + 256 * block, 256, stereo->right);
        processor.ProcessAudio(&value, &frame);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(stereo->left[i], first.left[static_cast<std::size_t>(256 * block + i)]) << block << " " << i;
    }
    EXPECT_EQ(counter.count(), 0);
    // The same address means that the chains were reset where they are, not rebuilt.
    EXPECT_EQ(amp.CurrentChains(), built);
    // A new rate: Prepare (off the audio thread) builds the chains and hands them over; the
    // old ones run until the next block adopts the new.
    std::thread([&] { processor.SetSampleRate(44100, 256); }).join();
    // The join above guarantees that the handover is complete. CurrentChains already returns the
    // new 44100 set here, although no block has adopted it yet.
    ASSERT_TRUE(amp.HasPendingChains());
    EXPECT_EQ(amp.CurrentChains()->Rate(), 44100);
    // Building chains for a new rate may allocate, so the count restarts to cover the adopting
    // block alone.
    counter.reset();
    processor.ProcessAudio(&value, &frame);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_FALSE(amp.HasPendingChains());
    EXPECT_EQ(amp.CurrentChains()->Rate(), 44100);
}

} // namespace

namespace {

TEST_F(TubeAmpModuleTest, ThePanelPlacesFourKnobsShadedByTheirValues)
{
    // Drive and treble get values of their own while bass and mid stay at 0.5, so a knob shaded
    // from the wrong end of the row would be noticed.
    Set(0, 0.8f);
    Set(3, 0.1f);
    SpriteEntry area;
    area.w = 100.0f;
    area.h = 400.0f;
    InputSnapshot mouse;
    // Emptied first, so the count below sees only what DrawPanel adds.
    processor.api.GetSprites().clear();
    amp.DrawPanel(area, mouse, nullptr);
    const float shades[4] = {0.8f, 0.5f, 0.5f, 0.1f};
    int knobs = 0;
    for (const SpriteEntry& s : processor.api.GetSprites())
        for (int slot = 0; slot < 4; ++slot)
            if (s.texture == amp.slotTextures[slot])
            {
                ++knobs;
                EXPECT_FLOAT_EQ(s.param, shades[slot]) << slot;
            }
    EXPECT_EQ(knobs, 4);
    // Indexed by slot number; entry 4 is null because the loop skips that slot, and slot 5 carries
    // the dots.
    const char* labels[] = {"DRIVE", "BASS", "MID", "TREBLE", nullptr, "..."};
    for (int slot : {0, 1, 2, 3, 5})
    {
        SecretTexture* t = amp.slotTextures[slot];
        ASSERT_NE(t, nullptr);
        // Removes what was painted before, so the label has to come from this DrawSlot call.
        t->ClearLayers();
        amp.DrawSlot(slot, t, false);
        EXPECT_TRUE(t->HasText(labels[slot])) << slot;
    }
}

} // namespace

} // namespace ambrin
