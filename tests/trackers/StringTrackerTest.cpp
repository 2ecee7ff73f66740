/*
 * Feeds synthetic spectra to the single-string tracker and checks which notes it confirms,
 * matches, admits, releases and drops under both rule sets. The bench paints partials into three
 * spectra, and the front end refers to that same memory. Some tests then call TrackStringFrame, so
 * the whole chain runs and state carries over from one frame to the next. Others plant records,
 * filed frequencies or candidate peaks and call UpdateStringFrame or ConfirmTopNote directly, so
 * that one decision can be examined alone. The last tests cover unusual sample rates and heap use.
 */
#include "trackers/StringTracker.h"
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerFixtures.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ambrin {
namespace {

using test::kTestRate;

// Crafted spectra (4096 floats each) carried by a front end, and a tracker's state and frame.
struct StringBench
{
    // Ties the front end to the bench's own vectors by pointer. The vectors must keep their
    // storage for the bench's lifetime: resizing one, or copying the bench, would leave dft
    // reading memory other than what Note and Silence write.
    explicit StringBench(StringRules rules, double floorDb = -80.0)
    {
        in.rules = rules;
        in.sampleRate = kTestRate;
        in.lowestNote = 28;
        in.highestNote = 76;
        dft.noiseFloorDb = floorDb;
        dft.spectra = {longBins.data(), mediumBins.data(), shortBins.data()};
    }

    // A three-bin peak whose vertex lies exactly at hz (at the test rate).
    static void Peak(std::vector<float>& s, double hz, float height)
    {
        // Fractional bin of a 4096-point transform at the test rate. It ignores in.sampleRate, so
        // a test that changes that rate still paints the same bins.
        const double position = hz * 4096.0 / kTestRate;
        const long centre = std::lround(position);
        // Both neighbours of the centre must lie in bins 0 to 2047, the lower half of the
        // spectrum. Partials beyond that are dropped silently, so a high note may get fewer peaks
        // than the harmonics asked for.
        if (centre < 1 || centre + 1 >= 2048)
            return;
        for (long b = centre - 1; b <= centre + 1; ++b)
        {
            const double d = double(b) - position;
            // The three values lie on one parabola, which puts its vertex at the fractional
            // position. The centre is at most 0.5 bin away and a neighbour at most 1.5, where the
            // factor is 1 - 0.4 * 2.25 = 0.1, so all three stay positive. Taking the maximum lets
            // overlapping partials share a bin without adding up, though the exact vertex holds
            // only where no other peak wins.
            s[std::size_t(b)] = std::max(s[std::size_t(b)], float(height * (1.0 - 0.4 * d * d)));
        }
    }

    // A plucked-like note: `harmonics` partials falling as 1/h, in all three spectra.
    void Note(double pitch, int harmonics, float level)
    {
        const double f = PitchToFrequency(float(pitch));
        for (int h = 1; h <= harmonics; ++h)
            for (auto* bins : {&longBins, &mediumBins, &shortBins})
                Peak(*bins, h * f, level / float(h));
    }

    // Needed before repainting, because Peak only ever raises a bin. The fill works in place, so
    // the pointers held by dft stay valid.
    void Silence()
    {
        for (auto* bins : {&longBins, &mediumBins, &shortBins})
            std::fill(bins->begin(), bins->end(), 0.0f);
    }

    // Passes the same state and frame each time, so successive calls act as consecutive frames of
    // one recording.
    StringFrameOutcome Step() { return TrackStringFrame(dft, in, state, frame); }

    // A record as a tracker would hold it: note, id, latest pitch and its level history.
    NoteRecord& AddRecord(int note, float pitch, float levelEightBack, float latestLevel)
    {
        // Takes the next free slot without a bounds check and returns a reference into the frame.
        // A later tracker call may rewrite that slot, so copy the id beforehand if it is to be
        // compared.
        NoteRecord& r = frame.notes[frame.noteCount++];
        r = NoteRecord::Prefilled(TakeNoteId(), float(note), levelEightBack);
        // Seven copies of the older level followed by the latest one give a history that is flat
        // and then steps once, which makes the ratio between now and eight frames back easy to
        // set.
        for (int i = 0; i < 7; ++i)
            r.levelRing.Append(levelEightBack);
        r.levelRing.Append(latestLevel);
        r.pitchRing.Append(pitch);
        r.note = note;
        return r;
    }

    std::vector<float> longBins = std::vector<float>(4096, 0.0f);
    std::vector<float> mediumBins = std::vector<float>(4096, 0.0f);
    std::vector<float> shortBins = std::vector<float>(4096, 0.0f);
    SpectralFrontEnd dft;
    StringFrameInputs in;
    FinalTrackerState state;
    TidewellFrame frame;
};

TEST(StringTracker, ConfirmationNeedsTwoFramesAndLongEnoughChains)
{
    // A rich note is confirmed on its second frame; one in a single frame never is; one whose
    // chains hold 3 peaks waits for the average (3, 4.5, 5.25) to reach 5.
    struct Case
    {
        std::string name;
        std::vector<bool> sounding;
        int harmonics;
        // A zero-based frame index. The quoted averages follow from adding 3 peaks to half the
        // previous value: 3, then 1.5 + 3 = 4.5, then 2.25 + 3 = 5.25, so 5 is first reached at
        // index 2.
        int firstFrameWithNote; // -1: never
    };
    const std::vector<Case> cases = {
        {"steady rich note", {true, true, true, true}, 8, 1},
        {"isolated frames", {true, false, true, false, true, false}, 8, -1},
        {"three-peak chains", {true, true, true, true}, 3, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StringBench b(StringRules::SingleString);
        int first = -1;
        for (std::size_t f = 0; f < c.sounding.size(); ++f)
        {
            // Clears the previous frame's peaks; otherwise the silent frames of the isolated case
            // would still sound.
            b.Silence();
            if (c.sounding[f])
                b.Note(45.0, c.harmonics, 0.2f);
            b.Step();
            EXPECT_LE(b.frame.noteCount, 1);
            if (b.frame.noteCount > 0 && first < 0)
                first = int(f);
        }
        EXPECT_EQ(first, c.firstFrameWithNote);
    }
}

TEST(StringTracker, MatchingContinuesRestrikesOrAdmits)
{
    // A record of note 45 at its equal-tempered pitch; the confirmed note n comes with a filed
    // frequency fq at the given ratio above the record's frequency.
    struct Case
    {
        std::string name;
        int confirmed;
        // Chosen independently of the note number, so frequency distance and note distance can be
        // tested apart. With note 45 at 110 Hz, a ratio of 1.035 files 113.85 Hz, which restrikes
        // as note 46 but continues as note 47.
        double ratio;
        enum
        {
            Continued,
            Restruck,
            Admitted
        } outcome;
    };
    const std::vector<Case> cases = {
        {"same note", 45, 1.0, Case::Continued},
        {"same note, 5 % away", 45, 1.05, Case::Continued},
        {"neighbour within 1.03", 46, 1.02, Case::Continued},
        {"neighbour between 1.03 and 1.04", 46, 1.035, Case::Restruck},
        {"two semitones within 1.04", 47, 1.035, Case::Continued},
        {"neighbour at 1.045", 46, 1.045, Case::Admitted},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StringBench b(StringRules::SingleString);
        const double f45 = PitchToFrequency(45.0f);
        const double fq = f45 * c.ratio;
        b.Note(45.0, 8, 0.2f);                  // the old note keeps sounding, louder
        b.Note(PitchOfFrequency(fq), 8, 0.05f); // the new one
        b.state.candidates.longPeaks.clear();
        const NoteRecord& old = b.AddRecord(45, 45.0f, 1.0f, 30.0f);
        // Copied now because old refers to a slot that UpdateStringFrame may change.
        const std::int32_t oldId = old.id;
        // The frequency is filed under the confirmed number even when it is not that note's own
        // pitch. This is how the cases steer matching without running candidate search or
        // confirmation.
        b.state.noteFrequency[std::size_t(c.confirmed)] = float(fq);
        UpdateStringFrame(b.dft, b.in, c.confirmed, b.state, b.frame);
        ASSERT_EQ(b.frame.noteCount, 1);
        const NoteRecord& kept = b.frame.notes[0];
        switch (c.outcome)
        {
        case Case::Continued:
            EXPECT_EQ(kept.id, oldId);
            EXPECT_EQ(kept.age, 2);
            EXPECT_NEAR(kept.pitchRing.Latest(), PitchOfFrequency(fq), 1e-4);
            break;
        case Case::Restruck:
            // A restrike reuses the slot but shifts the id by 10000 and restarts the age, so it
            // can be told from both a continuation and a newly admitted note.
            EXPECT_EQ(kept.id, oldId + 10000);
            EXPECT_EQ(kept.age, 1);
            break;
        case Case::Admitted:
            // Both stay through the release step; the reduction keeps the louder old note.
            EXPECT_EQ(kept.id, oldId);
            break;
        }
    }
}

TEST(StringTracker, AdmissionLimitsReleaseThresholdAndRange)
{
    {
        SCOPED_TRACE("3001 Hz is not admitted, 2999 Hz is");
        // Both frequencies round to note 102 (pitches of about 102.24 and 102.23), so they use the
        // same filed slot and only the frequency itself can decide the outcome.
        for (const auto& [hz, admitted] : std::vector<std::pair<float, bool>>{{3001.0f, false}, {2999.0f, true}})
        {
            StringBench b(StringRules::SingleString);
            b.Note(PitchOfFrequency(hz), 3, 0.2f);
            b.state.noteFrequency[std::size_t(RoundedNote(PitchOfFrequency(hz)))] = hz;
            UpdateStringFrame(b.dft, b.in, RoundedNote(PitchOfFrequency(hz)), b.state, b.frame);
            EXPECT_EQ(b.frame.noteCount, admitted ? 1 : 0) << hz;
        }
    }
    {
        SCOPED_TRACE("at a floor of -101 dB nothing is below the release threshold");
        for (const auto& [floorDb, kept] : std::vector<std::pair<double, bool>>{{-100.5, false}, {-101.0, true}})
        {
            StringBench b(StringRules::SingleString, floorDb);
            std::fill(b.mediumBins.begin(), b.mediumBins.begin() + 2048, 1e-5f); // strike 200 sqrt(11e-5) > 2
            b.AddRecord(45, 45.0f, 1.0f, 1.0f);
            // Passing -1 means no note was confirmed in this frame, so whether the planted record
            // survives depends on the release step alone.
            UpdateStringFrame(b.dft, b.in, -1, b.state, b.frame);
            EXPECT_EQ(b.frame.noteCount, kept ? 1 : 0) << floorDb;
        }
    }
    {
        SCOPED_TRACE("the range always reads 28..76");
        StringBench b(StringRules::SingleString);
        b.in.lowestNote = 40;
        b.in.highestNote = 104;
        // Note 52 lies inside both the requested range 40..104 and the reported 28..76, so it is
        // found whichever of the two applies.
        b.Note(52.0, 8, 0.2f);
        for (int f = 0; f < 3; ++f)
        {
            b.Step();
            EXPECT_EQ(b.frame.lowestNote, 28);
            EXPECT_EQ(b.frame.highestNote, 76);
            EXPECT_EQ(b.frame.sourceFlags, 2);
            // Exact float equality relies on evaluating the expression in double, in this order,
            // and narrowing once at the end; another order could round differently.
            EXPECT_EQ(b.frame.frameMs, float(256.0 / kTestRate * 1000.0));
        }
        EXPECT_EQ(b.frame.noteCount, 1);
    }
}

TEST(StringTracker, Edition20ConfirmsAtOnceAndKeepsTwoNotes)
{
    {
        SCOPED_TRACE("a single frame publishes a note");
        StringBench b(StringRules::Edition20);
        b.Note(40.0, 8, 0.2f);
        const StringFrameOutcome out = b.Step();
        EXPECT_EQ(b.frame.noteCount, 1);
        EXPECT_EQ(out.confirmedNote, 40);
        EXPECT_GT(out.gateIndicator, 0.0f);
    }
    {
        SCOPED_TRACE("chain lengths the top note needs: more than 4 near 200 Hz, more than 2 near 700 Hz");
        for (const auto& [note, peaks, confirmed] :
             std::vector<std::tuple<int, int, bool>>{{55, 4, false}, {55, 5, true}, {77, 2, false}, {77, 3, true}})
        {
            StringBench b(StringRules::Edition20);
            b.Note(note, 8, 0.2f);
            BuildStringCandidates(b.dft.spectra, b.dft.noiseFloorDb, kTestRate, StringRules::Edition20, 20,
                                  b.state.candidates);
            // Replaces the chain after the candidates are built, so its length is exactly the
            // number under test whatever the spectra yielded. The sweep result is filled in by
            // hand for the same reason.
            b.state.noteChain[std::size_t(note)].assign(std::size_t(peaks), SpectralPeak{100.0f, 1.0f});
            SweepResult sweep;
            sweep.topNote = note;
            sweep.loudestFrequency = PitchToFrequency(float(note));
            sweep.largestScore = 1.0f;
            float indicator = 0.0f;
            EXPECT_EQ(ConfirmTopNote(b.dft, b.in, sweep, b.state, indicator) == note, confirmed)
                << note << " " << peaks;
        }
    }
    {
        SCOPED_TRACE("a third note drops the weakest");
        StringBench b(StringRules::Edition20);
        b.Note(40.0, 6, 0.1f);
        b.Note(47.0, 6, 0.05f);
        b.Note(52.0, 6, 0.2f);
        // All three records carry equal stored levels, so only the painted heights 0.1, 0.05 and
        // 0.2 set them apart. Note 47 is the weakest, and the survivors are expected to keep their
        // order in slots 0 and 1.
        const std::int32_t a = b.AddRecord(40, 40.0f, 1.0f, 1.0f).id;
        b.AddRecord(47, 47.0f, 1.0f, 1.0f);
        const std::int32_t c = b.AddRecord(52, 52.0f, 1.0f, 1.0f).id;
        UpdateStringFrame(b.dft, b.in, -1, b.state, b.frame);
        ASSERT_EQ(b.frame.noteCount, 2);
        EXPECT_EQ(b.frame.notes[0].id, a);
        EXPECT_EQ(b.frame.notes[1].id, c);
    }
    {
        SCOPED_TRACE("an unconfirmed note is released below half its level of 8 frames back");
        // With 100 eight frames back the limit is 50, so 40 is released and 60 is kept. The
        // spectra stay silent, so no partial supports the note.
        for (const auto& [latest, released] : std::vector<std::pair<float, bool>>{{40.0f, true}, {60.0f, false}})
        {
            StringBench b(StringRules::Edition20);
            b.AddRecord(45, 45.0f, 100.0f, latest);
            UpdateStringFrame(b.dft, b.in, -1, b.state, b.frame);
            EXPECT_EQ(b.frame.noteCount, released ? 0 : 1) << latest;
        }
        // A long-spectrum peak within 3 % keeps it.
        StringBench b(StringRules::Edition20);
        b.AddRecord(45, 45.0f, 100.0f, 40.0f);
        // The peak is planted straight into the candidates while the spectra remain empty. At 110
        // Hz the 2 % offset gives 112.2 Hz, and the level of 40 would otherwise mean release.
        b.state.candidates.longPeaks.push_back({PitchToFrequency(45.0f) * 1.02f, 0.01f});
        UpdateStringFrame(b.dft, b.in, -1, b.state, b.frame);
        EXPECT_EQ(b.frame.noteCount, 1);
    }
}

TEST(StringTracker, NonFiniteOrOddRatesStayFinite)
{
    for (const double rate : {8000.0, 96000.0})
        for (const StringRules rules : {StringRules::SingleString, StringRules::Edition20})
        {
            StringBench b(rules);
            b.in.sampleRate = rate;
            b.in.lowestNote = 0;
            b.in.highestNote = 127;
            b.Note(40.0, 11, 0.3f);
            b.Note(70.0, 11, 0.3f);
            // The peaks sit at bins computed for the test rate while the tracker is told another
            // one, so the pitches it reads are shifted. The checks therefore ask only for finite
            // values and not for particular notes.
            for (int f = 0; f < 4; ++f)
                b.Step();
            for (int i = 0; i < b.frame.noteCount; ++i)
            {
                EXPECT_TRUE(std::isfinite(b.frame.notes[i].pitchRing.Latest()));
                EXPECT_TRUE(std::isfinite(b.frame.notes[i].levelRing.Latest()));
            }
        }
    // Without a rate nothing but the stamp runs.
    StringBench b(StringRules::SingleString);
    b.in.sampleRate = 0.0;
    b.Note(45.0, 8, 0.2f);
    // The ran flag is the telling check here, since under these rules a single frame publishes no
    // note even at a valid rate.
    EXPECT_FALSE(b.Step().ran);
    EXPECT_EQ(b.frame.noteCount, 0);
}

TEST(StringTracker, FrameStepAllocatesNothing)
{
    for (const StringRules rules : {StringRules::SingleString, StringRules::Edition20})
    {
        StringBench b(rules);
        b.Note(45.0, 8, 0.2f);
        b.Note(52.0, 8, 0.1f);
        // Runs once before counting starts, so storage that grows on first use is not charged to
        // the steady state.
        b.Step();
        test::AllocationCounter counter;
        for (int f = 0; f < 10; ++f)
        {
            b.Step();
            // Silencing after the step means the first counted frame still hears both notes and
            // the other nine hear nothing, so the count covers sounding and fading frames alike.
            b.Silence();
        }
        EXPECT_EQ(counter.count(), 0);
    }
}

} // namespace
} // namespace ambrin
