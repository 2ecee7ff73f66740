/*
 * Drives the module the way the program does: slots are set, Prepare runs through SetSampleRate,
 * blocks go through ProcessAudio, and the panel is drawn from mouse snapshots. The fixture shares
 * one module between its helpers, so a slot, a curve or a running filter state left by one step is
 * seen by the next. A rate change takes two steps, Prepare building a processor and the next audio
 * block adopting it, and tests that need a known rate keep to that order. Expected sound is
 * compared sample by sample, while the curve is followed through its values and a count of its
 * updates.
 */
#include "modules/umber/radovudur/RadovUdurModule.h"

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/modules/effects/EffectModuleRig.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/umber/PanelDrag.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
using RadovUdur::GainProcessor;
using RadovUdur::RadovUdurModule;

class RadovUdurModuleTest : public ::testing::Test, public EffectModuleRig<RadovUdurProcessor, RadovUdurModule>
{
protected:
    RadovUdurModule& radov = module;

    // Prepare builds what a new rate needs off the audio thread: the next block adopts it.
    void WaitForBuilder()
    {
        // One sample is enough, as adoption happens at the start of a block whatever its length.
        // The block does run through the processor, so a test that needs fresh states prepares
        // again afterwards.
        SignalValue probe(1);
        probe.ToStereo();
        TidewellFrame frame;
        radov.ProcessAudio(&probe, &frame);
    }

    // The panel of 300 x 400 pixels drawn with the mouse snapshot.
    void Draw(InputSnapshot mouse)
    {
        SpriteEntry area;
        area.w = 300.0f;
        area.h = 400.0f;
        // Emptied first, so that the sprites found afterwards belong to this one draw and can be
        // counted.
        processor.api.GetSprites().clear();
        radov.DrawPanel(area, mouse, nullptr);
    }

    // A press and a drag of 3 cm on the knob whose centre is at (x, y) pixels: up, or down
    // when up = false.
    void DragKnob(int x, int y, bool up)
    {
        // Pixel y grows downwards, so an upward drag is the negative one.
        PressAndDrag([this](InputSnapshot m) { Draw(m); }, x, y, up ? -300 : 300);
    }

    std::vector<float> Impulse512()
    {
        // 1024 samples leave room for the delayed response: the look-ahead is 48 samples at 48
        // kHz. Both channels get the impulse and the left one is returned.
        std::vector<float> x(1024, 0.0f);
        x[0] = 0.5f;
        return RunStereo(processor, {x, x}).left;
    }
};

TEST_F(RadovUdurModuleTest, ANewModuleShowsItsValuesAndKeepsMasterAtMinus10dB)
{
    EXPECT_EQ(processor.GetName(), "RadovUdur");
    // Normalised slot values, in the order of the processor's parameters. Master is the eighth
    // parameter and has no slot, so it is checked on the processor below.
    const float defaults[7] = {0.35f, 0.5f, 0.0f, 0.5f, 0.27f, 1.0f, 0.0f};
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_FLOAT_EQ(Slot(slot), defaults[slot]) << slot;
    // Frequencies are shown from whole notes: note 14 is 18.35 Hz and reads 18Hz, note 64 is 329.6
    // Hz and reads 330Hz. Gain holds 10.5 dB but reads 10dB.
    const char* texts[7] = {"10dB", "-60dB", "18Hz", "0dB", "330Hz", "21096Hz", "0dB"};
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_EQ(radov.ValueText(slot), texts[slot]) << slot;
    GainProcessor* const p = radov.CurrentProcessor();
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->Value(GainProcessor::kMaster), -10.0f);
    EXPECT_FLOAT_EQ(p->Value(GainProcessor::kMid), 64.0f); // 40 + 0.27 x 88 = 63.76
    EXPECT_FLOAT_EQ(p->Value(GainProcessor::kGain), 10.5f);
    EXPECT_EQ(radov.GetPanelStyle().width, 3.0f);
    // The knob faces carry the parameter names and value texts.
    for (int slot = 0; slot < 7; ++slot)
    {
        SecretTexture* t = radov.slotTextures[slot];
        ASSERT_NE(t, nullptr);
        // Cleared so that a text found below can only come from the DrawSlot that follows.
        t->ClearLayers();
        radov.DrawSlot(slot, t, true); // highlighted: with its value text
        EXPECT_TRUE(t->HasText(p->ParameterAt(slot).getName(20).toRawUTF8())) << slot;
        EXPECT_TRUE(t->HasText(texts[slot])) << slot;
    }
}

TEST_F(RadovUdurModuleTest, BinaryStateWantsVersionOneAndThirtyTwoBytesToSetTheSlots)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::vector<float> floats;
        int size;
        bool accepted, sets;
    };
    // A full state is 8 floats, 32 bytes: the version, then the seven slots in order. Version 1.4
    // still counts as 1, while 0.4 does not. Six floats of version 1 are accepted but leave the
    // slots alone. One value that is not finite refuses the whole state, even when the values
    // before it are good.
    const Case cases[] = {
        {{1.4f, 0.1f, 0.2f, 2.0f, -1.0f, 0.5f, 0.6f, 0.7f}, 32, true, true},
        {{0.4f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}, 32, false, false},
        {{1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 24, true, false},
        {{1.0f, 0.9f}, 4, false, false},
        {{nan, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}, 32, false, false},
        {{1.0f, 0.1f, nan, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}, 32, false, false},
        {{1.0f, 0.1f, 0.2f, std::numeric_limits<float>::infinity(), 0.4f, 0.5f, 0.6f, 0.7f}, 32, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.floats[0] << " " << c.size);
        // 0.25 occurs nowhere in the expected row, so a slot that was written can't pass for one
        // left alone, and a partly applied state would show.
        for (int slot = 0; slot < 7; ++slot)
            Set(slot, 0.25f);
        EXPECT_EQ(radov.LoadBinaryState(c.floats.data(), c.size), c.accepted);
        // Finite values out of range are held to 0 .. 1: the 2.0 for slot 2 becomes 1 and the -1.0
        // for slot 3 becomes 0.
        const float expected[7] = {0.1f, 0.2f, 1.0f, 0.0f, 0.5f, 0.6f, 0.7f};
        for (int slot = 0; slot < 7; ++slot)
            EXPECT_FLOAT_EQ(Slot(slot), c.sets ? expected[slot] : 0.25f) << slot;
    }
    EXPECT_FALSE(radov.LoadBinaryState(nullptr, 32));
}

TEST_F(RadovUdurModuleTest, StateTextRoundTripsEverySlot)
{
    const float values[7] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    for (int slot = 0; slot < 7; ++slot)
        Set(slot, values[slot]);
    const std::string text = Saved(processor);
    std::size_t at = 0;
    for (const char* key : RadovUdurModule::kKeys)
    {
        // Each search starts at the previous hit, so the keys must also stand in the order of
        // kKeys.
        const std::size_t found = text.find(std::string(key) + " : ", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    for (int slot = 0; slot < 7; ++slot)
        Set(slot, 0.0f);
    // The saved text is placed inside a state block with a foreign key behind it, which the reader
    // has to get past.
    const std::unique_ptr<RadovUdurProcessor> restored = Restored("state : {\n" + text + "other : 3\n}");
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_NEAR(Slot(slot), values[slot], 1e-6f) << slot;
    EXPECT_EQ(Saved(*restored), text);
    EXPECT_FALSE(radov.LoadState(LoadData{}));
}

TEST_F(RadovUdurModuleTest, TheLookAheadDelaysAnImpulseExactlyLSamples)
{
    for (int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        Publish();
        // The first call has the processor for the rate built, the probe block adopts it, and the
        // second call resets the states that the probe block has run through. Without the last one
        // the impulse would not meet a fresh chain.
        processor.SetSampleRate(rate, 256);
        WaitForBuilder();
        processor.SetSampleRate(rate, 256);
        const int L = radov.CurrentProcessor()->LookAhead();
        // One millisecond rounded to the nearest sample: 44100 gives 44 with remainder 100, so 44,
        // and 48000 gives 48.
        EXPECT_EQ(L, rate / 1000 + (rate % 1000 >= 500 ? 1 : 0));
        const std::vector<float> y = Impulse512();
        for (int n = 0; n < L; ++n)
            ASSERT_EQ(y[static_cast<std::size_t>(n)], 0.0f) << n;
        EXPECT_NE(y[static_cast<std::size_t>(L)], 0.0f);
    }
}

TEST_F(RadovUdurModuleTest, DraggingToneKnobsRedrawsTheCurveAndTheOthersOnlyTheSound)
{
    Publish();
    processor.SetSampleRate(48000, 256);
    Draw(InputSnapshot{});
    const RadovUdur::ResponseCurve first = radov.Curve();
    const int updates = radov.curveUpdates;
    EXPECT_EQ(updates, 1); // the first draw with a processor
    // Knob centres: the upper row (Low, Amount, Mid, High) in four columns at y 0.44 .. 0.66,
    // the lower row (Gain, Noisegate, Overdrive) in three at y 0.77 .. 0.99 from x 0.02 to 0.98.
    struct Knob
    {
        int slot, x, y;
        bool curve;
    };
    // Centres in the 300 x 400 panel: the first upper column is 75 wide, so x is 37, and y is 0.55
    // x 400 = 220. A lower column is 0.32 wide, so the first centre is (0.02 + 0.16) x 300 = 54
    // and y is 0.88 x 400 = 352.
    const Knob knobs[] = {{2, 37, 220, true},  {3, 112, 220, true},  {4, 187, 220, true}, {5, 262, 220, true},
                          {0, 54, 352, false}, {1, 150, 352, false}, {6, 246, 352, false}};
    const std::vector<float> before = Impulse512();
    for (const Knob& k : knobs)
    {
        SCOPED_TRACE(k.slot);
        const float slotBefore = Slot(k.slot);
        const float parameterBefore = radov.CurrentProcessor()->ParameterAt(k.slot).getValue();
        const int updatesBefore = radov.curveUpdates;
        const RadovUdur::ResponseCurve curveBefore = radov.Curve();
        // Dragged away from the nearer end of the range, since a knob already at its end would not
        // move: Low at 0 goes up, High at 1 goes down.
        DragKnob(k.x, k.y, slotBefore < 0.5f);
        EXPECT_NE(Slot(k.slot), slotBefore);
        EXPECT_NE(radov.CurrentProcessor()->ParameterAt(k.slot).getValue(), parameterBefore);
        EXPECT_EQ(radov.curveUpdates > updatesBefore, k.curve);
        if (k.curve)
            EXPECT_NE(std::memcmp(radov.Curve().values.data(), curveBefore.values.data(), sizeof(float) * 128), 0);
        else
            EXPECT_EQ(std::memcmp(radov.Curve().values.data(), curveBefore.values.data(), sizeof(float) * 128), 0);
        // Drawn again without a drag, nothing is recomputed.
        const int settled = radov.curveUpdates;
        Draw(InputSnapshot{});
        EXPECT_EQ(radov.curveUpdates, settled);
    }
    // And the sound follows the dragged parameters at once (no Prepare in between).
    const std::vector<float> after = Impulse512();
    EXPECT_NE(std::memcmp(before.data(), after.data(), sizeof(float) * before.size()), 0);
    (void)first;
}

TEST_F(RadovUdurModuleTest, ALowNoteOfTwentyOrBelowDrawsNoLowMarker)
{
    Publish();
    processor.SetSampleRate(48000, 256);
    auto markers = [&] {
        int count = 0;
        for (const SpriteEntry& s : processor.api.GetSprites())
            if (s.texture == radov.MarkerTexture())
                ++count;
        return count;
    };
    Draw(InputSnapshot{}); // low note 14
    EXPECT_EQ(markers(), 3);
    // Note 14 gives (14 - 20) / 120 = -0.05, left of the curve's first note, 20.
    EXPECT_LE(radov.Curve().lowMarker, 0.0f);
    // Low note 30: its marker joins the mid and high ones and the mid height line.
    radov.CurrentProcessor()->SetNormalised(GainProcessor::kLow, (30.0f - 14.0f) / 56.0f);
    // The curve is read on the next line, before any draw could bring it up to date. Low is now
    // 30, so its marker stands at (30 - 20) / 120 = 0.083.
    radov.UpdateResponseCurve(*radov.CurrentProcessor());
    EXPECT_GT(radov.Curve().lowMarker, 0.0f);
    Draw(InputSnapshot{});
    EXPECT_EQ(markers(), 4);
}

TEST_F(RadovUdurModuleTest, PrepareAtTheBuiltRateResetsInPlaceAndTheAudioPathAllocatesNothing)
{
    Publish();
    processor.SetSampleRate(48000, 256);
    GainProcessor* const built = radov.CurrentProcessor();
    const std::vector<float> x = Sine(440.0, 48000, 2048, 0.8);
    const StereoSignal first = RunStereo(processor, {x, x});
    SignalValue value(256);
    TidewellFrame frame;
    // Made after the buffers, so that their allocations don't count.
    AllocationCounter counter;
    processor.SetSampleRate(48000, 256);
    EXPECT_EQ(radov.CurrentProcessor(), built);
    for (int block = 0; block < 8; ++block)
    {
        StereoBlock* stereo = value.ToStereo();
        std::copy_n(x.data() + 256 * block, 256, stereo->left);
        std::copy_n(x.data() + 256 * block, 256, stereo->right);
        processor.ProcessAudio(&value, &frame);
        // Equal to the last bit with the first run, which also began right after a Prepare: a
        // filter, delay or gate state surviving the reset would show here.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(stereo->left[i], first.left[static_cast<std::size_t>(256 * block + i)]) << block << " " << i;
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(radov.CurrentProcessor(), built);
    // A new rate: Prepare (off the audio thread) builds and prepares a processor and hands it
    // over; the next block adopts it without allocating.
    std::thread([&] { processor.SetSampleRate(44100, 256); }).join();
    ASSERT_TRUE(radov.HasPendingProcessor());
    EXPECT_TRUE(radov.CurrentProcessor()->IsPrepared());
    // Building the processor may allocate; only the adopting block is held to zero.
    counter.reset();
    processor.ProcessAudio(&value, &frame);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_FALSE(radov.HasPendingProcessor());
    EXPECT_EQ(radov.CurrentProcessor()->Rate(), 44100);
}

TEST_F(RadovUdurModuleTest, AMonoBlockComesOutStereo)
{
    Publish();
    processor.SetSampleRate(48000, 256);
    SignalValue mono(256);
    const std::vector<float> x = Sine(440.0, 48000, 256, 0.5);
    std::copy_n(x.data(), 256, mono.ToMono()->samples);
    TidewellFrame frame;
    processor.ProcessAudio(&mono, &frame);
    // Processing turns the value itself from mono to stereo, so the kind must be checked before
    // AsStereo is used.
    ASSERT_EQ(mono.kind, SignalKind::Stereo);
    EXPECT_EQ(std::memcmp(mono.AsStereo()->left, mono.AsStereo()->right, sizeof(float) * 256), 0);
}

TEST_F(RadovUdurModuleTest, AboveTheHighestRateTheAudioPassesUnprocessed)
{
    Publish();
    processor.SetSampleRate(384000, 256);
    WaitForBuilder();
    ASSERT_NE(radov.CurrentProcessor(), nullptr);
    // A processor exists at this rate but stays unprepared, and the output must then equal the
    // input sample for sample, without the look-ahead delay.
    EXPECT_FALSE(radov.CurrentProcessor()->IsPrepared());
    const std::vector<float> x = Sine(440.0, 384000, 1024, 0.3);
    const StereoSignal y = RunStereo(processor, {x, x});
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_EQ(y.left[n], x[n]) << n;
}

} // namespace

} // namespace ambrin
