/*
 * Checks how notes remembered from the last frame are matched to the spectral peaks of the current
 * one, from a single harmonic up to a whole set of notes. A set goes into the fit together with
 * the peaks, their ratios, a cache of match states, the spectrum and its regions; a positive score
 * means accepted, zero means rejected. HandEvidence builds this evidence from tones or single
 * peaks, and Finish must follow the last of them and precede the fit. The final test holds
 * MarkSharedHarmonics against a plain search over pairs of harmonics.
 */
#include "trackers/HypothesisFit.h"

#include "tests/trackers/ExpressiveFixtures.h"
#include "trackers/TrackerNotes.h"

#include <gtest/gtest.h>

#include <random>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {
namespace {

using test::HandEvidence;
using test::kPluckAmps;
using test::NoteAt;

TEST(HypothesisFit, PeaksStandForAHarmonicOnlyNearItsLastFrequencyAndLevel)
{
    // Rows sit just inside or just outside a limit, so a moved limit or a swapped comparison shows
    // up in one of them. From age 11 on the level limits are asymmetric: the previous level may be
    // 1.15 times the peak (a fall), but for a single note the peak may be only 1.06 times the
    // previous level (a rise).
    struct Case
    {
        const char* what;
        float previousHz; // harmonic 1 last frame
        float previousAmp;
        int age;
        // The peak on trial: q is its frequency in Hz and a its level, compared with the two
        // previous values above.
        float q;
        float a;
        // Size of the hypothesis, which acts only through the tolerance computed in the loop.
        int notes;
        bool fits;
        bool rise = false;
    };
    const float g1 = 1.06f;
    // Four notes give 1.06 to the power sqrt(4) = 2, about 1.124. The four-note row rises by a
    // factor of 1.1, which this admits and the single-note limit of 1.06 would not.
    const float g4 = float(std::pow(1.06, 2.0));
    const Case cases[] = {
        {"no previous harmonic", 80.0f, 0.0f, 20, 80.0f, 1.0f, 1, false},
        {"2 Hz away, ratio not asked", 80.0f, 1.0f, 20, 82.0f, 1.0f, 1, true},
        {"2.01 Hz away and 2.5 % off", 80.0f, 1.0f, 20, 82.01f, 1.0f, 1, false},
        {"2.5 Hz away but within 2 %", 400.0f, 1.0f, 20, 402.5f, 1.0f, 1, true},
        {"age 10, level twice the peak", 200.0f, 2.0f, 10, 200.0f, 1.0f, 1, true},
        {"age 10, level above twice", 200.0f, 2.01f, 10, 200.0f, 1.0f, 1, false},
        {"age 10, level half the peak", 200.0f, 0.5f, 10, 200.0f, 1.0f, 1, true},
        {"age 10, level below half", 200.0f, 0.49f, 10, 200.0f, 1.0f, 1, false},
        {"age 11, 1.15 times the peak", 200.0f, 1.15f, 11, 200.0f, 1.0f, 1, true},
        {"age 11, 1.16 times the peak", 200.0f, 1.16f, 11, 200.0f, 1.0f, 1, false},
        {"age 11, peak / 1.06", 200.0f, 1.0f / g1 + 1e-6f, 11, 200.0f, 1.0f, 1, true},
        {"age 11, below peak / 1.06", 200.0f, 1.0f / 1.07f, 11, 200.0f, 1.0f, 1, false},
        {"age 11, four notes widen it", 200.0f, 1.0f / 1.1f, 11, 200.0f, 1.0f, 4, 1.0f / 1.1f >= 1.0f / g4},
        // Let rise (a note plucked again): up to twice, while a fall keeps its limit.
        {"rising, peak twice the level", 200.0f, 0.5f, 40, 200.0f, 1.0f, 1, true, true},
        {"rising, peak above twice", 200.0f, 0.49f, 40, 200.0f, 1.0f, 1, false, true},
        {"rising, 1.16 times the peak", 200.0f, 1.16f, 40, 200.0f, 1.0f, 1, false, true},
        {"rising, young rule unchanged", 200.0f, 0.49f, 10, 200.0f, 1.0f, 1, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Only harmonic 1 gets a level, and only harmonic 1 is asked about. A previous level of 0
        // means the harmonic was absent, which rejects the peak even at exactly the same
        // frequency.
        const NoteRecord note = NoteAt(7, c.previousHz, c.age, {c.previousAmp});
        const float tolerance = float(std::pow(1.06, std::sqrt(double(c.notes))));
        EXPECT_EQ(PeakFitsHarmonic(note, 1, c.q, c.a, tolerance, c.rise), c.fits);
    }
}

TEST(HypothesisFit, WholeHypothesesAreFittedOrRejected)
{
    struct Case
    {
        std::string what;
        std::vector<NoteRecord> notes;
        std::vector<std::pair<float, std::vector<float>>> tones; // fundamental, harmonic levels
        bool scores;
    };
    // Only the third harmonic sounds, so a 100 Hz note shows one peak, at 300 Hz. Alone that is
    // enough to score. Beside a note at 310 Hz the peak is 10 Hz from the other fundamental and
    // counts as shared, which leaves the lower note no harmonic of its own.
    const std::vector<float> third{0.0f, 0.0f, 0.01f};
    // The pair at 990 and 1015 Hz is 25 Hz and 2.5 % apart, outside both collision limits, so what
    // it tests is the semitone: the pitches are about 83.04 and 83.47 and both round to 83. 1050
    // Hz is about 84.06, and that pair passes.
    const Case cases[] = {
        {"empty hypothesis", {}, {{200.0f, kPluckAmps}}, false},
        {"zero harmonic block", {NoteAt(1, 200.0f, 20, {})}, {{200.0f, kPluckAmps}}, false},
        {"one note as it was", {NoteAt(1, 200.0f, 20, kPluckAmps)}, {{200.0f, kPluckAmps}}, true},
        {"no peaks", {NoteAt(1, 200.0f, 20, kPluckAmps)}, {}, false},
        {"110 and 112 Hz",
         {NoteAt(1, 110.0f, 20, kPluckAmps), NoteAt(2, 112.0f, 20, kPluckAmps)},
         {{110.0f, kPluckAmps}, {112.0f, kPluckAmps}},
         false},
        {"990 and 1015 Hz share semitone 83",
         {NoteAt(1, 990.0f, 20, kPluckAmps), NoteAt(2, 1015.0f, 20, kPluckAmps)},
         {{990.0f, kPluckAmps}, {1015.0f, kPluckAmps}},
         false},
        {"990 and 1050 Hz",
         {NoteAt(1, 990.0f, 20, kPluckAmps), NoteAt(2, 1050.0f, 20, kPluckAmps)},
         {{990.0f, kPluckAmps}, {1050.0f, kPluckAmps}},
         true},
        {"100 Hz seen only through its third harmonic", {NoteAt(1, 100.0f, 20, third)}, {{100.0f, third}}, true},
        {"that harmonic lies within 20 Hz of a note at 310 Hz",
         {NoteAt(1, 100.0f, 20, third), NoteAt(2, 310.0f, 20, kPluckAmps)},
         {{100.0f, third}, {310.0f, kPluckAmps}},
         false},
        {"nine notes", std::vector<NoteRecord>(9, NoteAt(1, 200.0f, 20, kPluckAmps)), {{200.0f, kPluckAmps}}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Fresh evidence for each case, because the cases reuse ids 1 and 2 and the cache finds a
        // stored match state by id.
        HandEvidence e;
        for (const auto& [hz, amps] : c.tones)
            e.Tone(hz, amps);
        e.Finish();
        HypothesisFit fit;
        const float score = e.Fit(c.notes, fit);
        EXPECT_EQ(score > 0.0f, c.scores) << score;
        // The score is part of the loop condition because the fitted frequencies are checked only
        // for an accepted hypothesis.
        for (size_t i = 0; score > 0.0f && i < c.notes.size(); ++i)
            EXPECT_NEAR(fit.noteHz[i], PitchToFrequency(c.notes[i].pitchRing.Latest()), 0.5f);
    }
}

TEST(HypothesisFit, ANotePluckedAgainFitsOnlyWhenItsHarmonicsMayRise)
{
    // Every harmonic 30 % above last frame's level, and one 30 % below.
    std::vector<float> louder, softer;
    for (const float a : kPluckAmps)
    {
        louder.push_back(1.3f * a);
        softer.push_back(a / 1.3f);
    }
    for (const auto& [what, amps, rises] : {std::tuple{"louder", louder, true}, std::tuple{"softer", softer, false}})
    {
        SCOPED_TRACE(what);
        HandEvidence e;
        e.Tone(200.0f, amps).Finish();
        const std::vector<NoteRecord> note{NoteAt(1, 200.0f, 20, kPluckAmps)};
        HypothesisFit fit;
        bool refused = false;
        // At age 20 a single note may grow by 1.06 and fall by 1.15, so both changes by 1.3 score
        // zero here. The refused flag tells them apart: it is set only where allowing a rise would
        // have changed the outcome.
        EXPECT_EQ(FitHypothesis(note.data(), 1, e.peaks, e.ratios, e.cache, e.spectrum.data(), e.regions,
                                test::kExpressiveBinsPerHz, fit, kFitMedium, false, &refused),
                  0.0f);
        EXPECT_EQ(refused, rises); // refused only for growing too fast
        fit = HypothesisFit{};
        // With rises allowed the growth limit becomes a factor of two, so 1.3 passes. The limit
        // for a fall stays at 1.15, so the softer tone is still rejected.
        const float score = FitHypothesis(note.data(), 1, e.peaks, e.ratios, e.cache, e.spectrum.data(), e.regions,
                                          test::kExpressiveBinsPerHz, fit, kFitMedium, true);
        EXPECT_EQ(score > 0.0f, rises);
    }
}

TEST(HypothesisFit, AMovedNoteIsFollowedAndScoredByTheRegionsItExplains)
{
    // Last frame at 200 Hz, now 201.5 Hz: every harmonic moved less than 2 %.
    HandEvidence e;
    // The fifth harmonic moves from 1000 to 1007.5 Hz, well over 2 Hz but only 0.75 %, so the
    // upper harmonics are kept by the ratio limit and not by the distance limit.
    e.Tone(201.5f, kPluckAmps).Finish();
    HypothesisFit fit;
    const float score = e.Fit({NoteAt(1, 200.0f, 20, kPluckAmps)}, fit);
    ASSERT_GT(score, 0.0f);
    EXPECT_NEAR(fit.noteHz[0], 201.5f, 0.01f);
    for (int h = 1; h <= 5; ++h)
    {
        EXPECT_NEAR(fit.harmonics[0][h].hz, float(h) * 201.5f, 0.01f);
        EXPECT_FLOAT_EQ(fit.harmonics[0][h].amp, kPluckAmps[size_t(h - 1)]);
    }
    // Harmonics are stored from index 1, so entry 0 stays zero, as does entry 6, for which the
    // tone has no peak.
    EXPECT_EQ(fit.harmonics[0][0].hz, 0.0f);
    EXPECT_EQ(fit.harmonics[0][6].hz, 0.0f);

    // One region per harmonic, each counted with its measured level.
    HarmonicMeasurement m{};
    // Measured at 201.5 Hz taken to pitch and back, so it includes any rounding of that
    // conversion. The entries of m count from 0, unlike those of fit.harmonics.
    MeasureHarmonics(e.spectrum.data(), &m, PitchToFrequency(PitchOfFrequency(201.5f)), test::kExpressiveBinsPerHz);
    float expected = 0.0f;
    for (int h = 0; h < 5; ++h)
        expected += std::sqrt(m[h].heldLevel);
    EXPECT_NEAR(score, expected, 0.05f * expected);

    // A young note's only harmonic may pass the walk (within a factor two) yet have jumped
    // too far in level to count as continuing.
    for (const auto& [previous, scores] : {std::pair{0.035f, false}, std::pair{0.022f, true}})
    {
        SCOPED_TRACE(previous);
        HandEvidence jump;
        // The level now is 0.02. From 0.035 it fell by a factor of 1.75, inside the factor of two
        // granted at age 5 but too far to continue; from 0.022 it fell by only 1.1 and scores.
        jump.Tone(200.0f, {0.02f}).Finish();
        EXPECT_EQ(jump.Fit({NoteAt(1, 200.0f, 5, {previous})}) > 0.0f, scores);
    }
}

TEST(HypothesisFit, MatchStatesAreComputedOncePerNoteAndTrustOnlyNeighbouredPeaksForYoungNotes)
{
    // A lone peak near harmonic 1: its ratio record has no neighbour (entry 1 = 99999).
    struct Case
    {
        int age;
        bool neighboured;
        bool matched;
    };
    // Age 1 without a neighbour is the one row that must stay unmatched. Age 2 is already old
    // enough to accept the lone peak, and with a neighbour even age 0 is.
    for (const Case c : {Case{1, false, false}, Case{2, false, true}, Case{1, true, true}, Case{0, true, true}})
    {
        SCOPED_TRACE(testing::Message() << "age " << c.age << (c.neighboured ? " with" : " without") << " neighbour");
        HandEvidence e;
        // The peak lies 1 Hz above the expected 300 Hz, so a match stores distance 1 and the peak
        // at 301 Hz. The optional second peak at 602 Hz is exactly its double.
        e.Peak(301.0f, 0.02f);
        if (c.neighboured)
            e.Peak(602.0f, 0.01f);
        e.Finish();
        const NoteRecord note = NoteAt(42, 300.0f, c.age, kPluckAmps);
        e.Fit({note});
        ASSERT_EQ(e.cache.count, 1);
        const HarmonicMatchState* s = e.cache.Find(42);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->distance[1] == 1.0f, c.matched) << s->distance[1];
        EXPECT_EQ(s->match[1].hz == 301.0f, c.matched);
    }

    // A second fit of the same id at the same resolution reuses the stored state.
    HandEvidence e;
    e.Tone(200.0f, kPluckAmps).Finish();
    const std::vector<NoteRecord> both{NoteAt(5, 200.0f, 20, kPluckAmps), NoteAt(6, 500.0f, 20, kPluckAmps)};
    e.Fit(both);
    EXPECT_EQ(e.cache.count, 2);
    // A marker no real match would give: if a later fit computed the state of note 5 again, the
    // value would be overwritten and the last check would fail.
    e.cache.states[0].distance[1] = 1234.0f;
    e.Fit(both);
    e.Fit({both[0]});
    EXPECT_EQ(e.cache.count, 2);
    EXPECT_EQ(e.cache.Find(5)->distance[1], 1234.0f);

    // A full cache still fits, without storing.
    HarmonicMatchCache full;
    // Ids from 1000 on cannot be mistaken for note 5, so the lookup misses and there is no room to
    // add the new state.
    for (int k = 0; k < HarmonicMatchCache::kCapacity; ++k)
        full.Add(HarmonicMatchState{1000 + k, {}, {}});
    HypothesisFit a{}, b{};
    const float stored = e.Fit({both[0]}, a);
    // Must equal the score from the cached state, although that state still carries the altered
    // distance.
    const float unstored = FitHypothesis(&both[0], 1, e.peaks, e.ratios, full, e.spectrum.data(), e.regions,
                                         test::kExpressiveBinsPerHz, b, kFitMedium);
    EXPECT_EQ(full.count, HarmonicMatchCache::kCapacity);
    EXPECT_FLOAT_EQ(stored, unstored);
}

} // namespace
// The harmonics a higher note shares, tested only near where they can collide, are those
// every pair of harmonics gives: random sets of notes, notes 20 Hz or 2 % apart at the edge,
// equal, tiny, huge and non-numeric frequencies.
TEST(HypothesisFit, SharedHarmonicsAreThoseOfEveryPairOfHarmonics)
{
    // Both limits are strict, so exactly 20 Hz apart is not a collision by distance. A NaN makes
    // both comparisons false. With opposite signs both quotients are negative and the pair
    // collides at any distance.
    const auto collides = [](float a, float b) { return std::max(a / b, b / a) < 1.02f || std::fabs(a - b) < 20.0f; };
    std::mt19937 random(3);
    std::uniform_real_distribution<float> hz(20.0f, 2500.0f);
    // Includes pairs on the edges: 110 and 130 are 20 Hz apart, while 110 and 112.2, like 2000 and
    // 2040, are 2 % apart.
    const float odd[] = {0.0f, -110.0f, 1e-30f, 3e38f, std::nanf(""), 110.0f, 130.0f, 112.2f, 2000.0f, 2040.0f};
    for (int trial = 0; trial < 4000; ++trial)
    {
        const int n = 1 + trial % kMaxFitNotes;
        float f[kMaxFitNotes];
        for (int i = 0; i < n; ++i)
            f[i] = trial % 3 == 2 && random() % 4 == 0 ? odd[random() % 10] : hz(random);
        // Puts the second note right at a limit beside the first: for 500 Hz that is 480, 490, 510
        // or 520 Hz.
        if (trial % 5 == 1 && n > 1)
            f[1] = f[0] + (random() % 2 == 0 ? 20.0f : f[0] * 0.02f) * (random() % 2 == 0 ? 1.0f : -1.0f);
        // Column 0 stands for no harmonic and must stay false, hence the test for j > 0 below;
        // columns 1 to 11 are the harmonics.
        bool shared[kMaxFitNotes][12] = {};
        MarkSharedHarmonics(f, n, shared);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= 11; ++j)
            {
                bool expected = false;
                // Only notes that are not lower count. The negated comparison lets equal
                // frequencies through, so two equal notes mark each other's harmonics.
                for (int k = 0; k < n && j > 0; ++k)
                    if (k != i && !(f[k] < f[i]))
                        for (int l = 1; l <= 11; ++l)
                            expected = expected || collides(float(j) * f[i], float(l) * f[k]);
                ASSERT_EQ(shared[i][j], expected) << "trial " << trial << " note " << i << " harmonic " << j;
            }
    }
}

} // namespace ambrin
