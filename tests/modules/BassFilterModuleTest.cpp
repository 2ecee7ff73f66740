/*
 * Checks a filter that holds the lowest note of the input at or below a chosen highest pitch. A
 * typical test starts, moves or ends notes in the rig's input, calls Process, and reads the single
 * held note from the module's output frame; Next comes before the changes of a further frame. The
 * held note lasts over frames, so its id and age tell a note that went on from one taken anew. The
 * last tests cover the panel and the saved state.
 */
#include "modules/notes/BassFilterModule.h"

#include "tests/modules/NoteModuleRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

class BassFilterTest : public ::testing::Test, public NoteModuleRig<BassFilterProcessor, BassFilterModule>
{
protected:
    // Refers to the module's own frame, which the next Process changes, so tests copy an id before
    // they go on.
    const TidewellFrame& Out() { return module().outputFrame; }
    // The held note, failing the test when there is none.
    const NoteRecord& Held()
    {
        // EXPECT and not ASSERT, since GoogleTest allows ASSERT only in functions returning void.
        EXPECT_EQ(Out().noteCount, 1);
        return Out().notes[0];
    }
    // Switches through the audio grid, as the module reads its switch.
    void Switch(float value) { Set(0, value); }
};

TEST_F(BassFilterTest, OfAChordOnlyTheLowestNoteIsHeldUnderANewId)
{
    // Read before Process, so an id drawn from the counter for the held note cannot be below it.
    const std::int32_t next = g_nextNoteId.load();
    in.Start(1, 47.0f, 30.0f);
    NoteRecord& low = in.Start(2, 40.0f, 0.5f, 0.7f);
    // Planted in a single harmonic to show that the held note takes over the harmonics of its
    // input note.
    low.harmonics[3].heldLevel = 9.0f;
    in.Start(3, 52.0f, 80.0f);
    EXPECT_EQ(Process(), &module().outputFrame);

    const NoteRecord& held = Held();
    EXPECT_EQ(held.note, 40);
    EXPECT_GE(held.id, next);
    EXPECT_NE(held.id, 2);
    EXPECT_EQ(held.age, 1);
    EXPECT_EQ(held.flag, 5);
    EXPECT_EQ(held.startLevel, 1.0f); // the newest pressure, at least 1.0
    EXPECT_EQ(held.pitchRing.values[16], 40.0f);
    EXPECT_EQ(held.pitchRing.Latest(), 40.0f);
    EXPECT_EQ(held.brightnessRing.Latest(), 0.7f);
    EXPECT_EQ(held.harmonics[3].heldLevel, 9.0f);
    EXPECT_EQ(module().heldCount.load(), 1);
}

TEST_F(BassFilterTest, AHigherNewNoteIsIgnoredALowerOneReplacesTheHeldNote)
{
    in.Start(1, 40.0f);
    Process();
    const std::int32_t first = Held().id;

    in.Next();
    // 43 lies under the default limit of 45 and would be a candidate, but it is above the held 40.
    // The age of 2 below shows the same note going on.
    in.Start(2, 43.0f);
    Process();
    EXPECT_EQ(Held().id, first);
    EXPECT_EQ(Held().age, 2);

    in.Next();
    in.Start(3, 38.0f);
    Process();
    EXPECT_NE(Held().id, first);
    EXPECT_EQ(Held().note, 38);
}

TEST_F(BassFilterTest, TheHeldNoteFollowsASlideInSemitonesAndEndsAtAJump)
{
    in.Start(1, 40.0f);
    Process();
    const std::int32_t first = Held().id;
    for (float pitch : {41.2f, 43.0f})
    {
        in.Next();
        in.Move(1, pitch, 30.0f);
        Process();
        EXPECT_EQ(Held().id, first);
        // The note number stays that of the onset, while the pitch ring follows in whole
        // semitones: 41.2 gives 41.
        EXPECT_EQ(Held().note, 40);
        EXPECT_EQ(Held().pitchRing.Latest(), std::round(pitch));
        EXPECT_EQ(Held().levelRing.Latest(), 30.0f);
    }

    // More than 3.5 semitones in one frame: the held note ends, and the same input note, at a
    // MIDI note at or below the highest, is taken at once whatever its age.
    in.Next();
    // From 43.0 to 38.6 is 4.4 semitones. The note taken next is numbered from its present pitch,
    // 38.6 rounded to 39, not from its onset at 40.
    in.Move(1, 38.6f, 30.0f);
    Process();
    EXPECT_NE(Held().id, first);
    EXPECT_EQ(Held().note, 39);
    EXPECT_EQ(Held().age, 1);
}

TEST_F(BassFilterTest, ANearestNoteThatHasJustStartedEndsTheHeldNote)
{
    in.Start(1, 40.0f);
    Process();
    const std::int32_t first = Held().id;
    in.Next();
    in.Move(1, 41.0f, 30.0f);
    // Nearest to the held 40: 0.2 away, against 1.0 for the moved note 1. The result is 40.2
    // rounded to 40, where note 1 would have given 41.
    in.Start(2, 40.2f);
    Process();
    // Ended; then the old note is taken from the empty output and the lower new one replaces it.
    EXPECT_NE(Held().id, first);
    EXPECT_EQ(Held().note, 40);
    EXPECT_EQ(Held().age, 1);
}

TEST_F(BassFilterTest, TheSwitchTakesNoNoteWhileOffAndPicksUpASustainedOneWhenOn)
{
    Switch(0.0f);
    in.Start(1, 40.0f);
    Process();
    EXPECT_EQ(Out().noteCount, 0);
    EXPECT_EQ(module().heldCount.load(), 0);

    Switch(1.0f);
    in.Next();
    Process();
    const std::int32_t held = Held().id;

    // Off again: the held note follows until its input ends, and nothing new is taken.
    Switch(0.0f);
    in.Next();
    in.Move(1, 41.0f, 30.0f);
    // Low enough to replace the held note if the switch were on. It still sounds when note 1 ends,
    // so the empty output at the end shows that it is not picked up then either.
    in.Start(2, 30.0f);
    Process();
    EXPECT_EQ(Held().id, held);
    EXPECT_EQ(Held().pitchRing.Latest(), 41.0f);
    in.Next();
    in.End(1);
    Process();
    EXPECT_EQ(Out().noteCount, 0);
}

TEST_F(BassFilterTest, TheHighestBassPitchDecidesWhichNotesAreCandidates)
{
    struct Case
    {
        int highest;
        std::vector<float> chord;
        int held; // -1: none
    };
    // The limit itself counts as bass: with 45 chosen, 45 is held and 46 is not.
    const Case cases[] = {
        {127, {70.0f, 50.0f, 90.0f}, 50},
        {45, {46.0f, 60.0f}, -1},
        {45, {45.0f, 46.0f}, 45},
        {0, {20.0f}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.highest);
        NoteModuleRig<BassFilterProcessor, BassFilterModule> rig;
        rig.module().highestSelector.Select(c.highest);
        std::int32_t id = 1;
        for (float pitch : c.chord)
            rig.in.Start(id++, pitch);
        rig.Process();
        const TidewellFrame& out = rig.module().outputFrame;
        if (c.held < 0)
            EXPECT_EQ(out.noteCount, 0);
        else
            EXPECT_EQ(MidiNotesOf(out), std::vector<std::int32_t>{c.held});
    }
}

TEST_F(BassFilterTest, ACandidateRoundingOutsideTheNoteRangeLeavesTheOutputEmptyAndUsesItsId)
{
    const struct
    {
        float pitch;
        std::int32_t midi;
    } cases[] = {{10.4f, 10}, {NAN, 30}, {1.0e30f, 30}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        NoteModuleRig<BassFilterProcessor, BassFilterModule> rig;
        rig.in.Start(1, 30.0f, 50.0f, 0.3f, c.midi);
        // Moved before Next, so the note keeps its onset's MIDI note, which is under the limit,
        // while its pitch no longer rounds into the note range. The id is drawn before the note is
        // given up, hence next + 1.
        rig.in.Move(1, c.pitch, 50.0f); // still in its first frame
        const std::int32_t next = g_nextNoteId.load();
        rig.Process();
        EXPECT_EQ(rig.module().outputFrame.noteCount, 0);
        EXPECT_EQ(g_nextNoteId.load(), next + 1);
    }
}

TEST_F(BassFilterTest, ThePanelShowsTheLabelTheWheelAndTheSwitchLitWhileANoteIsHeld)
{
    Paint();
    ExpectLabel(module().namePlateTexture, "HIGHEST BASS PITCH", 1, 0.0f, 0.67f, 1.0f, 0.25f);
    // "A 2" is the default limit: 45 is 3 * 12 + 9, the tenth semitone of its octave, with middle
    // C (60) as C 4.
    ExpectWheel(*this, module().wheelTexture, 0.05f, 0.22f, 0.9f, 0.11f, "A 2");
    ExpectEnableSwitch(*this, 0.0f);

    in.Start(1, 40.0f);
    Process();
    Paint();
    ExpectEnableSwitch(*this, 1.0f);
    EXPECT_EQ(processor->GetPanelStyle(kHost, 4).width, 1.5f);
    // One output and no note-output slots.
    EXPECT_EQ(Edit()[8].type, SlotType::Plain);
    EXPECT_EQ(Edit()[9].type, SlotType::Plain);
}

TEST_F(BassFilterTest, TheHighestBassPitchAndTheSwitchComeBackWithThePatch)
{
    module().highestSelector.Select(50);
    const std::string saved = Saved();
    EXPECT_EQ(saved, "enabled : 1.00\nhighest : 50\n");
    NoteModuleRig<BassFilterProcessor, BassFilterModule> loaded(saved);
    EXPECT_EQ(loaded.module().highest.load(), 50);

    // A missing or unreadable value leaves the default of 45; one that is too large is cut to 126.
    const std::pair<const char*, int> cases[] = {{"", 45}, {"highest : 300", 126}, {"highest : no", 45}};
    for (const auto& [state, highest] : cases)
    {
        NoteModuleRig<BassFilterProcessor, BassFilterModule> rig(state);
        EXPECT_EQ(rig.module().highest.load(), highest) << state;
    }
}

} // namespace

} // namespace ambrin
