/*
 * Checks FollowNotesWithBendLimit, which turns an input frame into an output frame of separate
 * notes with ids of their own, and the NoteIdMap that links input ids to output ids. A Follower
 * keeps the input, output and map together, since each call continues from what the last one left
 * in them. An input note is taken up only in the frame where it starts. After that it bends its
 * output note, or ends it and starts another once the pitch leaves the bend limit. Tests edit the
 * input, call Follow() and use Next() to move on a frame.
 */
#include "modules/notes/NoteFollowing.h"
#include "tests/engine/NoteInputs.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::NoteInputs;

// One caller of the follower: its input, its output frame and its map.
struct Follower
{
    // Follows the current input; answers how many ids the call took from the counter.
    int Follow(int bend, bool preserveStrike = false)
    {
        // The counter is shared by all followers and keeps rising from test to test, so only the
        // difference across one call means anything.
        const std::int32_t before = NoteIdCounter.load();
        FollowNotesWithBendLimit(in.frame, out, bend, map, preserveStrike);
        return NoteIdCounter.load() - before;
    }
    std::vector<std::int32_t> Notes() const
    {
        std::vector<std::int32_t> notes;
        for (int k = 0; k < out.noteCount; ++k)
            notes.push_back(out.notes[k].note);
        return notes;
    }

    // The map's values are ids of notes in out, so these two must be kept and passed together from
    // call to call.
    NoteInputs in;
    TidewellFrame out;
    NoteIdMap map;
};

TEST(NoteFollowing, WithoutBendsPitchesAreWholeAndEveryNewWholeNoteIsANewNote)
{
    Follower f;
    f.in.Start(1, 60.4f);
    // Read before the call, because a new note takes the counter's current value as its id and the
    // counter then moves on.
    const std::int32_t firstId = NoteIdCounter.load();
    EXPECT_EQ(f.Follow(0), 1);
    ASSERT_EQ(f.out.noteCount, 1);
    const NoteRecord& started = f.out.notes[0];
    EXPECT_EQ(started.id, firstId);
    EXPECT_EQ(started.note, 60);
    EXPECT_EQ(started.age, 1);
    EXPECT_EQ(started.flag, 5);
    EXPECT_EQ(started.startLevel, 50.0f);
    EXPECT_EQ(started.pitchRing.Latest(), 60.0f);
    // Sixteen prefilled entries from index 1, then the first followed values.
    for (int e = 1; e <= 16; ++e)
    {
        EXPECT_EQ(started.pitchRing.values[e], 60.0f) << e;
        EXPECT_EQ(started.levelRing.values[e], 50.0f) << e;
        EXPECT_EQ(started.brightnessRing.values[e], 0.5f) << e;
    }
    for (int e : {0, 18, 19})
        EXPECT_EQ(started.pitchRing.values[e], 0.0f) << e;
    EXPECT_EQ(started.pitchRing.index, 17);
    EXPECT_EQ(started.brightnessRing.Latest(), 0.3f);
    EXPECT_EQ(started.auxRing.index, 16);
    EXPECT_EQ(started.harmonics[0].measuredLevel, 0.0f); // harmonics are not followed

    f.in.Next();
    // 60.6 rounds to 61, and with a bend limit of 0 any change of whole note starts a new one.
    // Earlier, 60.4 rounded to 60.
    f.in.Move(1, 60.6f, 40.0f);
    EXPECT_EQ(f.Follow(0), 1);
    ASSERT_EQ(f.out.noteCount, 1); // note 60 ended in the call that started note 61
    EXPECT_EQ(f.out.notes[0].note, 61);
    EXPECT_EQ(f.out.notes[0].id, firstId + 1);
    EXPECT_EQ(f.out.notes[0].age, 1);
    EXPECT_EQ(f.out.notes[0].pitchRing.Latest(), 61.0f);
    EXPECT_EQ(f.out.notes[0].startLevel, 40.0f); // the current pressure, strike not preserved
    ASSERT_NE(f.map.Find(1), nullptr);
    // The input keeps its key while the value moves on to the replacement note's id.
    EXPECT_EQ(*f.map.Find(1), firstId + 1);

    f.in.Next();
    EXPECT_EQ(f.Follow(0), 0);
    EXPECT_EQ(f.out.notes[0].age, 2);
    EXPECT_EQ(f.out.notes[0].id, firstId + 1);
}

TEST(NoteFollowing, ANoteBendsWithinTheLimitAndIsReTriggeredBeyondIt)
{
    struct Case
    {
        // The limit applies to the distance between the rounded pitch and the output's note. With
        // a limit of 2 from note 60, 62.4 rounds to 62 and is still a bend, but 62.5 rounds to 63,
        // three away, and re-triggers.
        int bend;
        float moved;
        bool retriggered;
        std::int32_t note;
    };
    const Case cases[] = {
        {2, 62.4f, false, 60}, {2, 62.5f, true, 63}, // halves round away from zero
        {1, 58.6f, false, 60}, {1, 58.4f, true, 58}, // falling
        {2, 57.6f, false, 60}, {2, 57.4f, true, 57},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bend " << c.bend << " to " << c.moved);
        Follower f;
        f.in.Start(1, 60.0f);
        f.Follow(c.bend);
        const std::int32_t firstId = f.out.notes[0].id;
        f.in.Next();
        f.in.Move(1, c.moved, 45.0f, 0.7f);
        EXPECT_EQ(f.Follow(c.bend), c.retriggered ? 1 : 0);
        ASSERT_EQ(f.out.noteCount, 1);
        const NoteRecord& n = f.out.notes[0];
        EXPECT_EQ(n.note, c.note);
        // Holds for a re-triggered note too: its prefilled entries carry the whole note, but its
        // newest entry is the exact pitch.
        EXPECT_EQ(n.pitchRing.Latest(), c.moved); // bends pass the exact pitch on
        EXPECT_EQ(n.levelRing.Latest(), 45.0f);
        EXPECT_EQ(n.brightnessRing.Latest(), 0.7f);
        EXPECT_EQ(n.id == firstId, !c.retriggered);
        EXPECT_EQ(n.age, c.retriggered ? 1 : 2);
        if (c.retriggered)
        {
            for (int e = 1; e <= 16; ++e)
                EXPECT_EQ(n.pitchRing.values[e], static_cast<float>(c.note)) << e;
        }
    }
}

TEST(NoteFollowing, AReTriggeredNoteTakesTheInputsStrikeOnlyWhenAskedTo)
{
    struct Case
    {
        // When true, the new note takes the strike of the input's original start, here 50.
        // Otherwise it takes the current pressure, raised to at least 1.0, so 0.5 becomes 1.0.
        bool preserve;
        float pressure;
        float strike;
    };
    for (const Case& c : {Case{true, 20.0f, 50.0f}, Case{false, 20.0f, 20.0f}, Case{false, 0.5f, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << "preserve " << c.preserve << " pressure " << c.pressure);
        Follower f;
        f.in.Start(1, 60.0f, 50.0f);
        f.Follow(0, c.preserve);
        f.in.Next();
        f.in.Move(1, 62.0f, c.pressure);
        f.Follow(0, c.preserve);
        ASSERT_EQ(f.out.noteCount, 1);
        EXPECT_EQ(f.out.notes[0].startLevel, c.strike);
        // Entry 16 is the last prefilled one and holds the strike; the newest entry after it holds
        // the current pressure. In the first case they are 50 and 20.
        EXPECT_EQ(f.out.notes[0].levelRing.values[16], c.strike);
        EXPECT_EQ(f.out.notes[0].levelRing.Latest(), std::fmax(c.pressure, 1.0f));
    }
}

TEST(NoteFollowing, RefusedStartsTakeAnIdAndAreNeverFollowed)
{
    struct Case
    {
        // 10.4 rounds to 10 and 127.6 to 128, both outside the accepted notes. A NaN pitch or a
        // strike of zero or less is refused as well.
        float pitch;
        float strike;
    };
    for (const Case& c :
         {Case{60.0f, 0.0f}, Case{60.0f, -3.0f}, Case{10.4f, 50.0f}, Case{127.6f, 50.0f}, Case{NAN, 50.0f}})
    {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " strike " << c.strike);
        Follower f;
        f.in.Start(1, c.pitch, c.strike);
        // The id is used up even though no note or map entry results, so output ids can have gaps.
        EXPECT_EQ(f.Follow(1), 1);
        EXPECT_EQ(f.out.noteCount, 0);
        EXPECT_TRUE(f.map.empty());
        f.in.Next();
        f.in.Move(1, 60.0f, 50.0f); // even a later fitting pitch and pressure
        // The input is past its starting frame and has no map entry, so nothing takes it up, and
        // no further id is used.
        EXPECT_EQ(f.Follow(1), 0);
        EXPECT_EQ(f.out.noteCount, 0);
    }
}

TEST(NoteFollowing, NotesSoundingBeforeFollowingBeganAreLeftOutUntilTheyStartAgain)
{
    Follower f;
    f.in.Start(1, 60.0f);
    // Moves the note past its starting frame before the follower first sees it.
    f.in.Next();
    EXPECT_EQ(f.Follow(2), 0);
    EXPECT_EQ(f.out.noteCount, 0);

    f.in.End(1);
    f.in.Start(2, 60.0f); // the same note struck again under a new id
    EXPECT_EQ(f.Follow(2), 1);
    EXPECT_EQ(f.Notes(), std::vector<std::int32_t>{60});
}

TEST(NoteFollowing, EndedInputsEndTheirNotesAndAnEmptyInputEndsAll)
{
    Follower f;
    f.in.Start(1, 60.0f);
    f.in.Start(2, 64.0f);
    f.in.Start(3, 67.0f);
    f.Follow(1);
    f.in.Next();
    f.in.End(2);
    f.Follow(1);
    EXPECT_EQ(f.Notes(), (std::vector<std::int32_t>{60, 67}));
    EXPECT_EQ(f.map.size(), 2);
    EXPECT_EQ(f.map.Find(2), nullptr);

    // Empties the frame directly instead of ending the notes one by one; the follower must then
    // drop every output note and map entry.
    f.in.frame.noteCount = 0;
    f.Follow(1);
    EXPECT_EQ(f.out.noteCount, 0);
    EXPECT_TRUE(f.map.empty());
}

TEST(NoteFollowing, SurvivorsKeepTheirOrderThenStartsThenReTriggers)
{
    Follower f;
    f.in.Start(1, 60.0f);
    f.in.Start(2, 64.0f);
    f.in.Start(3, 67.0f);
    f.Follow(0);
    f.in.Next();
    // Input 1 leaves note 60 and re-triggers as 61. Although it comes first in the input, it is
    // added last, after the survivors 64 and 67 and the new note 70.
    f.in.Move(1, 61.0f, 50.0f);
    f.in.Start(4, 70.0f);
    f.Follow(0);
    EXPECT_EQ(f.Notes(), (std::vector<std::int32_t>{64, 67, 70, 61}));
}

TEST(NoteFollowing, AtMost32NotesAreOutputAndRefusedNotesStayUnfollowed)
{
    Follower f;
    // One start more than the output can hold; the last one, id 33, finds no place.
    for (int i = 1; i <= 33; ++i)
        f.in.Start(i, 40.0f + static_cast<float>(i));
    f.Follow(2);
    EXPECT_EQ(f.out.noteCount, 32);
    EXPECT_EQ(f.map.Find(33), nullptr);

    f.in.Next();
    f.in.End(1);
    f.Follow(2);
    EXPECT_EQ(f.out.noteCount, 31); // the 33rd is not taken up now there is room

    f.in.Next();
    f.in.Start(100, 90.0f);
    f.Follow(2);
    ASSERT_EQ(f.out.noteCount, 32);
    // A re-trigger refused by a full output ends its old note and its following.
    f.in.Next();
    // Input 2 started at 42, so 48 is far beyond the limit of 2. The output is full while the old
    // note still holds its place, so the replacement is refused after taking an id, and then the
    // old note goes too.
    f.in.Move(2, 48.0f, 50.0f);
    EXPECT_EQ(f.Follow(2), 1);
    EXPECT_EQ(f.out.noteCount, 31);
    EXPECT_EQ(f.map.Find(2), nullptr);
    f.in.Next();
    // Back at its first pitch and with room in the output, input 2 still stays out, since its map
    // entry is gone and it is not starting.
    f.in.Move(2, 42.0f, 50.0f);
    f.Follow(2);
    EXPECT_EQ(f.out.noteCount, 31);
}

TEST(NoteFollowing, TheOutputTakesTheInputsFrameValuesAndKeepsItsNoteRange)
{
    Follower f;
    f.in.frame.frameMs = 5.8f;
    f.in.frame.carryByteA = 3;
    f.in.frame.carryByteB = 4;
    f.in.frame.controllerChanges.push_back({});
    // Set on the output before the call, to show that taking over the input's frame values leaves
    // this field alone.
    f.out.lowestNote = 30;
    f.Follow(0);
    EXPECT_EQ(f.out.frameMs, 5.8f);
    EXPECT_EQ(f.out.carryByteA, 3);
    EXPECT_EQ(f.out.carryByteB, 4);
    EXPECT_EQ(f.out.controllerChanges.size(), 1u);
    EXPECT_EQ(f.out.lowestNote, 30);
}

TEST(NoteFollowing, FollowingAllocatesNothing)
{
    Follower f;
    std::int32_t nextId = 1;
    for (int i = 0; i < 16; ++i)
        f.in.Start(nextId++, 40.0f + 2.0f * static_cast<float>(i));
    // The first call with these entries comes before the counter exists, so growth of the output's
    // storage is not counted.
    f.in.frame.controllerChanges.resize(8);
    f.Follow(0);

    ambrin::test::AllocationCounter counter;
    for (int frame = 0; frame < 500; ++frame)
    {
        f.in.Next();
        for (int i = 0; i < f.in.frame.noteCount; ++i)
        {
            NoteRecord& n = f.in.frame.notes[i];
            // The offset cycles through -0.6, -0.3, 0, 0.3 and 0.6. Offsets of 0.6 either way
            // round to a neighbouring whole note, which forces re-triggers when the limit is 0;
            // the smaller ones do not.
            f.in.Move(n.id, static_cast<float>(n.note) + 0.3f * static_cast<float>((frame + i) % 5 - 2), 40.0f);
        }
        // One note ends and another starts every frame; the bends re-trigger others.
        const float pitch = f.in.frame.notes[0].pitchRing.Latest();
        f.in.End(f.in.frame.notes[0].id);
        f.in.Start(nextId++, pitch);
        // The limit alternates between 0 and 1, so both strict following and bending run inside
        // the measured span.
        f.Follow(frame % 2);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(f.out.noteCount, 16);
}

TEST(NoteIdMap, KeepsItsEntriesOrderedWithinItsCapacity)
{
    NoteIdMap map;
    // Keys go in out of order; iteration must still give them ascending by input id.
    for (std::int32_t key : {30, 10, 20})
        EXPECT_TRUE(map.Assign(key, key + 1));
    EXPECT_TRUE(map.Assign(20, 99)); // replaces
    std::vector<std::int32_t> keys, values;
    for (const NoteIdMap::Entry& e : map)
    {
        keys.push_back(e.input);
        values.push_back(e.output);
    }
    EXPECT_EQ(keys, (std::vector<std::int32_t>{10, 20, 30}));
    EXPECT_EQ(values, (std::vector<std::int32_t>{11, 99, 31}));

    map.Erase(10);
    map.Erase(11); // absent: nothing
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.Find(10), nullptr);
    // The list holds input ids, so 30 keeps the entry 30 to 31, and the entry for 20 is dropped.
    NoteIdList keep;
    keep.Add(30);
    map.KeepOnly(keep);
    ASSERT_EQ(map.size(), 1);
    EXPECT_EQ(*map.Find(30), 31);

    map.Clear();
    // Keys descend from the capacity to 1, so each new entry belongs before all those already
    // stored.
    for (std::int32_t key = 0; key < NoteIdMap::kCapacity; ++key)
        ASSERT_TRUE(map.Assign(NoteIdMap::kCapacity - key, key));
    // A full map refuses a new key by answering false and stays as it was.
    EXPECT_FALSE(map.Assign(1000, 1));
    EXPECT_EQ(map.Find(1000), nullptr);
    EXPECT_TRUE(map.Assign(5, 7)); // a present key still takes a new value
    EXPECT_EQ(*map.Find(5), 7);
}

} // namespace

} // namespace ambrin
