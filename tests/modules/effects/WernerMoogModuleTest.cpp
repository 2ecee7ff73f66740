/*
 * Checks the WOOG Filter from its slot mappings up to its panel. Settings go into the grid's rows,
 * the processor reads them while it runs blocks, and the output is held against the ladder's
 * closed form or against another run. Exact comparisons need care with leftover history: preparing
 * a processor resets the ladder but not the oversamplers, so such tests use a newly built one.
 * Other tests write the knobs as state text and read them back, cable included, and look at the
 * drawn sprites.
 */
#include "modules/effects/WernerMoogModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/grid/SlotStateText.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/effects/FilterResponse.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The four knob values as the slots hold them, before the mapping functions turn them into filter
// settings. Tests fill it in this order: cut-off, resonance, damping, drive.
struct Settings
{
    float cutoff, resonance, damping, drive;
};

// Processors made by the tests on the fixture's api and kHost share one grid row with the
// fixture's own processor. A call to Set therefore reaches all of them.
class WernerMoogModuleTest : public ::testing::Test
{
protected:
    static constexpr int kHost = 6;

    // Stores the settings as the knobs do and as the audio thread reads them after publishing.
    void Set(const Settings& s)
    {
        const std::pair<int, float> slots[] = {{WernerMoogModule::kCutoffSlot, s.cutoff},
                                               {WernerMoogModule::kResonanceSlot, s.resonance},
                                               {WernerMoogModule::kDampingSlot, s.damping},
                                               {WernerMoogModule::kDriveSlot, s.drive}};
        // Both rows are written so that no publishing step is needed: the edit row is where
        // restored state is looked up, and the audio row is what processing reads.
        for (auto [slot, v] : slots)
        {
            api.grid.GetEditRow(kHost)[slot].StoreValue(v);
            api.grid.GetAudioRow(kHost)[slot].StoreValue(v);
        }
    }
    std::string Saved()
    {
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        EXPECT_TRUE(processor.SaveState(output, nullptr));
        return RenderStateText(buffer);
    }
    std::unique_ptr<SynthFilterProcessor> Restored(const std::string& text)
    {
        // The tree is a member because the load data only points to it; a local tree would be gone
        // when the new processor is returned. A second call replaces the earlier tree.
        tree = ParseNotationText(text);
        LoadData data;
        data.stateTree = tree.get();
        return std::make_unique<SynthFilterProcessor>(api, kHost, data);
    }

    FakeMainAPI api;
    LoadData state;
    SynthFilterProcessor processor{api, kHost, state};
    WernerMoogModule& woog = *static_cast<WernerMoogModule*>(processor.module);
    std::unique_ptr<NotationNode> tree;
};

TEST(WoogMappings, SlotValuesToFilterSettings)
{
    EXPECT_FLOAT_EQ(WoogCutoffHz(0.0f), 20.0f);
    // The cut-off moves in equal ratios: three decades from 20 to 20000 Hz, so the middle of the
    // knob gives 20 * sqrt(1000) = 632.46 Hz and not the arithmetic mean.
    EXPECT_NEAR(WoogCutoffHz(0.5f), 632.46f, 0.01f);
    EXPECT_NEAR(WoogCutoffHz(1.0f), 20000.0f, 0.01f);
    EXPECT_FLOAT_EQ(WoogCutoffHz(-0.3f), 20.0f);
    // Feedback is four times the value, with negative values held at 0.
    EXPECT_FLOAT_EQ(WoogFeedback(0.5f), 2.0f);
    EXPECT_FLOAT_EQ(WoogFeedback(1.0f), 4.0f);
    EXPECT_FLOAT_EQ(WoogFeedback(-0.5f), 0.0f);
    // Damping has a floor of 0.25 and is passed on unchanged above it.
    EXPECT_FLOAT_EQ(WoogDamping(0.1f), 0.25f);
    EXPECT_FLOAT_EQ(WoogDamping(0.6f), 0.6f);
    EXPECT_FLOAT_EQ(WoogDamping(1.0f), 1.0f);
    EXPECT_NEAR(WoogDriveGain(1.0f), 10.0f, 1e-5f);
    // A drive gain of 10 gives 10^0.75 = 5.623. The same power would give 0.178 for a gain of 0.1,
    // but the value expected there is 1.
    EXPECT_NEAR(WoogOutputGain(WoogDriveGain(1.0f)), 5.623f, 1e-3f);
    EXPECT_FLOAT_EQ(WoogDriveGain(0.0f), 0.1f);
    EXPECT_FLOAT_EQ(WoogOutputGain(0.1f), 1.0f);
    // A value that is not finite counts as 0 everywhere.
    for (float bad : {kNaN, kInf, -kInf})
    {
        // Positive infinity also gives the lowest cut-off, 20 Hz, and not the upper end of the
        // range.
        EXPECT_EQ(WoogCutoffHz(bad), WoogCutoffHz(0.0f));
        EXPECT_EQ(WoogFeedback(bad), 0.0f);
        EXPECT_EQ(WoogDamping(bad), 0.25f);
        EXPECT_EQ(WoogDriveGain(bad), WoogDriveGain(0.0f));
    }
}

// With damping 1 and drive 0 small signals see the ladder's closed form: at DC 1 / (1 + k),
// at the cut-off 0.25 / |1 - k / 4|.
TEST_F(WernerMoogModuleTest, SmallSignalsFollowTheLadderClosedForm)
{
    struct Case
    {
        float resonance;
        double cutoffDb;
        double dcGain;
    };
    // Feedback k is four times the resonance. For 0.5, k = 2: the gain at the cut-off is 0.25 /
    // 0.5 = 0.5 or -6.02 dB, and at DC it is 1/3. For 0.75, k = 3 gives 1 or 0 dB, and 1/4 at DC.
    for (const Case c : {Case{0.0f, -12.04, 1.0}, Case{0.5f, -6.02, 1.0 / 3.0}, Case{0.75f, 0.0, 0.25}})
        for (int rate : {44100, 48000})
        {
            SCOPED_TRACE(testing::Message() << "resonance " << c.resonance << " at " << rate);
            Set({0.5f, c.resonance, 1.0f, 0.0f});
            processor.SetSampleRate(rate, 256);
            const double fc = WoogCutoffHz(0.5f);
            const std::vector<float> y = RunMono(processor, Sine(fc, rate, 3 * rate / 2, 0.01));
            const double gain = std::abs(FitSinusoid(y, 2.0 * std::numbers::pi * fc / rate, rate / 2)) / 0.01;
            EXPECT_NEAR(Db(gain), c.cutoffDb, 0.3);

            // Prepared again so that the ladder does not start the constant with the sine's
            // states. Half a second lets the output settle before its last sample is read.
            processor.SetSampleRate(rate, 256);
            const std::vector<float> dc = RunMono(processor, std::vector<float>(rate / 2, 0.01f));
            EXPECT_NEAR(dc.back() / 0.01, c.dcGain, 0.01 * c.dcGain);
        }
}

// Runs compare fresh processors: Prepare clears the ladder's states but not the oversamplers'.
TEST_F(WernerMoogModuleTest, DampingBelowAQuarterActsAsAQuarter)
{
    const std::vector<float> x = Sine(300.0, 44100.0, 4096, 0.2);
    // Each run sets the slots first and then builds its own processor, so the runs differ in
    // damping alone.
    const auto run = [&](float damping) {
        Set({0.4f, 0.3f, damping, 0.2f});
        SynthFilterProcessor p(api, kHost, state);
        p.SetSampleRate(44100, 128);
        return RunMono(p, x, 128);
    };
    const std::vector<float> quarter = run(0.25f);
    EXPECT_EQ(run(0.1f), quarter);
    EXPECT_EQ(run(0.0f), quarter);
    // The counter-check: if damping had no effect at all, the two equalities above would hold as
    // well.
    EXPECT_NE(run(0.5f), quarter);
}

TEST_F(WernerMoogModuleTest, StereoLeavesWithTheFilteredLeftOnBothChannels)
{
    Set({0.6f, 0.4f, 0.8f, 0.7f});
    // Different signals on the two sides, so that a right input reaching the filter would show in
    // the comparison with mono.
    const StereoSignal x{Sine(440.0, 48000.0, 2048, 0.5), Sine(3000.0, 48000.0, 2048, 0.9)};
    processor.SetSampleRate(48000, 256);
    const StereoSignal y = RunStereo(processor, x);
    EXPECT_EQ(y.left, y.right);
    // A new processor, since preparing the used one again would keep its oversamplers' history and
    // spoil the exact match.
    SynthFilterProcessor mono(api, kHost, state);
    mono.SetSampleRate(48000, 256);
    EXPECT_EQ(RunMono(mono, x.left), y.left);
}

TEST_F(WernerMoogModuleTest, EmptyBlocksAndOtherKindsAreLeftAlone)
{
    Set({0.5f, 0.0f, 1.0f, 0.0f});
    processor.SetSampleRate(44100, 256);
    // Moves the ladder away from rest, so that unchanged states at the end mean something.
    RunMono(processor, std::vector<float>(256, 0.3f));
    const LadderCore::Vector states = woog.ladder.x;
    TidewellFrame frame;
    for (int count : {0, -5})
    {
        SignalValue value(256);
        value.ToMono()->samples[0] = 0.7f;
        value.count = count;
        EXPECT_EQ(processor.ProcessAudio(&value, &frame), &frame);
        EXPECT_EQ(value.AsMono()->samples[0], 0.7f);
    }
    // Multi-channel blocks are a kind this filter does not process: their samples stay, and the
    // ladder must not advance either.
    SignalValue many(256);
    MultiChannelBlock* channels = many.MakeMultiChannel();
    channels->pairs[1].left[3] = 0.4f;
    processor.ProcessAudio(&many, &frame);
    EXPECT_EQ(channels->pairs[1].left[3], 0.4f);
    EXPECT_EQ(woog.ladder.x, states);
}

TEST_F(WernerMoogModuleTest, OneNonFiniteBlockThenFiniteOutput)
{
    // Resonance 0.9 means a feedback of 3.6, close to the value 4 where the closed form's gain at
    // the cut-off has no limit.
    Set({0.7f, 0.9f, 1.0f, 0.5f});
    for (float bad : {kNaN, kInf, -kInf})
    {
        processor.SetSampleRate(44100, 256);
        std::vector<float> x = Sine(200.0, 44100.0, 256, 0.5);
        x[100] = bad;
        // The output of the bad block itself is not looked at; only the 1024 samples after it must
        // be finite.
        RunMono(processor, x);
        const std::vector<float> after = RunMono(processor, Sine(200.0, 44100.0, 1024, 0.5));
        for (float v : after)
            ASSERT_TRUE(std::isfinite(v)) << bad;
    }
}

TEST_F(WernerMoogModuleTest, NonFiniteSlotValuesCountAsZero)
{
    const std::vector<float> x = Sine(500.0, 44100.0, 2048, 0.3);
    // The reference run with true zeros comes first, on a processor that has not yet run any
    // audio.
    Set({0.0f, 0.0f, 0.0f, 0.0f});
    processor.SetSampleRate(44100, 256);
    const std::vector<float> zeros = RunMono(processor, x);
    ParameterSlot* row = api.grid.GetAudioRow(kHost);
    // Written into the audio row alone, which is enough because processing reads its settings
    // there. The result must equal the run with zeros sample for sample.
    for (int slot : {0, 2, 4, 6})
        row[slot].a = kNaN; // a plain slot evaluates a NaN as it stands
    SynthFilterProcessor p(api, kHost, state);
    p.SetSampleRate(44100, 256);
    EXPECT_EQ(RunMono(p, x), zeros);
}

TEST_F(WernerMoogModuleTest, StateTextHoldsTheFourKnobs)
{
    Set({0.5f, 0.0f, 1.0f, 0.0f});
    EXPECT_EQ(Saved(), "cutoff : 0.50\nresonance : 0.00\ndamping : 1.00\ndrive : 0.00\n");

    // Feeds the drive slot from parameter 5 of host 3; these two numbers must turn up in the text
    // and survive the reading back.
    ASSERT_TRUE(api.grid.ConnectSlot(3, 5, kHost, WernerMoogModule::kDriveSlot));
    const std::string cabled = Saved();
    // The first three lines are 14, 17 and 15 characters long with their line ends, 46 together.
    // They must not change when the drive is cabled.
    EXPECT_EQ(cabled.substr(0, 46), "cutoff : 0.50\nresonance : 0.00\ndamping : 1.00\n");
    EXPECT_NE(cabled.find("drive : Cable"), std::string::npos) << cabled;
    EXPECT_NE(cabled.find("host : 3"), std::string::npos) << cabled;
    EXPECT_NE(cabled.find("parameter : 5"), std::string::npos) << cabled;

    // The text restores the slots, the cable included.
    api.grid.GetEditRow(kHost)[WernerMoogModule::kDriveSlot] = ParameterSlot{};
    // The saved text holds only the keys, so it is wrapped in a state node before parsing. The
    // drive slot was reset just before, which means the cable found below can come only from the
    // text.
    auto restored = Restored("state : {\n" + cabled + "}");
    const ParameterSlot* row = api.grid.GetEditRow(kHost);
    EXPECT_EQ(row[WernerMoogModule::kCutoffSlot].a, 0.5f);
    EXPECT_EQ(row[WernerMoogModule::kResonanceSlot].a, 0.0f);
    EXPECT_EQ(row[WernerMoogModule::kDampingSlot].a, 1.0f);
    EXPECT_EQ(row[WernerMoogModule::kDriveSlot].type, SlotType::Cable);
    EXPECT_EQ(api.FindCableSource(&row[WernerMoogModule::kDriveSlot]).host, 3);
}

TEST_F(WernerMoogModuleTest, StateWithoutTheKeysKeepsFreshSlots)
{
    // A separate api with an untouched grid, so that values set through the fixture cannot pass
    // for defaults.
    FakeMainAPI fresh;
    // One known key and one the filter does not have: the first is taken, the second must not
    // disturb the loading.
    tree = ParseNotationText("state : {\nresonance : 0.3\ngain : 0.7\n}");
    LoadData data;
    data.stateTree = tree.get();
    SynthFilterProcessor p(fresh, kHost, data);
    const ParameterSlot* row = fresh.grid.GetEditRow(kHost);
    EXPECT_FLOAT_EQ(row[WernerMoogModule::kResonanceSlot].a, 0.3f);
    // The missing keys leave these slots as a newly made ParameterSlot has them.
    for (int slot : {WernerMoogModule::kCutoffSlot, WernerMoogModule::kDampingSlot, WernerMoogModule::kDriveSlot})
        EXPECT_EQ(row[slot].a, ParameterSlot{}.a) << slot;
    EXPECT_EQ(p.GetName(), "WOOG Filter");
    EXPECT_EQ(p.module->kind, 1);
}

TEST_F(WernerMoogModuleTest, PanelHasKnobsForDriveCutoffAndDamping)
{
    processor.Refresh();
    EXPECT_TRUE(woog.namePlateTexture == nullptr || woog.namePlateTexture->IsEmpty()) << "no name plate";

    for (int slot = 0; slot < 8; ++slot)
    {
        SecretTexture* texture = woog.slotTextures[slot];
        ASSERT_NE(texture, nullptr);
        // Old layers are removed first, so that the text found afterwards was drawn by this
        // DrawSlot call.
        texture->ClearLayers();
        woog.DrawSlot(slot, texture, false);
        EXPECT_TRUE(texture->HasText("...")) << slot;
    }

    SpriteEntry area;
    area.w = 100.0f;
    area.h = 400.0f;
    InputSnapshot mouse;
    // Drops sprites from before, so that the three counted below come from DrawPanel alone.
    processor.api.GetSprites().clear();
    woog.DrawPanel(area, mouse, nullptr);
    const auto& sprites = processor.api.GetSprites();
    ASSERT_EQ(sprites.size(), 3u);
    struct Expected
    {
        int slot;
        float x, y, w, h;
    };
    // Listed in drawing order, each with its slot and its rectangle in an area of 100 by 400.
    const Expected knobs[] = {{6, 20, 84, 60, 112}, {0, 5, 212, 40, 72}, {4, 30, 272, 40, 72}};
    for (int i = 0; i < 3; ++i)
    {
        const SpriteEntry& s = sprites[static_cast<std::size_t>(i)];
        const Expected& k = knobs[i];
        EXPECT_EQ(s.texture, woog.slotTextures[k.slot]);
        EXPECT_EQ(s.param, 0.0f);
        // Square, centred in the placed rectangle.
        const float side = std::min(k.w, k.h);
        // The shorter side decides. The first rectangle, 60 by 112 at (20, 84), holds a square of
        // 60 around the centre (50, 140), so its top edge is at 110.
        EXPECT_NEAR(s.w, side, 1e-3f);
        EXPECT_NEAR(s.h, side, 1e-3f);
        EXPECT_NEAR(s.x + s.w / 2, k.x + k.w / 2, 1e-3f);
        EXPECT_NEAR(s.y + s.h / 2, k.y + k.h / 2, 1e-3f);
    }
}

TEST_F(WernerMoogModuleTest, PrepareAndBlocksAllocateNothing)
{
    Set({0.3f, 0.6f, 0.9f, 0.4f});
    SignalValue mono(256);
    mono.ToMono();
    SignalValue stereo(256);
    stereo.ToStereo();
    TidewellFrame frame;
    // The counter starts after the signal buffers are made and before the preparation, so
    // preparation is part of what must not allocate. Mono and stereo blocks take turns to cover
    // both paths.
    AllocationCounter counter;
    processor.SetSampleRate(48000, 256);
    for (int block = 0; block < 50; ++block)
    {
        for (int i = 0; i < 256; ++i)
        {
            // The phase runs on across blocks, giving one continuous sine instead of the same
            // block fifty times.
            const float v = std::sin(0.03f * static_cast<float>(256 * block + i));
            mono.AsMono()->samples[i] = v;
            stereo.AsStereo()->left[i] = v;
        }
        processor.ProcessAudio(&mono, &frame);
        processor.ProcessAudio(&stereo, &frame);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
