/*
 * Exercises a recogniser that turns audio blocks into a note mask and note records, first through
 * its own calls and then with generated tones played by RecogniserDriver. Step leaves the outcome
 * in frame and result, while the tests also look inside the recogniser. Two masks matter:
 * previousBest is the best set of the frame, and result.mask is the report, which may lag behind
 * it or outlast it. The history rings are indexed from note 28, hence the note - 28.
 */
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "tests/recognition/RecogniserDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace ambrin {
namespace {

using test::MaskOf;
using Driver = test::RecogniserDriver<GuitarMonoRecognitionProcessor>;

TEST(GuitarMonoRecognitionProcessor, DefaultsAndAddedOperations)
{
    GuitarMonoRecognitionProcessor r(44100);
    EXPECT_FLOAT_EQ(r.GetThreshold(), 0.15f);
    EXPECT_EQ(r.GetLevel(), 0.0f);
    EXPECT_EQ(r.GetMeter(), 0.0f);
    for (int note : {-1, 0, 57, 127, 128})
        EXPECT_EQ(r.GetNoteMeter(note), 0.0f);
    EXPECT_FLOAT_EQ(r.inputGain, 0.33f);
    EXPECT_EQ(r.polyphonyLimit, 6);
    EXPECT_EQ(r.extraValue, 3);
    EXPECT_TRUE(r.extraFlag);
    EXPECT_EQ(r.baseRate, 44100);
    EXPECT_FLOAT_EQ(r.noteWeight[39], 0.7f);
    EXPECT_FLOAT_EQ(r.noteWeight[40], 0.7f);
    EXPECT_FLOAT_EQ(r.noteWeight[87], 1.0f);
    EXPECT_FLOAT_EQ(r.noteWeight[120], 1.0f);
    // The window keeps its duration across rates: 1152 samples at 44100 carry over to 1253.9 at
    // 48000 and 2507.8 at 96000, where the tests below find 1253 and 2507.
    EXPECT_EQ(r.spectrumProcessor->stft.WindowLength(), 1152u);
    for (const auto& list : r.filter.lists)
    {
        ASSERT_EQ(list.count, 1);
        ASSERT_EQ(list.hypotheses[0].score, 1.0);
    }

    std::vector<std::int32_t> strings{1, 2, 3};
    // The list is replaced, not appended to. The first argument becomes the lowest string, here
    // 38, two semitones below the usual 40, and the five others have their standard tuning.
    r.ListOpenStrings(38, strings);
    EXPECT_EQ(strings, (std::vector<std::int32_t>{38, 45, 50, 55, 59, 64}));
    r.SetNoteWeight(60, 0.2f);
    r.SetNoteWeight(200, 0.2f); // outside the table: ignored
    EXPECT_EQ(r.noteWeight[60], 0.2f);
    r.SetExtraValue(9);
    r.SetExtraFlag(false);
    r.SetInputGain(0.5f);
    EXPECT_EQ(r.extraValue, 9);
    EXPECT_FALSE(r.extraFlag);
    EXPECT_EQ(r.inputGain, 0.5f);
}

TEST(GuitarMonoRecognitionProcessor, FeedMakesASpectrumPerHop)
{
    GuitarMonoRecognitionProcessor r(96000);
    ASSERT_NE(r.spectrumProcessor, nullptr);
    EXPECT_EQ(r.spectrumProcessor->stft.WindowLength(), 2507u);
    test::ToneGenerator tone(96000, {57}, 10, 0.1);
    float spectrum[1024], copy[1024];
    double width = 0.0, widthCopy = 0.0;
    auto block = tone.Block(256);
    EXPECT_FALSE(r.Feed(block.data(), 256, spectrum, copy, &width, &widthCopy));
    EXPECT_DOUBLE_EQ(width, 96000.0 / 16384.0); // written on every call
    EXPECT_EQ(widthCopy, 0.0);
    block = tone.Block(256);
    // A hop at 96000 is 512 samples, so the first block of 256 fills half of it and the second
    // completes the frame. widthCopy is written together with the frame, unlike width.
    ASSERT_TRUE(r.Feed(block.data(), 256, spectrum, copy, &width, &widthCopy));
    EXPECT_DOUBLE_EQ(widthCopy, width);
    EXPECT_EQ(std::memcmp(spectrum, copy, sizeof spectrum), 0);
    EXPECT_FLOAT_EQ(r.hopMs, 512.0f / 96.0f);
    EXPECT_GT(r.energy, 0.0f);
    EXPECT_EQ(r.pendingSamples, 0);

    // A rate in no family: no processor, no frames.
    GuitarMonoRecognitionProcessor none(22050);
    // The constructor accepts such a rate and leaves the pointer null, so spectrumProcessor needs
    // a check before use; Feed and Process just return false.
    EXPECT_EQ(none.spectrumProcessor, nullptr);
    EXPECT_FALSE(none.Feed(block.data(), 256, spectrum, copy, &width, &widthCopy));
    TidewellFrame frame;
    RecognitionResult result;
    EXPECT_FALSE(none.Process(block.data(), 256, 0, &frame, &result));
}

TEST(GuitarMonoRecognitionProcessor, ResetForSampleRateKeepsTheProcessorOutsideTheFamilies)
{
    Driver d(44100, test::kMainInputScale, 2, 2);
    d.Play({57});
    d.Run(0.3);
    auto& r = *d.recogniser;
    ASSERT_NE(r.magnitudeHistory.Newest(57 - 28), 0.0f);
    const auto* before = r.spectrumProcessor.get();
    // Values are planted in the hold table and the onset ring so that what the reset clears can be
    // told from what it keeps. After the reset sampleRate says 30000, while the processor is still
    // the one built for 44100.
    r.holdBack[57] = 1;
    float onset[64] = {};
    onset[57 - 28] = 0.5f;
    r.onsetHistory.Push(onset);
    r.ResetForSampleRate(30000);
    EXPECT_EQ(r.spectrumProcessor.get(), before);
    EXPECT_EQ(r.sampleRate, 30000);
    EXPECT_EQ(r.holdBack[57], 0);
    EXPECT_EQ(r.magnitudeHistory.Newest(57 - 28), 0.0f);
    EXPECT_NE(r.onsetHistory.Newest(57 - 28), 0.0f); // left as it was
    EXPECT_EQ(r.previousOutput, MaskOf({57}));
    r.SetPolyphonyLimit(4);
    EXPECT_EQ(r.polyphonyLimit, 4);
    r.ResetForSampleRate(48000);
    EXPECT_NE(r.spectrumProcessor.get(), before);
    EXPECT_EQ(r.baseRate, 48000);
    EXPECT_EQ(r.spectrumProcessor->stft.WindowLength(), 1253u);
}

TEST(GuitarMonoRecognitionProcessor, KeepsItsOwnRingsAndLeavesTheBaseAtZero)
{
    Driver d(48000, test::kSecondaryInputScale, 2, 2);
    d.Play({57});
    d.Run(0.5);
    const auto& r = *d.recogniser;
    EXPECT_GT(r.magnitudeHistory.Newest(57 - 28), 0.0f);
    EXPECT_GT(r.compressedHistory.Newest(57 - 28), 0.0f);
    EXPECT_GT(r.whitenedHistory.Newest(57 - 28), 0.0f);
    // This recogniser fills rings of its own, so code that reads the inherited ones through
    // TemporalTracking finds zeros even while a note sounds. The spectralChange and setFit of its
    // result stay 0 in the same way.
    const TemporalTracking& base = r;
    for (const FeatureRing* ring : {&base.compressedRing, &base.rootRing, &base.magnitudeRing, &base.whitenedRing,
                                    &base.minimumRing, &base.onsetRing})
        for (const auto& note : ring->value)
            for (float v : note)
                ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(d.result.spectralChange, 0.0f);
    EXPECT_EQ(d.result.setFit, 0.0f);
    EXPECT_EQ(d.result.mask, MaskOf({57}));
    EXPECT_FLOAT_EQ(d.recogniser->GetLevel(), r.LastCandidates().ranked[0].salience / 10.0f);
}

// A tone made of separate partials, some of them left out.
struct PartialTone
{
    test::ToneGenerator partials[10];

    PartialTone(int rate, double note, std::initializer_list<int> missing)
    {
        for (int h = 1; h <= 10; ++h)
        {
            bool absent = false;
            for (int m : missing)
                absent = absent || m == h;
            // Partial h lies 12 log2(h) semitones above the note: 12 for h = 2, about 19.02 for h
            // = 3. An absent partial is a generator of amplitude 0, and the others have 0.1 / h.
            partials[h - 1] =
                test::ToneGenerator(rate, {note + 12.0 * std::log2(double(h))}, 1, absent ? 0.0 : 0.1 / h);
        }
    }

    void Fill(float* out, int count)
    {
        // Clearing first discards whatever the driver put in the block, so the sum of the partials
        // is the whole input.
        std::fill(out, out + count, 0.0f);
        std::vector<float> part(static_cast<std::size_t>(count), 0.0f);
        for (auto& p : partials)
        {
            p.Fill(part.data(), count);
            for (int i = 0; i < count; ++i)
                out[i] += part[std::size_t(i)];
        }
    }
};

TEST(GuitarMonoRecognitionProcessor, ANewNoteWithHolesIsHeldBackOneFrame)
{
    for (bool holes : {false, true})
    {
        SCOPED_TRACE(holes);
        Driver d(44100, test::kMainInputScale, 2, 2);
        d.Run(0.2);
        PartialTone tone(44100, 57, holes ? std::initializer_list<int>{4, 6, 8} : std::initializer_list<int>{});
        d.shape = [&](float* x, int n) { tone.Fill(x, n); };
        int firstBest = -1;
        int firstReport = -1;
        for (int b = 0; b < 20; ++b)
        {
            ASSERT_TRUE(d.Step());
            if (firstBest < 0 && d.recogniser->previousBest == MaskOf({57}))
                firstBest = b;
            if (firstReport < 0 && d.result.mask == MaskOf({57}))
                firstReport = b;
        }
        // Without this check a note that is never found would pass the case without holes, since
        // both indices would still be -1.
        ASSERT_GE(firstBest, 0);
        EXPECT_EQ(firstReport, firstBest + (holes ? 1 : 0));
    }
}

TEST(GuitarMonoRecognitionProcessor, ThePreviousReportRepeatsWhileItHoldsTheStrongestNote)
{
    // A quickly decaying note: its notes fall into the decayed set and the best set empties,
    // but the analysis still finds it strongest, so the report and its record stay.
    Driver d(44100, test::kMainInputScale, 2, 2);
    d.Play({57});
    d.Run(0.3);
    ASSERT_EQ(d.result.mask, MaskOf({57}));
    ASSERT_EQ(d.frame.noteCount, 1);
    const int id = d.frame.notes[0].id;
    int repeats = 0;
    for (int b = 0; b < 60; ++b)
    {
        // A factor of 0.85 a step leaves about 0.00006 of the gain after 60 steps, so the run
        // passes through the stretch where the best set is already empty and the report is not.
        d.tone.gain *= 0.85;
        ASSERT_TRUE(d.Step());
        if (d.recogniser->previousBest == 0 && d.result.mask != 0)
        {
            ++repeats;
            EXPECT_EQ(d.result.mask, MaskOf({57}));
            EXPECT_EQ(d.recogniser->LastCandidates().strongestNote, 57);
            ASSERT_EQ(d.frame.noteCount, 1);
            EXPECT_EQ(d.frame.notes[0].id, id);
        }
    }
    EXPECT_GT(repeats, 0);
}

TEST(GuitarMonoRecognitionProcessor, AThresholdAboveTheStrongestSalienceProposesNothing)
{
    Driver d(44100, test::kMainInputScale, 2, 2);
    d.recogniser->SetThreshold(100.0f);
    d.Play({57});
    // The mask is checked along the whole run, since a note that started and ended again would not
    // show in the final count.
    d.Run(0.5, [&] { ASSERT_EQ(d.result.mask, 0u); });
    EXPECT_EQ(d.frame.noteCount, 0);
}

} // namespace
} // namespace ambrin
