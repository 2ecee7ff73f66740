// The rack page: the news panel, warnings for audio settings and messages, and its keys.
#include "ui/rack/RackPage.h"
#include "engine/api/WebAddresses.h"
#include "engine/grid/ParameterSlot.h"
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/SpriteServer.h"
#include "ui/pages/WarningViews.h"
#include "ui/rack/ModulesView.h"

#include <gtest/gtest.h>

namespace ambrin {

namespace {

using racktest::ProbePages;
using racktest::RackAPI;

// The rack sits at the bottom of the view stack, so a page it brings up is found at index 1. Frame
// always draws the rack itself, even while another page lies above it.
class RackPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The flag is static and outlives the fixture. Without the reset here and in TearDown, a
        // panel opened in one test would stay shut in the next.
        RackPage::PanelOpened() = false;
        api.patch.path = "Test";
        racktest::AddChainsOfWidths(api, {3});
        rack = new RackPage(&api, main);
        main.RequestPush(rack);
        // A requested push takes effect only here; until then the rack is not on the stack.
        main.ApplyPendingViewChanges();
        parent.w = 1000, parent.h = 700;
    }
    void TearDown() override { RackPage::PanelOpened() = false; }

    bool Frame(InputSnapshot input = {}, const KeyPressList& keys = {})
    {
        // Requests made during the frame are applied right after it. Tests that need to count
        // pending requests call rack->Frame themselves.
        const bool open = rack->Frame(parent, input, keys);
        main.ApplyPendingViewChanges();
        return open;
    }

    // Declared first because pages and main are built from it, so it is destroyed after them.
    RackAPI api;
    ProbePages pages{api};
    MainComponent main{api, nullptr, &pages};
    RackPage* rack = nullptr; // owned by the stack
    SpriteEntry parent;
};

TEST_F(RackPageTest, UnsuitableAudioSettingsBringUpTheWarningOnce)
{
    ASSERT_TRUE(Frame());
    EXPECT_EQ(main.GetStackSize(), 1); // 48 kHz, 128-sample blocks, nothing waiting
    ASSERT_NE(rack->GetModulesView(), nullptr);
    EXPECT_FALSE(rack->GetModulesView()->GetSprites().empty());

    // The first case differs from the defaults only in the sample rate, the second only in the
    // host's block size. The third has samples waiting.
    for (const auto& [rate, block, backlog] : {std::tuple{96000, 128, 0}, {48000, 512, 0}, {44100, 256, 3}})
    {
        api.rate = rate, api.hostBlock = block, api.backlog = backlog;
        Frame();
        ASSERT_EQ(main.GetStackSize(), 2);
        EXPECT_NE(dynamic_cast<BufferSizeWarningView*>(main.GetView(1)), nullptr);
        View* shown = main.GetView(1);
        // The settings are still unsuitable, so this frame would push a second warning if the rack
        // did not see that one is showing.
        Frame();
        EXPECT_EQ(main.GetView(1), shown); // not pushed again
        // Takes the stack back to the rack alone, which the size check of the next case relies on.
        main.RequestRemove(shown);
        main.ApplyPendingViewChanges();
    }
}

TEST_F(RackPageTest, MessagesBecomeWarningPagesOneAtATime)
{
    struct Case
    {
        const char* message;
        // Not exclusive: the BYOD row expects both casts to succeed, so that page is a download
        // page as well.
        bool download, byod;
    };
    for (const Case& c : {Case{"Could not load Surge XT", true, false}, Case{"BYOD not found", true, true},
                          Case{"Podolski is missing", true, false}, Case{"Disk full", false, false}})
    {
        api.message = c.message;
        Frame();
        ASSERT_EQ(main.GetStackSize(), 2) << c.message;
        View* page = main.GetView(1);
        EXPECT_NE(dynamic_cast<WarningView*>(page), nullptr);
        EXPECT_EQ(dynamic_cast<DownloadPluginWarningView*>(page) != nullptr, c.download) << c.message;
        EXPECT_EQ(dynamic_cast<BYODWarningView*>(page) != nullptr, c.byod) << c.message;
        EXPECT_EQ(static_cast<WarningView*>(page)->FirstText(), c.message);
        // While it shows, the next message is taken and dropped.
        api.message = "Another";
        Frame();
        EXPECT_EQ(main.GetView(1), page);
        EXPECT_TRUE(api.message.empty());
        main.RequestRemove(page);
        main.ApplyPendingViewChanges();
    }

    // Graphics memory wins over a plug-in's name: the next layout mode and every view rebuilt.
    api.patch.rows = 1;
    // Also contains "Surge XT", which brought up a download page above; here no push may be
    // pending.
    api.message = "Surge XT: Error: Not enough graphics memory allocated!";
    // Bypasses the fixture's Frame, which would apply the requests before they could be counted.
    rack->Frame(parent, *std::make_unique<InputSnapshot>(), {});
    EXPECT_EQ(api.patch.rows, 2);
    EXPECT_EQ(main.GetPendingRemovalCount(), 1);
    EXPECT_EQ(main.GetPendingPushCount(), 0);
    // This carries out the pending removal, so rack must not be used afterwards.
    main.ApplyPendingViewChanges();
}

TEST_F(RackPageTest, TheNewsPanelOpensOnceWithItsLinesAndCloses)
{
    // A reference into main, so assigning a fresh ScrollState below resets the state the rack
    // works on.
    ScrollState& panel = main.slideInScroll;
    Frame();
    EXPECT_FALSE(panel.active); // no start-up lines: never opens by itself
    EXPECT_TRUE(rack->GetRow(0)->IsEmpty());

    // The earlier frame without lines did not use up the single opening, so the panel can still
    // open now.
    api.product.startUpItems.Replace({"Welcome to the beta"});
    panel = ScrollState{};
    Frame();
    EXPECT_TRUE(panel.active);
    EXPECT_GT(panel.velocity, 0.0);
    panel = ScrollState{};
    // Puts the panel out by hand, without running the frames of its movement.
    panel.offset = 1.0;
    Frame();
    EXPECT_TRUE(rack->GetRow(0)->GetLayer(kColourLayer).FindText("Welcome to the beta"));
    EXPECT_TRUE(rack->GetRow(1)->IsEmpty());
    EXPECT_TRUE(rack->GetRow(3)->IsEmpty());

    // The box is 1000 x 125 centred; rows of 25 from y 287.5 in the column 250..750.
    InputSnapshot row;
    // The box starts at (700 - 125) / 2 = 287.5, so the first row reaches down to 312.5 and y 300
    // falls inside it.
    row.clicked = 1, row.x = 500, row.y = 300;
    Frame(row);
    ASSERT_EQ(api.openedUrls.size(), 1u);
    EXPECT_EQ(api.openedUrls[0], kNewsPageAddress);
    EXPECT_LT(panel.velocity, 0.0);

    panel = ScrollState{};
    panel.offset = 1.0;
    InputSnapshot ok;
    // This gives y 400, below row 3, which ends at 387.5, and inside the box, which ends at 412.5.
    // The click closes the panel without opening an address.
    ok.clicked = 1, ok.x = 500, ok.y = static_cast<int>(287.5f + 0.9f * 125);
    Frame(ok);
    EXPECT_EQ(api.openedUrls.size(), 1u);
    EXPECT_TRUE(panel.active);
    EXPECT_LT(panel.velocity, 0.0);

    // Once per run: a new rack does not open it again.
    panel = ScrollState{};
    // A new object on the same main with the start-up line still present, so only the static flag
    // can keep the panel shut.
    RackPage again(&api, main);
    again.Frame(parent, ok, {});
    EXPECT_FALSE(panel.active);
    main.slideInScroll = ScrollState{};
}

// A server whose first atlas is full while the test says so.
class FullAtlasServer : public SpriteServer
{
public:
    using SpriteServer::SpriteServer;
    void Shutdown() override {}
    void SetSize(int, int) override {}
    float GetDisplayScale() override { return 1.0f; }
    float GetPixelSize() override { return 1.0f; }
    bool GetAtlasFlag(int atlas) override { return atlas == 0 && full; }
    bool AtlasesWereReset() override { return false; }
    bool GetRenderStatistics(int*, int*, int*) override { return false; }
    bool full = false;

protected:
    void Present(const std::vector<FramedView>&) override {}
};

TEST_F(RackPageTest, AFullAtlasIsLoggedOnceEachTimeItRunsFull)
{
    FullAtlasServer server(main, api);
    main.SetSpriteServer(&server);
    const auto logged = [&] {
        // Counts whole lines equal to this text, so a change in the wording makes the count 0.
        return std::count(api.logLines.begin(), api.logLines.end(), "Not Enough GPU memory allocated");
    };
    Frame();
    EXPECT_EQ(logged(), 0);
    server.full = true;
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(logged(), 1);
    server.full = false;
    // This frame is needed for the rack to see the flag down; without it the next full spell would
    // look like the same one and the count would stay at 1.
    Frame();
    server.full = true;
    Frame();
    Frame();
    EXPECT_EQ(logged(), 2);
    // main outlives the local server, so its pointer is cleared first. The checks above are all
    // EXPECT, which do not leave the test early.
    main.SetSpriteServer(nullptr);
}

TEST_F(RackPageTest, TheRacksKeys)
{
    Frame();
    const auto key = [&](int code, int modifiers, int character) {
        // Each call is a frame of its own with a single key press.
        return Frame({}, {Keys::KeyPress{code, modifiers, character}});
    };
    key(Keys::kRight, 0, 0);
    key(Keys::kRight, 0, 0);
    EXPECT_EQ(api.transport.blockIndex, 2);
    key(Keys::kLeft, 0, 0);
    key(Keys::kLeft, 0, 0);
    key(Keys::kLeft, 0, 0);
    // Three steps left from 2 stop at 0 and do not reach -1.
    EXPECT_EQ(api.transport.blockIndex, 0);
    key(Keys::kRight, Keys::kShiftModifier, 0); // arrows take no modifiers
    EXPECT_EQ(api.transport.blockIndex, 0);

    // Delete: nothing without a highlighted slot, else the slot's cable goes.
    api.highlightedHost = 0, api.highlightedSlot = -1;
    key(Keys::kDelete, 0, 0);
    EXPECT_TRUE(api.disconnects.empty());
    api.highlightedHost = 6, api.highlightedSlot = 2;
    key(Keys::kDelete, 0, 0);
    ASSERT_EQ(api.disconnects.size(), 1u);
    EXPECT_EQ(api.disconnects[0], std::make_tuple(6, 2, 0));

    // "p": the preferences page one frame later, and that frame draws nothing of the rack.
    Frame({}, {Keys::KeyPress{'P', 0, 'p'}, Keys::KeyPress{'P', 0, 'p'}});
    // The press only marks the action and the next frame carries it out. Two presses in one frame
    // are both dealt with by that one frame.
    EXPECT_TRUE(rack->HasPendingAction());
    Frame();
    EXPECT_FALSE(rack->HasPendingAction());
    EXPECT_TRUE(rack->GetSprites().empty());

    // "r": the rack asks for its own removal.
    rack->Frame(parent, *std::make_unique<InputSnapshot>(), {Keys::KeyPress{'R', 0, 'r'}});
    // Still pending because the rack was framed directly; the fixture's Frame would already have
    // applied the removal.
    EXPECT_EQ(main.GetPendingRemovalCount(), 1);
}

} // namespace

} // namespace ambrin
