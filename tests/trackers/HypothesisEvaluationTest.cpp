/*
 * Checks how a set of candidate notes is scored against spectra at three resolutions, short,
 * medium and long. The bench builds synthetic evidence from chosen tones, and the caches show
 * afterwards which resolutions were fitted. The first tests call the evaluation directly and look
 * at the score, the chosen resolution and the notes it updates in place. The later ones cover the
 * gate for a single candidate pitch and the search that adds each candidate to a copy of the list
 * and keeps the best. A score of 0 means rejected throughout.
 */
#include "trackers/HypothesisEvaluation.h"

#include "tests/trackers/ExpressiveFixtures.h"
#include "trackers/TrackerNotes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {
namespace {

using test::HandEvidence;
using test::kPluckAmps;
using test::NoteAt;

using Tones = std::vector<std::pair<float, std::vector<float>>>;

// The three resolutions' evidence from the same tones (or none at some), as one frame step
// hands it to the evaluation.
struct Bench
{
    // The inputs hold pointers into the bench itself, to its caches, spectra and evidence, so a
    // copied bench would still point at the old one. A resolution marked absent still gets Finish
    // and valid pointers, but no tones. The default similarity of 1 stands for a fully steady
    // spectrum.
    explicit Bench(const Tones& tones, std::array<bool, 3> present = {true, true, true})
    {
        for (int r = 0; r < 3; ++r)
        {
            if (present[size_t(r)])
                for (const auto& [hz, amps] : tones)
                    hand[r].Tone(hz, amps);
            hand[r].Finish();
            evidence->peaks[r] = hand[r].peaks;
            evidence->ratios[r] = hand[r].ratios;
            evidence->regionMaps[r] = hand[r].regions;
            in.spectra[r] = hand[r].spectrum.data();
        }
        in.evidence = evidence.get();
        in.caches = caches;
        in.binsPerHz = test::kExpressiveBinsPerHz;
        in.minSimilarity = 1.0f;
    }

    // Records beyond the new count keep their old content, so callers must go by noteCount.
    TidewellFrame& List(const std::vector<NoteRecord>& notes)
    {
        list->noteCount = int(notes.size());
        for (size_t k = 0; k < notes.size(); ++k)
            list->notes[k] = notes[k];
        return *list;
    }

    // Which resolutions were fitted, as "SML" letters.
    std::string Fitted() const
    {
        std::string s;
        // A filled cache marks a resolution that was tried, not one that succeeded: the case where
        // the short fit fails still gives S.
        for (int r = 0; r < 3; ++r)
            if (caches[r].count > 0)
                s += "SML"[r];
        return s;
    }

    HandEvidence hand[3];
    std::unique_ptr<ExpressiveEvidence> evidence = std::make_unique<ExpressiveEvidence>();
    HarmonicMatchCache caches[3];
    EvaluationInputs in;
    std::unique_ptr<TidewellFrame> list = std::make_unique<TidewellFrame>();
};

TEST(HypothesisEvaluation, TheResolutionsFittedFollowSizeAgeAndThePreviousFrame)
{
    struct Case
    {
        std::string what;
        std::vector<NoteRecord> notes;
        // Numbered like the result's resolution: 0 short, 1 medium, 2 long.
        int previous;
        std::array<bool, 3> present; // short, medium, long evidence
        std::string fitted;
        float resolution; // -1: rejected
    };
    const NoteRecord low = NoteAt(1, 100.0f, 5, kPluckAmps);
    const NoteRecord high = NoteAt(2, 300.0f, 5, kPluckAmps);
    const NoteRecord highOld = NoteAt(3, 300.0f, 12, kPluckAmps);
    const NoteRecord a = NoteAt(4, 150.0f, 20, kPluckAmps);
    const NoteRecord b = NoteAt(5, 250.0f, 20, kPluckAmps);
    const NoteRecord c = NoteAt(6, 410.0f, 20, kPluckAmps);
    const std::array<bool, 3> all{true, true, true};
    // The rows show the choice. At age 5 a 300 Hz note uses short and a 100 Hz note medium; at age
    // 12 the 300 Hz note uses medium as well. Three notes go straight to long, except after a
    // medium frame. A previous long frame adds long to medium for one or two notes. These are
    // sample points, so they do not fix the exact limits of age or frequency.
    const Case cases[] = {
        {"empty", {}, 0, all, "", -1.0f},
        {"empty after a long frame", {}, 2, all, "", -1.0f},
        {"age 5 at 100 Hz", {low}, 0, all, "M", 1.0f},
        {"age 5 at 100 Hz after a long frame", {low}, 2, all, "ML", 2.0f},
        {"age 5 at 300 Hz", {high}, 0, all, "S", 0.0f},
        {"age 5 at 300 Hz, short fit fails: nothing else is tried", {high}, 0, {false, true, true}, "S", -1.0f},
        {"age 12 at 300 Hz", {highOld}, 0, all, "M", 1.0f},
        {"age 12 after a long frame: long wins whatever medium scored", {highOld}, 2, all, "ML", 2.0f},
        {"two notes", {a, b}, 0, all, "M", 1.0f},
        {"two notes, medium fails", {a, b}, 0, {true, false, true}, "ML", 2.0f},
        {"two notes after a long frame", {a, b}, 2, all, "ML", 2.0f},
        {"three notes", {a, b, c}, 0, all, "L", 2.0f},
        {"three notes after a medium frame", {a, b, c}, 1, all, "M", 1.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Tones tones;
        for (const NoteRecord& n : k.notes)
            tones.push_back({PitchToFrequency(n.pitchRing.Latest()), kPluckAmps});
        // The tones sit at the notes' own latest pitches, so a fit on a present resolution has
        // peaks to find, and a rejection comes from the rules or from missing evidence.
        Bench bench(tones, k.present);
        const EvaluationResult r = EvaluateHypothesis(bench.List(k.notes), bench.in, k.previous);
        EXPECT_EQ(bench.Fitted(), k.fitted);
        if (k.resolution < 0.0f)
        {
            // A rejected result carries no useful resolution, so only the score is checked.
            EXPECT_EQ(r.score, 0.0f);
        }
        else
        {
            EXPECT_GT(r.score, 0.0f);
            EXPECT_EQ(r.resolution, k.resolution);
        }
    }
}

TEST(HypothesisEvaluation, AJustAddedNoteMustKeepOneNotePerLowStringRegion)
{
    struct Case
    {
        float second;
        bool tried;
    };
    // Next to the note at 41, a second at 43 falls into the same region and is refused, while 46
    // lies in another and is tried.
    for (const Case c : {Case{43.0f, false}, Case{46.0f, true}})
    {
        SCOPED_TRACE(c.second);
        const float f1 = PitchToFrequency(41.0f), f2 = PitchToFrequency(c.second);
        Bench bench({{f1, kPluckAmps}, {f2, kPluckAmps}});
        // Age 0 marks the second note as just added; the first, at age 20, is already established.
        TidewellFrame& list = bench.List({NoteAt(1, f1, 20, kPluckAmps), NoteAt(2, f2, 0, kPluckAmps)});
        const EvaluationResult r = EvaluateHypothesis(list, bench.in, 0);
        // An empty string shows that the refusal comes before any fit is spent on the pair.
        EXPECT_EQ(!bench.Fitted().empty(), c.tried);
        EXPECT_EQ(r.score > 0.0f, c.tried);
    }
}

TEST(HypothesisEvaluation, ASingleNoteChangesItsSemitoneOnlyInASteadySpectrum)
{
    // The pitch moves by only 0.1, but 57.45 rounds to 57 and 57.55 to 58, so this counts as a
    // change of semitone.
    const float before = PitchToFrequency(57.45f), now = PitchToFrequency(57.55f);
    // The two values sit on either side of the limit: 0.79 is refused and exactly 0.8 is accepted.
    for (const float similarity : {0.79f, 0.8f})
    {
        SCOPED_TRACE(similarity);
        Bench bench({{now, kPluckAmps}});
        bench.in.minSimilarity = similarity;
        TidewellFrame& list = bench.List({NoteAt(1, before, 20, kPluckAmps)});
        // The evaluation updates the list in place, so the state before it has to be copied here.
        const NoteRecord old = list.notes[0];
        const EvaluationResult r = EvaluateHypothesis(list, bench.in, 0);
        const NoteRecord& note = list.notes[0];
        if (similarity < 0.8f)
        {
            EXPECT_EQ(r.score, 0.0f);
            // The whole record is compared byte by byte, so a refused evaluation may not leave
            // even a partly updated ring or age behind.
            EXPECT_EQ(std::memcmp(&note, &old, sizeof note), 0);
            continue;
        }
        ASSERT_GT(r.score, 0.0f);
        EXPECT_EQ(note.age, 21);
        EXPECT_EQ(note.note, old.note); // the record keeps its note number
        EXPECT_NEAR(note.pitchRing.Latest(), 57.55f, 0.01f);
        EXPECT_EQ(note.id, 1);
        // The block holds the assigned peaks, the raw levels the strongest spectrum.
        for (int h = 1; h <= 5; ++h)
        {
            // Harmonic h is stored at index h - 1. With the tone near 227.1 Hz, the second one is
            // expected near 454.2 Hz.
            EXPECT_NEAR(note.harmonics[h - 1].frequency, double(h) * now, 0.05);
            EXPECT_FLOAT_EQ(note.harmonics[h - 1].heldLevel, kPluckAmps[size_t(h - 1)]);
            EXPECT_GT(note.harmonics[h - 1].measuredLevel, 0.5f * kPluckAmps[size_t(h - 1)]);
        }
        EXPECT_EQ(note.harmonics[7].heldLevel, 0.0f);
        // The brightness must be computed from the harmonics just stored, not carried over from
        // the frame before.
        EXPECT_FLOAT_EQ(note.brightnessRing.Latest(), HarmonicBrightness(note.harmonics));
    }
}

TEST(HypothesisEvaluation, CandidateNotesNeedTheFloorAndMoreThanTheRecentLevel)
{
    const std::vector<float> faint(kSpectrumSize, 1e-9f);
    HandEvidence tone;
    tone.Tone(220.0f, {0.01f, 0.005f, 0.002f}).Finish();
    // The candidate's strength is measured here so that the memory cases can be placed just beside
    // the limit.
    const float strike = MeasureHarmonics(tone.spectrum.data(), nullptr, 220.0f, test::kExpressiveBinsPerHz);
    float memory[128] = {};
    struct Case
    {
        std::string what;
        bool faintSpectrum;
        float hz;
        double floorDb;
        float remembered; // at note 57
        bool accepted;
    };
    // In the memory rows, strike / 1.1 * 0.999 puts 1.1 times the memory at 0.999 of the strike,
    // which passes, while 1.001 puts it just above and fails. The faint spectrum is 1e-9
    // everywhere, so it passes only when the floor of -100 dB switches the floor test off. The
    // memory has 128 entries, 0 to 127, so pitch 128 must be refused before it is used as an
    // index.
    const Case cases[] = {
        {"above the floor, nothing remembered", false, 220.0f, -80.0, 0.0f, true},
        {"harmonics 1..3 below a -30 dB floor", false, 220.0f, -30.0, 0.0f, false},
        {"a -100 dB floor counts as none", true, 220.0f, -100.0, 0.0f, true},
        {"a -99 dB floor does not", true, 220.0f, -99.0, 0.0f, false},
        {"just above 1.1 times the memory", false, 220.0f, -80.0, strike / 1.1f * 0.999f, true},
        {"at 1.1 times the memory", false, 220.0f, -80.0, strike / 1.1f * 1.001f, false},
        {"pitch 128 has no memory", true, PitchToFrequency(128.0f), -100.0, 0.0f, false},
        {"pitch 127 has", true, PitchToFrequency(127.0f), -100.0, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Written for every case, so that a level remembered in one row does not carry over into
        // the next.
        memory[57] = c.remembered;
        const float* s = c.faintSpectrum ? faint.data() : tone.spectrum.data();
        EXPECT_EQ(CheckCandidateNote(s, memory, test::kExpressiveRate, c.hz, c.floorDb), c.accepted);
    }
}

TEST(HypothesisEvaluation, CandidatesAreSkippedOrTriedAndEveryAdmissionTakesAnId)
{
    const float source = 60.0f;
    struct Case
    {
        std::string what;
        float hz;
        int ids;
    };
    // The id count shows how far a candidate got. At 1400 Hz, within 0.65 semitone of the note at
    // 60, or without sound, it is dropped before an id is taken. 12 Hz is a pitch of about 6.6; it
    // takes an id first and is refused afterwards.
    const Case cases[] = {
        {"at 1400 Hz", 1400.0f, 0},
        {"0.65 semitone from a sounding note", PitchToFrequency(source + 0.65f), 0},
        {"0.66 semitone away", PitchToFrequency(source + 0.6605f), 1}, // past the rounding of the round trip
        {"a pitch too low to admit", 12.0f, 1},
        {"inaudible", -1.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bench bench({});
        // A negative hz marks the inaudible case: the spectra become all zero and 300 Hz is tried
        // instead.
        std::vector<float> flat(kSpectrumSize, c.hz < 0.0f ? 0.0f : 1e-3f);
        for (int r = 0; r < 3; ++r)
            bench.in.spectra[r] = flat.data();
        TidewellFrame& list = bench.List({NoteAt(1, PitchToFrequency(source), 20, kPluckAmps)});
        auto best = std::make_unique<TidewellFrame>();
        auto scratch = std::make_unique<TidewellFrame>();
        best->noteCount = 3; // left as it is when nothing wins
        const float hz = c.hz < 0.0f ? 300.0f : c.hz;
        // The id counter is shared by the whole program, so only its difference across the call
        // can be checked.
        const std::int32_t before = g_nextNoteId.load();
        const EvaluationResult r = TryCandidateNotes(list, bench.in, &hz, 1, *best, *scratch, 0);
        EXPECT_EQ(g_nextNoteId.load() - before, c.ids);
        EXPECT_EQ(r.score, 0.0f); // flat spectra have no peaks to fit
        EXPECT_EQ(best->noteCount, 3);
        EXPECT_EQ(list.noteCount, 1);
    }
}

TEST(HypothesisEvaluation, TheBestCandidateIsAddedLastAsANoteJustStarted)
{
    Bench bench({{200.0f, kPluckAmps}, {330.0f, kPluckAmps}});
    TidewellFrame& list = bench.List({NoteAt(9, 200.0f, 20, kPluckAmps)});
    auto best = std::make_unique<TidewellFrame>();
    auto scratch = std::make_unique<TidewellFrame>();
    // No tone sounds at 500 Hz, so the first candidate should lose to the second, which matches
    // one. It also shows that the order of candidates does not decide.
    const float candidates[] = {500.0f, 330.0f};
    const std::int32_t firstId = g_nextNoteId.load();
    const EvaluationResult r = TryCandidateNotes(list, bench.in, candidates, 2, *best, *scratch, 0);
    ASSERT_GT(r.score, 0.0f);
    ASSERT_EQ(best->noteCount, 2);
    EXPECT_EQ(best->notes[0].id, 9);
    // The winning copy has moved on by one frame, from age 20 to 21, while the source list keeps
    // 20.
    EXPECT_EQ(best->notes[0].age, 21);
    const NoteRecord& added = best->notes[1];
    EXPECT_EQ(added.id, firstId + 1); // the 500 Hz candidate took the id before it
    EXPECT_EQ(added.age, 1);
    // 330 Hz is 69 + 12 * log2(330 / 440), about 64.02, which rounds to 64.
    EXPECT_EQ(added.note, 64);
    EXPECT_NEAR(added.pitchRing.Latest(), PitchOfFrequency(330.0f), 0.02f);
    EXPECT_EQ(list.noteCount, 1); // the source is read, never written
    EXPECT_EQ(list.notes[0].age, 20);
}

} // namespace
} // namespace ambrin
