/*
 * Checks that a note goes to one of two output frames by its strike at the onset: passedNotes from
 * threshold * 128 upward, failedNotes below it. The tests feed notes through rig.in, run Process
 * and read the ids in the frames. A threshold stored through Edit() takes effect after Publish,
 * while the switch in slot 0 acts on the next Process without it. The later tests cover the meter,
 * the panel and the saved text.
 */
#include "modules/notes/StrikeFilterModule.h"

#include "tests/modules/NoteModuleRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

using StrikeRig = NoteModuleRig<StrikeFilterProcessor, StrikeFilterModule>;
constexpr int kThreshold = StrikeFilterModule::kThresholdSlot;

TEST(StrikeFilter, StartingNotesFromTheThresholdUpContinueTheSofterOnesGoToOutputOne)
{
    struct Case
    {
        float threshold;
        float enable;
        std::vector<float> strikes; // ids 1, 2, ...
        std::vector<std::int32_t> passed;
        std::vector<std::int32_t> failed;
    };
    // A threshold of 0.5 means a strike of 64, which itself passes while 63.9 does not; 1.0 means
    // 128. A NaN strike counts as below the threshold. With enable 0 the threshold is not applied,
    // so 10 passes as well.
    const Case cases[] = {
        {0.5f, 1.0f, {64.0f, 63.9f}, {1}, {2}},
        {0.0f, 1.0f, {0.0f, 12.0f}, {1, 2}, {}},
        {1.0f, 1.0f, {127.9f, 128.0f, 140.0f}, {2, 3}, {1}},
        {0.5f, 1.0f, {NAN, 100.0f}, {2}, {1}},
        {0.5f, 0.0f, {10.0f, 100.0f}, {1, 2}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", enable " << c.enable);
        StrikeRig rig;
        rig.Edit()[0].StoreValue(c.enable);
        rig.Set(kThreshold, c.threshold);
        for (std::size_t i = 0; i < c.strikes.size(); ++i)
            rig.in.Start(static_cast<std::int32_t>(i + 1), 60.0f + static_cast<float>(i), c.strikes[i]);
        EXPECT_EQ(rig.Process(), &rig.module().passedNotes);
        EXPECT_EQ(IdsOf(rig.module().passedNotes), c.passed);
        EXPECT_EQ(IdsOf(rig.module().failedNotes), c.failed);
    }
}

TEST(StrikeFilter, TheThresholdComesFromTheAudioGrid)
{
    StrikeRig rig;
    rig.Edit()[kThreshold].StoreValue(0.9f); // turned, not yet taken by the audio thread
    rig.in.Start(1, 60.0f, 70.0f);
    rig.Process();
    // The old threshold of 0.5 still holds, so 70 passes 64; after Publish 0.9 asks for 115.2 and
    // the same strike fails.
    EXPECT_EQ(IdsOf(rig.module().passedNotes), std::vector<std::int32_t>{1});

    rig.Publish();
    rig.in.Next();
    rig.in.Start(2, 62.0f, 70.0f);
    rig.Process();
    EXPECT_EQ(IdsOf(rig.module().failedNotes), std::vector<std::int32_t>{2});
}

TEST(StrikeFilter, SwitchedOffEveryNewNoteContinuesAndOutputOneKeepsItsNotesUntilTheyEnd)
{
    StrikeRig rig;
    rig.in.Start(1, 60.0f, 20.0f);
    rig.Process();
    ASSERT_EQ(IdsOf(rig.module().failedNotes), std::vector<std::int32_t>{1});

    // Note 1 was sorted at its onset and is not moved when the switch changes; the new note 2,
    // just as soft, goes the other way.
    rig.Edit()[0].StoreValue(0.0f);
    rig.in.Next();
    rig.in.Start(2, 62.0f, 20.0f);
    rig.Process();
    EXPECT_EQ(IdsOf(rig.module().passedNotes), std::vector<std::int32_t>{2});
    EXPECT_EQ(IdsOf(rig.module().failedNotes), std::vector<std::int32_t>{1});
    EXPECT_TRUE(rig.processor->IsBypassed());

    rig.in.Next();
    rig.in.End(1);
    rig.Process();
    EXPECT_EQ(rig.module().failedNotes.noteCount, 0);
}

TEST(StrikeFilter, TheMeterIsTheStrongestStrikeOfTheFrameHeldNotesIncluded)
{
    StrikeRig rig;
    rig.in.Start(1, 60.0f, 96.0f);
    rig.Process();
    EXPECT_FLOAT_EQ(rig.module().meter.load(), 0.75f);

    rig.in.Next();
    rig.in.Start(2, 64.0f, 32.0f);
    rig.Process();
    EXPECT_FLOAT_EQ(rig.module().meter.load(), 0.75f) << "the held note still counts";

    rig.in.Next();
    rig.in.End(1);
    // Note 1, the strongest, is gone and the NaN strike is skipped, which leaves note 2: 32 / 128
    // = 0.25.
    rig.in.Start(3, 67.0f, NAN);
    rig.Process();
    EXPECT_FLOAT_EQ(rig.module().meter.load(), 0.25f);

    rig.in.End(2);
    rig.in.End(3);
    rig.Process();
    EXPECT_EQ(rig.module().meter.load(), 0.0f);
}

TEST(StrikeFilter, ThePanelShowsTheThresholdKnobWithTheMeterAboveTheSwitch)
{
    StrikeRig rig;
    rig.in.Start(1, 60.0f, 96.0f);
    rig.Process();
    rig.Paint();

    StrikeFilterModule& filter = rig.module();
    SecretTexture* knob = filter.slotTextures[kThreshold];
    EXPECT_TRUE(knob->HasText("THRESHOLD"));
    const SpriteEntry* sprite = rig.SpriteOf(knob);
    ASSERT_NE(sprite, nullptr);
    EXPECT_FLOAT_EQ(sprite->param, 0.75f); // the meter: strike 96 of 128
    // (0, 0.38, 1, 0.27) of a 150 x 600 panel is 150 x 162: the square of 150 in its middle.
    EXPECT_FLOAT_EQ(sprite->x, 40.0f);
    // The row starts at 30 + 228 = 258 and is 162 high, so a square of 150 is moved down by (162 -
    // 150) / 2 = 6, to 264.
    EXPECT_FLOAT_EQ(sprite->y, 30.0f + 0.38f * 600.0f + 6.0f);
    EXPECT_FLOAT_EQ(sprite->w, 150.0f);
    EXPECT_FLOAT_EQ(sprite->h, 150.0f);
    ExpectEnableSwitch(rig, 1.0f);

    const PanelStyle style = rig.processor->GetPanelStyle(StrikeRig::kHost, 4);
    EXPECT_EQ(style.width, 1.5f);
    EXPECT_EQ(style.colour, 0xff000000u);
    EXPECT_EQ(style.panelKind, 0);

    // With no input notes the switch is expected at 0 although its slot was not touched.
    rig.in.frame.noteCount = 0;
    rig.Process();
    rig.Paint();
    ExpectEnableSwitch(rig, 0.0f);
}

TEST(StrikeFilter, TheSwitchAndTheThresholdComeBackWithThePatch)
{
    StrikeRig fresh;
    EXPECT_EQ(fresh.Saved(), "enabled : 1.00\nthreshold : 0.50\n");

    StrikeRig turned;
    turned.Edit()[0].StoreValue(0.0f);
    turned.Edit()[kThreshold].StoreValue(0.3f);
    StrikeRig loaded(turned.Saved());
    EXPECT_EQ(loaded.Saved(), "enabled : 0.00\nthreshold : 0.30\n");

    struct Case
    {
        const char* state;
        const char* saved;
    };
    // Numbers are clamped to 0..1, and lines need not come in the order in which they are saved. A
    // cable to host 3 survives in place of the number; host 500 is refused and the default 0.5
    // returns.
    const Case cases[] = {
        {"", "enabled : 1.00\nthreshold : 0.50\n"}, // an older patch: the defaults
        {"threshold : 7\nenabled : -2", "enabled : 0.00\nthreshold : 1.00\n"},
        {"threshold : Cable\n{\nhost : 3\nparameter : 2\n}",
         "enabled : 1.00\nthreshold : Cable\n{\n   host : 3   \n   parameter : 2   \n}\n"},
        {"threshold : Cable\n{\nhost : 500\nparameter : 2\n}", "enabled : 1.00\nthreshold : 0.50\n"},
    };
    for (const Case& c : cases)
    {
        StrikeRig rig(c.state);
        EXPECT_EQ(rig.Saved(), c.saved) << c.state;
    }
}

} // namespace

} // namespace ambrin
