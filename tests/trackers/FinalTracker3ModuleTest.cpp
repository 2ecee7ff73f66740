/*
 * Runs the tracker behind a real front end and checks its output frame, its behaviour before any
 * spectra exist, its locking against the panel and the drawing of its name plate. Tone blocks go
 * to the DFT module, and the tracker works from what that module holds, so the front end has to be
 * stepped first. The note range reaches the tracker through pointers to atomics and can be changed
 * while it runs.
 */
#include "trackers/FinalTracker3Module.h"

#include "render/SecretTexture.h"
#include "tests/render/CommandTestSupport.h"
#include "tests/trackers/TrackerFixtures.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "trackers/DFTModule.h"
#include "ui/core/InputSnapshot.h"
#include "ui/core/KeyPress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace ambrin {
namespace {

using test::kTestRate;

// A tracker on its own front end, both on one module API, tracking notes 36..100.
struct TrackedSource
{
    explicit TrackedSource(test::ToneSource tone) : source(std::move(tone))
    {
        dft.Prepare(0, kTestRate, 256);
        tracker.Prepare(30, kTestRate, 256);
    }

    TidewellFrame* Step()
    {
        dft.ProcessAudio(source.NextFrame().data());
        return tracker.ProcessAudio(nullptr, nullptr);
    }

    // Declaration order matters: both modules are built from the host's API, and the tracker keeps
    // company with the range and the front end by address, so it comes last and is destroyed
    // first.
    test::ModuleHost host;
    test::ToneSource source;
    DFTModule dft{host.api};
    std::atomic<std::int32_t> lowest{36}, highest{100};
    FinalTracker3Module tracker{host.api, &lowest, &highest, &dft};
};

TEST(FinalTracker3Module, OutputKeepsTheFrameConstructorsRangeAndIsStampedWithFlagsAndDuration)
{
    TrackedSource t(test::ToneSource().AddNote(57.0, test::SawAmplitudes(10)));
    EXPECT_EQ(t.tracker.kind, 0);
    EXPECT_EQ(t.tracker.preparedCode, 30);
    // Changed after Prepare on purpose: the candidates pick up the new range, while the output
    // frame keeps 40 to 88. The upper limit of 83 comes back as 76, which is 48 above 28, the same
    // span as the output's.
    t.lowest = 28;
    t.highest = 83;
    int published = 0;
    for (int frame = 0; frame < 20; ++frame)
    {
        const TidewellFrame* out = t.Step();
        ASSERT_EQ(out, &t.tracker.output);
        EXPECT_EQ(out->lowestNote, 40);
        EXPECT_EQ(out->highestNote, 88);
        EXPECT_EQ(out->sourceFlags, 2);
        EXPECT_EQ(out->frameMs, float(256.0 / 44100.0 * 1000.0));
        published += out->noteCount;
    }
    // Sums notes over the 20 frames, so a single steady tone may be missing from at most four of
    // them.
    EXPECT_GT(published, 15);
    EXPECT_EQ(t.tracker.candidates.lowestNote, 28);
    EXPECT_EQ(t.tracker.candidates.highestNote, 76);
    EXPECT_GT(t.tracker.gateIndicator.load(), 0.0f);

    TidewellFrame given;
    EXPECT_EQ(t.tracker.ProcessFrame(&given), &given);
}

// Goes through the stages in turn: nothing prepared, then both prepared but no audio analysed. The
// frame step declines in both, yet ProcessAudio still hands out the output frame.
TEST(FinalTracker3Module, WithoutPreparedSpectraOnlyThePublishingStepRuns)
{
    test::ModuleHost host;
    DFTModule dft(host.api);
    std::atomic<std::int32_t> lowest{36}, highest{100};
    FinalTracker3Module tracker(host.api, &lowest, &highest, &dft);
    EXPECT_EQ(tracker.ProcessAudio(nullptr, nullptr), &tracker.output);
    EXPECT_FALSE(tracker.RunFrameStep());
    tracker.Prepare(30, kTestRate, 256);
    dft.Prepare(0, kTestRate, 256);
    EXPECT_FALSE(tracker.RunFrameStep()); // the front end has not run yet
    EXPECT_EQ(tracker.output.noteCount, 0);
}

TEST(FinalTracker3Module, PanelWaitsForARunningFrameStepButTheFrameStepNeverWaits)
{
    TrackedSource t(test::ToneSource().AddNote(57.0, test::SawAmplitudes(10)));
    SpriteEntry area;
    InputSnapshot mouse;
    const KeyPressList keys;
    const auto renderPanel = [&] { t.tracker.RenderPanel(area, mouse, keys, nullptr); };

    // While a frame step holds the lock (here another thread in its place), the panel does
    // not return.
    std::promise<void> locked, release;
    std::thread stepper([&] {
        t.tracker.lock.lock();
        locked.set_value();
        release.get_future().wait();
        t.tracker.lock.unlock();
    });
    // Without this wait the panel could take the lock before the stepper does and return at once.
    locked.get_future().wait();
    auto panel = std::async(std::launch::async, renderPanel);
    EXPECT_EQ(panel.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    // The audio thread is not held up by the holder: its frame steps still run.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(t.Step(), &t.tracker.output);
    // A note in the output shows that the steps did their work while the lock was held elsewhere,
    // and did not merely return.
    EXPECT_EQ(t.tracker.output.noteCount, 1);

    // The release has to come before panel.get(), which would otherwise wait forever on a lock
    // that nobody gives up.
    release.set_value();
    panel.get();
    stepper.join();
    renderPanel(); // free again
    EXPECT_TRUE(t.host.api.GetSprites().empty());
}

TEST(FinalTracker3Module, NamePlateAddsAGreyEllipseOnThePlateTexture)
{
    test::ModuleHost host;
    DFTModule dft(host.api);
    std::atomic<std::int32_t> lowest{36}, highest{100};
    FinalTracker3Module tracker(host.api, &lowest, &highest, &dft);
    ASSERT_NE(tracker.plateTexture, nullptr);
    tracker.DrawNamePlate("Ambrin");
    const auto commands = rendertest::Decode(tracker.plateTexture->GetLayer(kColourLayer));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(commands[0].Is(DrawOp::SetColour));
    // 0.8 * 255 = 204, which is 0xcc in each colour channel, with full alpha.
    EXPECT_EQ(commands[0].U32(1), 0xffccccccu); // grey 0.8
    EXPECT_TRUE(commands[1].Is(DrawOp::DrawEllipse));
    EXPECT_EQ(commands[1].F(1), 0.0f);
    EXPECT_EQ(commands[1].F(9), 1.0f);
    EXPECT_FALSE(tracker.namePlateTexture->IsEmpty());
}

} // namespace
} // namespace ambrin
