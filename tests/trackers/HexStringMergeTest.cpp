/*
 * Checks how six per-string note frames are merged into one. The fixture keeps the string frames
 * and the merged frame between calls, since each merge depends on the notes the previous one left:
 * a note is followed by its id, survivors keep their order, and newcomers go to the end. Each test
 * edits the string frames as a tracker would and then merges once per step.
 */
#include "trackers/HexStringMerge.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {
namespace {

// Six string frames, each with at most one note, fed to one merged frame.
struct Strings
{
    TidewellFrame frames[kHexStrings];
    TidewellFrame merged;

    // Prefilled gives the rings the exact note, then one append puts the pitch 0.1 higher, so the
    // newest and the previous value can be told apart. Calling it on a sounding string overwrites
    // the note and acts as a restart.
    NoteRecord& Start(int k, int note, std::int32_t id, float level = 50.0f)
    {
        TidewellFrame& f = frames[k];
        f.noteCount = 1;
        f.notes[0] = NoteRecord::Prefilled(id, float(note), level);
        f.notes[0].pitchRing.Append(float(note) + 0.1f);
        f.notes[0].levelRing.Append(level);
        f.notes[0].brightnessRing.Append(0.3f);
        return f.notes[0];
    }
    // It edits the note in place, so Start must have run for this string. The age has to rise with
    // each step, as the merge admits notes by age.
    void Continue(int k, float pitch, float level)
    {
        NoteRecord& n = frames[k].notes[0];
        ++n.age;
        n.pitchRing.Append(pitch);
        n.levelRing.Append(level);
        n.brightnessRing.Append(0.2f);
    }
    // The old record stays in notes[0], so the merge must go by noteCount and not by the record.
    void End(int k) { frames[k].noteCount = 0; }
    void Merge()
    {
        const TidewellFrame* p[kHexStrings];
        for (int k = 0; k < kHexStrings; ++k)
            p[k] = &frames[k];
        MergeStringFrames(p, merged);
    }
    std::vector<std::int32_t> Ids() const
    {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < merged.noteCount; ++i)
            ids.push_back(merged.notes[i].id);
        return ids;
    }
};

TEST(HexStringMergeTest, SixNewNotesEnterInStringOrderWithTheirIds)
{
    Strings s;
    const int notes[] = {40, 45, 50, 55, 59, 64};
    // Strings are filled from last to first, so the expected order can only come from the string
    // index.
    for (int k = 5; k >= 0; --k)
        s.Start(k, notes[k], 7000 + 10 * k);
    s.Merge();
    ASSERT_EQ(s.Ids(), (std::vector<std::int32_t>{7000, 7010, 7020, 7030, 7040, 7050}));
    for (int k = 0; k < 6; ++k)
    {
        const NoteRecord& m = s.merged.notes[k];
        EXPECT_EQ(m.age, 1);
        EXPECT_EQ(m.note, notes[k]);
        EXPECT_EQ(m.stringIndex, 0);
        EXPECT_EQ(m.flag, 0);
        EXPECT_EQ(m.startLevel, 50.0f);
        // Start appends once to the pitch ring and not to the aux ring, hence index 17 against 16.
        EXPECT_EQ(m.pitchRing.index, 17);
        EXPECT_EQ(m.auxRing.index, 16);
        EXPECT_FLOAT_EQ(m.pitchRing.Latest(), float(notes[k]) + 0.1f);
        EXPECT_EQ(m.pitchRing.Back(1), float(notes[k]));
        EXPECT_EQ(m.brightnessRing.Latest(), 0.3f);
        EXPECT_EQ(m.harmonics[0].frequency, 0.0);
    }
}

TEST(HexStringMergeTest, ContinuesEndsAndReentersRestartedNotesLast)
{
    Strings s;
    s.Start(0, 40, 1);
    s.Start(1, 45, 2);
    s.Start(2, 50, 3);
    s.Merge();
    s.Continue(0, 40.2f, 0.5f); // pressure below 1 reaches the merged note as 1
    s.Continue(1, 45.0f, 30.0f);
    s.Continue(2, 50.0f, 30.0f);
    s.Merge();
    EXPECT_EQ(s.merged.notes[0].age, 2);
    EXPECT_FLOAT_EQ(s.merged.notes[0].pitchRing.Latest(), 40.2f);
    EXPECT_EQ(s.merged.notes[0].levelRing.Latest(), 1.0f);
    EXPECT_EQ(s.merged.notes[0].brightnessRing.Latest(), 0.2f);

    // String 0 restarts with a new id, string 2 ends: the restarted note enters last.
    s.Start(0, 41, 10001);
    s.End(2);
    s.Continue(1, 45.0f, 30.0f);
    s.Merge();
    // Id 2 kept its place and moved up when id 1 vanished. Id 10001 is behind it although its
    // string comes first.
    EXPECT_EQ(s.Ids(), (std::vector<std::int32_t>{2, 10001}));
    EXPECT_EQ(s.merged.notes[0].age, 3);
    EXPECT_EQ(s.merged.notes[1].age, 1);
}

TEST(HexStringMergeTest, RefusesNotesOutsideTheRangeWithoutStrikeOrOnceAged)
{
    Strings s;
    // Pitch 10 is too low, 128 too high, and string 1 has level 0, so only the note with id 4
    // enters.
    s.Start(0, 10, 1);
    s.Start(1, 45, 2, 0.0f);
    s.Start(2, 128, 3);
    s.Start(3, 50, 4);
    s.Merge();
    EXPECT_EQ(s.Ids(), (std::vector<std::int32_t>{4}));
    // Only age-1 notes enter: the refused ones never come in later.
    s.Continue(0, 10.0f, 40.0f);
    // The level would now be high enough, but the note has age 2.
    s.Continue(1, 45.0f, 40.0f);
    s.Continue(3, 50.0f, 40.0f);
    s.Merge();
    EXPECT_EQ(s.Ids(), (std::vector<std::int32_t>{4}));
    // Null string frames carry no note.
    const TidewellFrame* none[kHexStrings] = {};
    MergeStringFrames(none, s.merged);
    EXPECT_EQ(s.merged.noteCount, 0);
}

} // namespace
} // namespace ambrin
