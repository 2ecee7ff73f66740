/*
 * Checks a filter that rounds notes to whole semitones and sends those in the chosen scale to
 * passedNotes and the rest to failedNotes. The root and key wheels choose the scale, and the
 * switch in cell 0 turns the sorting off. Notes leave under new ids, so the tests compare MIDI
 * numbers rather than the ids given to the input.
 */
#include "modules/notes/ScaleFilterModule.h"

#include "tests/modules/NoteModuleRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

using ScaleRig = NoteModuleRig<ScaleFilterProcessor, ScaleFilterModule>;

TEST(ScaleFilter, NotesInTheScaleContinueTheOthersGoToOutputOne)
{
    struct Case
    {
        int root;
        int key;
        float enable;
        std::vector<std::int32_t> in;
        std::vector<std::int32_t> out;
    };
    // Membership depends on the distance above the root: with root 2, D, note 61 is 11 semitones
    // above a D and in D major, while 60 is 10 above and is not. With the switch at 0 the notes
    // outside C major pass too.
    const Case cases[] = {
        {0, ScaleFilterModule::kMajor, 1.0f, {60, 62, 64, 65, 67, 69, 71}, {61, 63, 66, 68, 70}},
        {9, ScaleFilterModule::kMinor, 1.0f, {69, 71, 72, 74, 76, 77, 79}, {70}},
        {2, ScaleFilterModule::kMajor, 1.0f, {61}, {60}},
        {5, ScaleFilterModule::kChromatic, 1.0f, {60, 61, 62, 63, 64, 65, 66}, {}},
        {0, ScaleFilterModule::kMajor, 0.0f, {61, 63, 66, 68, 70}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "root " << c.root << " key " << c.key << " enable " << c.enable);
        ScaleRig rig;
        rig.module().rootSelector.Select(c.root);
        rig.module().keySelector.Select(c.key);
        rig.Edit()[0].StoreValue(c.enable);
        // Runs on across both lists so that no two inputs share an id.
        std::int32_t id = 1;
        for (const auto* list : {&c.in, &c.out})
            for (std::int32_t note : *list)
                rig.in.Start(id++, static_cast<float>(note));
        rig.Process();
        const std::vector<std::int32_t> passed = MidiNotesOf(rig.module().passedNotes);
        const std::vector<std::int32_t> failed = MidiNotesOf(rig.module().failedNotes);
        EXPECT_EQ(passed, c.in);
        EXPECT_EQ(failed, c.out);
    }
}

TEST(ScaleFilter, NotesArriveInWholeSemitonesAndASlideOutOfTheScaleStartsAgainInOutputOne)
{
    ScaleRig rig;
    const std::int32_t before = g_nextNoteId.load();
    rig.in.Start(5, 60.4f, 40.0f);
    EXPECT_EQ(rig.Process(), &rig.module().passedNotes);
    ASSERT_EQ(rig.module().passedNotes.noteCount, 1);
    const NoteRecord& c = rig.module().passedNotes.notes[0];
    EXPECT_EQ(c.note, 60);
    EXPECT_EQ(c.pitchRing.Latest(), 60.0f);
    EXPECT_GE(c.id, before) << "a new id, not the input's";
    EXPECT_NE(c.id, 5);

    rig.in.Next();
    // 60.5 rounds up to 61, which C major lacks. Unlike a filter that decides once at the start,
    // this one ends the note in passedNotes and starts it in failedNotes within the same frame.
    rig.in.Move(5, 60.5f, 40.0f);
    rig.Process();
    EXPECT_EQ(rig.module().passedNotes.noteCount, 0);
    ASSERT_EQ(MidiNotesOf(rig.module().failedNotes), std::vector<std::int32_t>{61});
    EXPECT_EQ(rig.module().failedNotes.notes[0].pitchRing.Latest(), 61.0f);
}

TEST(ScaleFilter, ANoteSoundingBeforeTheFirstFrameReachesNeitherOutput)
{
    ScaleRig rig;
    rig.in.Start(1, 60.0f);
    // The note is past its starting frame when the filter first sees it, so it is left out
    // although 60 is in the default C major.
    rig.in.Next();
    rig.Process();
    rig.in.Next();
    rig.Process();
    EXPECT_EQ(rig.module().passedNotes.noteCount, 0);
    EXPECT_EQ(rig.module().failedNotes.noteCount, 0);
}

TEST(ScaleFilter, ThePanelShowsRootAndKeyWheels)
{
    ScaleRig rig;
    rig.module().rootSelector.Select(9);
    rig.module().keySelector.Select(ScaleFilterModule::kMinor);
    rig.Paint();
    ScaleFilterModule& filter = rig.module();
    ExpectWheel(rig, filter.wheelTextures[0], 0.05f, 0.22f, 0.9f, 0.1f, "A");
    ExpectWheel(rig, filter.wheelTextures[1], 0.05f, 0.33f, 0.9f, 0.1f, "MINOR");
    EXPECT_EQ(filter.rootSelector.GetItemCount(), 12);
    EXPECT_EQ(filter.rootSelector.GetItemName(1), "C#");
    EXPECT_EQ(filter.keySelector.GetItemName(0), "CHROMATIC");
    EXPECT_EQ(filter.keySelector.GetItemName(3), "-");
    ExpectEnableSwitch(rig, 0.0f);
}

TEST(ScaleFilter, RootKeyAndSwitchComeBackWithThePatch)
{
    ScaleRig turned;
    turned.module().rootSelector.Select(7);
    turned.module().keySelector.Select(ScaleFilterModule::kChromatic);
    const std::string saved = turned.Saved();
    EXPECT_EQ(saved, "enabled : 1.00\nroot : 7\nkey : 0\n");
    ScaleRig loaded(saved);
    EXPECT_EQ(loaded.module().root.load(), 7);
    EXPECT_EQ(loaded.module().key.load(), ScaleFilterModule::kChromatic);

    struct Case
    {
        const char* state;
        int root;
        int key;
    };
    // Numbers are clamped, root to 0 to 11 and key to at most kMinor, while text that is no number
    // gives the default: key x is major, not chromatic at 0.
    const Case cases[] = {
        {"", 0, ScaleFilterModule::kMajor},
        {"root : -3\nkey : x", 0, ScaleFilterModule::kMajor},
        {"root : 40\nkey : 9", 11, ScaleFilterModule::kMinor},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        ScaleRig rig(c.state);
        EXPECT_EQ(rig.module().root.load(), c.root);
        EXPECT_EQ(rig.module().key.load(), c.key);
    }
}

} // namespace

} // namespace ambrin
