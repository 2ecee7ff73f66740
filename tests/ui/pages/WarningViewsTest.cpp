// Warning pages: the box and its button, what closes each page, and the audio-settings texts.
#include "ui/pages/WarningViews.h"
#include "engine/api/WebAddresses.h"
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace {

using racktest::ProbePages;
using racktest::RackAPI;

class WarningViews : public ::testing::Test
{
protected:
    bool Frame(View& view, InputSnapshot input = {})
    {
        parent.w = 1000, parent.h = 700;
        return view.Frame(parent, input, {});
    }
    static InputSnapshot ClickAt(const SpriteEntry& r)
    {
        InputSnapshot s;
        s.clicked = 1;
        s.x = static_cast<int>(r.x + r.w / 2), s.y = static_cast<int>(r.y + r.h / 2);
        return s;
    }

    RackAPI api;
    ProbePages pages{api};
    MainComponent main{api, nullptr, &pages};
    SpriteEntry parent;
};

TEST_F(WarningViews, ThePlainPageClosesOnItsButtonOnly)
{
    WarningView view(&api, &main, "Something happened");
    EXPECT_TRUE(view.GetLine(0)->GetLayer(kColourLayer).FindText("Something happened"));
    ASSERT_TRUE(Frame(view));
    const SpriteEntry box = view.LastBox();
    EXPECT_FLOAT_EQ(box.w, 1000);
    EXPECT_FLOAT_EQ(box.h, 400);
    EXPECT_FLOAT_EQ(box.y, 150);
    EXPECT_FLOAT_EQ(view.LastButton().x, 400);
    EXPECT_FLOAT_EQ(view.LastButton().y, 150 + 0.8f * 400);
    EXPECT_TRUE(Frame(view, ClickAt(box)));
    InputSnapshot handled = ClickAt(view.LastButton());
    handled.handled = 1;
    EXPECT_TRUE(Frame(view, handled));
    EXPECT_FALSE(Frame(view, ClickAt(view.LastButton())));

    // A placement exactly 2.5 wide fills edge to edge.
    parent.w = 250, parent.h = 100;
    InputSnapshot none;
    view.Frame(parent, none, {});
    EXPECT_FLOAT_EQ(view.LastBox().x, 0);
    EXPECT_FLOAT_EQ(view.LastBox().y, 0);
    EXPECT_FLOAT_EQ(view.LastBox().w, 250);
    EXPECT_FLOAT_EQ(view.LastBox().h, 100);
}

TEST_F(WarningViews, DownloadPagesCloseOnAnyClickAndOpenOnlyFromTheButton)
{
    DownloadPluginWarningView view(&api, &main, "Load failed: Surge XT",
                                   "Surge XT is an awesome open-source synthesizer.", "DOWNLOAD SURGE XT",
                                   kSurgeDownloadAddress);
    ASSERT_TRUE(Frame(view));
    EXPECT_FLOAT_EQ(view.LastButton().x, 300);
    EXPECT_FALSE(Frame(view, ClickAt(view.LastBox())));
    EXPECT_TRUE(api.openedUrls.empty());
    EXPECT_FALSE(Frame(view, ClickAt(view.LastButton())));
    ASSERT_EQ(api.openedUrls.size(), 1u);
    EXPECT_EQ(api.openedUrls[0], kSurgeDownloadAddress);

    BYODWarningView byod(&api, &main, "BYOD is missing");
    ASSERT_TRUE(Frame(byod));
    EXPECT_FALSE(Frame(byod, ClickAt(byod.LastButton())));
    EXPECT_EQ(api.openedUrls.back(), kBYODAddress);
    EXPECT_EQ(std::string(kBYODAddress).rfind("https://", 0), 0u);
}

TEST_F(WarningViews, AudioSettingsTextsInAHostAndStandAlone)
{
    struct Case
    {
        bool standalone;
        int r, b, q;
        const char* text;
    };
    const Case cases[] = {
        {false, 96000, 512, 0,
         "Your DAW runs an unsupported samplerate (96 KHz). This BETA version only runs with a samplerate of 44.1KHz "
         "or 48Khz."},
        {false, 88200, 128, 0,
         "Your DAW runs an unsupported samplerate (88 KHz). This BETA version only runs with a samplerate of 44.1KHz "
         "or 48Khz."},
        {false, 96000, 0, 0,
         "Your DAW isn't sending any audio to VIRELO. Enable the guitar input/monitoring for the track."},
        {false, 48000, 300, 0,
         "Your DAW is running at an unsupported buffer size of 300. Only 128 or 256 is supported in this BETA version. "
         "Set your DAW's buffer size to 128."},
        {false, 44100, 256, 0, ""},
        {false, 48000, 128, 64,
         "Your DAW runs at a variable buffer size and there are latency problems (64). Set your DAW to run fixed size "
         "buffers at 128."},
        {true, 96000, 128, 0, "This BETA version only runs with a samplerate of 44.1KHz or 48Khz."},
        {true, 48000, 128, 0, ""},
        {true, 48000, 256, 9,
         "It seems like your audio system isn't running smoothly (9). Please report if this happens to you."},
        {true, 44100, 0, 0, "Your audio interface isn't running..."},
        {true, 44100, 512, 0,
         "This BETA version only supports 128 or 256 samples buffer size. Your audio interface currently runs at "
         "buffer "
         "size 512. Set it to 128."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BufferSizeWarningView::Message(c.standalone, c.r, c.b, c.q), c.text)
            << c.standalone << " " << c.r << " " << c.b << " " << c.q;
}

TEST_F(WarningViews, TheBufferSizePageKeepsItsFirstCountAndClosesWhenAllIsWell)
{
    api.backlog = 5;
    BufferSizeWarningView view(&api, &main, false);
    EXPECT_EQ(view.GetButton(), nullptr);
    ASSERT_TRUE(Frame(view));
    EXPECT_EQ(view.ShownText().find("(5)") != std::string::npos, true);
    EXPECT_NEAR(view.LastBox().w / view.LastBox().h, 5.0 / 3.0, 1e-4);
    api.backlog = 7;
    ASSERT_TRUE(Frame(view));
    EXPECT_NE(view.ShownText().find("(5)"), std::string::npos); // the same sentence: not repainted
    api.rate = 96000;
    ASSERT_TRUE(Frame(view));
    EXPECT_NE(view.ShownText().find("96 KHz"), std::string::npos);
    EXPECT_TRUE(view.GetLine(0)->GetLayer(kColourLayer).FindText(view.ShownText().c_str()));

    api.rate = 48000, api.backlog = 0;
    EXPECT_FALSE(Frame(view));
    EXPECT_TRUE(view.GetSprites().empty());
}

TEST_F(WarningViews, StandAloneItsButtonOpensTheAudioDevicesPage)
{
    pages.audioDevicesProbe = true;
    api.hostBlock = 512;
    BufferSizeWarningView view(&api, &main, true);
    ASSERT_NE(view.GetButton(), nullptr);
    EXPECT_TRUE(view.GetButton()->GetLayer(kColourLayer).FindText("Audio Settings"));
    ASSERT_TRUE(Frame(view));
    EXPECT_FLOAT_EQ(view.LastButton().x, view.LastBox().x + 0.8f * view.LastBox().w);
    EXPECT_TRUE(Frame(view, ClickAt(view.LastButton())));
    EXPECT_EQ(pages.audioDevicePages, 1);
    EXPECT_EQ(main.GetPendingPushCount(), 1);
}

} // namespace
