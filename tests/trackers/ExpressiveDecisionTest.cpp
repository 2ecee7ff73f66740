/*
 * Checks which notes the tracker tries, ends, remembers and places on strings. The first tests run
 * whole Steps on a FlatBench, whose flat spectra let hypotheses be counted without one winning;
 * the later ones call single stages on hand-built frames and write the tracker's history or level
 * memory directly. Step and EndFadedNotes change the frame they are given, so each case builds a
 * fresh tracker and frame.
 */
#include "trackers/ExpressiveTracker.h"

#include "tests/trackers/ExpressiveFixtures.h"
#include "trackers/TrackerNotes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ambrin {
namespace {

using test::kPluckAmps;
using test::NoteAt;

constexpr double kRate = test::kExpressiveRate;

// A tracker fed flat spectra: every candidate is audible and passes the checks, but nothing
// can be fitted, so the hypotheses tried can be counted without any of them winning.
struct FlatBench
{
    FlatBench()
    {
        // The inputs point into flat's buffer, so flat must not be resized while the bench is in
        // use.
        in.longSpectrum = in.mediumSpectrum = in.shortSpectrum = flat.data();
        in.sampleRate = kRate;
    }

    void Output(const std::vector<float>& pitches)
    {
        out->noteCount = int(pitches.size());
        for (size_t k = 0; k < pitches.size(); ++k)
            out->notes[k] = NoteAt(int(500 + k), PitchToFrequency(pitches[k]), 20, kPluckAmps);
    }

    void Recognised(const std::vector<float>& pitches)
    {
        recognised->noteCount = int(pitches.size());
        for (size_t k = 0; k < pitches.size(); ++k)
            recognised->notes[k] = NoteAt(int(900 + k), PitchToFrequency(pitches[k]), 2, kPluckAmps);
    }

    std::vector<float> flat = std::vector<float>(kSpectrumSize, 1e-3f);
    ExpressiveInputs in;
    std::unique_ptr<ExpressiveTracker> tracker = std::make_unique<ExpressiveTracker>();
    std::unique_ptr<TidewellFrame> out = std::make_unique<TidewellFrame>();
    std::unique_ptr<TidewellFrame> recognised = std::make_unique<TidewellFrame>();
};

TEST(ExpressiveDecision, TheHypothesesTriedDependOnTheOutputTheHintAndTheCandidates)
{
    const std::vector<float> strings{40, 45, 50, 55, 59, 64};
    // 60.4 and 59.7 both round to 60, while 59.4 rounds to 59 and lies 1.0 semitone from 60.4.
    const std::vector<float> withSixty{40, 45, 50, 55, 60.4f, 66};
    struct Case
    {
        std::string what;
        std::vector<float> output;
        std::vector<float> young;
        float monoPitch;
        int monoAge;
        int evaluations;
        int ids; // candidates that reached admission
    };
    // Each evaluation count is one for keeping the output, one per sounding note and one per
    // admitted candidate. Five notes and a new one give 1 + 5 + 1 = 7; six notes give 1 + 6 = 7,
    // or 8 when a neighbour is admitted.
    const Case cases[] = {
        {"empty output, no candidates: keep only", {}, {}, 0.0f, 0, 1, 0},
        {"the hint on an empty output", {}, {}, 60.0f, 4, 2, 1},
        {"a hint of age 5", {}, {}, 60.0f, 5, 1, 0},
        {"a hint while a note sounds", {50}, {}, 60.0f, 1, 2, 0},
        {"a new note beside five", {40, 45, 50, 55, 59}, {70}, 0.0f, 0, 7, 1},
        {"no new note beside six", strings, {70}, 0.0f, 0, 7, 0},
        {"a neighbour 1.0 semitone off replaces one of six", strings, {65}, 0.0f, 0, 8, 1},
        {"0.5 semitone is too close", strings, {64.5f}, 0.0f, 0, 7, 0},
        {"4.0 semitones is too far", strings, {68}, 0.0f, 0, 7, 0},
        {"59.7 shares semitone 60 with 60.4", withSixty, {59.7f}, 0.0f, 0, 7, 0},
        {"59.4 does not", withSixty, {59.4f}, 0.0f, 0, 8, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FlatBench b;
        b.Output(c.output);
        b.Recognised(c.young);
        b.in.monoPitch = c.monoPitch;
        b.in.monoNoteAge = c.monoAge;
        // The id counter is global and runs on from case to case, so only the difference across
        // one Step tells how many ids were taken.
        const std::int32_t before = g_nextNoteId.load();
        b.tracker->Step(b.in, b.recognised.get(), *b.out);
        EXPECT_EQ(b.tracker->evaluations, c.evaluations);
        EXPECT_EQ(g_nextNoteId.load() - before, c.ids);
        EXPECT_EQ(b.out->noteCount, 0); // nothing fits a flat spectrum
    }
}

TEST(ExpressiveDecision, TheLastResolutionFallsBackOnlyOnceTheOutputIsEmpty)
{
    FlatBench b;
    b.Output({50});
    b.tracker->lastResolution = 2;
    b.tracker->Step(b.in, nullptr, *b.out);
    EXPECT_EQ(b.out->noteCount, 0); // no hypothesis scored: every note ends
    EXPECT_EQ(b.tracker->lastResolution, 2);
    // The first Step began with a sounding note and so kept resolution 2, although it emptied the
    // output. This one begins empty, and that resets it to 0.
    b.tracker->Step(b.in, nullptr, *b.out);
    EXPECT_EQ(b.tracker->lastResolution, 0);
}

TEST(ExpressiveDecision, SilentNotesEndAndTheOthersKeepTheirOrder)
{
    auto tracker = std::make_unique<ExpressiveTracker>();
    auto frame = std::make_unique<TidewellFrame>();
    // 200 * sqrt(2.5e-5) = 1: the silence threshold.
    const float levels[] = {0.01f, 2.4e-5f, 2.6e-5f, 1e-6f, 0.02f};
    frame->noteCount = 5;
    for (int k = 0; k < 5; ++k)
        frame->notes[k] = NoteAt(k + 1, PitchToFrequency(float(45 + 5 * k)), 20, {levels[k]});
    // Levels 2.4e-5 and 2.6e-5 bracket the threshold: 200 * sqrt gives 0.98 and 1.02. Notes 2 and
    // 4 end, and the survivors close the gaps without being reordered.
    tracker->EndFadedNotes(*frame, test::kExpressiveBinsPerHz);
    ASSERT_EQ(frame->noteCount, 3);
    EXPECT_EQ(frame->notes[0].id, 1);
    EXPECT_EQ(frame->notes[1].id, 3);
    EXPECT_EQ(frame->notes[2].id, 5);
}

TEST(ExpressiveDecision, NotesWhoseMediumEnergyFellBelowAThirdEnd)
{
    struct Case
    {
        float share; // of the energy eleven frames before
        float before;
        bool stays;
    };
    // 0.30 and 0.35 lie on either side of one third. In the last case the share is 0, yet the note
    // stays because the earlier energy of 5e-8 is too small to judge a fall by.
    for (const Case c : {Case{0.30f, 1.0f, false}, Case{0.35f, 1.0f, true}, Case{0.0f, 5e-8f, true}})
    {
        SCOPED_TRACE(c.share);
        auto tracker = std::make_unique<ExpressiveTracker>();
        auto frame = std::make_unique<TidewellFrame>();
        frame->noteCount = 1;
        frame->notes[0] = NoteAt(1, PitchToFrequency(57.0f), 20, kPluckAmps);
        const double x = double(PitchToFrequency(57.0f)) * test::kExpressiveBinsPerHz;
        for (int h = 1; h <= 11; ++h)
        {
            // Rounds to the bin nearest each harmonic; the other bins are left as they were.
            const auto bin = size_t(std::floor(h * x + 0.5));
            // Row 0 is the oldest frame and the last row the newest, so these two writes set up
            // the whole comparison.
            tracker->evidence.MediumHistory(0)[bin] = c.before;
            tracker->evidence.MediumHistory(ExpressiveEvidence::kHistoryFrames - 1)[bin] = c.share * c.before;
        }
        tracker->EndFadedNotes(*frame, test::kExpressiveBinsPerHz);
        EXPECT_EQ(frame->noteCount == 1, c.stays);
    }
}

TEST(ExpressiveDecision, TheNoteLevelMemoryDecaysAndHoldsTheStrongestRecentLevel)
{
    auto tracker = std::make_unique<ExpressiveTracker>();
    auto frame = std::make_unique<TidewellFrame>();
    test::HandEvidence e;
    e.Tone(220.0f, kPluckAmps).Finish();
    const float strike = MeasureHarmonics(e.spectrum.data(), nullptr, 220.0f, test::kExpressiveBinsPerHz);
    // Slots are indexed by note number, and 220 Hz is note 57. One update decays the slot to 0.95
    // * 100 = 95 times the strike, still above the level now measured, so the decayed value
    // stands.
    tracker->noteLevelMemory[57] = 100.0f * strike;
    tracker->noteLevelMemory[127] = 1.0f;
    frame->noteCount = 2;
    frame->notes[0] = NoteAt(1, 220.0f, 20, kPluckAmps);
    frame->notes[1] = NoteAt(2, PitchToFrequency(127.0f), 20, kPluckAmps);
    tracker->UpdateNoteLevelMemory(*frame, e.spectrum.data(), test::kExpressiveBinsPerHz);
    EXPECT_FLOAT_EQ(tracker->noteLevelMemory[57], 95.0f * strike);
    EXPECT_FLOAT_EQ(tracker->noteLevelMemory[127], 0.95f); // above 126: only decays
    // By now decay alone would leave about 95 * 0.95^200 = 0.003 times the strike, so the measured
    // level has taken over as the floor.
    for (int k = 0; k < 200; ++k)
        tracker->UpdateNoteLevelMemory(*frame, e.spectrum.data(), test::kExpressiveBinsPerHz);
    EXPECT_FLOAT_EQ(tracker->noteLevelMemory[57], strike);
}

TEST(ExpressiveDecision, NotesArePlacedOnTheCheapestStrings)
{
    struct Case
    {
        std::vector<std::int32_t> notes;
        std::vector<std::int32_t> strings;
    };
    // The six-note case shows the open strings: 40, 45, 50, 55, 59 and 64. Note 52 goes two frets
    // up string 2 rather than seven up string 1; 48, 52, 55 take frets 3, 2 and 0. Note 30, below
    // the lowest string, still gets string 0.
    const Case cases[] = {
        {{40, 45}, {0, 1}},
        {{52}, {2}},
        {{57}, {3}},
        {{64}, {5}},
        {{30}, {0}},
        {{40, 45, 50, 55, 59}, {0, 1, 2, 3, 4}},
        {{40, 45, 50, 55, 59, 64}, {0, 1, 2, 3, 4, 5}},
        {{48, 52, 55}, {1, 2, 3}},
        {{43, 47, 50}, {0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.notes));
        std::vector<std::int32_t> strings(c.notes.size(), -1);
        PlaceOnStrings(c.notes.data(), int(c.notes.size()), strings.data());
        EXPECT_EQ(strings, c.strings);
    }

    // Strings are assigned only in a frame where some note is new; equal numbers share one.
    auto frame = std::make_unique<TidewellFrame>();
    frame->noteCount = 3;
    frame->notes[0] = NoteAt(1, PitchToFrequency(45.0f), 7, kPluckAmps);
    frame->notes[1] = NoteAt(2, PitchToFrequency(40.0f), 7, kPluckAmps);
    frame->notes[2] = NoteAt(3, PitchToFrequency(45.0f), 7, kPluckAmps);
    // 9 is no index of the six strings, so finding it afterwards shows that nothing was written.
    for (int k = 0; k < 3; ++k)
        frame->notes[k].stringIndex = 9;
    ExpressiveTracker::AssignStrings(*frame);
    EXPECT_EQ(frame->notes[0].stringIndex, 9);
    frame->notes[2].age = 1;
    // One new note is enough to place the whole frame again, the older notes included. The notes
    // need not be sorted by pitch: 45, 40, 45 give strings 1, 0, 1.
    ExpressiveTracker::AssignStrings(*frame);
    EXPECT_EQ(frame->notes[0].stringIndex, 1);
    EXPECT_EQ(frame->notes[1].stringIndex, 0);
    EXPECT_EQ(frame->notes[2].stringIndex, 1);
}

} // namespace
} // namespace ambrin
