/*
 * Drives a recogniser with generated tones and checks the stages between the spectrum and the
 * report. In a frame the analysis ranks notes and accepts those above the threshold, rises in the
 * feature rings mark onsets, the best set is kept in previousBestMask, and result.mask reports it,
 * with some new notes held back for a while. The driver's Step advances by one block and Run by a
 * time, with an optional check along the way. MarkNewNoteHolds and MarkHold, which compute such
 * holds, are also tested alone on small tables.
 */
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/NewNoteChecks.h"
#include "tests/recognition/RecogniserDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ambrin {
namespace {

using test::MaskOf;
using Driver = test::RecogniserDriver<GuitarRecognitionProcessor7>;

TEST(GuitarRecognitionProcessor7, FramesFollowTheHopOfTheRate)
{
    const struct
    {
        int rate;
        int everyNthBlock; // 0: never
    } cases[] = {{44100, 1}, {48000, 1}, {88200, 2}, {96000, 2}, {176400, 4}, {22050, 0}, {32000, 0}, {0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        GuitarRecognitionProcessor7 r(c.rate);
        EXPECT_EQ(r.spectrum != nullptr, c.everyNthBlock != 0);
        const std::vector<float> block(256, 0.01f);
        for (int b = 1; b <= 16; ++b)
        {
            TidewellFrame frame;
            frame.noteCount = 3; // a frame that is not produced stays untouched
            RecognitionResult result;
            result.energy = -1.0f;
            const bool produced = r.Process(block.data(), 256, 0, &frame, &result);
            // A hop spans 256, 512 or 1024 samples depending on the rate, so a frame falls due
            // every 1, 2 or 4 blocks. The test for 0 has to come first: it prevents b % 0, which
            // is undefined.
            EXPECT_EQ(produced, c.everyNthBlock != 0 && b % c.everyNthBlock == 0) << "block " << b;
            if (!produced)
            {
                EXPECT_EQ(frame.noteCount, 3);
                EXPECT_EQ(result.energy, -1.0f);
            }
        }
    }
}

TEST(GuitarRecognitionProcessor7, DefaultsAndFixedMeters)
{
    Driver d(44100, test::kMainInputScale);
    GuitarRecognitionProcessor7 fresh(44100);
    EXPECT_FLOAT_EQ(fresh.GetThreshold(), 0.15f);
    EXPECT_EQ(fresh.GetLevel(), 0.0f);
    EXPECT_EQ(fresh.followPitch, 0);
    EXPECT_EQ(fresh.filter.list.count, 1);
    EXPECT_EQ(fresh.filter.list.hypotheses[0].score, 1.0);
    EXPECT_EQ(fresh.filter.list.hypotheses[0].mask, 0u);
    // The filter keeps a pointer to the recogniser that owns it, so the pointer is good only while
    // that object stays where it is.
    EXPECT_EQ(fresh.filter.tracking, static_cast<TemporalTracking*>(&fresh));
    d.Play({57});
    d.Run(0.5);
    for (auto* r : {&fresh, d.recogniser.get()})
    {
        EXPECT_EQ(r->GetMeter(), 0.5f);
        for (int note : {0, 28, 57, 127})
            EXPECT_EQ(r->GetNoteMeter(note), 0.5f);
        EXPECT_EQ(r->ExtensionSlot1() + r->ExtensionSlot6(), 0);
    }
    EXPECT_GT(d.recogniser->GetLevel(), 0.0f);
    d.recogniser->SetThreshold(0.4f);
    EXPECT_FLOAT_EQ(d.recogniser->GetThreshold(), 0.4f);
}

TEST(GuitarRecognitionProcessor7, SilenceGivesNoNotesAndNoLevel)
{
    Driver d(44100, test::kMainInputScale);
    d.Run(2.0, [&] {
        ASSERT_EQ(d.result.mask, 0u);
        ASSERT_EQ(d.frame.noteCount, 0);
        ASSERT_EQ(d.recogniser->GetLevel(), 0.0f);
        ASSERT_EQ(d.recogniser->onsetCandidateCount, 0);
        ASSERT_EQ(d.result.energy, 0.0f);
        ASSERT_NEAR(d.result.hopMs, 256.0 / 44.1, 1e-5); // held in single precision
    });
    // 2 s at 44100 are 88200 samples, or 344.5 blocks of 256; the 344 whole ones give a frame
    // each.
    EXPECT_EQ(d.frames, 344);
    for (const auto& note : d.recogniser->compressedRing.value)
        for (float v : note)
            ASSERT_EQ(v, 0.0f);
}

TEST(GuitarRecognitionProcessor7, LevelComesFromTheStrongestRankedNote)
{
    Driver d(48000, test::kMainInputScale);
    d.Play({45, 52, 57});
    d.Run(0.5, [&] {
        const auto& top = d.recogniser->LastCandidates().ranked[0];
        const double f = 6.875 * std::pow(2.0, (top.note + 3) / 12.0);
        // Counts the harmonics that fit below 5000 Hz, at most 11. Note 57 is 220 Hz, where 22
        // would fit, so h is 11 and the factor 11 / h is 1. At note 70, 466 Hz, only 10 fit and
        // the factor becomes 1.1, which makes up for the missing one.
        const int h = std::min(11, int(5000.0 / f));
        // The weight runs linearly from 0.7 at note 40 to 1.0 at note 87; note 57 gets 17 / 47 *
        // 0.3 + 0.7, about 0.81.
        const double expected = (11.0 / h) * ((top.note - 40) / 47.0 * 0.3 + 0.7) * top.salience / 10.0;
        ASSERT_NEAR(d.recogniser->GetLevel(), expected, 1e-5 * expected);
    });
}

TEST(GuitarRecognitionProcessor7, TheThresholdReachesTheAnalysisTimesTen)
{
    Driver d(44100, test::kMainInputScale);
    d.Play({45, 52, 57});
    int compared = 0;
    d.Run(0.3, [&] {
        // The same spectrum analysed directly with ten times the threshold.
        const auto* r = d.recogniser.get();
        // rootMagnitudes holds square roots, so squaring restores the values that Analyse takes;
        // bin 0 is left at 0. The 1.5 passed below is ten times the default threshold of 0.15.
        std::array<float, 1024> spectrum{};
        for (int b = 1; b < 1024; ++b)
            spectrum[std::size_t(b)] = r->spectrum->rootMagnitudes[b] * r->spectrum->rootMagnitudes[b];
        const auto direct = test::Analyse(spectrum, 44100, 8, 1.5f);
        const auto& own = r->LastCandidates();
        ASSERT_EQ(own.accepted.size(), direct->accepted.size());
        for (int i = 0; i < own.accepted.size(); ++i)
            ASSERT_EQ(own.accepted[i].note, direct->accepted[i].note);
        compared += own.accepted.size();
    });
    EXPECT_GT(compared, 0);
    // A threshold above every level accepts nothing, so no note ever starts.
    Driver high(44100, test::kMainInputScale);
    high.recogniser->SetThreshold(1000.0f);
    high.Play({45, 52, 57});
    high.Run(0.5, [&] {
        ASSERT_TRUE(high.recogniser->LastCandidates().accepted.empty());
        ASSERT_EQ(high.result.mask, 0u);
    });
}

// Whether the newest four frame-to-frame quotients of a ring exceed 1.05 at least twice.
bool RoseTwice(const FeatureRing& ring, int note)
{
    // Four quotients read five frames. Newest first, 1.3, 1.2, 1.1, 1.1, 1.1 gives 1.083, 1.091,
    // 1, 1: two steps, so the answer is true. A rise out of silence divides by 0 and counts as
    // infinite, while 0 / 0 is NaN and doesn't count.
    int steps = 0;
    for (int j = 0; j < 4; ++j)
        steps += ring.Back(note - 28, j) / ring.Back(note - 28, j + 1) > 1.05f;
    return steps >= 2;
}

TEST(GuitarRecognitionProcessor7, OnsetsNeedARiseOfBothRootAndCompressedSums)
{
    Driver d(44100, test::kMainInputScale);
    d.Run(0.2);
    d.Play({57});
    int rises = 0;
    // The countdown stands at 10 in a frame that detects a rise and has run down to 0 by the check
    // a second later, so comparing with 10 counts detections and not the frames after them.
    d.Run(0.1, [&] { rises += d.recogniser->riseCountdown[57] == 10; });
    EXPECT_GT(rises, 0); // from silence both rise
    d.Run(1.0);
    ASSERT_EQ(d.recogniser->riseCountdown[57], 0);

    // A loud note swelling by 15 % a block: its root sum rises by more than 5 % a frame,
    // its log-compressed sum does not, and no rise is detected.
    int rootOnly = 0;
    for (int b = 0; b < 8; ++b)
    {
        // The root of 1.15 is about 1.072, above the 1.05 that counts as a step. A logarithm adds
        // only a small amount to a sum that is already large, so its quotient stays below that.
        d.tone.gain *= 1.15;
        ASSERT_TRUE(d.Step());
        const auto& r = *d.recogniser;
        if (RoseTwice(r.rootRing, 57) && !RoseTwice(r.compressedRing, 57))
        {
            ++rootOnly;
            EXPECT_GT(r.dominanceCountdown[57], 0); // it is an onset candidate
        }
        EXPECT_EQ(r.riseCountdown[57], 0);
    }
    EXPECT_GT(rootOnly, 0);
}

TEST(GuitarRecognitionProcessor7, NotesBelowTheLowestStringAreDropped)
{
    Driver d(44100, test::kMainInputScale);
    d.Play({38});
    NoteMask seen = 0;
    bool analysed = false;
    d.Run(1.0, [&] {
        seen |= d.result.mask | d.recogniser->previousBestMask;
        analysed = analysed || d.recogniser->LastCandidates().strongestNote == 38;
    });
    EXPECT_TRUE(analysed); // the analysis finds it...
    EXPECT_EQ(seen, 0u);   // ...but the best set never keeps it
    EXPECT_EQ(d.frame.noteCount, 0);
}

TEST(GuitarRecognitionProcessor7, ASemitoneGlideIsReportedAtOnce)
{
    Driver d(44100, test::kMainInputScale);
    d.Play({57});
    d.Run(0.5);
    ASSERT_EQ(d.result.mask, MaskOf({57}));
    bool switched = false;
    for (int b = 0; b < 30 && !switched; ++b)
    {
        // Ten steps of 0.1 bring the tone from 57 to 58; the other 20 give the analysis time to
        // follow.
        if (b < 10)
            d.tone.notes[0] += 0.1;
        // Has to be read before the step, which overwrites previousBestMask.
        const NoteMask before = d.recogniser->previousBestMask;
        ASSERT_TRUE(d.Step());
        if (d.recogniser->previousBestMask == MaskOf({58}))
        {
            switched = true;
            EXPECT_EQ(before, MaskOf({57}));
            EXPECT_EQ(d.result.mask, MaskOf({58})); // no hold for the new note
            EXPECT_TRUE(d.result.changed);
        }
    }
    EXPECT_TRUE(switched);
}

TEST(GuitarRecognitionProcessor7, AWeakFitKeepsOnlyNotesReportedInTheLastSixFrames)
{
    // A note in loud noise: the fit of its set falls below 0.55 once the noise starts.
    auto noisy = [](Driver& d) {
        // The generator is shared because the lambda outlives this call and may be copied. With a
        // fixed seed, first drawn from at block 100, each driver gets the same noise, so block
        // numbers found with the probe hold for the replay.
        auto random = std::make_shared<std::mt19937>(3);
        d.shape = [random, &d](float* x, int n) {
            std::uniform_real_distribution<float> u(-0.6f, 0.6f);
            if (d.blocks >= 100)
                for (int i = 0; i < n; ++i)
                    x[i] += u(*random);
        };
        d.Play({57});
    };
    Driver probe(44100, test::kMainInputScale);
    noisy(probe);
    int weak = -1;
    int strong = -1;
    for (int b = 0; b < 250 && (weak < 0 || strong < 0); ++b)
    {
        probe.Step();
        if (probe.recogniser->previousBestMask != MaskOf({57}))
            continue;
        if (b > 110 && probe.result.setFit <= 0.55f && weak < 0)
            weak = b;
        if (b > 50 && b < 100 && probe.result.setFit > 0.55f && strong < 0)
            strong = b;
    }
    ASSERT_GE(weak, 0);
    ASSERT_GE(strong, 0);

    // The same input again, the report history forgotten just before that frame.
    for (int at : {weak, strong})
    {
        SCOPED_TRACE(at);
        Driver d(44100, test::kMainInputScale);
        noisy(d);
        // Blocks 0 to at - 1 run undisturbed, so the step after the clearing is the very frame the
        // probe chose.
        for (int b = 0; b < at; ++b)
            d.Step();
        std::fill(std::begin(d.recogniser->maskHistory), std::end(d.recogniser->maskHistory), NoteMask(0));
        d.Step();
        // A strong fit needs no support from the history. A weak one does, and without it the note
        // goes from the filter's hypotheses as well as from the best set.
        const bool stays = at == strong;
        EXPECT_EQ(d.recogniser->previousBestMask == MaskOf({57}), stays);
        bool listed = false;
        for (int i = 0; i < d.recogniser->filter.list.count; ++i)
            listed = listed || HasNote(d.recogniser->filter.list.hypotheses[i].mask, 57);
        EXPECT_EQ(listed, stays);
    }
}

TEST(MarkNewNoteHolds, OnsetWeightAddsFramesAndChecksMark)
{
    // A tone on the kernel's grid (f0 = 40.75 bins), so that every harmonic bin is a peak
    // and no check marks it.
    const double onGrid = 69.0 + 12.0 * std::log2(40.75 * 5.38330078125 / 440.0);
    const auto pc = test::Analyse(test::SpectrumOf(44100, {onGrid}));
    // 40.75 bins of 5.383 Hz are about 219.4 Hz, or note 56.95, which still rounds to 57.
    ASSERT_EQ(pc->strongestNote, 57);
    // Of these weights only 0.5 costs a frame. 0.75 is larger and costs none, so the rule can't be
    // a simple lower limit on the weight.
    const struct
    {
        float weight;
        int hold;
    } cases[] = {{0.0f, 0}, {0.25f, 0}, {0.5f, 1}, {0.75f, 0}};
    for (const auto& c : cases)
    {
        std::int32_t hold[92] = {};
        float weights[92] = {};
        weights[57] = c.weight;
        MarkNewNoteHolds(*pc, MaskOf({57}), MaskOf({57}), false, weights, hold);
        EXPECT_EQ(hold[57], c.hold) << c.weight;
    }
    // A note the spectrum does not back is marked; notes that are not new are left alone.
    std::int32_t hold[92] = {};
    float weights[92] = {};
    // The first mask holds the whole set and the second the notes that are new in it: 57 is in the
    // first alone and keeps its 0.
    MarkNewNoteHolds(*pc, MaskOf({57, 62}), MaskOf({62}), false, weights, hold);
    EXPECT_GE(hold[62], 1);
    EXPECT_EQ(hold[57], 0);

    std::int32_t marks[92] = {0, 1, 2, 3};
    // The flag picks a floor of 1 or 2, and nothing is added up: without it 0 becomes 1 while 1
    // and 2 stay, with it 1 becomes 2 and 3 stays. Marking a note again therefore doesn't lengthen
    // its hold.
    MarkHold(marks, 0, false);
    MarkHold(marks, 1, false);
    MarkHold(marks, 2, false);
    EXPECT_EQ(marks[0], 1);
    EXPECT_EQ(marks[1], 1);
    EXPECT_EQ(marks[2], 2);
    MarkHold(marks, 1, true);
    MarkHold(marks, 3, true);
    EXPECT_EQ(marks[1], 2);
    EXPECT_EQ(marks[3], 3);
}

TEST(GuitarRecognitionProcessor7, ANoteWithOnsetWeightHalfWaitsOneFrame)
{
    // In a dyad from silence the upper note ranks first: weight 0.75. The lower one has a
    // ranked note above it: 0.5, and enters the report later than it enters the best set.
    Driver d(44100, test::kMainInputScale);
    d.Run(0.3);
    d.Play({45, 52});
    int firstBest45 = -1, firstReport45 = -1, firstBest52 = -1, firstReport52 = -1;
    for (int b = 0; b < 20; ++b)
    {
        ASSERT_TRUE(d.Step());
        const auto& r = *d.recogniser;
        auto mark = [&](int note, int& best, int& report) {
            if (best < 0 && HasNote(r.previousBestMask, note))
            {
                best = b;
                // The newest entry of the onset ring belongs to the current frame, so the weight
                // is compared just when the note first enters the best set.
                EXPECT_FLOAT_EQ(r.onsetRing.Newest(note - 28), note == 45 ? 0.5f : 0.75f);
            }
            if (report < 0 && HasNote(d.result.mask, note))
                report = b;
        };
        mark(45, firstBest45, firstReport45);
        mark(52, firstBest52, firstReport52);
    }
    ASSERT_GE(firstBest45, 0);
    ASSERT_GE(firstBest52, 0);
    // The lower note must be strictly later. The upper one gets no hold from its weight, but
    // another check may still delay it, so equality is allowed without being required.
    EXPECT_GT(firstReport45, firstBest45);
    EXPECT_GE(firstReport52, firstBest52);
}

} // namespace
} // namespace ambrin
