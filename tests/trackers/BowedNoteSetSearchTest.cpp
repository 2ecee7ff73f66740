#include "trackers/BowedNoteSetSearch.h"

#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerFixtures.h"
#include "trackers/BowedTrackerState.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrin {
namespace {

using test::kTestRate;
using test::ToneSource;

TEST(NoteSetMap, SetsWithEqualSumsShareOneKey)
{
    NoteSetScores map;
    EXPECT_TRUE(map.Assign({40.0f, 60.0f}, 1.0f));
    EXPECT_TRUE(map.Assign({45.0f, 55.0f}, 2.0f)); // replaces only the value
    EXPECT_TRUE(map.Assign({}, 0.1f));
    EXPECT_TRUE(map.Assign({52.0f}, 3.0f));
    ASSERT_EQ(map.size(), 3u);
    const auto* e = map.begin();
    EXPECT_TRUE(e[0].key.empty());
    EXPECT_EQ(e[1].key.Sum(), 52.0f);
    EXPECT_EQ(e[2].key[0], 40.0f);
    EXPECT_EQ(e[2].key[1], 60.0f);
    EXPECT_EQ(e[2].value, 2.0f);
    EXPECT_EQ(*map.Find({100.0f}), 2.0f); // any set with that sum
    EXPECT_FALSE(map.Contains({53.0f}));

    map.RemoveIf([](const auto& entry) { return entry.key.size() == 1; });
    ASSERT_EQ(map.size(), 2u);
    EXPECT_TRUE(map.begin()[0].key.empty());

    NoteSetMap<float, 2> small;
    EXPECT_TRUE(small.Assign({1.0f}, 1.0f));
    EXPECT_TRUE(small.Assign({2.0f}, 1.0f));
    EXPECT_FALSE(small.Assign({3.0f}, 1.0f)); // full
    EXPECT_TRUE(small.Assign({1.0f}, 5.0f));  // an existing key still takes its value

    NoteSet seven{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(seven.size(), NoteSet::kCapacity);
}

using Analysed = test::AnalysedSource;

TEST(NoteSetSearch, SilenceChoosesTheEmptySetWithValueRisingToOne)
{
    Analysed a{ToneSource()};
    const float expected[] = {0.1f, 0.19f, 0.271f, 0.3439f};
    for (const float value : expected)
    {
        const SetChoice choice = SearchNoteSets(a.Frame(), a.state.sets);
        EXPECT_TRUE(choice.chosen.empty());
        EXPECT_NEAR(choice.value, value, 1e-6);
    }
    SetChoice choice;
    for (int f = 0; f < 200; ++f)
        choice = SearchNoteSets(a.Frame(), a.state.sets);
    EXPECT_TRUE(choice.chosen.empty());
    EXPECT_NEAR(choice.value, 1.0f, 1e-4);
    ASSERT_EQ(a.state.sets.setHistory0.size(), 1u);
    EXPECT_NEAR(a.state.sets.setHistory0.begin()->value, 0.9f, 1e-4);
}

TEST(NoteSetSearch, SteadyNoteIsChosenFromTheSecondFrame)
{
    Analysed a(ToneSource().AddNote(45.0, test::SawAmplitudes(10)));
    // First frame: nothing remembered, so only the empty set links.
    SetChoice choice = SearchNoteSets(a.Frame(), a.state.sets);
    EXPECT_TRUE(choice.chosen.empty());
    for (int f = 0; f < 5; ++f)
    {
        a.source.Feed(a.dft, 1);
        choice = SearchNoteSets(a.Frame(), a.state.sets);
    }
    ASSERT_EQ(choice.chosen.size(), 1);
    EXPECT_NEAR(choice.chosen[0], 45.0f, 0.1f);
}

TEST(NoteSetSearch, TopNotesReplaceTheFirstWithoutMovingItDown)
{
    NoteCandidateTables tables;
    tables.noteStrength[40] = 5.0f, tables.noteFrequency[40] = 82.4f;
    tables.noteStrength[50] = 10.0f, tables.noteFrequency[50] = 146.8f;
    tables.noteStrength[60] = 7.0f, tables.noteFrequency[60] = 261.6f;
    const TopNotes top = FindTopNotes(tables);
    EXPECT_EQ(top.first, 50);
    EXPECT_EQ(top.firstHz, 146.8f);
    EXPECT_EQ(top.second, 60); // 40 was replaced as first and not kept as second
    EXPECT_EQ(top.secondStrength, 7.0f);

    const TopNotes none = FindTopNotes(NoteCandidateTables{});
    EXPECT_EQ(none.first, -1);
    EXPECT_EQ(none.firstHz, 0.0f);
}

TEST(NoteSetSearch, SalienceCountsOnlyPeaksAwayFromTheReferenceChain)
{
    NoteCandidateTables tables;
    tables.noteFrequency[40] = 100.0f;
    tables.noteChain[40] = {{300.0f, 1.0f}, {200.0f, 1.0f}, {100.0f, 1.0f}};
    tables.noteFrequency[47] = 150.0f;
    tables.noteChain[47] = {{450.0f, 4.0f}, {310.0f, 1.0f}, {150.0f, 1.0f}}; // 310 is within 20 Hz of 300
    const double total = 2.0 + 1.0 + 1.0;
    const double own = 2.0 + 1.0;
    EXPECT_DOUBLE_EQ(Salience(tables, 40, 47), 150.0 * total * own);
    EXPECT_EQ(Salience(tables, 40, 40), 0.0);
    tables.noteFrequency[47] = 20.0f;
    EXPECT_EQ(Salience(tables, 40, 47), 0.0);
    EXPECT_EQ(Salience(tables, 40, 52), 0.0); // no chain
}

TEST(NoteSetSearch, ProposalsFromMemoryAndFromTheStrongestNotes)
{
    Analysed a(ToneSource().AddNote(43.0, test::SawAmplitudes(10)));
    const SetSearchContext context = a.Frame();

    NoteSetHistory history;
    history.setHistory0.Assign({43.0f}, 0.8f);
    history.setHistory0.Assign({43.0f, 50.0f}, 0.5f);
    history.setHistory0.Assign({50.0f}, 0.3f);
    history.setHistory0.Assign({70.0f}, 0.2f);
    NoteSetScores proposals;
    ProposeNoteSets(context, history, proposals);
    EXPECT_EQ(*proposals.Find({}), 0.1f);
    ASSERT_TRUE(proposals.Contains({43.0f, 50.0f})); // the two best remembered sets
    EXPECT_FLOAT_EQ(*proposals.Find({43.0f, 50.0f}), float(context.MediumScore({43.0f, 50.0f})));
    EXPECT_FALSE(proposals.Contains({70.0f}));
    // The strongest note of this frame (98 Hz: scored on the medium spectrum).
    const TopNotes top = FindTopNotes(*context.tables);
    ASSERT_EQ(top.first, 43);
    const NoteSet strongest{PitchOfFrequency(top.firstHz)};
    ASSERT_TRUE(proposals.Contains(strongest));
    EXPECT_FLOAT_EQ(*proposals.Find(strongest), float(context.MediumScore(strongest)));

    // Remembered sets of equal value fill the proposals up to five, no further.
    NoteSetHistory equal;
    for (const float p : {40.0f, 43.0f, 47.0f, 50.0f, 55.0f, 62.0f})
        equal.setHistory0.Assign({p}, 0.5f);
    NoteCandidateTables noNotes;
    SetSearchContext withoutNotes = context;
    withoutNotes.tables = &noNotes;
    ProposeNoteSets(withoutNotes, equal, proposals);
    EXPECT_EQ(proposals.size(), 5u);
}

// Linking one proposal against hand-made remembered maps, on the spectrum of a source.
struct LinkCase
{
    const char* name;
    NoteSet proposal;
    NoteSet remembered; // with value 0.5 in setHistory0
    bool inAllThreeMaps;
    double divisor; // 0: the proposal does not link
};

float linkedValue(const SetSearchContext& context, const LinkCase& c, float score)
{
    NoteSetHistory history;
    history.setHistory0.Assign(c.remembered, 0.5f);
    if (c.inAllThreeMaps)
    {
        history.setHistory0.Assign(c.proposal, 0.5f);
        history.setHistory1.Assign(c.proposal, 0.5f);
        history.setHistory2.Assign(c.proposal, 0.5f);
    }
    NoteSetScores proposals;
    proposals.Assign(c.proposal, score);
    LinkedNoteSets next;
    LinkProposals(context, proposals, history, next);
    const LinkedNoteSet* linked = next.Find(c.proposal);
    return linked != nullptr ? linked->value : -1.0f;
}

TEST(NoteSetSearch, LinkingPenalisesPairsAndNewNotes)
{
    Analysed a(ToneSource().AddNote(45.0, test::SawAmplitudes(10)).AddNote(53.0, test::SawAmplitudes(10)));
    a.Frame();
    const SetSearchContext context = a.Frame(); // chain averages of both notes above 1
    const float score = 2.0f;
    const LinkCase cases[] = {
        {"pair growing from a single note: new note", {45.0f, 53.0f}, {45.0f}, false, std::sqrt(3.0)},
        {"remembered pair, not in every map", {45.0f, 53.0f}, {45.0f, 53.0f}, false, std::sqrt(2.0)},
        {"remembered pair in all three maps", {45.0f, 53.0f}, {45.0f, 53.0f}, true, 1.0},
        {"single note is never penalised", {45.0f}, {}, false, 1.0},
        {"pair cannot link to silence", {45.0f, 53.0f}, {}, false, 0.0},
        {"single notes more than half a semitone apart", {45.0f}, {45.6f}, false, 0.0},
        {"single notes within half a semitone", {45.0f}, {45.4f}, false, 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float value = linkedValue(context, c, score);
        if (c.divisor == 0.0)
            EXPECT_EQ(value, -1.0f);
        else
            EXPECT_NEAR(value, score / c.divisor + 0.5, 1e-5);
    }
}

// What is left of a double stop whose notes have both lost their chains (its release and
// reverb still score) must not hold the choice; while one note keeps its chain it links.
TEST(NoteSetSearch, PairWhoseNotesLostTheirChainsCannotLink)
{
    Analysed a(ToneSource().AddNote(45.0, test::SawAmplitudes(10)).AddNote(53.0, test::SawAmplitudes(10)));
    a.Frame();
    const SetSearchContext context = a.Frame();
    const LinkCase remembered{"remembered pair", {45.0f, 53.0f}, {45.0f, 53.0f}, false, 0.0};
    EXPECT_GT(linkedValue(context, remembered, 2.0f), 0.0f);
    for (const float pitch : {45.0f, 53.0f})
        a.state.notes.chainLengthAverage[std::size_t(pitch)] = 0.5f;
    EXPECT_LT(linkedValue(context, remembered, 2.0f), 0.0f);
    EXPECT_LT(linkedValue(context, {"in every map", {45.0f, 53.0f}, {45.0f, 53.0f}, true, 0.0}, 2.0f), 0.0f);

    // With one note left sounding, the chainless one must add a quarter to that note's score;
    // beside a lone tone it adds next to nothing.
    Analysed lone(ToneSource().AddNote(45.0, test::SawAmplitudes(10)));
    lone.Frame();
    const SetSearchContext loneContext = lone.Frame();
    ASSERT_LT(lone.state.notes.chainLengthAverage[53], 1.0f);
    ASSERT_GE(lone.state.notes.chainLengthAverage[45], 1.0f);
    EXPECT_LT(linkedValue(loneContext, remembered, 2.0f), 0.0f);
}

// A voice moving on beside a held note (a drone) counts as a known note while the note it
// leaves has lost or is losing its chain; a pair from a note still sounding stays a new note.
TEST(NoteSetSearch, VoiceMovingOnFromAnEndedNoteIsNoNewNote)
{
    Analysed a(ToneSource().AddNote(45.0, test::SawAmplitudes(10)).AddNote(53.0, test::SawAmplitudes(10)));
    a.Frame();
    const SetSearchContext context = a.Frame();
    const float score = 2.0f;
    const LinkCase moved{"moved on from 50", {45.0f, 53.0f}, {45.0f, 50.0f}, false, 0.0};
    struct
    {
        const char* name;
        std::size_t chainSize;
        float average;
        double divisor;
    } const cases[] = {
        {"left note ended", 0, 0.5f, std::sqrt(2.0)},
        {"left note fading", 1, 6.0f, std::sqrt(2.0)},
        {"left note still sounding", 3, 6.0f, std::sqrt(3.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        a.state.notes.noteChain[50].assign(c.chainSize, SpectralPeak{});
        a.state.notes.chainLengthAverage[50] = c.average;
        EXPECT_NEAR(linkedValue(context, moved, score), score / c.divisor + 0.5, 1e-5);
    }
}

// A pair's pitches waver by hundredths of a semitone from frame to frame, so no two frames
// give it the same key. A pair held on the same notes in every remembered map still weighs as
// known beside a note held by a candidate; not a trill, an octave or a note beside its partial.
TEST(NoteSetSearch, PairHeldOnTheSameNotesWhilePitchesWaverWeighsAsKnown)
{
    Analysed a(ToneSource().AddNote(45.0, test::SawAmplitudes(10)).AddNote(53.0, test::SawAmplitudes(10)));
    a.Frame();
    SetSearchContext context = a.Frame();
    TidewellFrame candidates;
    candidates.AddNewNote(1, 45.0f, 10.0f, HarmonicMeasurement{})->age = 12;
    context.candidates = &candidates;

    // The remembered maps hold the pair at earlier wavering pitches (value 0.5 in each).
    const auto linked = [&context](NoteSet proposal, const NoteSet(&earlier)[3]) {
        NoteSetHistory history;
        history.setHistory0.Assign(earlier[0], 0.5f);
        history.setHistory1.Assign(earlier[1], 0.5f);
        history.setHistory2.Assign(earlier[2], 0.5f);
        NoteSetScores proposals;
        proposals.Assign(proposal, 2.0f);
        LinkedNoteSets next;
        LinkProposals(context, proposals, history, next);
        const LinkedNoteSet* found = next.Find(proposal);
        return found != nullptr ? double(found->value) : -1.0;
    };
    const NoteSet wavering[3] = {{45.03f, 52.98f}, {44.97f, 53.02f}, {52.99f, 45.02f}};
    EXPECT_NEAR(linked({45.0f, 53.0f}, wavering), 2.0 + 0.5, 1e-5);

    // The same notes in only two of the maps: not known.
    const NoteSet twice[3] = {{45.03f, 52.98f}, {44.97f, 53.02f}, {45.02f}};
    EXPECT_NEAR(linked({45.0f, 53.0f}, twice), 2.0 / std::sqrt(2.0) + 0.5, 1e-5);

    // Without a candidate holding one of the notes for a while: not known.
    candidates.notes[0].age = 3;
    EXPECT_NEAR(linked({45.0f, 53.0f}, wavering), 2.0 / std::sqrt(2.0) + 0.5, 1e-5);
    candidates.notes[0].age = 12;

    struct
    {
        const char* name;
        NoteSet proposal;
        NoteSet remembered[3];
    } const notKnown[] = {
        {"trill", {45.0f, 47.0f}, {{45.02f, 47.01f}, {44.98f, 46.97f}, {45.01f, 47.03f}}},
        {"octave", {45.0f, 57.0f}, {{45.02f, 57.01f}, {44.98f, 56.97f}, {45.01f, 57.03f}}},
        {"partial far above", {45.0f, 64.0f}, {{45.02f, 64.01f}, {44.98f, 63.97f}, {45.01f, 64.03f}}},
        // 57 scores below 45 alone: the octave above a sounding note is its partial.
        {"beside an octave partial", {57.0f, 53.0f}, {{57.02f, 53.01f}, {56.98f, 52.97f}, {57.01f, 53.03f}}},
    };
    for (const float note : {47.0f, 57.0f, 64.0f}) // chains of their own, so that each pair links
        a.state.notes.chainLengthAverage[std::size_t(note)] = 5.0f;
    for (const auto& c : notKnown)
    {
        SCOPED_TRACE(c.name);
        candidates.notes[0].note = RoundedNote(c.proposal[0]);
        EXPECT_NEAR(linked(c.proposal, c.remembered), 2.0 / std::sqrt(2.0) + 0.5, 1e-5);
    }
}

TEST(NoteSetSearch, OctaveAboveAStrongNoteCannotLink)
{
    for (const double note : {35.0, 45.0})
    {
        SCOPED_TRACE(note);
        Analysed a(ToneSource().AddNote(note, test::SawAmplitudes(12)));
        a.Frame();
        const SetSearchContext context = a.Frame();
        const float octave = float(note + 12.0);
        EXPECT_LT(linkedValue(context, {"octave", {octave}, {}, false, 0.0}, 1.0f), 0.0f);
        EXPECT_GT(linkedValue(context, {"the note", {float(note)}, {}, false, 0.0}, 1.0f), 0.0f);
    }

    // Given a chain of its own, the octave of a low note is still better explained by the
    // notes below it (the median of the scores a fifth, an octave and a twelfth below wins);
    // higher up, where those scores fall apart, it may link.
    for (const auto& [note, links] : {std::pair{35.0, false}, std::pair{45.0, true}})
    {
        SCOPED_TRACE(testing::Message() << "with a chain, " << note);
        Analysed a(ToneSource().AddNote(note, test::SawAmplitudes(12)));
        const SetSearchContext context = a.Frame();
        const float octave = float(note + 12.0);
        a.state.notes.chainLengthAverage[std::size_t(octave)] = 5.0f;
        EXPECT_EQ(linkedValue(context, {"octave", {octave}, {}, false, 0.0}, 1.0f) > 0.0f, links);
    }

    // On the bass's lowest strings, too low for a twelfth below in range, the octave of a note
    // is still checked against that note alone; the note itself links.
    for (const double note : {28.0, 30.0})
    {
        SCOPED_TRACE(testing::Message() << "low string, " << note);
        Analysed a(ToneSource().AddNote(note, test::SawAmplitudes(12)));
        const SetSearchContext context = a.Frame();
        const float octave = float(note + 12.0);
        a.state.notes.chainLengthAverage[std::size_t(octave)] = 5.0f;
        EXPECT_LT(linkedValue(context, {"octave", {octave}, {}, false, 0.0}, 1.0f), 0.0f);
        EXPECT_GT(linkedValue(context, {"the note", {float(note)}, {}, false, 0.0}, 1.0f), 0.0f);
    }
}

// A voice beside a louder held note can score below the note a fifth or an octave beneath
// it, which gathers the held note's partials too. Its own harmonics clear of the held note's
// partials show it sounds while nothing sounds at the harmonics that tell the notes beneath
// apart; a note beneath that does sound, or nothing beside the held note, still fails.
TEST(NoteSetSearch, VoiceBesideALouderHeldNoteStandsByItsHarmonicsClearOfThatNote)
{
    struct
    {
        const char* name;
        double sounding; // beside the held G2; 0: nothing
        float paired;
        bool links;
    } const cases[] = {
        {"a fifth above", 50.0, 50.0f, true},
        {"a sixth above", 52.0, 52.0f, true},
        {"nothing a fifth above", 0.0, 50.0f, false},
        {"nothing a sixth above", 0.0, 52.0f, false},
        {"the octave beneath sounds", 40.0, 52.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ToneSource tone;
        tone.AddNote(43.0, test::SawAmplitudes(12, 0.5));
        if (c.sounding > 0.0)
            tone.AddNote(c.sounding, test::SawAmplitudes(10, 0.08));
        Analysed a(std::move(tone));
        a.Frame();
        SetSearchContext context = a.Frame();
        context.lowestNote = 36; // a cello's range
        a.state.notes.chainLengthAverage[std::size_t(c.paired)] = 5.0f;
        const LinkCase growing{"pair growing from the held note", {43.0f, c.paired}, {43.0f}, false, 0.0};
        EXPECT_EQ(linkedValue(context, growing, 2.0f) > 0.0f, c.links);
    }
}

TEST(NoteSetSearch, SwitchToAnOctaveOfTheLastChoiceIsWeighedDown)
{
    Analysed a(ToneSource().AddNote(57.0, test::SawAmplitudes(12)));
    a.Frame();
    const SetSearchContext context = a.Frame();
    const float score = 2.0f;
    for (const auto& [last, weight] :
         {std::pair{45.0f, kOctaveSwitchWeight}, std::pair{33.0f, kOctaveSwitchWeight}, std::pair{50.0f, 1.0f}})
    {
        SCOPED_TRACE(last);
        NoteSetHistory history;
        history.setHistory0.Assign(NoteSet{}, 0.5f);
        history.setHistory0.Assign(NoteSet{last}, 0.9f); // the last choice
        NoteSetScores proposals;
        proposals.Assign(NoteSet{57.0f}, score);
        LinkedNoteSets next;
        LinkProposals(context, proposals, history, next);
        const LinkedNoteSet* linked = next.Find(NoteSet{57.0f});
        ASSERT_NE(linked, nullptr);
        EXPECT_NEAR(linked->value, score * weight + 0.5f, 1e-5); // linked to silence
    }
}

// The frame's front end, candidate stage and search together.
TEST(NoteSetSearch, CandidatesAndSearchAllocateNothingPerFrame)
{
    Analysed a(ToneSource()
                   .AddNote(45.0, test::SawAmplitudes(10))
                   .AddNote(52.0, test::SawAmplitudes(10, 0.2))
                   .AddNoise(0.001));
    for (int f = 0; f < 3; ++f)
        SearchNoteSets(a.Frame(), a.state.sets);
    const auto frames = a.source.Frames(5);
    test::AllocationCounter counter;
    for (const auto& frame : frames)
    {
        a.dft.ProcessAudio(frame.data());
        SearchNoteSets(a.Frame(), a.state.sets);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
