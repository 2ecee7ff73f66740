/*
 * Sends sine and constant blocks through a MuteProcessor at place 9 and checks its switch, gain
 * curve, meter, saved state and freedom from allocation. The two knobs live in the fake API's
 * grid: Set writes them to the edit row and publishes, and the processor reads the published copy
 * when a block arrives. The meter is refreshed by each block and describes what leaves the module,
 * so tests read it straight after a run.
 */
#include "modules/effects/MuteModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/grid/SlotStateText.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

class MuteModuleTest : public ::testing::Test
{
protected:
    static constexpr int kHost = 9;

    // The knobs' values as the audio thread sees them once the grid is published.
    void Set(float on, float gain)
    {
        ParameterSlot* row = api.grid.GetEditRow(kHost);
        row[MuteModule::kSwitchSlot].StoreValue(on);
        row[MuteModule::kGainSlot].StoreValue(gain);
        Publish();
    }
    void Publish()
    {
        api.grid.PublishGrid();
        // Having nothing to copy counts as a failure here, so a test can't go on unnoticed with
        // the audio side's old values.
        ASSERT_TRUE(api.grid.CopyPendingGrid());
    }
    std::string Saved(MuteProcessor& p)
    {
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        EXPECT_TRUE(p.SaveState(output, nullptr));
        return RenderStateText(buffer);
    }

    FakeMainAPI api;
    LoadData state;
    // Constructing the processor fills the edit row with defaults, but a block needs a Publish
    // first. The reference below is taken from this member and must stay declared after it.
    MuteProcessor processor{api, kHost, state};
    MuteModule& mute = *static_cast<MuteModule*>(processor.module);
};

// The input is far from silent, so the exact zeros in the output and the meter show that the
// switch cuts the signal and that the meter sits behind it.
TEST_F(MuteModuleTest, AFreshModuleIsOffAndSilent)
{
    EXPECT_EQ(processor.GetName(), "Mute");
    EXPECT_EQ(mute.kind, 1);
    const ParameterSlot* row = api.grid.GetEditRow(kHost);
    EXPECT_EQ(row[0].a, 0.0f);
    EXPECT_EQ(row[1].a, 0.85f);
    EXPECT_EQ(api.controlKinds[kHost][0], 3);
    EXPECT_EQ(api.controlKinds[kHost][1], 3);
    char text[8];
    // The knob covers 70 dB from -60, so 0.85 is really -0.5 dB, and the text shows it as 0dB
    // without a minus sign.
    FormatGainDb(row[1].a, text);
    EXPECT_STREQ(text, "0dB");
    FormatGainDb(1.0f, text);
    EXPECT_STREQ(text, "10dB");
    FormatGainDb(0.0f, text);
    EXPECT_STREQ(text, "-60dB");

    Publish();
    const StereoSignal y = RunStereo(processor, {Sine(440, 44100, 512, 0.8), Sine(660, 44100, 512, 0.8)});
    for (std::size_t i = 0; i < y.left.size(); ++i)
        ASSERT_TRUE(y.left[i] == 0.0f && y.right[i] == 0.0f) << i;
    EXPECT_EQ(mute.meter.load(), 0.0f);
}

// The level is -60 + 70 x gain in decibels: 6/7 gives 0 dB and factor 1, 0.5 gives -25 dB and
// 0.0562. The samples are compared from the start of the first block, so a new gain takes effect
// at once, with no ramp from the previous case.
TEST_F(MuteModuleTest, GainRunsFromMinusSixtyToPlusTenDecibels)
{
    struct Case
    {
        float gain;
        double factor;
    };
    const std::vector<float> x = Sine(300, 48000, 1024, 0.25);
    for (const Case c : {Case{6.0f / 7.0f, 1.0}, Case{1.0f, 3.16227766}, Case{0.0f, 0.001}, Case{0.5f, 0.0562341}})
    {
        SCOPED_TRACE(c.gain);
        Set(1.0f, c.gain);
        const StereoSignal y = RunStereo(processor, {x, x});
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_NEAR(y.left[i], x[i] * c.factor, 1e-6 + 1e-5 * std::fabs(x[i] * c.factor)) << i;
            ASSERT_EQ(y.left[i], y.right[i]);
        }
    }
}

TEST_F(MuteModuleTest, TheMeterReadsTheSumOfBothChannels)
{
    Set(1.0f, 6.0f / 7.0f);
    // A mono input leaves as stereo with equal channels; the meter sees twice the signal.
    const std::vector<float> quiet = Sine(1000, 48000, 256, 0.1);
    RunMono(processor, quiet); // leaves as stereo: only the meter is read here
    double sum = 0.0;
    // Left plus right is 2v, which squares to 4v². The root of the mean over 256 samples is the
    // level that goes to MeterLevel.
    for (float v : quiet)
        sum += 4.0 * v * v;
    EXPECT_NEAR(mute.meter.load(), MeterLevel(std::sqrt(sum / 256)), 1e-5);
    // The same reading by hand: amplitude 0.2 has an RMS of 0.141, or -17 dB, and (-17 + 60) / 60
    // is 0.717. The block holds 5.33 cycles rather than a whole number, hence the wider tolerance.
    EXPECT_NEAR(mute.meter.load(), (20 * std::log10(0.2 / std::sqrt(2.0)) + 60) / 60, 2e-3);
    {
        SignalValue value(256);
        value.ToMono()->samples[5] = 0.5f;
        TidewellFrame frame;
        processor.ProcessAudio(&value, &frame);
        ASSERT_NE(value.AsStereo(), nullptr);
        EXPECT_EQ(value.AsStereo()->left[5], value.AsStereo()->right[5]);
        EXPECT_NEAR(value.AsStereo()->left[5], 0.5f, 1e-6);
    }
    // Full-scale sines in both channels: a sum of amplitude 2 reads above 0 dB.
    const std::vector<float> loud = Sine(441, 44100, 256, 1.0);
    RunStereo(processor, {loud, loud});
    EXPECT_GT(mute.meter.load(), 1.0f);
    // An amplitude of 2 has an RMS of 1.414, which is +3 dB and reads 1.05. The meter isn't
    // clipped at 1.
    EXPECT_NEAR(mute.meter.load(), (20 * std::log10(std::sqrt(2.0)) + 60) / 60, 2e-3);
    // Silence, and a block without samples, read 0.
    RunStereo(processor, {std::vector<float>(256), std::vector<float>(256)});
    EXPECT_EQ(mute.meter.load(), 0.0f);
    // A loud run first lifts the meter, so the 0 after the empty block shows that the block
    // cleared it.
    RunStereo(processor, {loud, loud});
    SignalValue empty(0);
    TidewellFrame frame;
    processor.ProcessAudio(&empty, &frame);
    EXPECT_EQ(mute.meter.load(), 0.0f);
}

// A change made on the panel becomes audible with the next publish and not before; the same input
// gives 0.5 and then 0 with only Publish in between.
TEST_F(MuteModuleTest, TheAudioThreadReadsTheAudioRowNotTheEditRow)
{
    Set(1.0f, 6.0f / 7.0f);
    // The panel switches off, not yet published: the audio still passes.
    api.grid.GetEditRow(kHost)[MuteModule::kSwitchSlot].StoreValue(0.0f);
    const std::vector<float> x(256, 0.5f);
    EXPECT_NEAR(RunStereo(processor, {x, x}).right[100], 0.5f, 1e-6);
    Publish();
    EXPECT_EQ(RunStereo(processor, {x, x}).right[100], 0.0f);
}

TEST_F(MuteModuleTest, TheSwitchAndGainAreSavedAndOlderPatchesLoadTheDefaults)
{
    Set(1.0f, 0.25f);
    const std::string saved = Saved(processor);
    EXPECT_EQ(saved, "on : 1.00\ngain : 0.25\n");
    // The saved text is loaded first and no state second. Both processors write to the same row,
    // so the second pass also shows that the defaults replace the 1.0 and 0.25 left there.
    for (const std::string& text : {std::string("state : {\n" + saved + "}"), std::string()})
    {
        std::unique_ptr<NotationNode> tree = text.empty() ? nullptr : ParseNotationText(text);
        LoadData data;
        data.stateTree = tree.get();
        // Declared after the tree, so it is destroyed before the nodes it was loaded from.
        MuteProcessor restored(api, kHost, data);
        const ParameterSlot* row = api.grid.GetEditRow(kHost);
        EXPECT_EQ(row[0].a, text.empty() ? 0.0f : 1.0f);
        EXPECT_EQ(row[1].a, text.empty() ? 0.85f : 0.25f);
    }
}

TEST_F(MuteModuleTest, BlocksAllocateNothing)
{
    Set(1.0f, 0.7f);
    SignalValue mono(256);
    mono.ToMono();
    SignalValue stereo(256);
    stereo.ToStereo();
    TidewellFrame frame;
    AllocationCounter counter;
    for (int block = 0; block < 50; ++block)
    {
        // Processing leaves the mono signal as stereo, so it is turned back for each block, and
        // that conversion is counted too. The first conversions happen before the counter starts.
        mono.ToMono()->samples[3] = 0.2f;
        processor.ProcessAudio(&mono, &frame);
        processor.ProcessAudio(&stereo, &frame);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
