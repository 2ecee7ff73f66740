/*
 * Checks a live track module's zoom, anchor and beat-line helpers by calling them directly, then
 * runs whole blocks against a fake main API to see which imported samples reach the output. The
 * fixture publishes and copies the grid before it prepares the module, and a block sends the
 * shared frame through the recorder step before the audio step. The playback test carries its
 * position from block to block, so its expected values depend on the order of the calls.
 */
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "modules/control/LiveTrackModule.h"
#include "tests/engine/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace ambrin {

namespace {

constexpr int kHost = 6;

class LiveTrackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<LiveTrackProcessor>(api, kHost, LoadData{});
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
        Module().Prepare(0, 44100, 256);
    }
    TrackModule& Module() { return *static_cast<TrackModule*>(processor->module); }
    // One block: the recorder step, then the audio.
    StereoBlock* Block(int samples = 256)
    {
        Module().ProcessFrame(&frame);
        // A new value for the block, so the output of an earlier one cannot pass for this one's.
        value = SignalValue(samples);
        value.ToMono();
        Module().ProcessAudio(&value, &frame);
        return value.AsStereo();
    }

    ambrin::test::FakeMainAPI api;
    std::unique_ptr<LiveTrackProcessor> processor;
    TidewellFrame frame;
    SignalValue value{256};
};

TEST_F(LiveTrackTest, ZoomStaysWithinOneToTen)
{
    EXPECT_EQ(TrackModule::StepZoom(10.0, 3.0f), 10.0);
    EXPECT_EQ(TrackModule::StepZoom(1.0, -2.0f), 1.0);
    EXPECT_EQ(TrackModule::StepZoom(2.0, 1.5f), 3.5);
}

TEST_F(LiveTrackTest, ArrowsWithoutModifiersMoveTheAnchorByABeat)
{
    const KeyPressList plain = {
        {TrackModule::kLeftArrow, 0, 0}, {TrackModule::kLeftArrow, 0, 0}, {TrackModule::kRightArrow, 0, 0}};
    // Two lefts and one right are applied in turn: 8 - 1 - 1 + 1 = 7.
    EXPECT_EQ(TrackModule::MoveAnchor(8.0f, plain), 7.0f);
    for (const int modifier : {1, 2, 4, 8})
        EXPECT_EQ(TrackModule::MoveAnchor(8.0f, {{TrackModule::kLeftArrow, modifier, 0}}), 8.0f) << modifier;
}

TEST_F(LiveTrackTest, ASixBeatLoopShowsLinesAtSixths)
{
    const auto lines = TrackModule::BeatLines(6.0);
    ASSERT_EQ(lines.size(), 40u);
    // The first seven lines run from 0 to 1 in steps of 1/6.
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(lines[static_cast<std::size_t>(i)], i / 6.0f);
}

TEST_F(LiveTrackTest, ImportedAudioPlaysInTheRightChannelOnlyWhileTheTransportRuns)
{
    // Sample i holds i + 1, so an output value tells which position it was read from, and no
    // imported sample can be mistaken for silence.
    for (int i = 0; i < 4 * 256; ++i)
        Module().importedAudio.push_back(static_cast<float>(i + 1));
    api.transport.playing = false;
    StereoBlock* out = Block();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->right[0], 0.0f);
    EXPECT_EQ(Module().audioBlock, 0);

    api.transport.playing = true;
    out = Block();
    EXPECT_EQ(out->right[0], 1.0f);
    EXPECT_EQ(out->right[255], 256.0f);
    EXPECT_EQ(out->left[10], 0.0f);
    EXPECT_EQ(Module().audioBlock, 1);

    // Short blocks advance by what they played.
    out = Block(128);
    // The full block used samples 0 to 255, so this one starts with 257 and the next with 257 +
    // 128 = 385.
    EXPECT_EQ(out->right[0], 257.0f);
    out = Block(128);
    EXPECT_EQ(out->right[0], 385.0f);
    EXPECT_EQ(Module().audioBlock, 2);

    // Playback off: silence, nothing advances.
    api.grid.GetEditRow(kHost)[TrackModule::kPlaybackSlot].StoreValue(0.0f);
    api.grid.PublishGrid();
    api.grid.CopyPendingGrid();
    out = Block();
    EXPECT_EQ(out->right[0], 0.0f);
    EXPECT_EQ(Module().audioBlock, 2);
}

} // namespace

} // namespace ambrin
