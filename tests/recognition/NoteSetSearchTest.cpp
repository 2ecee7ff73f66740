/*
 * Exercises the scoring of candidate note sets that extend a parent set from the previous frame.
 * EvaluateNoteSet and EvaluateMonoNoteSet take the parent, a child mask and the frame's analysis,
 * add the energy the child explains to the parent's score, and store the result in a fixed-size
 * list. A mask has one entry in a list, which a higher score replaces. Each hypothesis carries
 * note ages and harmonic levels forward, and these decide whether an old note decays or counts as
 * struck again. TemporalTracking holds the recent rise of each note, which the polyphonic search
 * consults for that last decision.
 */
#include "recognition/NoteSetSearch.h"
#include "tests/recognition/RecognitionFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace ambrin {
namespace {

using test::MaskOf;

// Ages are stored from MIDI 28 upwards in 64 entries, so listed notes must lie in 28 to 91. Ages
// are not checked against the mask.
NoteSetHypothesis Parent(NoteMask mask, double score, std::initializer_list<std::pair<int, int>> ages = {})
{
    NoteSetHypothesis h;
    h.mask = mask;
    h.score = score;
    for (auto [note, age] : ages)
        h.age[note - 28] = std::uint8_t(age);
    return h;
}

// Notes with single-bin harmonics in regions of their own: note 50 at bins 100/200/300
// (harmonics 1..3), note 60 at bin 400 (harmonic 1 only), both with template levels that
// never limit the explained energy.
test::HandRecord TwoNoteRecord(float strongLevel)
{
    // The background level of 0 leaves the peaks as the only energy in the regions.
    test::HandRecord hand(0.0f);
    PitchCandidates& pc = *hand.pc;
    for (int h = 1; h <= 3; ++h)
    {
        hand.AddRegion(100 * h - 10, 100 * h + 10, 100 * h, 1.0f);
        pc.harmonicBins[50][h] = 100 * h;
        pc.templateLevels[50][h] = 100.0f;
    }
    hand.AddRegion(390, 410, 400, strongLevel);
    pc.harmonicBins[60][1] = 400;
    pc.templateLevels[60][1] = 100.0f;
    // A fixed divisor keeps the scores easy to follow: note 50 explains three peaks of level 1,
    // which is 3 / 10 = 0.3 whatever strongLevel is.
    pc.regionTotal = 10.0f;
    return hand;
}

TEST(EvaluateNoteSet, EmptyChildScoresItsParentsScore)
{
    auto hand = TwoNoteRecord(1.0f);
    TemporalTracking tracking;
    PolyphonicHypothesisList list;
    // The empty child explains nothing, so nothing is added to the parent's 2.5.
    EvaluateNoteSet(list, tracking, 7, MaskOf({50}), 0, Parent(MaskOf({50}), 2.5), *hand.pc, true, 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.hypotheses[0].score, 2.5);
    EXPECT_EQ(list.hypotheses[0].mask, 0u);
    EXPECT_EQ(list.hypotheses[0].frameTag, 7);
    EXPECT_EQ(list.hypotheses[0].parentMask, MaskOf({50}));
    // An empty hypothesis already listed with at least that score stays.
    EvaluateNoteSet(list, tracking, 8, MaskOf({60}), 0, Parent(MaskOf({60}), 2.5), *hand.pc, true, 0);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.hypotheses[0].frameTag, 7);
}

TEST(EvaluateNoteSet, AListedMaskIsReplacedOnlyByAHigherScore)
{
    auto hand = TwoNoteRecord(1.0f);
    TemporalTracking tracking;
    PolyphonicHypothesisList list;
    const NoteMask set = MaskOf({50});
    // Lists the empty set first, so the set under test is found at index 1 from here on.
    EvaluateNoteSet(list, tracking, 1, 0, 0, Parent(0, 1.0), *hand.pc, true, 0);
    EvaluateNoteSet(list, tracking, 1, 0, set, Parent(0, 1.0), *hand.pc, true, 0);
    ASSERT_EQ(list.count, 2);
    // Explained: the three regions at level 1 over a region total of 10.
    EXPECT_DOUBLE_EQ(list.hypotheses[1].score, 1.0 + 0.3f);
    EXPECT_EQ(list.hypotheses[1].age[50 - 28], 1);

    // The child adds 0.3 to each parent, giving 0.8, 1.3 and 2.3 against the listed 1.3. The
    // middle case is a tie and does not replace.
    const struct
    {
        double parentScore;
        bool replaced;
    } cases[] = {{0.5, false}, {1.0, false}, {2.0, true}};
    for (const auto& c : cases)
    {
        const double before = list.hypotheses[1].score;
        EvaluateNoteSet(list, tracking, 9, set, set, Parent(set, c.parentScore, {{50, 4}}), *hand.pc, true, 0);
        EXPECT_EQ(list.count, 2) << c.parentScore;
        EXPECT_EQ(list.hypotheses[1].mask, set);
        EXPECT_EQ(list.hypotheses[1].frameTag == 9, c.replaced) << c.parentScore;
        EXPECT_EQ(list.hypotheses[1].score > before, c.replaced) << c.parentScore;
    }
    // Comes from the replacing hypothesis, whose parent had age 4; the rejected attempts left the
    // entry alone.
    EXPECT_EQ(list.hypotheses[1].age[50 - 28], 5);
}

TEST(EvaluateNoteSet, AFarWeakerNoteIsDroppedFromTheSet)
{
    // Note 50 peaks at level 1 over three harmonics (sum 3); note 60 has one harmonic.
    // Polyphonic: by peak level, more than 6x drops 50. Monophonic: by summed level, more
    // than 5x.
    const struct
    {
        float strong;
        bool polyKeepsPair;
        bool monoKeepsPair;
    } cases[] = {{5.9f, true, true}, {6.1f, false, true}, {14.9f, false, true}, {15.1f, false, false}};
    // Note 60 at 6.1 is over six times note 50's peak of 1, which drops 50 from the polyphonic
    // set. The monophonic limit is five times the sum of 3, so 14.9 keeps the pair and 15.1 does
    // not.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.strong);
        auto hand = TwoNoteRecord(c.strong);
        TemporalTracking tracking;
        const NoteMask pair = MaskOf({50, 60});
        PolyphonicHypothesisList poly;
        EvaluateNoteSet(poly, tracking, 1, 0, pair, Parent(0, 1.0), *hand.pc, true, 0);
        ASSERT_EQ(poly.count, 1);
        // The entry is stored under the reduced mask, not under the one that was asked for.
        EXPECT_EQ(poly.hypotheses[0].mask, c.polyKeepsPair ? pair : MaskOf({60}));

        MonophonicHypothesisList mono;
        const NoteSetHypothesis* stored = EvaluateMonoNoteSet(mono, 1, 0, pair, Parent(0, 1.0), *hand.pc, true, 0);
        ASSERT_EQ(mono.count, 1);
        // The returned pointer refers to the entry inside the list, so it is usable only as long
        // as the list is.
        ASSERT_EQ(stored, &mono.hypotheses[0]);
        EXPECT_EQ(stored->mask, c.monoKeepsPair ? pair : MaskOf({60}));
    }
}

TEST(EvaluateNoteSet, ScoresAreNormalisedOnlyInThePolyphonicSearch)
{
    auto hand = TwoNoteRecord(2.0f);
    TemporalTracking tracking;
    PolyphonicHypothesisList poly;
    EvaluateNoteSet(poly, tracking, 1, 0, MaskOf({60}), Parent(0, 1.0), *hand.pc, true, 0);
    // Note 60 explains its level of 2: divided by 10 this adds 0.2 here, while the monophonic
    // score below takes the full 2 and reaches 3.
    EXPECT_DOUBLE_EQ(poly.hypotheses[0].score, 1.0 + 0.2f);
    MonophonicHypothesisList mono;
    EvaluateMonoNoteSet(mono, 1, 0, MaskOf({60}), Parent(0, 1.0), *hand.pc, true, 0);
    EXPECT_DOUBLE_EQ(mono.hypotheses[0].score, 3.0);
    // Without a region total the norm is 0.01.
    hand.pc->regionTotal = 0.0f;
    PolyphonicHypothesisList unnormed;
    EvaluateNoteSet(unnormed, tracking, 1, 0, MaskOf({60}), Parent(0, 1.0), *hand.pc, true, 0);
    // The smallest norm turns the level of 2 into 2 / 0.01 = 200. The division is done in float
    // before widening, as the expected value must match to double precision.
    EXPECT_DOUBLE_EQ(unnormed.hypotheses[0].score, 1.0 + double(2.0f / 0.01f));
}

TEST(EvaluateNoteSet, FullListsTakeNothingMore)
{
    auto hand = TwoNoteRecord(1.0f);
    TemporalTracking tracking;
    PolyphonicHypothesisList poly;
    // Thirty different masks, so none can reuse an entry and the last five find the list full.
    // Notes without harmonics in this record still take a place.
    for (int i = 0; i < 30; ++i)
        EvaluateNoteSet(poly, tracking, 1, 0, NoteBit(30 + i), Parent(0, 1.0), *hand.pc, true, 0);
    EXPECT_EQ(poly.count, 25);
    MonophonicHypothesisList mono;
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(EvaluateMonoNoteSet(mono, 1, 0, NoteBit(30 + i), Parent(0, 1.0), *hand.pc, true, 0), nullptr);
    // Note 40 is not among the listed 30 to 35 and would need a seventh place; a full list is
    // reported as null, so callers must check the result.
    EXPECT_EQ(EvaluateMonoNoteSet(mono, 1, 0, NoteBit(40), Parent(0, 1.0), *hand.pc, true, 0), nullptr);
    EXPECT_EQ(mono.count, 6);
    EXPECT_EQ(PolyphonicHypothesisList::capacity, 25);
    EXPECT_EQ(MonophonicHypothesisList::capacity, 6);
}

TEST(InitNoteSetHypothesis, AgesFollowTheParent)
{
    // A kept note ages by one and stops at 255, where an eight-bit counter would otherwise wrap to
    // 0. A new note starts at 1. A single note that moves by one semitone counts as the same note
    // sliding and takes over the age, 7 becoming 8.
    const struct
    {
        const char* name;
        NoteMask parentMask;
        std::initializer_list<std::pair<int, int>> parentAges;
        NoteMask mask;
        std::initializer_list<std::pair<int, int>> expected;
    } cases[] = {
        {"new note", 0, {}, MaskOf({50}), {{50, 1}}},
        {"continuing", MaskOf({50}), {{50, 7}}, MaskOf({50, 55}), {{50, 8}, {55, 1}}},
        {"slide up", MaskOf({50}), {{50, 7}}, MaskOf({51}), {{51, 8}}},
        {"slide down", MaskOf({50}), {{50, 7}}, MaskOf({49}), {{49, 8}}},
        {"no slide by a tone", MaskOf({50}), {{50, 7}}, MaskOf({52}), {{52, 1}}},
        {"no slide for two notes", MaskOf({50, 60}), {{50, 7}, {60, 3}}, MaskOf({51, 61}), {{51, 1}, {61, 1}}},
        {"254 saturates", MaskOf({50}), {{50, 254}}, MaskOf({50}), {{50, 255}}},
        {"255 stays", MaskOf({50}), {{50, 255}}, MaskOf({50}), {{50, 255}}},
        {"a dropped note loses its age", MaskOf({50, 60}), {{50, 7}, {60, 3}}, MaskOf({60}), {{60, 4}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const NoteSetHypothesis parent = Parent(c.parentMask, 1.0, c.parentAges);
        NoteSetHypothesis h;
        // A leftover score, to show that initialising resets it.
        h.score = 5.0;
        InitNoteSetHypothesis(h, 3, c.parentMask, c.mask, parent.age);
        EXPECT_EQ(h.score, 0.0);
        EXPECT_EQ(h.mask, c.mask);
        std::uint8_t expected[64] = {};
        for (auto [note, age] : c.expected)
            expected[note - 28] = std::uint8_t(age);
        // Compares the whole array, so an age left behind by a dropped note is caught as well.
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(h.age[i], expected[i]) << "MIDI " << i + 28;
    }
    NoteSetHypothesis orphan;
    // Without parent ages there is nothing to follow, and even a new note gets 0 instead of 1.
    InitNoteSetHypothesis(orphan, 1, 0, MaskOf({50}), nullptr);
    EXPECT_EQ(orphan.age[50 - 28], 0);
}

TEST(HeldLevels, YoungNotesHoldOldNotesDecay)
{
    // Rows of levels follow the order of notes in the mask, lowest first, so note 50 is row 1 here
    // and not a row of its own number.
    NoteSetHypothesis parent = Parent(MaskOf({40, 50}), 1.0);
    for (int k = 0; k < 11; ++k)
    {
        // Large enough to show in the results if the row of the wrong note were used.
        parent.levels[0][k] = 9.0f; // note 40
        parent.levels[1][k] = 2.0f; // note 50
    }
    // Alternates below and above the parent's level of 2, so both outcomes of each maximum and
    // minimum occur. Slot 0 is unused: harmonic k is at k here but at k - 1 in the parent's
    // levels.
    float fresh[12] = {0, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1};
    float held[12], decayed[12], absent[12];
    std::copy(fresh, fresh + 12, held);
    std::copy(fresh, fresh + 12, decayed);
    std::copy(fresh, fresh + 12, absent);
    HoldParentLevels(parent, 50, held);
    DecayParentLevels(parent, 50, decayed);
    // Note 45 is not in the parent, so its levels must come back unchanged.
    HoldParentLevels(parent, 45, absent);
    for (int k = 1; k <= 11; ++k)
    {
        EXPECT_EQ(held[k], std::max(fresh[k], 2.0f));
        EXPECT_EQ(decayed[k], std::min(fresh[k], 2.0f));
        EXPECT_EQ(absent[k], fresh[k]);
    }
}

// Pushes one frame per pair of values into both rings, with the other notes at zero. Both lists
// need the same length, because only the end of the first is tested.
void PushRise(TemporalTracking& t, int note, std::initializer_list<float> root, std::initializer_list<float> compressed)
{
    auto r = root.begin();
    auto c = compressed.begin();
    for (; r != root.end(); ++r, ++c)
    {
        float rv[64] = {}, cv[64] = {};
        rv[note - 28] = *r;
        cv[note - 28] = *c;
        t.rootRing.Push(rv);
        t.compressedRing.Push(cv);
    }
}

TEST(IsRisingAt, NeedsASteadyRiseInBothRings)
{
    // Four frames are compared, ending framesBack frames ago. The root values must rise at each
    // step and by more than 10 percent overall: 1.0 to 1.2 passes, 1.0 to 1.06 does not. For the
    // compressed values, the same 6 percent is enough.
    const struct
    {
        const char* name;
        std::initializer_list<float> root, compressed;
        int framesBack;
        bool rising;
    } cases[] = {
        {"steady", {1.0f, 1.05f, 1.1f, 1.2f}, {1.0f, 1.02f, 1.04f, 1.06f}, 0, true},
        {"under 10 percent overall", {1.0f, 1.02f, 1.04f, 1.06f}, {1.0f, 1.02f, 1.04f, 1.06f}, 0, false},
        {"one flat step", {1.0f, 1.2f, 1.2f, 1.3f}, {1.0f, 1.02f, 1.04f, 1.06f}, 0, false},
        {"compressed flat", {1.0f, 1.05f, 1.1f, 1.2f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0, false},
        {"two frames ago", {1.0f, 1.05f, 1.1f, 1.2f, 1.2f, 1.2f}, {1.0f, 1.02f, 1.04f, 1.06f, 1.06f, 1.06f}, 2, true},
        {"not yet", {1.0f, 1.05f, 1.1f, 1.2f, 1.2f, 1.2f}, {1.0f, 1.02f, 1.04f, 1.06f, 1.06f, 1.06f}, 0, false},
    };
    for (const auto& c : cases)
    {
        TemporalTracking t;
        PushRise(t, 57, c.root, c.compressed);
        EXPECT_EQ(IsRisingAt(t, 57, c.framesBack), c.rising) << c.name;
    }
    TemporalTracking t;
    // Rows start at MIDI 28, so note 27 would index -1 and has to be refused before the rings are
    // read.
    EXPECT_FALSE(IsRisingAt(t, 27, 0));
    EXPECT_FALSE(IsRisingAt(t, 57, 17));
}

// A held note struck again: its decayed history is far below the fresh spectrum.
struct Reattack
{
    std::unique_ptr<PitchCandidates> pc = test::Analyse(test::SpectrumOf(44100, {57}));
    TemporalTracking tracking;
    NoteSetHypothesis parent = Parent(MaskOf({57}), 1.0, {{57, 20}});

    Reattack()
    {
        // Far below the fresh levels, so a result still limited by the parent is recognised by its
        // value of 0.01.
        for (auto& row : parent.levels)
            std::fill(std::begin(row), std::end(row), 0.01f);
        pc->onsetWeight[57] = 1.0f;
    }
};

TEST(EvaluateNoteSet, AReattackVersionStaysWhenItScoresHigher)
{
    {
        Reattack r;
        PushRise(r.tracking, 57, {1.0f, 1.05f, 1.1f, 1.2f}, {1.0f, 1.02f, 1.04f, 1.06f});
        PolyphonicHypothesisList list;
        // The continued and the re-struck version share one mask and so compete for one entry. The
        // higher score wins, and age 3 instead of 20 + 1 = 21 tells which one it was.
        EvaluateNoteSet(list, r.tracking, 1, MaskOf({57}), MaskOf({57}), r.parent, *r.pc, true, 0);
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(list.hypotheses[0].age[57 - 28], 3); // treated as freshly struck
        EXPECT_GT(list.hypotheses[0].levels[0][0], 0.01f);
    }
    {
        // No onset in the last 14 frames: the decayed version stays.
        Reattack r;
        PolyphonicHypothesisList list;
        EvaluateNoteSet(list, r.tracking, 1, MaskOf({57}), MaskOf({57}), r.parent, *r.pc, true, 0);
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(list.hypotheses[0].age[57 - 28], 21);
        EXPECT_EQ(list.hypotheses[0].levels[0][0], 0.01f);
    }
    {
        // Without holding old notes there is neither decay nor re-attack.
        Reattack r;
        PushRise(r.tracking, 57, {1.0f, 1.05f, 1.1f, 1.2f}, {1.0f, 1.02f, 1.04f, 1.06f});
        PolyphonicHypothesisList list;
        EvaluateNoteSet(list, r.tracking, 1, MaskOf({57}), MaskOf({57}), r.parent, *r.pc, false, 0);
        EXPECT_EQ(list.hypotheses[0].age[57 - 28], 21);
        // The age still counts on, but the levels are the fresh ones, since the parent's 0.01 no
        // longer limits them.
        EXPECT_GT(list.hypotheses[0].levels[0][0], 0.01f);
    }
    {
        // The monophonic search needs no onset, but the support test must pass unforced.
        Reattack r;
        MonophonicHypothesisList list;
        // The flag works the other way round here than in the polyphonic search: false leads to
        // the re-struck version with age 3, while true keeps the continued one at 21.
        const auto* stored = EvaluateMonoNoteSet(list, 1, MaskOf({57}), MaskOf({57}), r.parent, *r.pc, false, 0);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->age[57 - 28], 3);
        Reattack skipped;
        MonophonicHypothesisList other;
        EXPECT_EQ(EvaluateMonoNoteSet(other, 1, MaskOf({57}), MaskOf({57}), skipped.parent, *skipped.pc, true, 0)
                      ->age[57 - 28],
                  21);
    }
}

TEST(EvaluateNoteSet, AllocatesNothing)
{
    const auto pc = test::Analyse(test::SpectrumOf(48000, {40, 47, 52, 56, 59, 64}), 48000);
    // Gives the accepted notes an onset weight so that the re-attack path can run while
    // allocations are counted.
    for (const auto& entry : pc->accepted)
        pc->onsetWeight[entry.note] = 1.0f;
    TemporalTracking tracking;
    PushRise(tracking, 52, {1.0f, 1.05f, 1.1f, 1.2f}, {1.0f, 1.02f, 1.04f, 1.06f});
    // Notes of age 12 with a rise pushed for note 52 bring the decay and re-attack branches into
    // play.
    const NoteSetHypothesis parent = Parent(MaskOf({40, 47, 52}), 1.0, {{40, 12}, {47, 12}, {52, 12}});
    PolyphonicHypothesisList list;
    MonophonicHypothesisList mono;
    test::AllocationCounter counter;
    // Covers an empty child, an unchanged set, one added note and three added notes.
    for (NoteMask child :
         {NoteMask(0), MaskOf({40, 47, 52}), MaskOf({40, 47, 52, 56}), MaskOf({40, 47, 52, 56, 59, 64})})
    {
        // True here and false in the monophonic call are the settings under which each search
        // considers a re-attack.
        EvaluateNoteSet(list, tracking, 1, parent.mask, child, parent, *pc, true, 0);
        EvaluateMonoNoteSet(mono, 1, parent.mask, child, parent, *pc, false, 0);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
