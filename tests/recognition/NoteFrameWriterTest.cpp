/*
 * Exercises the step that turns a mask of sounding notes into the frame's list of note records,
 * along with the pitch helpers KernelPitch and RefinePeriod. A call continues the records that
 * still match the mask, removes the others and starts new ones with ids from the global
 * g_nextNoteId. ToneAnalysis prepares what the writer reads: peaks, harmonic levels and the
 * processor's sample history. Records carry state from one call to the next, so several tests
 * write the same frame repeatedly. The id counter is shared by the whole process, so tests read it
 * just before a call and compare against that value.
 */
#include "recognition/NoteFrameWriter.h"
#include "engine/core/NoteFrame.h"
#include "tests/recognition/RecognitionFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace ambrin {
namespace {

using test::MaskOf;

// A frame's analysis of a steady tone mix, with the spectrum processor whose history the
// time-domain refinement reads.
struct ToneAnalysis
{
    std::shared_ptr<GuitarSpectrumProcessor> processor;
    std::unique_ptr<PitchCandidates> pc = std::make_unique<PitchCandidates>();
    // Wraps the array type in a struct so that make_unique can put a single table on the heap.
    struct Levels
    {
        HarmonicLevelTable table;
    };
    std::unique_ptr<Levels> attributed = std::make_unique<Levels>();
    // Refers into the heap object above and must stay declared after it, since members are
    // initialised in declaration order.
    HarmonicLevelTable& levels = attributed->table;
    int rate;

    ToneAnalysis(std::initializer_list<double> notes, int sampleRate = 44100) : rate(sampleRate)
    {
        processor = CreateGuitarSpectrumProcessor(rate, SpectrumOwner::polyphonic);
        test::ToneGenerator tone{rate, std::vector<double>(notes), 10, 0.1};
        float spectrum[1024];
        // 24 blocks of 256 are 6144 samples, three times the 2048-sample window at 44100, so the
        // last spectrum contains only the steady tone.
        for (int i = 0; i < 24; ++i)
        {
            const auto block = tone.Block(256);
            processor->PushBlock(block.data(), 256, 0.33f, spectrum);
        }
        // Clears the DC bin before peaks are picked.
        spectrum[0] = 0.0f;
        WhitenAndPickPeaks(*pc, spectrum, FindSampleRateFamily(rate).baseRate, 8, 1.5f);
        // Starts with no attributed level at all, so a test sets just the harmonics it cares
        // about.
        for (auto& row : levels)
            std::fill(std::begin(row), std::end(row), 0.0f);
    }

    // Ages are indexed by MIDI note. With both modes left at 0, records are matched by their note;
    // the single-note tests pass 2 for both.
    void Write(TidewellFrame& frame, NoteMask mask, const std::uint8_t* ages, int followPitch = 0, int matchByPitch = 0)
    {
        // The last argument is the bin width in Hz, for example 44100 / 8192 = 5.383.
        WriteNoteFrame(frame.noteCount, frame.notes, mask, ages, followPitch, matchByPitch, *pc, levels, rate,
                       *processor, double(rate) / double(processor->fftSize));
    }
};

// Builds a record as an earlier frame would have left it. Pitches are appended in the order given,
// so the last one listed is the newest.
NoteRecord RecordOf(int id, int note, int age, std::initializer_list<float> pitches = {})
{
    NoteRecord r = NoteRecord::Prefilled(id, float(note), 100.0f);
    r.age = age;
    for (float p : pitches)
        r.pitchRing.Append(p);
    return r;
}

// Unlisted notes keep age 0. The index is the MIDI note itself, so notes must lie in 0 to 91.
std::array<std::uint8_t, 92> Ages(std::initializer_list<std::pair<int, int>> ages)
{
    std::array<std::uint8_t, 92> a{};
    for (auto [note, age] : ages)
        a[std::size_t(note)] = std::uint8_t(age);
    return a;
}

TEST(WriteNoteFrame, ANewNoteJoinsAContinuingOne)
{
    ToneAnalysis t({45, 52});
    // Levels of 0.5 x h sum to 0.5 x 66 = 33 over the eleven harmonics, which the writer turns
    // into a note level of 330.
    for (int h = 1; h <= 11; ++h)
        t.levels[52][h] = 0.5f * float(h);
    TidewellFrame frame;
    frame.notes[0] = RecordOf(2000, 45, 5);
    frame.noteCount = 1;
    // Note 45 is 6 frames old in the hypothesis and 5 in the record, so the record is not the
    // older one and continues.
    const auto ages = Ages({{45, 6}, {52, 1}});
    const std::int32_t nextId = g_nextNoteId.load();
    t.Write(frame, MaskOf({45, 52}), ages.data());

    ASSERT_EQ(frame.noteCount, 2);
    const NoteRecord& a = frame.notes[0];
    EXPECT_EQ(a.id, 2000);
    EXPECT_EQ(a.age, 6);
    EXPECT_NEAR(a.pitchRing.Latest(), 45.0f, 0.1f); // refined in the time domain
    // An exact 45 would mean the nominal pitch was kept instead of a measured one.
    EXPECT_NE(a.pitchRing.Latest(), 45.0f);
    EXPECT_EQ(a.stringIndex, 1);

    const NoteRecord& b = frame.notes[1];
    EXPECT_EQ(b.id, nextId);
    EXPECT_EQ(g_nextNoteId.load(), nextId + 1);
    EXPECT_EQ(b.note, 52);
    EXPECT_EQ(b.age, 1);
    EXPECT_EQ(b.flag, 0);
    EXPECT_EQ(b.stringIndex, 2);
    // A new record gets no pitch of this frame, only its level.
    EXPECT_EQ(b.pitchRing.index, 16);
    // Both rings start with 16 prefilled entries; one append moves the level ring to 17 while the
    // pitch ring stays at 16.
    EXPECT_EQ(b.levelRing.index, 17);
    for (int i = 1; i <= 16; ++i)
    {
        EXPECT_EQ(b.pitchRing.values[i], 52.0f);
        EXPECT_EQ(b.levelRing.values[i], 100.0f);
        EXPECT_EQ(b.brightnessRing.values[i], 0.5f);
    }
    EXPECT_FLOAT_EQ(b.levelRing.values[17], 10.0f * 0.5f * 66.0f);
    EXPECT_EQ(b.startLevel, b.levelRing.values[17]);
    EXPECT_EQ(b.auxRing.Latest(), 0.0f); // appended only to continuing records
    EXPECT_EQ(a.auxRing.Latest(), -5.0f);
    // Harmonic frequencies follow the kernel's fundamental of the note.
    EXPECT_NEAR(a.harmonics[0].frequency, 110.0, 3.0);
    // The product is formed in float and then widened, so the expected value has to repeat that
    // rounding to match as a double.
    EXPECT_DOUBLE_EQ(a.harmonics[4].frequency, double(5.0f * float(a.harmonics[0].frequency)));
}

TEST(WriteNoteFrame, AnEmptyMaskRemovesEveryRecord)
{
    ToneAnalysis t({45});
    for (int followPitch : {0, 2})
    {
        TidewellFrame frame;
        frame.notes[0] = RecordOf(10, 45, 3);
        frame.notes[1] = RecordOf(11, 52, 3);
        frame.noteCount = 2;
        const std::int32_t nextId = g_nextNoteId.load();
        // The temporary array lives until the end of this full expression, so the pointer stays
        // valid for the whole call.
        t.Write(frame, 0, Ages({}).data(), followPitch);
        EXPECT_EQ(frame.noteCount, 0);
        EXPECT_EQ(frame.notes[0].id, 0); // vacated records are cleared
        EXPECT_EQ(g_nextNoteId.load(), nextId);
    }
}

TEST(WriteNoteFrame, ARecordOlderThanItsHypothesisRestarts)
{
    ToneAnalysis t({50});
    TidewellFrame frame;
    frame.notes[0] = RecordOf(500, 45, 30);
    frame.notes[1] = RecordOf(501, 50, 12);
    frame.noteCount = 2;
    const std::int32_t nextId = g_nextNoteId.load();
    // Record 500 has age 30 against 40 and continues, counting on from its own age to 31. Record
    // 501 has age 12 against 3, which means the note was struck again, so it is replaced under a
    // new id.
    t.Write(frame, MaskOf({45, 50}), Ages({{45, 40}, {50, 3}}).data());
    ASSERT_EQ(frame.noteCount, 2);
    EXPECT_EQ(frame.notes[0].id, 500);
    EXPECT_EQ(frame.notes[0].age, 31);
    EXPECT_EQ(frame.notes[1].id, nextId);
    EXPECT_EQ(frame.notes[1].note, 50);
    EXPECT_EQ(frame.notes[1].age, 1);

    // Matched by pitch: the record's newest pitch, not its note, is looked up in the mask.
    TidewellFrame byPitch;
    byPitch.notes[0] = RecordOf(600, 50, 12, {52.2f});
    byPitch.noteCount = 1;
    // Both notes in the mask have age 3, below the record's 12, so id 600 must not survive.
    t.Write(byPitch, MaskOf({50, 52}), Ages({{50, 3}, {52, 3}}).data(), 0, 1);
    for (int i = 0; i < byPitch.noteCount; ++i)
        EXPECT_NE(byPitch.notes[i].id, 600);
}

TEST(WriteNoteFrame, SingleNoteModeTellsJumpsFromGlides)
{
    {
        // P = 57 after 55 two frames back: a jump, the record ends and a new one starts.
        ToneAnalysis t({57});
        TidewellFrame frame;
        frame.notes[0] = RecordOf(700, 55, 8, {55.0f, 55.0f, 55.0f, 55.0f, 56.0f, 57.0f});
        frame.noteCount = 1;
        const std::int32_t nextId = g_nextNoteId.load();
        // The hypothesis age of 10 exceeds the record's 8, so the age rule cannot end the record
        // and the pitch jump is what does.
        t.Write(frame, MaskOf({57}), Ages({{57, 10}}).data(), 2, 2);
        ASSERT_EQ(frame.noteCount, 1);
        EXPECT_EQ(frame.notes[0].id, nextId);
        EXPECT_EQ(frame.notes[0].note, 57);
        EXPECT_EQ(frame.notes[0].age, 1);
    }
    {
        // P = 55.6 after pitches between 55.0 and 55.6: the same note gliding.
        ToneAnalysis t({55.6});
        TidewellFrame frame;
        frame.notes[0] = RecordOf(701, 55, 8, {55.0f, 55.1f, 55.2f, 55.3f, 55.4f, 55.5f, 55.6f, 55.6f});
        frame.noteCount = 1;
        // The pitch 55.6 rounds to 56, which is the note in the mask, yet the record keeps its id
        // and its note 55.
        t.Write(frame, MaskOf({56}), Ages({{56, 10}}).data(), 2, 2);
        ASSERT_EQ(frame.noteCount, 1);
        EXPECT_EQ(frame.notes[0].id, 701);
        EXPECT_EQ(frame.notes[0].note, 55);
        EXPECT_EQ(frame.notes[0].age, 9);
        EXPECT_NEAR(frame.notes[0].pitchRing.Latest(), 55.6f, 0.05f);
        EXPECT_GT(frame.notes[0].auxRing.Latest(), 0.5f); // the fit of the followed note
    }
    {
        // Younger hypothesis than record: struck again even without a pitch change.
        ToneAnalysis t({57});
        TidewellFrame frame;
        frame.notes[0] = RecordOf(702, 57, 8, {57.0f, 57.0f, 57.0f});
        frame.noteCount = 1;
        // Age 2 against the record's 8 ends the record although its pitch stayed at 57.
        t.Write(frame, MaskOf({57}), Ages({{57, 2}}).data(), 2, 2);
        ASSERT_EQ(frame.noteCount, 1);
        EXPECT_NE(frame.notes[0].id, 702);
    }
}

TEST(WriteNoteFrame, NotesGoToTheCheapestStrings)
{
    ToneAnalysis t({40});
    // With standard tuning the open strings are 40, 45, 50, 55, 59 and 64 for strings 0 to 5. For
    // the pair 64 and 65, the upper note takes string 5 at fret 1 and the lower one moves to
    // string 4 at fret 5. Note 30 lies below the lowest open string and stays at 0.
    const struct
    {
        std::initializer_list<int> notes;
        std::initializer_list<int> strings;
    } cases[] = {
        {{40}, {0}},
        {{64, 65}, {4, 5}},
        {{45, 52}, {1, 2}},
        {{40, 45, 50, 55, 59, 64}, {0, 1, 2, 3, 4, 5}},
        {{40, 41, 42, 43, 44, 45, 46}, {0, 1, 2, 3, 4, 5, 0}}, // beyond six: left as it was
        {{30}, {0}},
    };
    for (const auto& c : cases)
    {
        // A new frame for each case keeps string choices of the previous case from carrying over.
        TidewellFrame frame;
        NoteMask mask = 0;
        for (int n : c.notes)
            mask |= NoteBit(n);
        t.Write(frame, mask, Ages({}).data());
        // Must hold before the loop, which advances through the expected strings once per record.
        // Records come in ascending note order, as the lists do.
        ASSERT_EQ(frame.noteCount, int(c.notes.size()));
        auto expected = c.strings.begin();
        for (int i = 0; i < frame.noteCount; ++i, ++expected)
            EXPECT_EQ(frame.notes[i].stringIndex, *expected) << "note " << frame.notes[i].note;
    }
}

TEST(WriteNoteFrame, NeverMoreThan32RecordsButEveryIdIsTaken)
{
    ToneAnalysis t({40});
    TidewellFrame frame;
    const std::int32_t first = g_nextNoteId.load();
    NoteMask forty = 0;
    for (int n = 30; n < 70; ++n)
        forty |= NoteBit(n);
    // Age 0 does not keep a note from getting a record. Notes 30 to 61 fill the 32 places; 62 to
    // 69 get none but still use up an id each.
    t.Write(frame, forty, Ages({}).data());
    EXPECT_EQ(frame.noteCount, 32);
    EXPECT_EQ(g_nextNoteId.load(), first + 40);
    EXPECT_EQ(frame.notes[31].note, 61);

    // A full frame: the next new note consumes an id and is tried again later.
    std::array<std::uint8_t, 92> held{};
    NoteMask kept = NoteBit(70);
    for (int n = 30; n < 62; ++n)
    {
        // Age 5 is above the records' age of 1, so the 32 notes continue and only note 70 asks for
        // a new id.
        held[std::size_t(n)] = 5;
        kept |= NoteBit(n);
    }
    const std::int32_t before = g_nextNoteId.load();
    t.Write(frame, kept, held.data());
    EXPECT_EQ(frame.noteCount, 32);
    EXPECT_EQ(g_nextNoteId.load(), before + 1);
    for (int i = 0; i < frame.noteCount; ++i)
        EXPECT_NE(frame.notes[i].note, 70);
}

TEST(WriteNoteFrame, HeldLevelsRiseWhileYoungAndDecayWhenOld)
{
    ToneAnalysis t({45});
    TidewellFrame frame;
    const float levels[] = {4.0f, 2.0f, 8.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    // Up to age 5 the held level is the largest seen so far, 8 here. From age 6 it loses a tenth
    // per frame when the fresh level is lower: 8, 7.2, 6.48 and so on.
    const float expected[] = {4.0f, 4.0f, 8.0f, 8.0f, 8.0f, 7.2f, 6.48f, 5.832f, 5.2488f};
    for (int frameIndex = 0; frameIndex < 9; ++frameIndex)
    {
        // With a single non-zero harmonic, the note level is just ten times that harmonic's held
        // level.
        for (int h = 1; h <= 11; ++h)
            t.levels[45][h] = h == 1 ? levels[frameIndex] : 0.0f;
        t.Write(frame, MaskOf({45}), Ages({{45, frameIndex + 1}}).data());
        ASSERT_EQ(frame.noteCount, 1);
        EXPECT_EQ(frame.notes[0].age, frameIndex + 1);
        EXPECT_NEAR(frame.notes[0].harmonics[0].heldLevel, expected[frameIndex], 1e-4f) << frameIndex;
        EXPECT_NEAR(frame.notes[0].levelRing.Latest(), 10.0f * expected[frameIndex], 1e-3f);
    }
    // Fixed by the first frame, 10 x 4, and not raised when the level later reaches 80.
    EXPECT_FLOAT_EQ(frame.notes[0].startLevel, 40.0f);
}

TEST(KernelPitch, TakesTheNearestNoteOrAStrongerNeighbourWithinTolerance)
{
    test::HandRecord hand;
    PitchCandidates& pc = *hand.pc;
    pc.binWidth = 5.38330078125f;
    // Candidate fundamentals are stored in bins, not in Hz.
    auto f0Of = [&](double midi) { return float(test::MidiToHz(midi) / pc.binWidth); };
    pc.bestF0[57] = f0Of(57.1);
    pc.bestSum[57] = 2.0f;
    pc.bestF0[58] = f0Of(57.4);
    pc.bestSum[58] = 3.0f;
    pc.bestF0[56] = f0Of(56.6);
    pc.bestSum[56] = 2.5f;

    // 57.4 is 2.3 percent above 57, inside 4 percent but outside 1 percent; 57.1 is 0.6 percent
    // above and passes both. The 56.6 candidate is also within 4 percent but loses with 2.5
    // against 3.
    const auto wide = KernelPitch(pc, 57.0f, 0.04f);
    EXPECT_NEAR(wide.pitch, 57.4f, 1e-3f); // the strongest within 4 %
    EXPECT_EQ(wide.amplitude, 3.0f);
    const auto narrow = KernelPitch(pc, 57.0f, 0.01f);
    EXPECT_NEAR(narrow.pitch, 57.1f, 1e-3f);
    EXPECT_EQ(narrow.amplitude, 2.0f);
    const auto none = KernelPitch(pc, 70.0f, 0.04f);
    EXPECT_EQ(none.pitch, 0.0f);
    EXPECT_EQ(none.amplitude, 0.0f);
    EXPECT_EQ(KernelPitch(pc, 200.0f, 0.04f).pitch, 0.0f); // no note row that far up
}

TEST(RefinePeriod, FindsThePeriodAndRefusesNonsense)
{
    const double truePeriod = 100.37;
    std::vector<float> x(2048);
    // The second harmonic gives the wave a shape that repeats only after the full period, as a
    // real string tone would.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.2 * std::sin(2.0 * std::numbers::pi * double(i) / truePeriod) +
                     0.1 * std::sin(4.0 * std::numbers::pi * double(i) / truePeriod));
    const float refined = RefinePeriod(2048, x.data(), 101.0f);
    EXPECT_NEAR(refined, truePeriod, 0.15); // resolution: one lag over nine periods
    for (float bad : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        const float out = RefinePeriod(2048, x.data(), bad);
        // Unusable periods come back unchanged. NaN needs its own test because it never equals
        // itself.
        EXPECT_TRUE(out == bad || (std::isnan(out) && std::isnan(bad)));
    }
    // Longer than half the history: nothing to compare.
    EXPECT_EQ(RefinePeriod(2048, x.data(), 1100.0f), 1100.0f);
    // A history too short for the 512 compared samples is never read before its start.
    std::vector<float> shortHistory(600, 0.1f);
    EXPECT_NO_FATAL_FAILURE(RefinePeriod(600, shortHistory.data(), 40.0f));
}

TEST(WriteNoteFrame, AllocatesNothing)
{
    ToneAnalysis t({45, 52});
    TidewellFrame frame;
    const auto ages = Ages({{45, 1}, {52, 1}});
    // Creates the records before counting starts. The counted rounds then alternate between two
    // notes and one, so note 52 leaves the mask and returns to it.
    t.Write(frame, MaskOf({45, 52}), ages.data());
    test::AllocationCounter counter;
    for (int i = 0; i < 20; ++i)
    {
        t.Write(frame, MaskOf({45, 52}), ages.data());
        t.Write(frame, MaskOf({45}), ages.data(), 2, 2);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
