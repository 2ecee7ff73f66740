/*
 * Drives the retrigger tracker with hand-made followed notes and spectra and checks the companion
 * notes it keeps beside them. A companion has its own id, linked to the followed id in both
 * directions, and follows pitch and string; when spectral change is enabled, a fresh strike can
 * restart it under a new id. Rig owns the host, the DFT module, the spectrum and the tracker. A
 * test fills the spectrum and the followed frame, then calls Step once per frame. Until
 * UseSpectrum has been called, the followed frame comes back unchanged.
 */
#include "trackers/RetriggerTrackerModule.h"

#include "engine/core/SignalValue.h"
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "trackers/DFTModule.h"
#include "trackers/Pitch.h"
#include "trackers/SpectrumAccess.h"
#include "trackers/TrackerNotes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {
namespace {

// Bins per hertz, about 0.0929, whatever the sample rate: middle C at 261.6 Hz falls at bin 24.3.
constexpr double kFixedScale = 4096.0 / 44100.0;

// A followed note with a constant pitch and harmonic levels.
NoteRecord FollowedNote(std::int32_t id, float pitch, std::int32_t age, float level = 0.5f)
{
    NoteRecord g = NoteRecord::Prefilled(id, pitch, 1.0f);
    // Repeated so that the recent pitch history is constant and shows no movement.
    for (int i = 0; i < 4; ++i)
        g.pitchRing.Append(pitch);
    g.age = age;
    for (int h = 0; h < kHarmonicCount; ++h)
    {
        g.harmonics[h].frequency = double(h + 1) * PitchToFrequency(pitch);
        g.harmonics[h].heldLevel = level;
        g.harmonics[h].measuredLevel = level;
    }
    return g;
}

struct Rig
{
    // Members are built in declaration order, so host must stay declared before dft and tracker,
    // and dft before tracker: the later ones take references or pointers to the earlier.
    explicit Rig(int rate = 44100) : tracker(host.api, &dft)
    {
        tracker.Prepare(0, rate, 256);
        tracker.rate = rate;
        dft.noiseFloorDb = -80.0;
        value.count = 256;
    }

    // Hands over a pointer into the vector. FillPeaks rewrites the vector in place, so the pointer
    // stays valid when a test changes the spectrum between steps.
    void UseSpectrum() { dft.spectra.shortSpectrum = spectrum.data(); }

    // Peaks of the given height at harmonics 1..harmonics of pitch at `binsPerHz`, over a
    // floor of `floorLevel`.
    void FillPeaks(float pitch, double binsPerHz, float height, int harmonics = 3, float floorLevel = 1.0e-6f)
    {
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        std::fill(spectrum.begin(), spectrum.begin() + kSpectrumBins, floorLevel);
        const double f = PitchToFrequency(pitch);
        for (int h = 1; h <= harmonics; ++h)
        {
            // Truncated, then this bin and the next are filled so that the two enclose the true
            // position: 24.3 fills bins 24 and 25.
            const auto bin = std::size_t(double(h) * f * binsPerHz);
            spectrum[bin] = height;
            spectrum[bin + 1] = height;
        }
    }

    // Returns either the followed frame itself or the tracker's own frame; tests tell them apart
    // by address.
    TidewellFrame* Step() { return tracker.ProcessAudio(&value, &followed); }

    test::ModuleHost host;
    DFTModule dft{host.api};
    RetriggerTrackerModule2 tracker;
    std::vector<float> spectrum = std::vector<float>(kSpectrumSize, 0.0f);
    TidewellFrame followed;
    SignalValue value;
};

TEST(RetriggerTracker, PassesTheFollowedFrameWithoutSpectraAndStartsEmpty)
{
    Rig rig;
    // The first call must clear this even though it only passes the followed frame through.
    rig.tracker.frame.noteCount = 3; // left over from before the first call
    rig.followed.noteCount = 1;
    rig.followed.notes[0] = FollowedNote(7, 60.0f, 1);
    EXPECT_EQ(rig.Step(), &rig.followed);
    EXPECT_EQ(rig.tracker.frame.noteCount, 0);
    EXPECT_EQ(rig.tracker.frame.sourceFlags, 2);
    // One block lasts 256 / 44100 s, about 5.8 ms.
    EXPECT_FLOAT_EQ(rig.tracker.frame.frameMs, float(256.0 / 44100.0 * 1000.0));
    EXPECT_EQ(rig.tracker.ProcessFrame(&rig.followed), &rig.followed);

    rig.UseSpectrum();
    rig.FillPeaks(60.0f, kFixedScale, 1.0f);
    TidewellFrame* out = rig.Step();
    ASSERT_EQ(out, &rig.tracker.frame);
    ASSERT_EQ(out->noteCount, 1);
    EXPECT_EQ(out->notes[0].note, 60);
    EXPECT_EQ(out->notes[0].age, 1);
    EXPECT_NE(out->notes[0].id, 7);
}

TEST(RetriggerTracker, ZeroStrikeGivesNoCompanionAndEveryTryDrawsAnId)
{
    Rig rig;
    rig.UseSpectrum(); // all zero: strike 0
    rig.followed.noteCount = 1;
    rig.followed.notes[0] = FollowedNote(7, 60.0f, 1);
    const std::int32_t before = NoteIdCounter.load();
    rig.Step();
    EXPECT_EQ(rig.tracker.frame.noteCount, 0);
    // The id is drawn before the companion is accepted, so a refused try still uses one up and the
    // next frame tries again with another.
    EXPECT_EQ(NoteIdCounter.load(), before + 1);
    rig.Step();
    EXPECT_EQ(rig.tracker.frame.noteCount, 0);
    EXPECT_EQ(NoteIdCounter.load(), before + 2);

    // Out of range note numbers are refused the same way.
    rig.FillPeaks(60.0f, kFixedScale, 1.0f);
    // Only the note number is out of range; pitch and spectrum would now give a strong strike.
    rig.followed.notes[0].note = 10;
    rig.Step();
    EXPECT_EQ(rig.tracker.frame.noteCount, 0);
    EXPECT_EQ(NoteIdCounter.load(), before + 3);
}

// A followed note struck afresh in every frame, at a constant pitch: its companion can restart
// only from age 11 on. The restart test measures at 4096 / 44100 bins per hertz whatever the
// rate: the spectrum's peaks lie there, and at other positions only a floor below the gate.
TEST(RetriggerTracker, RestartsFromAgeElevenWithANewIdAtTheFixedBinScale)
{
    for (const int rate : {44100, 48000, 96000})
    {
        SCOPED_TRACE(rate);
        Rig rig(rate);
        rig.UseSpectrum();
        rig.FillPeaks(60.0f, kFixedScale, 1.0f);
        rig.followed.noteCount = 1;
        rig.followed.notes[0] = FollowedNote(7, 60.0f, 1);
        // Lets companions restart; left off, they only follow, as the next test shows.
        rig.tracker.spectralChange = true;
        rig.Step();
        ASSERT_EQ(rig.tracker.frame.noteCount, 1);
        const std::int32_t firstId = rig.tracker.frame.notes[0].id;
        // Ten steps take the companion from age 1 to 11 under its first id, although the followed
        // note looks newly struck in each of them.
        for (int frame = 2; frame <= 11; ++frame)
        {
            rig.Step();
            ASSERT_EQ(rig.tracker.frame.notes[0].id, firstId) << frame;
            EXPECT_EQ(rig.tracker.frame.notes[0].age, frame);
        }
        rig.Step();
        // The new id is the old one plus 10000, not a draw from the counter, and the age starts
        // again at 1.
        EXPECT_EQ(rig.tracker.frame.notes[0].id, firstId + 10000);
        EXPECT_EQ(rig.tracker.frame.notes[0].age, 1);
        // Both directions of the link move to the new id, and the old one must be gone, or a
        // lookup could still reach the companion that was replaced.
        ASSERT_NE(rig.tracker.ownToFollowed.Find(firstId + 10000), nullptr);
        EXPECT_EQ(*rig.tracker.ownToFollowed.Find(firstId + 10000), 7);
        EXPECT_EQ(rig.tracker.ownToFollowed.Find(firstId), nullptr);
        EXPECT_EQ(*rig.tracker.followedToOwn.Find(7), firstId + 10000);
    }
}

TEST(RetriggerTracker, WithoutSpectralChangeCompanionsOnlyFollow)
{
    Rig rig;
    rig.UseSpectrum();
    rig.FillPeaks(60.0f, kFixedScale, 1.0f);
    rig.followed.noteCount = 1;
    rig.followed.notes[0] = FollowedNote(7, 60.0f, 1);
    rig.followed.notes[0].stringIndex = 4;
    rig.Step();
    const std::int32_t id = rig.tracker.frame.notes[0].id;
    for (int frame = 2; frame <= 40; ++frame)
    {
        // A change of pitch in mid-note must reach the companion without giving it a new id or
        // resetting its age.
        if (frame == 20)
            rig.followed.notes[0].pitchRing.Append(60.3f);
        rig.Step();
        ASSERT_EQ(rig.tracker.frame.notes[0].id, id);
    }
    EXPECT_EQ(rig.tracker.frame.notes[0].age, 40);
    EXPECT_FLOAT_EQ(rig.tracker.frame.notes[0].pitchRing.Latest(), 60.3f);
    EXPECT_EQ(rig.tracker.frame.notes[0].stringIndex, 4);
}

TEST(RetriggerTracker, StrikeMemoryRisesInTheFirstFrameAndOnlyFallsAfterwards)
{
    Rig rig;
    rig.UseSpectrum();
    rig.FillPeaks(60.0f, kFixedScale, 0.2f);
    rig.followed.noteCount = 1;
    rig.followed.notes[0] = FollowedNote(7, 60.0f, 1);
    rig.Step();
    // The same measurement at the same scale gives the expected strike. The memory takes it for
    // the note and one semitone to either side, 59 to 61, and leaves 58 and 62 at zero.
    const float first = MeasureHarmonics(rig.spectrum.data(), nullptr, PitchToFrequency(60.0f), kFixedScale);
    for (int k = 59; k <= 61; ++k)
        EXPECT_FLOAT_EQ(rig.tracker.strikeMemory[k], first) << k;
    EXPECT_EQ(rig.tracker.strikeMemory[58], 0.0f);
    EXPECT_EQ(rig.tracker.strikeMemory[62], 0.0f);

    rig.FillPeaks(60.0f, kFixedScale, 1.0f); // louder: the memory must not follow
    float previous = first;
    for (int frame = 0; frame < 5; ++frame)
    {
        rig.Step();
        // At least 5 % is lost per frame despite the louder spectrum, so after five frames at most
        // about 77 % of the first strike remains.
        EXPECT_LE(rig.tracker.strikeMemory[60], previous * 0.95f + 1e-6f);
        previous = rig.tracker.strikeMemory[60];
    }
}

TEST(RetriggerTracker, EndedFollowedNotesTakeTheirCompanionsHistoryAndLinks)
{
    Rig rig;
    rig.UseSpectrum();
    rig.FillPeaks(60.0f, kFixedScale, 1.0f);
    rig.followed.noteCount = 2;
    rig.followed.notes[0] = FollowedNote(7, 60.0f, 1);
    rig.followed.notes[1] = FollowedNote(8, 64.0f, 1);
    rig.Step();
    ASSERT_EQ(rig.tracker.frame.noteCount, 2);
    const std::int32_t second = rig.tracker.frame.notes[1].id;
    // Ends note 7 while note 8 goes on. The surviving companion must keep its id, and the history
    // and both links of note 7 must disappear.
    rig.followed.RemoveNote(0);
    rig.Step();
    ASSERT_EQ(rig.tracker.frame.noteCount, 1);
    EXPECT_EQ(rig.tracker.frame.notes[0].id, second);
    EXPECT_EQ(rig.tracker.followedToOwn.Find(7), nullptr);
    EXPECT_EQ(rig.tracker.HistoryOf(7), nullptr);
    EXPECT_EQ(rig.tracker.followedToOwn.size(), 1);
    EXPECT_EQ(rig.tracker.ownToFollowed.size(), 1);
}

TEST(RetriggerTracker, ManyFollowedNotesStayWithinFixedStorageAndAllocateNothing)
{
    Rig rig;
    rig.UseSpectrum();
    rig.FillPeaks(60.0f, kFixedScale, 1.0f);
    rig.tracker.spectralChange = true;
    std::int32_t nextId = 100;
    // Started after the rig is built, so the rig's own vectors are not counted; from here on even
    // the making of followed notes must not allocate.
    test::AllocationCounter counter;
    for (int frame = 0; frame < 300; ++frame)
    {
        // A full frame of notes that come and go, some with pitches outside the note range.
        rig.followed.noteCount = TidewellFrame::kMaxNotes;
        for (int i = 0; i < TidewellFrame::kMaxNotes; ++i)
        {
            // With ids that never repeat, the previous frame's notes have ended each time, which
            // forces histories and links to be released and reused at full load.
            const float pitch = i % 9 == 0 ? 140.0f : float(30 + i);
            rig.followed.notes[i] = FollowedNote(nextId++, pitch, 1 + frame % 3);
            if (i % 13 == 0)
                rig.followed.notes[i].pitchRing.Append(std::nanf(""));
        }
        rig.Step();
        ASSERT_LE(rig.tracker.frame.noteCount, TidewellFrame::kNewNoteLimit);
        ASSERT_LE(rig.tracker.HistoryCount(), RetriggerTrackerModule2::kFollowedCapacity);
    }
    EXPECT_EQ(counter.count(), 0);
    // A NaN pitch that got into the strike memory would stay there, since scaling it down leaves
    // it NaN.
    for (float m : rig.tracker.strikeMemory)
        EXPECT_TRUE(std::isfinite(m));
}

} // namespace
} // namespace ambrin
