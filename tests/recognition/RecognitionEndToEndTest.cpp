// Both recognisers on synthetic instrument audio at both rate families, fed as the guitar
// input module feeds them: silence, a harmonic tone, a dyad, silence again.
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "tests/recognition/RecogniserDriver.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace ambrin {
namespace {

using test::MaskOf;

// Runs one recogniser through phases of silence and sound and checks its mask and note records
// after each produced frame. The driver lives on between phases, so each phase starts from the
// state the last one left.
template <typename Recogniser>
struct Scenario
{
    test::RecogniserDriver<Recogniser> d;
    std::string name;

    // The name, such as polyphonic_44100, ends up in failure messages and property keys. It leaves
    // out the scale, so callers that vary the scale must tell their keys apart.
    Scenario(int rate, double scale, int modes, const char* kind)
        : d(rate, scale, modes, modes), name(std::string(kind) + "_" + std::to_string(rate))
    {
    }

    void Silence(double seconds)
    {
        d.Play({});
        // A failed ASSERT leaves only this lambda, so the run goes on and later frames can fail
        // again.
        d.Run(seconds, [&] {
            ASSERT_EQ(d.result.mask, 0u);
            ASSERT_EQ(d.frame.noteCount, 0);
        });
    }

    // Plays the notes for a second; returns the frames before the first report of them all.
    int Sound(std::vector<double> notes)
    {
        NoteMask expected = 0;
        // Fractional pitches count as their nearest whole note, since the mask has one bit per
        // note.
        for (double n : notes)
            expected |= NoteBit(int(std::lround(n)));
        d.Play(notes);
        // Stays -1 if the full set is never reported, which the check after the run turns into a
        // failure; 0 means the first frame already had it.
        int framesBefore = -1;
        int frame = 0;
        std::set<int> ids;
        d.Run(1.0, [&] {
            if (framesBefore < 0 && d.result.mask == expected)
                framesBefore = frame;
            ++frame;
            // Frames before the first full report may hold partial or wrong notes, so nothing is
            // asserted about them.
            if (framesBefore < 0)
                return;
            // Once reported, the notes hold their records and ids while they sound.
            ASSERT_EQ(d.result.mask, expected) << "frame " << frame;
            ASSERT_EQ(d.frame.noteCount, int(notes.size()));
            for (int i = 0; i < d.frame.noteCount; ++i)
            {
                const NoteRecord& r = d.frame.notes[i];
                ASSERT_TRUE(HasNote(expected, r.note));
                // Ids gather over the whole sound. A record dropped and made again under a new id
                // would make the set larger than the number of notes, and two notes sharing an id
                // would make it smaller.
                ids.insert(r.id);
                // Young records are let off the pitch check; older ones must be within 0.1 of
                // their note number.
                if (r.age > 10)
                {
                    ASSERT_NEAR(r.pitchRing.Latest(), r.note, 0.1f) << "note " << r.note;
                }
            }
        });
        EXPECT_GE(framesBefore, 0) << name;
        EXPECT_EQ(ids.size(), notes.size()) << name;
        return framesBefore;
    }

    // Silence removes the records within a window's length of frames.
    void Release()
    {
        d.Play({});
        // At 44100 Hz this is 17 blocks, during which notes may still be reported. Only the state
        // at the end counts, and the silence after it must then stay empty.
        d.Run(0.1);
        EXPECT_EQ(d.frame.noteCount, 0) << name;
        Silence(0.5);
    }
};

TEST(RecognitionEndToEnd, PolyphonicRecogniserFollowsATonesAndADyad)
{
    for (int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        Scenario<GuitarRecognitionProcessor7> s(rate, test::kMainInputScale, 0, "polyphonic");
        s.Silence(2.0);
        const int tone = s.Sound({57});
        s.Release();
        const int dyad = s.Sound({45, 52});
        s.Release();
        // Delays are recorded in the test report, not held to a limit.
        testing::Test::RecordProperty("frames_before_tone_" + s.name, tone);
        testing::Test::RecordProperty("frames_before_dyad_" + s.name, dyad);
    }
}

TEST(RecognitionEndToEnd, MonophonicRecogniserFollowsATone)
{
    for (int rate : {44100, 48000})
        for (double scale : {test::kMainInputScale, test::kSecondaryInputScale})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, scale " << scale);
            Scenario<GuitarMonoRecognitionProcessor> s(rate, scale, 2, "monophonic");
            s.Silence(2.0);
            const int tone = s.Sound({57});
            s.Release();
            // Without the suffix both scales would record under the same key, and the second value
            // would replace the first.
            testing::Test::RecordProperty("frames_before_tone_" + s.name + (scale < 0.1 ? "_secondary" : ""), tone);
        }
}

TEST(RecognitionEndToEnd, NonFiniteSamplesAreReadAsSilence)
{
    for (int kind = 0; kind < 2; ++kind)
    {
        std::unique_ptr<RecognitionProcessor> r;
        if (kind == 0)
            r = std::make_unique<GuitarRecognitionProcessor7>(44100);
        else
            r = std::make_unique<GuitarMonoRecognitionProcessor>(44100);
        // The polyphonic recogniser runs with modes 0 and the monophonic one with modes 2, as in
        // the tone tests above.
        r->SetModes(kind == 0 ? 0 : 2, kind == 0 ? 0 : 2);
        TidewellFrame frame;
        test::ToneGenerator tone(44100, {57}, 10, test::kMainInputScale);
        NoteMask last = 0;
        for (int b = 0; b < 200; ++b)
        {
            auto block = tone.Block(256);
            // Spoils every third sample of one block: even indices get infinity and odd ones
            // not-a-number, so 0, 3, 6 become infinity, not-a-number, infinity.
            if (b == 20)
                for (int i = 0; i < 256; i += 3)
                    block[std::size_t(i)] =
                        i % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            RecognitionResult result;
            ASSERT_TRUE(r->Process(block.data(), 256, 0, &frame, &result));
            ASSERT_TRUE(std::isfinite(result.energy)) << b;
            ASSERT_TRUE(std::isfinite(r->GetLevel())) << b;
            for (int i = 0; i < frame.noteCount; ++i)
                ASSERT_TRUE(std::isfinite(frame.notes[i].pitchRing.Latest()));
            last = result.mask;
        }
        // The 179 clean blocks after the spoilt one must bring the tone back, so no bad value may
        // linger in the recogniser's state.
        EXPECT_EQ(last, MaskOf({57})) << kind;
    }
}

TEST(RecognitionEndToEnd, ProcessingAllocatesNothing)
{
    if (!test::AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";
    // The audio first, so that only the recognisers run under the counter.
    const int rate = 48000;
    test::ToneGenerator tone(rate, {}, 10, test::kMainInputScale);
    std::vector<std::vector<float>> blocks;
    for (const std::vector<double>& notes :
         std::vector<std::vector<double>>{{}, {57}, {45, 52, 57}, {40, 45, 50, 55, 59, 64}, {}})
    {
        tone.notes = notes;
        for (int b = 0; b < 100; ++b)
            blocks.push_back(tone.Block(256));
    }
    GuitarRecognitionProcessor7 poly(rate);
    GuitarMonoRecognitionProcessor mono(rate);
    mono.SetModes(2, 2);
    TidewellFrame polyFrame, monoFrame;
    RecognitionResult result;
    int frames = 0;
    NoteMask reported = 0;
    // Starts after the recognisers, frames and audio are built, so their own allocations are not
    // counted.
    test::AllocationCounter counter;
    for (const auto& block : blocks)
    {
        frames += poly.Process(block.data(), 256, 0, &polyFrame, &result);
        // Must be read before the monophonic call, which is given the same result object.
        reported |= result.mask;
        frames += mono.Process(block.data(), 256, 0, &monoFrame, &result);
    }
    EXPECT_EQ(counter.count(), 0);
    // Five note sets of 100 blocks make 500 blocks, and both recognisers must produce a frame for
    // each.
    EXPECT_EQ(frames, 1000);
    // Shows that notes were really found, so the allocation check covers more than silence.
    EXPECT_NE(reported, 0u);
}

} // namespace
} // namespace ambrin
