/*
 * Checks a module that strikes a note again when its pitch leaves the allowed bend, where other
 * notes would glide. Most tests start one input note, move it frame by frame with MoveTo, and
 * compare the id, MIDI note and latest pitch of the output: a kept id means the note bent or stood
 * still, a new id means a new strike. Two wheels set the behaviour, one for the range in semitones
 * and one for the strength of the new strike, and the last tests cover their items, panel and
 * saved state.
 */
#include "modules/notes/ChromaticModule.h"

#include "tests/modules/NoteModuleRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

class ChromaticTest : public ::testing::Test, public NoteModuleRig<ChromaticProcessor, ChromaticModule>
{
protected:
    // Points into the module, so the result changes with every frame; ids to be compared later are
    // copied first.
    const TidewellFrame& Out() { return module().outputFrame; }
    // The input note moves to pitch with pressure in the next frame.
    const TidewellFrame& MoveTo(float pitch, float pressure = 30.0f)
    {
        // Next has to come before Move, so that the change belongs to a new frame. The moved note
        // is always id 1, which the test must have started.
        in.Next();
        in.Move(1, pitch, pressure);
        EXPECT_EQ(Process(), &module().outputFrame);
        return Out();
    }
};

TEST_F(ChromaticTest, ANewModuleAllowsNoBendsAndStrikesANoteAgainOnTheNextSemitone)
{
    in.Start(1, 60.0f);
    Process();
    // 60.4 rounds to 60, so the note goes on, and its output pitch stays flat at 60.0 as no bend
    // is allowed. 60.6 rounds to 61 and brings a new note at exactly 61.0.
    ASSERT_EQ(MidiNotesOf(MoveTo(60.4f)), std::vector<std::int32_t>{60});
    const std::int32_t first = Out().notes[0].id;
    EXPECT_EQ(Out().notes[0].pitchRing.Latest(), 60.0f);

    ASSERT_EQ(MidiNotesOf(MoveTo(60.6f)), std::vector<std::int32_t>{61});
    EXPECT_NE(Out().notes[0].id, first);
    EXPECT_EQ(Out().notes[0].pitchRing.Latest(), 61.0f);
}

TEST_F(ChromaticTest, WithinTheChosenBendANoteBendsBeyondItItStartsAgain)
{
    module().maxBendRange.Select(2);
    in.Start(1, 60.0f);
    Process();
    const std::int32_t first = Out().notes[0].id;
    // 62.4 rounds to 62, two semitones from the onset, and passes through unrounded. 62.5 rounds
    // to 63, which is three away, and strikes again there.
    MoveTo(62.4f);
    ASSERT_EQ(IdsOf(Out()), std::vector<std::int32_t>{first});
    EXPECT_EQ(Out().notes[0].pitchRing.Latest(), 62.4f);

    ASSERT_EQ(MidiNotesOf(MoveTo(62.5f)), std::vector<std::int32_t>{63});
    EXPECT_NE(Out().notes[0].id, first);
}

TEST_F(ChromaticTest, AStrikeAgainTakesTheOnsetsStrikeOrTheCurrentPressure)
{
    struct Case
    {
        int item;
        float strike;
    };
    // Item 1 keeps the onset's pressure of 80, item 0 takes the 25 at the moment of the new
    // strike.
    for (const Case& c : {Case{1, 80.0f}, Case{0, 25.0f}})
    {
        SCOPED_TRACE(module().strike.GetItemName(c.item));
        // A rig of its own for each case, so the note of the first case does not sound in the
        // second.
        NoteModuleRig<ChromaticProcessor, ChromaticModule> rig;
        rig.module().strike.Select(c.item);
        rig.in.Start(1, 60.0f, 80.0f);
        rig.Process();
        rig.in.Next();
        rig.in.Move(1, 61.0f, 25.0f);
        rig.Process();
        ASSERT_EQ(MidiNotesOf(rig.module().outputFrame), std::vector<std::int32_t>{61});
        EXPECT_EQ(rig.module().outputFrame.notes[0].startLevel, c.strike);
    }
}

TEST_F(ChromaticTest, AWheelChangeAppliesToSoundingNotesFromTheNextFrame)
{
    module().maxBendRange.Select(2);
    in.Start(1, 60.0f);
    Process();
    EXPECT_EQ(MidiNotesOf(MoveTo(61.6f)), std::vector<std::int32_t>{60});
    // The same pitch comes twice, so only the wheel can cause the second result: 61.6 counts as
    // 62, two away from 60, which a range of 2 allows and a range of 0 does not.
    module().maxBendRange.Select(0);
    EXPECT_EQ(MidiNotesOf(MoveTo(61.6f)), std::vector<std::int32_t>{62});
}

TEST_F(ChromaticTest, TheWheelsOfferExactlyTheirItems)
{
    const std::vector<std::string> bends = {"NO BENDS ALLOWED", "ALLOW BENDS OF 1 SEMITONE",
                                            "ALLOW BENDS OF 2 SEMITONES", "ALLOW BENDS OF 3 SEMITONES",
                                            "ALLOW BENDS OF 4 SEMITONES"};
    const std::vector<std::string> strikes = {"REEVALUATE STRIKE", "PRESERVE STRIKE"};
    // The casts bring both wheels to their common base, because the entries of the list must share
    // one type.
    for (auto [selector, items] :
         {std::pair{static_cast<TidewellModule::SlotMachineSelector*>(&module().maxBendRange), &bends},
          std::pair{static_cast<TidewellModule::SlotMachineSelector*>(&module().strike), &strikes}})
    {
        ASSERT_EQ(selector->GetItemCount(), static_cast<int>(items->size()));
        for (int i = 0; i < selector->GetItemCount(); ++i)
            EXPECT_EQ(selector->GetItemName(i), (*items)[static_cast<std::size_t>(i)]);
        // An index on either side of the items gives a dash.
        EXPECT_EQ(selector->GetItemName(-1), "-");
        EXPECT_EQ(selector->GetItemName(selector->GetItemCount()), "-");
        EXPECT_EQ(selector->GetCurrent(), 0);
        EXPECT_EQ(selector->visibleItems, 1);
    }
}

TEST_F(ChromaticTest, ThePanelShowsTheCaptionAndBothWheelsAcrossItsWidth)
{
    module().maxBendRange.Select(3);
    Paint();
    ExpectLabel(module().namePlateTexture, "TRIGGER INSTEAD OF BENDING", 2, 0.0f, 0.5f, 1.0f, 0.45f);
    ExpectWheel(*this, module().selectorTextures[0], 0.0f, 0.22f, 1.0f, 0.1f, "ALLOW BENDS OF 3 SEMITONES");
    ExpectWheel(*this, module().selectorTextures[1], 0.0f, 0.33f, 1.0f, 0.1f, "REEVALUATE STRIKE");
    // Unlike a module with an enable switch, this one leaves no region on the panel to click.
    EXPECT_TRUE(Regions().empty()) << "no switch";

    const char* labels[] = {"ONSET", "SPEED", "AMOUNT"};
    for (int slot = 1; slot <= 3; ++slot)
        EXPECT_TRUE(module().slotTextures[slot]->HasText(labels[slot - 1])) << slot;
    EXPECT_TRUE(module().slotTextures[4]->IsEmpty());
    const PanelStyle style = processor->GetPanelStyle(kHost, 4);
    EXPECT_EQ(style.width, 1.5f);
    EXPECT_EQ(style.colour, 0xff000000u);
    EXPECT_EQ(style.panelKind, 0);
}

TEST_F(ChromaticTest, BothWheelsComeBackWithThePatch)
{
    EXPECT_EQ(Saved(), "bend : 0\nstrike : 0\n");
    module().maxBendRange.Select(3);
    module().strike.Select(1);
    const std::string saved = Saved();
    EXPECT_EQ(saved, "bend : 3\nstrike : 1\n");
    NoteModuleRig<ChromaticProcessor, ChromaticModule> loaded(saved);
    EXPECT_EQ(loaded.module().maxBendRange.GetCurrent(), 3);
    EXPECT_EQ(loaded.module().strike.GetItemName(loaded.module().strike.GetCurrent()), "PRESERVE STRIKE");

    // Too large a number falls back to the last item, 4 of the five bends and 1 of the two
    // strikes; negative and unreadable ones become 0.
    const struct
    {
        const char* state;
        int bend;
        int strike;
    } cases[] = {{"", 0, 0}, {"bend : 9\nstrike : 4", 4, 1}, {"bend : -1\nstrike : x", 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        NoteModuleRig<ChromaticProcessor, ChromaticModule> rig(c.state);
        // Checks the stored choices themselves, where the lines above go through the selectors.
        EXPECT_EQ(rig.module().maxBendChoice.load(), c.bend);
        EXPECT_EQ(rig.module().strikeChoice.load(), c.strike);
    }
}

} // namespace

} // namespace ambrin
