#include "trackers/BowedFrameStep.h"

#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerFixtures.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ambrin {
namespace {

using test::kTestRate;

NoteRecord candidate(std::int32_t id, int note, float pressure, int age, float brightness = 0.5f)
{
    NoteRecord r = NoteRecord::Prefilled(id, float(note), pressure);
    r.age = age;
    r.pitchRing.Append(float(note) + 0.2f);
    r.levelRing.Append(pressure);
    r.brightnessRing.Append(brightness);
    for (int k = 0; k < kHarmonicCount; ++k)
        r.harmonics[k] = {double(k + 1) * 100.0, 0.1f * float(k), 0.2f * float(k)};
    return r;
}

TidewellFrame frameOf(std::initializer_list<NoteRecord> notes)
{
    TidewellFrame f;
    for (const NoteRecord& n : notes)
        f.notes[f.noteCount++] = n;
    return f;
}

std::vector<std::int32_t> outputIds(const TidewellFrame& f)
{
    std::vector<std::int32_t> ids;
    for (int i = 0; i < f.noteCount; ++i)
        ids.push_back(f.notes[i].id);
    return ids;
}

using Ids = std::vector<std::int32_t>;

TEST(PublishCandidates, LoneCandidateIsPublishedAtOnceWithinItsRange)
{
    struct Case
    {
        int note;
        bool published;
    };
    for (const Case c : {Case{10, false}, Case{11, true}, Case{127, true}, Case{128, false}})
    {
        TidewellFrame output;
        const TidewellFrame candidates = frameOf({candidate(7, c.note, 3.0f, 1)});
        for (int frame = 0; frame < 3; ++frame)
        {
            PublishCandidates(candidates, {}, output);
            EXPECT_EQ(output.noteCount, c.published ? 1 : 0) << c.note << " frame " << frame;
        }
    }
}

TEST(PublishCandidates, AdmittedNoteCarriesItsCandidate)
{
    TidewellFrame output;
    TidewellFrame candidates = frameOf({candidate(42, 50, 0.3f, 5, 0.75f)});
    PublishCandidates(candidates, {}, output);
    ASSERT_EQ(output.noteCount, 1);
    const NoteRecord& n = output.notes[0];
    EXPECT_EQ(n.id, 42); // the candidate's id: no new id
    EXPECT_EQ(n.age, 1);
    EXPECT_EQ(n.note, 50);
    EXPECT_EQ(n.stringIndex, 0);
    EXPECT_EQ(n.flag, 0);
    EXPECT_EQ(n.startLevel, 1.0f); // pressure 0.3 published as 1.0
    EXPECT_EQ(n.pitchRing.Latest(), 50.2f);
    EXPECT_EQ(n.pitchRing.Back(1), 50.0f);
    EXPECT_EQ(n.levelRing.Latest(), 1.0f);
    EXPECT_EQ(n.brightnessRing.Latest(), 0.75f);
    EXPECT_EQ(n.brightnessRing.Back(1), 0.5f);
    EXPECT_EQ(n.auxRing.Latest(), 0.0f);
    EXPECT_EQ(n.harmonics[3].measuredLevel, candidates.notes[0].harmonics[3].measuredLevel);

    // Following frames push the candidate's latest values; pressure never below 1.
    candidates.notes[0].pitchRing.Append(50.4f);
    candidates.notes[0].levelRing.Append(7.5f);
    PublishCandidates(candidates, {}, output);
    EXPECT_EQ(output.notes[0].age, 2);
    EXPECT_EQ(output.notes[0].pitchRing.Latest(), 50.4f);
    EXPECT_EQ(output.notes[0].levelRing.Latest(), 7.5f);
    candidates.notes[0].levelRing.Append(0.01f);
    PublishCandidates(candidates, {}, output);
    EXPECT_EQ(output.notes[0].levelRing.Latest(), 1.0f);

    // A restarted candidate (new id) replaces the published note; a gone one removes it.
    candidates.notes[0].Start(51.0f, 4.0f, nullptr);
    PublishCandidates(candidates, {}, output);
    EXPECT_EQ(outputIds(output), (Ids{10042}));
    EXPECT_EQ(output.notes[0].note, 51);
    PublishCandidates(TidewellFrame(), {}, output);
    EXPECT_EQ(output.noteCount, 0);
}

TEST(FollowedPitch, ReadsTheNotesHarmonicsNearTheGivenPitch)
{
    // Harmonics 1..6 of 64.2 in the spectrum; the search's pitch lies a fifth of a semitone
    // off (the other window's estimate a moment earlier).
    test::CraftedSpectrum s;
    s.AddHarmonics(64.2, {1, 2, 3, 4, 5, 6}, 0.05f);
    const double binsPerHz = 4096.0 / kTestRate;
    EXPECT_NEAR(FollowedPitch(s.bins.data(), binsPerHz, 64.0f, {}), 64.2f, 0.03f);
    EXPECT_NEAR(FollowedPitch(s.bins.data(), binsPerHz, 64.35f, {}), 64.2f, 0.03f);
    // Nothing near: the pitch as given.
    EXPECT_EQ(FollowedPitch(s.bins.data(), binsPerHz, 70.0f, {}), 70.0f);
    // A harmonic shared with another note is left out: beside a fifth below (57.5), whose
    // harmonics 3, 6 and 9 lie on the even harmonics of the search's 64.5, only the odd ones
    // of the note count, and they stand at 64.7.
    test::CraftedSpectrum pair;
    pair.AddHarmonics(64.7, {1, 3, 5}, 0.05f);
    pair.AddHarmonics(57.5, {3, 6, 9}, 0.2f);
    const float lower[] = {57.5f};
    EXPECT_NEAR(FollowedPitch(pair.bins.data(), binsPerHz, 64.5f, lower), 64.7f, 0.03f);
}

TEST(PublishCandidates, PublishedNotesFollowTheSpectrumOnceTheMediumWindowHoldsThemAlone)
{
    // Two candidates on pitch 60.0 and 67.0 as the search chose them; the spectrum shows
    // them at 60.15 and 67.1. The young one keeps the search's pitch.
    test::CraftedSpectrum s;
    s.AddHarmonics(60.15, {1, 2, 3, 4, 5, 6}, 0.05f);
    s.AddHarmonics(67.1, {1, 2, 3, 4, 5, 6}, 0.05f);
    TidewellFrame candidates = frameOf({candidate(1, 60, 5.0f, kFollowedFromAge), candidate(2, 67, 5.0f, 3)});
    candidates.notes[0].pitchRing.Append(60.0f);
    candidates.notes[1].pitchRing.Append(67.0f);
    const PublishedPitches pitches = FollowCandidates(candidates, kTestRate, s.bins.data());
    EXPECT_NEAR(pitches.pitch[0], 60.15f, 0.03f);
    EXPECT_EQ(pitches.pitch[1], 67.0f);
    EXPECT_EQ(FollowCandidates(candidates, kTestRate, nullptr).pitch[0], 60.0f);

    TidewellFrame output;
    PublishCandidates(candidates, {10.0, 10.0}, output, &pitches);
    ASSERT_EQ(output.noteCount, 2);
    EXPECT_EQ(output.notes[0].pitchRing.Latest(), pitches.pitch[0]);
    EXPECT_EQ(output.notes[1].pitchRing.Latest(), 67.0f);
    // The note number stays the candidate's.
    EXPECT_EQ(output.notes[0].note, 60);
}

TEST(PublishCandidates, TwoNewCandidatesNeedAgeIsolationAndStrength)
{
    struct Case
    {
        const char* what;
        float pressure0, pressure1;
        int age0, age1;
        IsolatedStrengths e;
        Ids published;
    };
    const Case cases[] = {
        {"both isolated and old enough", 3.0f, 3.0f, 2, 2, {1.0, 1.0}, {1, 2}},
        {"e0 = 10, e1 = 25", 3.0f, 3.0f, 2, 2, {10.0, 25.0}, {2}},
        {"e0 = 25, e1 = 10", 3.0f, 3.0f, 2, 2, {25.0, 10.0}, {1}},
        {"exactly half is not enough", 3.0f, 3.0f, 2, 2, {5.0, 10.0}, {2}},
        {"candidate 1 too young", 3.0f, 3.0f, 2, 1, {1.0, 1.0}, {1}},
        {"both too young", 3.0f, 3.0f, 1, 1, {1.0, 1.0}, {}},
        {"weaker first is skipped while the output is empty", 2.0f, 3.0f, 2, 2, {1.0, 1.0}, {2}},
        {"weaker second joins the first", 3.0f, 2.0f, 2, 2, {1.0, 1.0}, {1, 2}},
        {"pressures below 1 compare as 1", 0.3f, 0.8f, 2, 2, {1.0, 1.0}, {1, 2}},
    };
    for (const Case& c : cases)
    {
        TidewellFrame output;
        const TidewellFrame candidates =
            frameOf({candidate(1, 45, c.pressure0, c.age0), candidate(2, 57, c.pressure1, c.age1)});
        PublishCandidates(candidates, c.e, output);
        EXPECT_EQ(outputIds(output), c.published) << c.what;
    }

    // Once the stronger one is out, the weaker one may follow in the next frame.
    TidewellFrame output;
    const TidewellFrame candidates = frameOf({candidate(1, 45, 2.0f, 2), candidate(2, 57, 3.0f, 2)});
    PublishCandidates(candidates, {1.0, 1.0}, output);
    PublishCandidates(candidates, {1.0, 1.0}, output);
    EXPECT_EQ(outputIds(output), (Ids{2, 1}));
}

TEST(PublishSteadyNotes, ANoteOnAShortChainWaitsUntilItHasLastedThenFollowsItsNote)
{
    // A published note that lasts fewer frames (the first frames of an attack) never
    // reaches the output; one that lasts enters as a new note and follows its published
    // note until that leaves.
    for (const int lasts : {kSteadyFrames - 1, kSteadyFrames + 3})
    {
        std::array<float, kNoteCount> chains{};
        chains[60] = kSteadyEarlyChainLength - 0.5f;
        TidewellFrame published = frameOf({candidate(7, 60, 3.0f, 1)});
        published.lowestNote = 36;
        published.frameMs = 5.25f;
        TidewellFrame output;
        for (int age = 1; age <= lasts; ++age)
        {
            published.notes[0].age = age;
            published.notes[0].pitchRing.Append(60.0f + 0.01f * float(age));
            PublishSteadyNotes(published, chains.data(), output);
            const int steadyAge = age - kSteadyFrames + 1;
            ASSERT_EQ(output.noteCount, steadyAge >= 1 ? 1 : 0) << "lasts " << lasts << ", frame " << age;
            EXPECT_EQ(output.lowestNote, 36);
            EXPECT_EQ(output.frameMs, 5.25f);
            if (steadyAge < 1)
                continue;
            EXPECT_EQ(output.notes[0].id, 7);
            EXPECT_EQ(output.notes[0].note, 60);
            EXPECT_EQ(output.notes[0].age, steadyAge); // new to the patch when it enters
            EXPECT_EQ(output.notes[0].pitchRing.Latest(), published.notes[0].pitchRing.Latest());
        }
        PublishSteadyNotes(TidewellFrame(), chains.data(), output);
        EXPECT_EQ(output.noteCount, 0);
    }
}

TEST(PublishSteadyNotes, ALongerChainMakesANoteSteadySooner)
{
    struct Case
    {
        float chain;    // chain-length average at the note's latest pitch
        float pitch;    // its latest pitch
        int steadyFrom; // the first published age at which the note is steady
    };
    // The pitches round to 64: its chains are what count, not those of 63, the note's number.
    for (const Case c : {Case{kSteadyChainLength, 63.6f, 1}, Case{kSteadyChainLength - 0.1f, 63.9f, kSteadyEarlyFrames},
                         Case{kSteadyEarlyChainLength, 64.15f, kSteadyEarlyFrames},
                         Case{kSteadyEarlyChainLength, 63.7f, kSteadyFrames}, // still sliding
                         Case{kSteadyEarlyChainLength - 0.1f, 63.9f, kSteadyFrames}, Case{0.0f, 64.0f, kSteadyFrames}})
    {
        std::array<float, kNoteCount> chains{};
        chains[64] = c.chain;
        NoteRecord note = candidate(9, 63, 2.0f, 1);
        note.pitchRing.Append(c.pitch);
        TidewellFrame output;
        for (int age = 1; age <= kSteadyFrames; ++age)
        {
            note.age = age;
            PublishSteadyNotes(frameOf({note}), chains.data(), output);
            EXPECT_EQ(output.noteCount, age >= c.steadyFrom ? 1 : 0)
                << "chain " << c.chain << ", pitch " << c.pitch << ", age " << age;
        }
    }
    // Without the scan's averages every note waits.
    TidewellFrame output;
    PublishSteadyNotes(frameOf({candidate(9, 64, 2.0f, 1)}), nullptr, output);
    EXPECT_EQ(output.noteCount, 0);
}

TEST(PublishSteadyNotes, TwoNotesStruckTogetherAStringApartAreSteadySooner)
{
    // Note 45 is published beside a partner; both chains are short, as in a double stop on
    // the low strings, where the two notes' partials collide.
    struct Case
    {
        int partner;
        float partnerChain;
        int partnerOlder; // frames the partner was published before note 45
        float offCentre;  // of note 45's pitch, semitones
        int steadyFrom;   // the first published age at which note 45 is steady
    };
    const float chain = kPartnerChainLength;
    for (const Case c : {Case{49, chain, 0, 0.0f, kSteadyEarlyFrames}, // a major third
                         Case{38, chain, 3, 0.1f, kSteadyEarlyFrames}, // a fifth below, struck a little sooner
                         Case{45 + kPartnerMaxApart, chain, kPartnerFrames, 0.0f, kSteadyEarlyFrames},
                         Case{45 + kPartnerMaxApart + 1, chain, 0, 0.0f, kSteadyFrames}, // a partial's distance
                         Case{57, chain, 0, 0.0f, kSteadyFrames},                        // the octave
                         Case{47, chain, 0, 0.0f, kSteadyFrames},                        // a trill's step
                         Case{49, chain - 0.5f, 0, 0.0f, kSteadyFrames},           // the partner's chain too short
                         Case{49, chain, kPartnerFrames + 1, 0.0f, kSteadyFrames}, // a held note: a legato's tail
                         Case{49, chain, 0, 0.3f, kSteadyFrames}})                 // still sliding
    {
        std::array<float, kNoteCount> chains{};
        chains[45] = chain;
        chains[std::size_t(c.partner)] = c.partnerChain;
        NoteRecord note = candidate(1, 45, 2.0f, 1);
        note.pitchRing.Append(45.0f + c.offCentre);
        NoteRecord partner = candidate(2, c.partner, 2.0f, 1);
        partner.pitchRing.Append(float(c.partner));
        TidewellFrame output;
        for (int age = 1; age <= kSteadyFrames; ++age)
        {
            note.age = age;
            partner.age = age + c.partnerOlder;
            PublishSteadyNotes(frameOf({partner, note}), chains.data(), output);
            const auto ids = outputIds(output);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), 1), age >= c.steadyFrom ? 1 : 0)
                << "partner " << c.partner << ", older by " << c.partnerOlder << ", off " << c.offCentre << ", age "
                << age;
        }
    }
}

TEST(PublishSteadyNotes, ANoteOnTheLowestStringsWaitsWhileItsOctaveBelowMayBeTheNotePlayed)
{
    struct Case
    {
        int lowest; // the tracked range's lowest note
        int note;
        float below;    // chain-length average of the octave below (the note's own is kSteadyChainLength)
        int steadyFrom; // the first published age at which the note is steady
    };
    const float own = kSteadyChainLength;
    for (const Case c :
         {Case{28, 40, kOctaveDoubt * own, kOctaveCheckFrames}, Case{28, 46, own, kOctaveCheckFrames},
          Case{28, 40, kOctaveDoubt * own - 0.1f, 1}, // too short to doubt
          Case{28, 47, own, 1},                       // its twelfth below is in range
          // A cello's lowest strings: the octave below must hold the longer chain.
          Case{36, 53, own, kOctaveCheckFrames}, Case{36, 48, kOctaveDoubtAboveBass * own, kOctaveCheckFrames},
          Case{36, 53, kOctaveDoubtAboveBass * own - 0.1f, 1}, Case{36, 55, own, 1}, // its twelfth below is in range
          Case{36, 47, own, 1}})                                                     // its octave below is not
    {
        std::array<float, kNoteCount> chains{};
        chains[std::size_t(c.note)] = own;
        chains[std::size_t(c.note - 12)] = c.below;
        NoteRecord note = candidate(9, c.note, 2.0f, 1);
        TidewellFrame output;
        for (int age = 1; age <= kOctaveCheckFrames; ++age)
        {
            note.age = age;
            TidewellFrame published = frameOf({note});
            published.lowestNote = c.lowest;
            PublishSteadyNotes(published, chains.data(), output);
            EXPECT_EQ(output.noteCount, age >= c.steadyFrom ? 1 : 0)
                << "lowest " << c.lowest << ", note " << c.note << ", below " << c.below << ", age " << age;
        }
    }
}

TEST(PublishCandidates, ThreeCandidatesAdmitNoneUntilFewerRemain)
{
    TidewellFrame output;
    TidewellFrame candidates =
        frameOf({candidate(1, 45, 3.0f, 3), candidate(2, 52, 3.0f, 3), candidate(3, 57, 3.0f, 3)});
    for (int frame = 0; frame < 3; ++frame)
        PublishCandidates(candidates, {1.0, 1.0}, output);
    EXPECT_EQ(output.noteCount, 0);
    candidates.RemoveNote(0);
    candidates.RemoveNote(0);
    PublishCandidates(candidates, {}, output);
    EXPECT_EQ(outputIds(output), (Ids{3}));
}

// A flat medium spectrum of 0.04 (every harmonic reads 0.04, so no cut changes it) with
// spikes where a test needs one.
struct FlatSpectrum
{
    FlatSpectrum() { std::fill(bins.begin(), bins.begin() + 2048, 0.04f); }
    void Spike(double hz, float value)
    {
        const long centre = std::lround(hz * 4096.0 / kTestRate);
        for (long b = centre - 2; b <= centre + 2; ++b)
            bins[std::size_t(b)] = value;
    }
    double Strength(float f, float g) const { return IsolatedHarmonicStrength(kTestRate, f, g, bins.data()); }

    std::vector<float> bins = std::vector<float>(4096, 0.0f);
};

TEST(IsolatedHarmonicStrength, CountsHarmonicsOneToSevenNotSharedWithTheOther)
{
    const FlatSpectrum x;
    const double all = 7 * 0.2, odd = 4 * 0.2;              // square roots of 0.04
    EXPECT_NEAR(x.Strength(110.0f, 1000000.0f), all, 1e-6); // g's harmonics far away
    EXPECT_NEAR(x.Strength(110.0f, 0.0f), all, 1e-6);
    EXPECT_NEAR(x.Strength(110.0f, 220.0f), odd, 1e-6); // the octave shares 2, 4, 6
    // 3 % apart is no longer shared; just inside it is.
    EXPECT_NEAR(x.Strength(110.0f, 220.0f * 1.0301f), all, 1e-6);
    EXPECT_NEAR(x.Strength(110.0f, 220.0f * 1.0299f), odd, 1e-6);
    EXPECT_NEAR(x.Strength(110.0f, 220.0f / 1.0299f), odd, 1e-6);
}

TEST(IsolatedHarmonicStrength, CutsLoneHarmonicsAndStopsAtTenKilohertz)
{
    FlatSpectrum x;
    x.Spike(330.0, 1.0f); // a third harmonic far above its neighbours is cut back to them
    EXPECT_NEAR(x.Strength(110.0f, 0.0f), 7 * 0.2, 1e-6);
    x.Spike(220.0, 1.0f); // a second one lifts the median of the third's neighbours
    EXPECT_NEAR(x.Strength(110.0f, 0.0f), 5 * 0.2 + 2 * 1.0, 1e-6);

    // Only harmonics up to 10 kHz count, and one whose upper neighbour passes 10 kHz is
    // not cut.
    FlatSpectrum high;
    high.Spike(9000.0, 1.0f);
    EXPECT_NEAR(high.Strength(3000.0f, 0.0f), 0.2 + 0.2 + 1.0, 1e-6);
    EXPECT_EQ(IsolatedHarmonicStrength(kTestRate, 3000.0f, 0.0f, nullptr), 0.0);
}

// The frame step and the publishing step on a front end fed by a tone source, tracking
// notes 36..100.
struct SteppedSource
{
    explicit SteppedSource(test::ToneSource tone) : source(std::move(tone)) { dft.Prepare(0, kTestRate, 256); }

    const TidewellFrame& Step() { return Step(source.NextFrame().data()); }
    const TidewellFrame& Step(const float* samples)
    {
        dft.ProcessAudio(samples);
        score = RunBowedFrameStep(dft, kTestRate, lowest, highest, state, candidates);
        PublishCandidates(candidates, MeasureIsolation(candidates, kTestRate, dft.spectra.mediumSpectrum), output);
        return output;
    }

    test::ToneSource source;
    SpectralFrontEnd dft;
    int lowest = 36, highest = 100;
    TrackerState state;
    TidewellFrame candidates, output;
    float score = 0.0f;
};

TEST(BowedFrameStep, SteadyToneIsPublishedWithOneIdAndTheCandidatesCarryTheirRange)
{
    SteppedSource t(test::ToneSource().AddNote(57.0, test::SawAmplitudes(10)));
    t.lowest = 28;
    t.highest = 83;
    std::int32_t id = 0;
    int published = 0;
    for (int frame = 0; frame < 60; ++frame)
    {
        const TidewellFrame& out = t.Step();
        ASSERT_LE(out.noteCount, 1);
        EXPECT_LE(t.candidates.noteCount, 2);
        EXPECT_EQ(t.candidates.lowestNote, 28);
        EXPECT_EQ(t.candidates.highestNote, 76);
        if (out.noteCount == 0)
            continue;
        ++published;
        if (id == 0)
            id = out.notes[0].id;
        EXPECT_EQ(out.notes[0].id, id);
        EXPECT_EQ(out.notes[0].note, 57);
        EXPECT_NEAR(out.notes[0].pitchRing.Latest(), 57.0f, 0.1f);
        EXPECT_GE(out.notes[0].levelRing.Latest(), 1.0f);
    }
    EXPECT_GT(published, 50);
    EXPECT_GT(t.score, 0.0f);
}

TEST(BowedFrameStep, AllocatesNothing)
{
    SteppedSource t(
        test::ToneSource().AddNote(45.0, test::SawAmplitudes(10)).AddNote(52.0, test::SawAmplitudes(10, 0.2)));
    const auto frames = t.source.Frames(40);
    for (std::size_t f = 0; f < 8; ++f)
        t.Step(frames[f].data());
    test::AllocationCounter counter;
    for (std::size_t f = 8; f < frames.size(); ++f)
        t.Step(frames[f].data());
    EXPECT_EQ(counter.count(), 0);
    EXPECT_GT(t.output.noteCount, 0);
}

} // namespace
} // namespace ambrin
