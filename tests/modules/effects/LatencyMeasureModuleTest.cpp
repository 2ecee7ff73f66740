/*
 * Checks a module that records, for each audio block, the level of the played note and the peak of
 * the audio, so that the distance between the two curves shows a tracker's delay in blocks. Blocks
 * go in through the processor, which shifts both histories by one entry unless the module is
 * frozen. ReadHistories copies them out and may report failure, in which case the caller tries
 * again. Drawing the panel refreshes the shown histories, hands the newest half of each to a curve
 * sprite and toggles the freeze on a click.
 */
#include "modules/effects/LatencyMeasureModule.h"

#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"
#include "render/CurveSprite.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
using History = LatencyMeasureModule::History;

// Feeds blocks to one processor and reads its histories back on the same thread. The processor
// takes the API and the engine by reference, so both are declared before it, and the module
// reference comes last because it is taken from the processor.
class LatencyMeasureModuleTest : public ::testing::Test
{
protected:
    // One block of n samples at level in every sample, with a note of pressure when given.
    void Block(float level, float pressure = -1.0f, bool stereo = false, int n = 256)
    {
        SignalValue value(n);
        if (stereo)
        {
            StereoBlock* s = value.ToStereo();
            std::fill_n(s->left, n, level);
            std::fill_n(s->right, n, level);
        }
        else
            std::fill_n(value.ToMono()->samples, n, level);
        TidewellFrame frame;
        // The default pressure is negative and means no note, since 0 is itself a pressure worth
        // testing.
        if (pressure >= 0.0f)
        {
            frame.noteCount = 1;
            frame.notes[0] = NoteRecord::Prefilled(1, 60.0f, pressure);
        }
        EXPECT_EQ(processor.ProcessAudio(&value, &frame), &frame);
        // A block of no samples has no first sample to compare, and stereo blocks are left out
        // because AsMono reads a mono value.
        if (!stereo && n > 0)
        {
            EXPECT_EQ(value.AsMono()->samples[0], level) << "the audio passes unchanged";
        }
    }
    History Notes()
    {
        // Both histories come from one read, and the helper drops the one it does not need.
        History n{}, p{};
        EXPECT_TRUE(latency.ReadHistories(n, p));
        return n;
    }
    History Peaks()
    {
        History n{}, p{};
        EXPECT_TRUE(latency.ReadHistories(n, p));
        return p;
    }

    FakeMainAPI api;
    TidewellEngine engine;
    LatencyMeasureProcessor processor{api, engine, 5};
    LatencyMeasureModule& latency = *static_cast<LatencyMeasureModule*>(processor.module);
};

TEST_F(LatencyMeasureModuleTest, EachBlockShiftsInTheNoteLevelAndTheSummedPeak)
{
    EXPECT_EQ(processor.GetName(), "Latency Measure");
    EXPECT_FALSE(latency.frozen.load());
    EXPECT_EQ(latency.GetPanelStyle().width, 4.0f);
    EXPECT_EQ(latency.GetPanelStyle().colour, 0xff000000u);
    for (float v : Notes())
        ASSERT_EQ(v, 0.0f);

    struct Case
    {
        float level;
        float pressure;
        bool stereo;
        float note;
        float peak;
    };
    // The note level is pressure / 127 * 0.5, so 63.5 gives 0.25. In the third case two channels
    // at 1.0 add up to a peak of 2.0.
    const Case cases[] = {
        {0.25f, -1.0f, false, 0.0f, 0.25f},            // no note: level 0
        {-0.5f, 0.0f, false, 1.0f / 127 * 0.5f, 0.5f}, // pressure taken as at least 1
        {1.0f, 127.0f, true, 0.5f, 2.0f},              // channels summed before the peak
        {0.0f, 63.5f, false, 0.25f, 0.0f},
    };
    for (const Case& c : cases)
    {
        Block(c.level, c.pressure, c.stereo);
        EXPECT_FLOAT_EQ(Notes().back(), c.note);
        EXPECT_FLOAT_EQ(Peaks().back(), c.peak);
    }
    // Four blocks have gone in and the newest sits at 255, so the second block is at 253. Its
    // pressure of 0 counts as 1, and 1 / 127 * 0.5 = 0.003937.
    EXPECT_NEAR(Notes()[253], 0.003937f, 1e-6f);
    // Oldest first: the first block is now four places from the end.
    EXPECT_EQ(Peaks()[252], 0.25f);
    // One place before the first block the history still holds its initial zero.
    EXPECT_EQ(Peaks()[251], 0.0f);
    // A block without samples records a peak of 0.
    Block(0.9f, -1.0f, false, 0);
    EXPECT_EQ(Peaks().back(), 0.0f);
}

TEST_F(LatencyMeasureModuleTest, FrozenBlocksChangeNeitherHistory)
{
    Block(0.5f, 40.0f);
    const History notes = Notes(), peaks = Peaks();
    latency.frozen = true;
    for (int i = 0; i < 10; ++i)
        Block(0.9f, 100.0f);
    EXPECT_EQ(Notes(), notes);
    EXPECT_EQ(Peaks(), peaks);
    latency.frozen = false;
    Block(0.9f, 100.0f);
    EXPECT_EQ(Peaks().back(), 0.9f);
    // The 0.5 from before the freeze lies directly behind the new peak, so the ten frozen blocks
    // left no gap either.
    EXPECT_EQ(Peaks()[254], 0.5f);
}

// A tracker that answers an attack's note k blocks late: the note level rises k entries after
// the peak.
TEST_F(LatencyMeasureModuleTest, ANoteKBlocksLateRisesKEntriesAfterThePeak)
{
    for (int k : {0, 3, 7})
    {
        SCOPED_TRACE(k);
        // Each delay gets its own processor, because entries from an earlier round would be found
        // first by the search below.
        LatencyMeasureProcessor fresh(api, engine, 6);
        auto& module = *static_cast<LatencyMeasureModule*>(fresh.module);
        const int attack = 20;
        // After 60 blocks the newest entry is at 255 and the attack, block 20, at 216. With k = 7
        // the note first shows at 223, well inside the history.
        for (int block = 0; block < 60; ++block)
        {
            SignalValue value(128);
            if (block >= attack)
                std::fill_n(value.ToMono()->samples, 128, 0.8f);
            TidewellFrame frame;
            if (block >= attack + k)
            {
                frame.noteCount = 1;
                frame.notes[0] = NoteRecord::Prefilled(1, 62.0f, 90.0f);
            }
            fresh.ProcessAudio(&value, &frame);
        }
        History notes{}, peaks{};
        ASSERT_TRUE(module.ReadHistories(notes, peaks));
        auto firstAbove = [](const History& h) {
            for (int i = 0; i < LatencyMeasureModule::kHistoryLength; ++i)
                if (h[i] > 0.0f)
                    return i;
            return -1;
        };
        EXPECT_EQ(firstAbove(notes) - firstAbove(peaks), k);
    }
}

TEST_F(LatencyMeasureModuleTest, ThePanelTogglesOnAClickAndDrawsTheCursorAndTwoCurves)
{
    // The last block has a peak of 199 / 256, which the drawn history must end with.
    for (int i = 0; i < 200; ++i)
        Block(static_cast<float>(i) / 256.0f, static_cast<float>(i % 100));
    SpriteEntry area;
    area.x = 100.0f;
    area.y = 50.0f;
    area.w = 256.0f;
    area.h = 200.0f;

    struct Case
    {
        int mouseX;
        int column;
    };
    // The panel's 256 pixels show 128 entries, two pixels each. Position 101 is half a column in
    // and rounds up to 1, 355 gives 127.5 and becomes 128. Position 600 lies beyond the right edge
    // and still gives 250, as columns are not clamped. A column of -1 marks the case where no
    // cursor is drawn.
    for (const Case c : {Case{100, -1}, Case{101, 1}, Case{102, 1}, Case{228, 64}, Case{355, 128}, Case{600, 250}})
    {
        SCOPED_TRACE(c.mouseX);
        EXPECT_EQ(LatencyMeasureModule::CursorColumn(static_cast<float>(c.mouseX), area.x, area.w),
                  c.mouseX == 100 ? 0 : c.column);
        InputSnapshot mouse;
        mouse.x = c.mouseX;
        mouse.y = 1000; // below the panel: the cursor does not look at y
        // Sprites add up from draw to draw, so the list is emptied to leave only those of this
        // position.
        processor.api.GetSprites().clear();
        latency.DrawPanel(area, mouse, nullptr);
        const auto& sprites = processor.api.GetSprites();
        const SpriteEntry* cursor = nullptr;
        std::vector<const SpriteEntry*> curves;
        for (const SpriteEntry& s : sprites)
        {
            if (s.texture == latency.displayTexture && s.kind == 0)
                cursor = &s;
            if (s.kind == 1)
                curves.push_back(&s);
        }
        if (c.column < 0)
            EXPECT_EQ(cursor, nullptr);
        else
        {
            ASSERT_NE(cursor, nullptr);
            EXPECT_FLOAT_EQ(cursor->x, area.x + c.column * 2.0f);
            EXPECT_FLOAT_EQ(cursor->w, 2.0f);
            EXPECT_FLOAT_EQ(cursor->y, area.y);
            EXPECT_FLOAT_EQ(cursor->h, area.h);
        }
        ASSERT_EQ(curves.size(), 2u);
        const std::uint32_t colours[] = {0xff0000ffu, 0xffff0000u};
        const History* shown[] = {&latency.shownPeaks, &latency.shownNotes};
        for (int i = 0; i < 2; ++i)
        {
            const CurveSpriteData data = ReadCurveSprite(*curves[static_cast<std::size_t>(i)]);
            EXPECT_EQ(curves[static_cast<std::size_t>(i)]->colour, colours[i]);
            EXPECT_EQ(data.count, 128);
            // The pointers must match: the sprite refers to the module's own shown history,
            // starting at entry 128, rather than to a copy.
            EXPECT_EQ(data.values, shown[i]->data() + 128);
            // 1.0 maps to the top and -1.0 to the foot of the panel.
            EXPECT_FLOAT_EQ(1.0f * data.c + data.b, 0.0f);
            // Together the two equations give c = -0.5 and b = 0.5, so a value of 0 lies at half
            // the panel's height.
            EXPECT_FLOAT_EQ(-1.0f * data.c + data.b, 1.0f);
        }
        EXPECT_EQ(latency.shownPeaks.back(), 199.0f / 256.0f);
    }

    // A click inside toggles, a handled click or one outside does not.
    InputSnapshot click;
    // The panel spans y from 50 up to 250: 60 and 249 are inside, 20 is above it.
    click.x = 150;
    click.y = 60;
    click.clicked = 1;
    latency.DrawPanel(area, click, nullptr);
    EXPECT_TRUE(latency.frozen.load());
    click.handled = 1;
    latency.DrawPanel(area, click, nullptr);
    EXPECT_TRUE(latency.frozen.load());
    click.handled = 0;
    click.y = 20;
    latency.DrawPanel(area, click, nullptr);
    EXPECT_TRUE(latency.frozen.load());
    click.y = 249;
    latency.DrawPanel(area, click, nullptr);
    EXPECT_FALSE(latency.frozen.load());
}

TEST_F(LatencyMeasureModuleTest, ThePanelNeverSeesATornHistory)
{
    // Each block writes one value everywhere once the histories are full of it; a reader on
    // another thread must always see a history that a single moment of the writer had.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Multiples of one eighth are exact in a float, so the reader can compare steps without a
        // tolerance.
        for (int i = 1; i <= 3000; ++i)
            Block(static_cast<float>(i % 7) / 8.0f);
        done = true;
    });
    int checked = 0;
    while (!done.load())
    {
        History n{}, p{};
        // A read that could not get a consistent copy returns false and is simply tried again.
        if (!latency.ReadHistories(n, p))
            continue;
        // Consecutive entries were written one block apart: the pattern i % 7 steps by one.
        for (int i = 1; i < LatencyMeasureModule::kHistoryLength; ++i)
        {
            // Zeros are skipped, both the initial ones and those written when i % 7 is 0, so the
            // wrap from 6 to 0 is never compared.
            if (p[i] != 0.0f && p[i - 1] != 0.0f)
            {
                // A step from 2 to 3 gives (1 + 7) mod 7 = 1. A jump from 2 to 5 would give 3 and
                // reveal entries from different moments.
                ASSERT_EQ(std::fmod(p[i] * 8.0f - p[i - 1] * 8.0f + 7.0f, 7.0f), 1.0f) << i;
            }
        }
        ++checked;
    }
    writer.join();
    // Without one successful read the loop would have proved nothing.
    EXPECT_GT(checked, 0);
}

TEST_F(LatencyMeasureModuleTest, BlocksAllocateNothing)
{
    SignalValue value(256);
    value.ToStereo()->left[3] = 0.4f;
    TidewellFrame frame;
    frame.noteCount = 1;
    frame.notes[0] = NoteRecord::Prefilled(1, 60.0f, 50.0f);
    // Counting starts after the value, its stereo form and the frame are set up, so only the
    // processing calls are measured.
    AllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        processor.ProcessAudio(&value, &frame);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
