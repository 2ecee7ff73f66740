/*
 * Checks the frame that carries the sounding notes from block to block. The helpers build harmonic
 * measurements by hand; the tests feed them through AddNewNote, UpdateHarmonics and Start, then
 * read the outcome from the record's rings and harmonic block. A record's age steers it: below ten
 * an update copies the measurement, from ten on it limits how fast levels rise, and a restart puts
 * the age back. Later tests remove notes, compare two frames by note id, and copy frames, where
 * assigning to an existing frame must not allocate.
 */
#include "engine/core/NoteFrame.h"
#include "engine/core/FrameCopy.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace ambrin {

namespace {

// Read before any test runs: the counter is constant-initialised, so this sees the value
// the program starts with.
const std::int32_t kIdAtStart = g_nextNoteId.load();

// Harmonic k, counted from 0, gets the frequency f0 * (k + 1) and the same value for both of its
// levels. Harmonics without a listed level stay zero from the value initialisation. The list
// length is not checked, so it must not exceed the number of harmonics.
HarmonicMeasurement Measurement(std::initializer_list<float> levels, double f0 = 100.0)
{
    HarmonicMeasurement m{};
    int k = 0;
    for (float level : levels)
    {
        m[k] = {f0 * (k + 1), level, level};
        ++k;
    }
    return m;
}

HarmonicMeasurement FlatMeasurement(float level)
{
    return Measurement({level, level, level, level, level, level, level, level, level, level, level});
}

// The 33 four-byte units of a frame's engine parameters, numbered from 1.
float Unit(const EngineParameters& p, int unit)
{
    // Copying the bytes avoids reading the structure through a float pointer, which the aliasing
    // rules forbid for members of other types. Unit 1 lies at byte 0 and unit 33 at byte 128.
    float v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&p) + 4 * (unit - 1), sizeof v);
    return v;
}

// Returns the last n values with the oldest first: Back(n - 1) comes first and Back(0), the
// latest, comes last.
std::vector<float> LastValues(const NoteValueRing& ring, int n)
{
    std::vector<float> v;
    for (int i = n - 1; i >= 0; --i)
        v.push_back(ring.Back(i));
    return v;
}

TEST(NoteFrame, NewFrameHoldsTheDefaults)
{
    const TidewellFrame f;
    EXPECT_EQ(f.lowestNote, 40);
    EXPECT_EQ(f.highestNote, 88);
    EXPECT_EQ(f.noteCount, 0);
    EXPECT_EQ(f.sourceFlags, 0);
    EXPECT_EQ(f.programChange, -1);
    EXPECT_TRUE(f.controllerChanges.empty());
    EXPECT_EQ(f.carryByteA, 20);
    EXPECT_EQ(f.carryByteB, 127);
    EXPECT_EQ(f.frameMs, 0.0f);
    EXPECT_EQ(f.playHead, nullptr);
    EXPECT_EQ(f.carryBlock.intValue, 0);
    EXPECT_EQ(f.carryBlock.floatValue, 1.0f);
    EXPECT_EQ(f.carryBlock.doubleA, 50.0);
    EXPECT_EQ(f.carryBlock.doubleB, 1000.0);
    EXPECT_EQ(f.carryWord, 0u);

    // The record array is compared byte by byte, so a new frame must zero the records past
    // noteCount too. Other tests rely on that when they find id 0 in unused records.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(f.notes);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof f.notes, [](unsigned char b) { return b == 0; }));

    const EngineParameters& p = f.engineParameters;
    // Units 29 and 30 are left out of the loop; the wavetables pointer is compared by name
    // instead, because a null pointer is not a float.
    for (int unit = 1; unit <= 28; ++unit)
    {
        const bool one = unit == 11 || unit == 15 || (unit >= 16 && unit <= 27);
        EXPECT_EQ(Unit(p, unit), one ? 1.0f : 0.0f) << "unit " << unit;
    }
    EXPECT_EQ(p.wavetables, nullptr);
    EXPECT_EQ(Unit(p, 31), 10.0f);
    EXPECT_EQ(Unit(p, 32), 0.1f);
    EXPECT_EQ(Unit(p, 33), 100.0f);
}

TEST(NoteFrame, NoteIdsStartAt1001AndAreTakenOneByOne)
{
    EXPECT_EQ(kIdAtStart, 1001);
    EXPECT_EQ(&NoteIdCounter, &g_nextNoteId);
    // Earlier tests may already have taken ids, so only the distance from the first one is
    // checked. The counter holds the next id to hand out: after two calls it stands at first + 2.
    const std::int32_t first = TakeNoteId();
    EXPECT_EQ(TakeNoteId(), first + 1);
    EXPECT_EQ(NoteIdCounter.load(), first + 2);
}

TEST(NoteFrame, RingKeepsTheLatestAtTheWriteIndex)
{
    // Append advances the index and then writes, so from a zeroed ring value i lands at place i %
    // 20. After 23 values the index is 3. Back(8) then reads place (3 + 12) % 20 = 15, which still
    // holds 15, and Back(19) reads place 4, the oldest value left.
    NoteValueRing ring{};
    for (int i = 1; i <= 23; ++i)
        ring.Append(static_cast<float>(i));
    EXPECT_EQ(ring.index, 3);
    EXPECT_EQ(ring.Latest(), 23.0f);
    EXPECT_EQ(ring.values[ring.index], 23.0f);
    EXPECT_EQ(ring.Back(8), 15.0f);
    EXPECT_EQ(ring.Back(8), ring.values[(ring.index + 12) % 20]);
    EXPECT_EQ(ring.Back(19), 4.0f); // values 1..3 were overwritten by 21..23

    // An index from a damaged record still reads and writes inside the ring.
    for (std::int32_t bad : {-3, 20, 45})
    {
        ring.index = bad;
        // The value read through the bad index must be the one found a step back after the append.
        // Reading and writing therefore have to bring the index into range in the same way.
        const float latest = ring.Latest();
        ring.Append(99.0f);
        EXPECT_GE(ring.index, 0);
        EXPECT_LT(ring.index, 20);
        EXPECT_EQ(ring.Latest(), 99.0f);
        EXPECT_EQ(ring.Back(1), latest);
    }
}

// A new record is filled with 16 values per ring and then takes one ordinary update, which is why
// its age is 1 and its pitch and level rings stand at 17.
TEST(NoteFrame, NewNoteIsPrefilledAndUpdatedOnce)
{
    TidewellFrame f;
    const HarmonicMeasurement m = Measurement({1.0f, 0.5f});
    NoteRecord* r = f.AddNewNote(4242, 60.3f, 7.0f, m);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, &f.notes[0]);
    EXPECT_EQ(f.noteCount, 1);
    EXPECT_EQ(r->age, 1);
    EXPECT_EQ(r->id, 4242);
    EXPECT_EQ(r->note, 60);
    EXPECT_EQ(r->stringIndex, 0);
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->startLevel, 7.0f);

    // The fill uses the rounded pitch, 60.0, and only the update that follows brings in the exact
    // 60.3.
    std::vector<float> pitches(16, 60.0f);
    pitches.push_back(60.3f);
    EXPECT_EQ(LastValues(r->pitchRing, 17), pitches);
    EXPECT_EQ(r->pitchRing.index, 17);
    EXPECT_EQ(LastValues(r->levelRing, 17), std::vector<float>(17, 7.0f));
    // One step back lies the last fill value of the brightness ring, 0.5; the latest entry is
    // already computed from the measurement.
    EXPECT_EQ(r->brightnessRing.Back(1), 0.5f);
    EXPECT_EQ(r->brightnessRing.Latest(), HarmonicBrightness(m.entries));
    // The update leaves this ring alone, so its index stays at 16 where the fill ended.
    EXPECT_EQ(r->auxRing.index, 16);
    EXPECT_EQ(r->auxRing.Latest(), 0.0f);
    EXPECT_EQ(std::memcmp(r->harmonics, m.entries, sizeof r->harmonics), 0);
}

TEST(NoteFrame, NewNotesNeedARoundedPitchIn11To127AndRoomBelow32)
{
    struct Case
    {
        float pitch;
        bool admitted;
        int note;
    };
    // Rounding happens before the range check: 10.4 becomes 10 and is refused, 10.5 becomes 11 and
    // passes, 127.6 becomes 128 and is refused. NaN must be refused as well, and a refusal leaves
    // noteCount unchanged.
    for (const Case c : {Case{10.4f, false, 0}, Case{10.5f, true, 11}, Case{127.4f, true, 127}, Case{127.6f, false, 0},
                         Case{NAN, false, 0}})
    {
        TidewellFrame f;
        NoteRecord* r = f.AddNewNote(1, c.pitch, 1.0f, FlatMeasurement(1.0f));
        EXPECT_EQ(r != nullptr, c.admitted) << c.pitch;
        EXPECT_EQ(f.noteCount, c.admitted ? 1 : 0);
        if (r)
        {
            EXPECT_EQ(r->note, c.note);
        }
    }

    // Admission stops at 32 notes although the array has more records. The pitches run from 40 to
    // 71, so none of the 32 is refused for its range.
    TidewellFrame f;
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(f.AddNewNote(i, 40.0f + i, 1.0f, FlatMeasurement(1.0f)), nullptr);
    EXPECT_EQ(f.AddNewNote(99, 60.0f, 1.0f, FlatMeasurement(1.0f)), nullptr);
    EXPECT_EQ(f.noteCount, 32);
}

TEST(NoteFrame, StartRestartsARecordInPlace)
{
    TidewellFrame f;
    for (int i = 0; i < 3; ++i)
        f.AddNewNote(i + 1, 50.0f + i, 1.0f, FlatMeasurement(1.0f));
    f.notes[1].id = 5;
    f.notes[1].flag = 1;
    // Fourteen updates carry the age from 1 to 15, past the limit of ten. Start has to reset the
    // age, or the new measurement would be limited instead of copied.
    for (int i = 0; i < 14; ++i)
        f.notes[1].UpdateHarmonics(FlatMeasurement(1.0f), 51.0f, 1.0f);
    // A byte copy of the neighbouring record shows that the restart writes to its own record only.
    const NoteRecord before0 = f.notes[0];
    const int auxIndex = f.notes[1].auxRing.index;

    const HarmonicMeasurement m = Measurement({2.0f});
    f.notes[1].Start(62.6f, 3.0f, &m);
    const NoteRecord& r = f.notes[1];
    // A restart adds 10000 to the id, so the note counts as a new one while its place in the array
    // stays the same. The second restart below takes 10005 to 20005.
    EXPECT_EQ(r.id, 10005);
    EXPECT_EQ(r.age, 1);
    EXPECT_EQ(r.note, 63);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.startLevel, 3.0f);
    // Unlike a new note, a restart fills the pitch ring with the exact pitch: the 16 fill values
    // and the update after them are all 62.6, while the note number is rounded to 63.
    EXPECT_EQ(LastValues(r.pitchRing, 17), std::vector<float>(17, 62.6f));
    EXPECT_EQ(LastValues(r.levelRing, 17), std::vector<float>(17, 3.0f));
    // The rings are not rewound; the 16 fill values are appended from wherever the index stood.
    EXPECT_EQ(r.auxRing.index, (auxIndex + 16) % 20);
    EXPECT_EQ(std::memcmp(r.harmonics, m.entries, sizeof r.harmonics), 0);
    EXPECT_EQ(r.brightnessRing.Latest(), 0.0f); // energy in the first harmonic only
    EXPECT_EQ(std::memcmp(&f.notes[0], &before0, sizeof before0), 0);
    EXPECT_EQ(f.noteCount, 3);

    // Without a measurement the harmonic block, and so the brightness, stay.
    NoteRecord again = r;
    again.Start(62.6f, 3.0f, nullptr);
    EXPECT_EQ(again.id, 20005);
    EXPECT_EQ(std::memcmp(again.harmonics, r.harmonics, sizeof r.harmonics), 0);
    EXPECT_EQ(again.brightnessRing.Latest(), r.brightnessRing.Latest());
}

TEST(NoteFrame, UpdateCopiesTheMeasurementForTheFirstTenFrames)
{
    NoteRecord r = NoteRecord::Prefilled(1, 57.0f, 1.0f);
    // Age 9 is the last one at which the measurement is taken over whole. The measured 123 Hz
    // series therefore survives, although pitch 57 means 220 Hz, and the update itself moves the
    // age to 10.
    r.age = 9;
    const HarmonicMeasurement m = Measurement({5.0f, 1.0f, 0.25f}, 123.0);
    r.UpdateHarmonics(m, 57.0f, 2.0f);
    EXPECT_EQ(std::memcmp(r.harmonics, m.entries, sizeof r.harmonics), 0);
    EXPECT_EQ(r.age, 10);
    EXPECT_EQ(r.pitchRing.Latest(), 57.0f);
    EXPECT_EQ(r.levelRing.Latest(), 2.0f);
}

TEST(NoteFrame, UpdateFromAgeTenLimitsRisesAndFollowsThePitch)
{
    NoteRecord r = NoteRecord::Prefilled(1, 57.0f, 1.0f);
    r.age = 0;
    // The first ten updates, at ages 0 to 9, copy the measurement; the last two already run under
    // the limits.
    for (int i = 0; i < 12; ++i)
        r.UpdateHarmonics(Measurement({1.0f, 1.0f}), 57.0f, 1.0f);
    ASSERT_EQ(r.age, 12);

    const float brightnessBefore = r.brightnessRing.Latest();
    // Harmonic 1 jumps from 1 to 5 but may only reach 1.03 in this step, while measuredLevel keeps
    // the raw 5. Harmonic 2 drops from 1 to 0.5 without delay. The frequencies come from the
    // pitch, not from the 100 Hz series of the measurement.
    r.UpdateHarmonics(Measurement({5.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 9.0f}), 57.0f, 1.0f);
    EXPECT_FLOAT_EQ(r.harmonics[0].heldLevel, 1.03f); // rises by 3 % at most
    EXPECT_EQ(r.harmonics[0].measuredLevel, 5.0f);
    EXPECT_EQ(r.harmonics[1].heldLevel, 0.5f); // falls at once
    for (int k = 0; k < kHarmonicCount; ++k)
        EXPECT_NEAR(r.harmonics[k].frequency, 220.0 * (k + 1), 1e-3); // pitch 57 is 220 Hz
    // The new measurement is brighter, but from age 10 on brightness can only fall.
    EXPECT_GT(HarmonicBrightness(r.harmonics), brightnessBefore);
    EXPECT_EQ(r.brightnessRing.Latest(), brightnessBefore);
    EXPECT_EQ(r.age, 13);
}

TEST(NoteFrame, BrightnessFollowsTheHarmonicCentroid)
{
    struct Case
    {
        const char* what;
        HarmonicMeasurement m;
        float brightness;
    };
    // The expected numbers fit a brightness of 1 + (centroid - 6) / 2, floored at 0: centroid 11
    // gives 3.5, and centroid 1 would give -1.5 and becomes 0. Levels enter by their fourth root,
    // so 1e-36 counts as 1e-9, which is treated as silence, while 1e-28 counts as 1e-7 and is
    // still evaluated.
    const Case cases[] = {
        {"equal levels: centroid 6", FlatMeasurement(2.0f), 1.0f},
        {"first harmonic only: floor at 0", Measurement({1.0f}), 0.0f},
        {"silence", FlatMeasurement(0.0f), 0.0f},
        {"eleventh only", Measurement({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f}), 3.5f},
        {"eleventh only, fourth roots summing to 1e-9", Measurement({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1e-36f}), 0.0f},
        {"eleventh only, fourth roots summing to 1e-7", Measurement({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1e-28f}), 3.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(HarmonicBrightness(c.m.entries), c.brightness) << c.what;
}

TEST(NoteFrame, RemovingANoteKeepsTheOthersInOrder)
{
    TidewellFrame f;
    for (int i = 0; i < 3; ++i)
        f.AddNewNote(100 + i, 50.0f + i, 1.0f, FlatMeasurement(1.0f));
    // The later records move down one place and the vacated last one is zeroed, so notes[2] shows
    // id 0 afterwards.
    f.RemoveNote(0);
    EXPECT_EQ(f.noteCount, 2);
    EXPECT_EQ(f.notes[0].id, 101);
    EXPECT_EQ(f.notes[1].id, 102);
    EXPECT_EQ(f.notes[2].id, 0);

    // The index 2 equals noteCount and is the first one past the valid notes; like -1 and 64 it
    // must change nothing.
    for (int bad : {-1, 2, 64})
        f.RemoveNote(bad);
    EXPECT_EQ(f.noteCount, 2);
}

TEST(NoteFrame, CollectMissingNoteIdsListsEndedNotesInPreviousOrder)
{
    TidewellFrame previous;
    TidewellFrame present;
    // All notes share pitch 60, so only the id can tell them apart.
    for (std::int32_t id : {7, 8, 9, 10})
        previous.AddNewNote(id, 60.0f, 1.0f, FlatMeasurement(1.0f));
    for (std::int32_t id : {10, 8})
        present.AddNewNote(id, 60.0f, 1.0f, FlatMeasurement(1.0f));

    // The entry already in the list must survive, because found ids are appended. The result
    // follows the order of the previous frame, 7 before 9, whatever the order in the present one.
    std::vector<std::int32_t> ids{1};
    CollectMissingNoteIds(present, previous, ids);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 7, 9}));

    ids.clear();
    // With the roles swapped, 10 and 8 are both found among 7 to 10, so nothing is reported.
    CollectMissingNoteIds(previous, present, ids);
    EXPECT_TRUE(ids.empty());

    previous.noteCount = 1000; // a damaged count is never followed past the records
    CollectMissingNoteIds(present, previous, ids);
    EXPECT_EQ(ids.size(), 62u); // 7 and 9, then 60 zeroed records carrying id 0
}

TEST(NoteFrame, CopiesCarryNotesControllersAndTail)
{
    TidewellFrame input;
    input.AddNewNote(5, 60.0f, 1.0f, FlatMeasurement(1.0f));
    input.sourceFlags = 2;
    input.programChange = 7;
    input.controllerChanges = {{1, 64}, {7, 100}};
    input.carryByteA = 1;
    input.frameMs = 5.8f;
    input.carryBlock.doubleA = 3.0;
    input.engineParameters.pitchRatio = 2.0f;
    input.carryWord = 77;

    const TidewellFrame copy(input);
    EXPECT_EQ(copy.noteCount, 1);
    EXPECT_EQ(std::memcmp(&copy.notes[0], &input.notes[0], sizeof(NoteRecord)), 0);
    EXPECT_EQ(copy.programChange, 7);
    EXPECT_EQ(copy.controllerChanges.size(), 2u);
    // A plain vector copy need not keep spare capacity. The frame's copy has to reserve it again,
    // so that later controller changes fit without allocating.
    EXPECT_GE(copy.controllerChanges.capacity(), 64u);

    TidewellFrame out;
    // CarryOver takes the controller changes and the trailing fields, but not the notes, the
    // source flags or the program change, which stay at the values of a new frame.
    out.CarryOver(input);
    EXPECT_EQ(out.noteCount, 0);
    EXPECT_EQ(out.sourceFlags, 0);
    EXPECT_EQ(out.programChange, -1);
    ASSERT_EQ(out.controllerChanges.size(), 2u);
    EXPECT_EQ(out.controllerChanges[1].controller, 7);
    EXPECT_EQ(out.controllerChanges[1].value, 100);
    EXPECT_EQ(out.carryByteA, 1);
    EXPECT_EQ(out.frameMs, 5.8f);
    EXPECT_EQ(out.carryBlock.doubleA, 3.0);
    EXPECT_EQ(out.engineParameters.pitchRatio, 2.0f);
    EXPECT_EQ(out.carryWord, 77u);
}

TEST(NoteFrame, AssigningFramesOnTheAudioThreadAllocatesNothing)
{
    TidewellFrame input;
    TidewellFrame output;
    // The list is filled to its reserved size, the largest that must fit without a new allocation.
    // Both frames are built before the counter starts, since construction may allocate.
    for (int i = 0; i < TidewellFrame::kReservedControllerChanges; ++i)
        input.controllerChanges.push_back({i, i});
    input.AddNewNote(1, 60.0f, 1.0f, FlatMeasurement(1.0f));

    ambrin::test::AllocationCounter counter;
    for (int block = 0; block < 10; ++block)
    {
        output = input;
        output.CarryOver(input);
        output.RemoveNote(0);
        output.AddNewNote(TakeNoteId(), 61.0f, 1.0f, FlatMeasurement(1.0f));
    }
    EXPECT_EQ(counter.count(), 0);
    // Each round carries the 64 changes into a target that already holds them. A size still at 64
    // shows that they are replaced, not appended.
    EXPECT_EQ(output.controllerChanges.size(), 64u);
}

} // namespace

// The per-block assignment matches a whole copy on every field and valid record, clears the
// records the target held past the source's count, allocates nothing, and clamps a damaged
// count to the array.
TEST(NoteFrame, AssignFrameCopiesWhatAWholeCopyCopies)
{
    TidewellFrame input;
    input.AddNewNote(5, 60.0f, 1.0f, FlatMeasurement(1.0f));
    input.AddNewNote(6, 67.0f, 2.0f, FlatMeasurement(0.5f));
    input.lowestNote = 30;
    input.highestNote = 90;
    input.sourceFlags = 2;
    input.programChange = 7;
    input.controllerChanges = {{1, 64}, {7, 100}};
    input.carryByteB = 3;
    input.frameMs = 5.8f;
    input.carryBlock.bytes[9] = 4;
    input.engineParameters.pitchRatio = 2.0f;
    input.carryWord = 77;

    // The target starts with four notes against two in the input, so records 2 and 3 are stale and
    // must be cleared.
    TidewellFrame target;
    for (int i = 0; i < 4; ++i)
        target.AddNewNote(20 + i, 50.0f + float(i), 1.0f, FlatMeasurement(1.0f));
    // This copy is the reference for the comparison and has to exist before counting starts, since
    // its controller list allocates.
    const TidewellFrame whole(input);
    ambrin::test::AllocationCounter counter;
    AssignFrame(target, input);
    EXPECT_EQ(counter.count(), 0);

    EXPECT_EQ(target.noteCount, 2);
    EXPECT_EQ(std::memcmp(&target.notes[0], &whole.notes[0], 2 * sizeof(NoteRecord)), 0);
    for (int i = 2; i < 4; ++i)
        EXPECT_EQ(target.notes[i].id, 0) << i;
    EXPECT_EQ(target.lowestNote, 30);
    EXPECT_EQ(target.highestNote, 90);
    EXPECT_EQ(target.sourceFlags, 2);
    EXPECT_EQ(target.programChange, 7);
    ASSERT_EQ(target.controllerChanges.size(), 2u);
    EXPECT_EQ(target.controllerChanges[1].value, 100);
    EXPECT_EQ(target.carryByteB, 3);
    EXPECT_EQ(target.frameMs, 5.8f);
    EXPECT_EQ(target.carryBlock.bytes[9], 4);
    EXPECT_EQ(target.engineParameters.pitchRatio, 2.0f);
    EXPECT_EQ(target.carryWord, 77u);

    // Only the number of records copied is limited to the array. The last record must still
    // arrive, and the count itself is passed on as 1000, as the final check shows.
    input.noteCount = 1000;
    input.notes[TidewellFrame::kMaxNotes - 1].id = 99;
    AssignFrame(target, input);
    EXPECT_EQ(target.notes[TidewellFrame::kMaxNotes - 1].id, 99);
    AssignFrame(target, target); // itself: nothing changes
    EXPECT_EQ(target.noteCount, 1000);
}

} // namespace ambrin
