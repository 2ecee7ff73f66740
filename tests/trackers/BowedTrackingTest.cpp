// End to end: generated string signals through the bowed-string input module, run as the
// player runs it (256-sample mono values, the module's defaults, INPUT GAIN at the host-wide
// default).

#include "tests/trackers/TrackerFixtures.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "trackers/InputModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {
namespace {

// Runs a signal block by block and keeps every returned frame's notes.
struct TrackedRun
{
    struct Frame
    {
        int count = 0;
        std::int32_t id = 0;
        int note = 0;
        float pitch = 0.0f;
        int sourceFlags = 0;
        float frameMs = 0.0f;
    };

    TrackedRun(int rate, const std::vector<float>& x)
    {
        test::HostedInput<Sorrel1Module> input(rate);
        for (std::size_t f = 0; f + 256 <= x.size(); f += 256)
        {
            const TidewellFrame* out = input.Process(x.data() + f);
            if (out == nullptr)
            {
                ADD_FAILURE() << "no frame";
                return;
            }
            Frame r{out->noteCount, 0, 0, 0.0f, out->sourceFlags, out->frameMs};
            if (out->noteCount > 0)
                r = {out->noteCount,   out->notes[0].id, out->notes[0].note, out->notes[0].pitchRing.Latest(),
                     out->sourceFlags, out->frameMs};
            frames.push_back(r);
        }
    }

    // The first frame with a note, or -1.
    int FirstPublished() const
    {
        for (std::size_t f = 0; f < frames.size(); ++f)
            if (frames[f].count > 0)
                return int(f);
        return -1;
    }

    std::vector<Frame> frames;
};

class BowedTrackingAtRate : public ::testing::TestWithParam<int>
{};

TEST_P(BowedTrackingAtRate, SawtoothAt440HzIsNote69WithOneIdThroughout)
{
    const int rate = GetParam();
    const TrackedRun run(rate, test::Sawtooth(440.0, 2.0, rate, -12.0));
    const int first = run.FirstPublished();
    ASSERT_GE(first, 0);
    RecordProperty("framesFromOnsetToFirstNote", first);
    EXPECT_LE(first, 1) << "frames from onset to first publication";
    const std::int32_t id = run.frames[std::size_t(first)].id;
    for (std::size_t f = 0; f < run.frames.size(); ++f)
    {
        const TrackedRun::Frame& r = run.frames[f];
        EXPECT_EQ(r.sourceFlags, 2);
        EXPECT_EQ(r.frameMs, float(256.0 / rate * 1000.0));
        if (int(f) < first)
            continue;
        ASSERT_EQ(r.count, 1) << "frame " << f;
        EXPECT_EQ(r.id, id) << "frame " << f;
        EXPECT_EQ(r.note, 69);
        EXPECT_NEAR(r.pitch, 69.0f, 0.1f) << "frame " << f;
    }
}

TEST_P(BowedTrackingAtRate, SilencePublishesNothing)
{
    const int rate = GetParam();
    const TrackedRun run(rate, std::vector<float>(std::size_t(2 * rate), 0.0f));
    for (const TrackedRun::Frame& r : run.frames)
        ASSERT_EQ(r.count, 0);
}

TEST_P(BowedTrackingAtRate, BowedToneWithVibratoKeepsOneIdAndFollowsThePitch)
{
    const int rate = GetParam();
    std::vector<double> truth;
    const TrackedRun run(rate, test::BowedTone(62.0, 30.0, 5.0, 2.0, rate, &truth));
    const int first = run.FirstPublished();
    ASSERT_GE(first, 0);
    RecordProperty("framesFromOnsetToFirstNote", first);
    EXPECT_LE(first, 2);
    const std::int32_t id = run.frames[std::size_t(first)].id;
    float lowest = 100.0f, highest = 0.0f;
    // The pitch is mostly measured over the medium window, whose centre lies about 1024
    // samples before the end of the frame; where the short window's estimate wins (centre
    // 512 samples back) the fastest part of the vibrato has moved about 0.11 semitone.
    constexpr std::size_t kWindowCentre = 1024;
    for (std::size_t f = std::size_t(first); f < run.frames.size(); ++f)
    {
        const TrackedRun::Frame& r = run.frames[f];
        ASSERT_EQ(r.count, 1) << "frame " << f;
        EXPECT_EQ(r.id, id) << "frame " << f;
        const std::size_t end = f * 256 + 255;
        if (end < 2 * kWindowCentre)
            continue;
        EXPECT_NEAR(r.pitch, truth[end - kWindowCentre], 0.15) << "frame " << f;
        lowest = std::min(lowest, r.pitch);
        highest = std::max(highest, r.pitch);
    }
    EXPECT_GT(highest - lowest, 0.5f) << "the vibrato spans 0.6 semitones";
}

INSTANTIATE_TEST_SUITE_P(Rates, BowedTrackingAtRate, ::testing::Values(44100, 48000));

} // namespace
} // namespace ambrin
