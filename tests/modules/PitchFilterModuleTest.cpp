/*
 * Checks a filter that sorts starting notes by pitch into passedNotes and failedNotes. The limits
 * come from two wheels, lowPitch and highPitch, and the switch in cell 0 decides whether they are
 * applied at all. The tests turn the wheels, feed notes through the rig's input, process a frame
 * and read both outputs. Saved text is also loaded into a second rig to show that the limits and
 * the switch survive.
 */
#include "modules/notes/PitchFilterModule.h"

#include "tests/modules/NoteModuleRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

using PitchRig = NoteModuleRig<PitchFilterProcessor, PitchFilterModule>;

TEST(PitchFilter, StartingNotesFromFromUpToToContinueTheOthersGoToOutputOne)
{
    struct Case
    {
        int from;
        int to;
        float enable;
        std::vector<std::int32_t> passed; // of the MIDI notes 39, 40, 60, 64, 65
        std::vector<std::int32_t> failed;
    };
    // Both limits belong to the range, so 40 and 64 pass in the first case. With from above to, as
    // in 70 to 50, no note qualifies and the limits are not swapped; with the switch at 0 all five
    // pass.
    const Case cases[] = {
        {40, 64, 1.0f, {40, 60, 64}, {39, 65}},
        {60, 60, 1.0f, {60}, {39, 40, 64, 65}},
        {70, 50, 1.0f, {}, {39, 40, 60, 64, 65}},
        {27, 100, 1.0f, {39, 40, 60, 64, 65}, {}}, // items shown as "?" work as their notes
        {40, 64, 0.0f, {39, 40, 60, 64, 65}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " enable " << c.enable);
        PitchRig rig;
        rig.module().lowPitch.Select(c.from);
        rig.module().highPitch.Select(c.to);
        rig.Edit()[0].StoreValue(c.enable);
        // The note number doubles as the id, which keeps the ids distinct.
        for (std::int32_t note : {39, 40, 60, 64, 65})
            rig.in.Start(note, static_cast<float>(note));
        rig.Process();
        EXPECT_EQ(MidiNotesOf(rig.module().passedNotes), c.passed);
        EXPECT_EQ(MidiNotesOf(rig.module().failedNotes), c.failed);
    }
}

TEST(PitchFilter, ANoteBentOutOfTheRangeStaysWhereItStartedAndAWheelChangeWaitsForNewNotes)
{
    PitchRig rig;
    // Counts as note 64, just inside the default range of 40 to 64, so it is passed on and stays
    // there through the later bend and wheel changes.
    rig.in.Start(1, 64.3f);
    rig.Process();
    rig.in.Next();
    rig.in.Move(1, 66.8f, 40.0f);
    rig.module().highPitch.Select(70);
    rig.Process();
    ASSERT_EQ(IdsOf(rig.module().passedNotes), std::vector<std::int32_t>{1});
    EXPECT_EQ(rig.module().passedNotes.notes[0].pitchRing.Latest(), 66.8f);

    rig.module().highPitch.Select(60);
    rig.in.Next();
    // Same pitch as the bent note, but it starts with the upper limit at 60, so it fails while
    // note 1 keeps sounding in the other output.
    rig.in.Start(2, 66.8f);
    rig.Process();
    EXPECT_EQ(IdsOf(rig.module().passedNotes), std::vector<std::int32_t>{1});
    EXPECT_EQ(IdsOf(rig.module().failedNotes), std::vector<std::int32_t>{2});
}

TEST(PitchFilter, WheelsNameTheNotesFromE1ToDSharp7)
{
    PitchRig rig;
    NoteNameSelector& wheel = rig.module().lowPitch;
    // Items are the notes 0 to 126 themselves, so an item number needs no conversion; names exist
    // only for 28 to 99.
    EXPECT_EQ(wheel.GetItemCount(), 127);
    const struct
    {
        int item;
        const char* name;
    } names[] = {{40, "E 2"}, {64, "E 4"}, {28, "E 1"}, {29, "F 1"}, {30, "F#1"}, {36, "C 2"}, {61, "C#4"},
                 {96, "C 7"}, {99, "D#7"}, {27, "?"},   {100, "?"},  {0, "?"},    {126, "?"}};
    for (const auto& n : names)
        EXPECT_EQ(wheel.GetItemName(n.item), n.name) << n.item;
    EXPECT_EQ(rig.module().lowPitch.GetCurrent(), 40);
    EXPECT_EQ(rig.module().highPitch.GetCurrent(), 64);
    wheel.Select(127); // past the wheel's items: taken, shown as "?"
    EXPECT_EQ(wheel.GetCurrent(), 127);
}

TEST(PitchFilter, ThePanelLabelsAndWheelsSitInTheirBoxes)
{
    PitchRig rig;
    rig.in.Start(1, 50.0f);
    rig.Process();
    rig.Paint();
    PitchFilterModule& filter = rig.module();
    ExpectLabel(filter.namePlateTexture, "FROM", 1, 0.0f, 0.67f, 1.0f, 0.25f);
    ExpectLabel(filter.bodyTexture, "TO", 1, 0.0f, 0.2f, 1.0f, 0.08f);
    ExpectWheel(rig, filter.wheelTextures[0], 0.05f, 0.22f, 0.9f, 0.11f, "E 2");
    ExpectWheel(rig, filter.wheelTextures[1], 0.05f, 0.44f, 0.9f, 0.11f, "E 4");
    EXPECT_EQ(filter.lowPitch.visibleItems, 1);
    ExpectEnableSwitch(rig, 1.0f);
    EXPECT_EQ(rig.processor->GetPanelStyle(PitchRig::kHost, 4).width, 1.5f);
}

TEST(PitchFilter, TheRangeAndTheSwitchComeBackWithThePatch)
{
    PitchRig turned;
    turned.module().lowPitch.Select(55);
    turned.module().highPitch.Select(67);
    turned.Edit()[0].StoreValue(0.0f);
    const std::string saved = turned.Saved();
    EXPECT_EQ(saved, "enabled : 0.00\nfrom : 55\nto : 67\n");
    PitchRig loaded(saved);
    EXPECT_EQ(loaded.module().from.load(), 55);
    EXPECT_EQ(loaded.module().to.load(), 67);
    EXPECT_TRUE(loaded.processor->IsBypassed());

    struct Case
    {
        const char* state;
        int from;
        int to;
    };
    // Each limit is clamped to 0 to 126 by itself, so a state can leave from at 126 and to at 0, a
    // range that passes nothing while the switch is on.
    const Case cases[] = {
        {"", 40, 64}, // an older patch: the defaults
        {"from : 500\nto : -3", 126, 0},
        {"from : x\nto : \"61\"", 40, 61},
        {"from : 99999999999\nto : 12.7", 126, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        PitchRig rig(c.state);
        EXPECT_EQ(rig.module().from.load(), c.from);
        EXPECT_EQ(rig.module().to.load(), c.to);
    }
    PitchRig stateless({}, false);
    EXPECT_EQ(stateless.module().from.load(), 40);
}

} // namespace

} // namespace ambrin
