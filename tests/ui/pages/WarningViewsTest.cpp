// Warning pages: the box and its button, what closes each page, and the audio-settings texts.
#include "ui/pages/WarningViews.h"
#include "engine/api/WebAddresses.h"
#include "render/Rasteriser.h"
#include "render/Typefaces.h"
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/pages/GraphicsSettingsView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace ambrin {

namespace {

using racktest::ProbePages;
using racktest::RackAPI;

// Fixture for the warning pages: Frame runs one frame of a page and ClickAt makes the click for
// the next, so a test frames a page once to learn where its box and button lie and then aims at
// them. The api is declared first because pages and main are built from it, and members are
// constructed in the order of their declaration.
class WarningViews : public ::testing::Test
{
protected:
    // Answers what the view answers: true while the page stays open, false once it closes. The
    // parent is put back to 1000 x 700 on every call, so a test that needs another size must call
    // the view's own Frame.
    bool Frame(View& view, InputSnapshot input = {})
    {
        parent.w = 1000, parent.h = 700;
        return view.Frame(parent, input, {});
    }
    // A click at the sprite's centre, cut to whole pixels. The sprite must come from an earlier
    // frame, because a box or button has no place before the page is laid out.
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
    // A copy, so that the later frames can't change it. The parent is narrower than 2.5 times its
    // height, so the box takes the full width: 1000 / 2.5 = 400 high, centred at (700 - 400) / 2 =
    // 150.
    const SpriteEntry box = view.LastBox();
    EXPECT_FLOAT_EQ(box.w, 1000);
    EXPECT_FLOAT_EQ(box.h, 400);
    EXPECT_FLOAT_EQ(box.y, 150);
    EXPECT_FLOAT_EQ(view.LastButton().x, 400);
    EXPECT_FLOAT_EQ(view.LastButton().y, 150 + 0.8f * 400);
    // The box's centre is (500, 350), above the button's top edge at 150 + 320 = 470, so this
    // click misses the button and the page stays open.
    EXPECT_TRUE(Frame(view, ClickAt(box)));
    // A click that something else has already taken must not close the page, even when it lies on
    // the button.
    InputSnapshot handled = ClickAt(view.LastButton());
    handled.handled = 1;
    EXPECT_TRUE(Frame(view, handled));
    EXPECT_FALSE(Frame(view, ClickAt(view.LastButton())));

    // A placement exactly 2.5 wide fills edge to edge.
    parent.w = 250, parent.h = 100;
    InputSnapshot none;
    // Framed directly, since the fixture's Frame would set the parent back to 1000 x 700.
    view.Frame(parent, none, {});
    EXPECT_FLOAT_EQ(view.LastBox().x, 0);
    EXPECT_FLOAT_EQ(view.LastBox().y, 0);
    EXPECT_FLOAT_EQ(view.LastBox().w, 250);
    EXPECT_FLOAT_EQ(view.LastBox().h, 100);
}

TEST_F(WarningViews, AMessageFlowsOverTheRowsAndALongOneOverTheirWholeArea)
{
    // Short: the first row, as it is.
    WarningView brief(&api, &main, "Something happened");
    EXPECT_FALSE(brief.IsSpread());
    EXPECT_EQ(brief.PaintedLine(0), "Something happened");
    EXPECT_EQ(brief.PaintedLine(1), "");

    // Longer than a row: a line to a row at the rows' size, nothing lost.
    const std::string restart = "The patch could not be loaded at all.";
    WarningView notice(&api, &main, restart);
    EXPECT_FALSE(notice.IsSpread());
    EXPECT_FALSE(notice.PaintedLine(1).empty());
    // Wrapping drops the space at a break, so the rows joined by single spaces must give the
    // message back; a lost or doubled word shows up here.
    std::string joined = notice.PaintedLine(0);
    for (int i = 1; i < 3; ++i)
        if (!notice.PaintedLine(i).empty())
            joined += " " + notice.PaintedLine(i);
    EXPECT_EQ(joined, restart);
    for (int i = 0; i < 3; ++i)
    {
        if (notice.PaintedLine(i).empty())
            continue;
        EXPECT_TRUE(notice.GetLine(i)->GetLayer(kColourLayer).FindText(notice.PaintedLine(i).c_str())) << i;
    }
    ASSERT_TRUE(Frame(notice));
    const SpriteEntry box = notice.LastBox();
    const auto& sprites = notice.GetSprites();
    // The sprite of the second row is found by its texture's address. In a box 400 high at y 150
    // it starts at 150 + 140 = 290 and is 100 high.
    const auto row = std::find_if(sprites.begin(), sprites.end(),
                                  [&](const SpriteEntry& e) { return e.texture == notice.GetLine(1); });
    ASSERT_NE(row, sprites.end());
    EXPECT_FLOAT_EQ(row->y, box.y + 0.35f * box.h);
    EXPECT_FLOAT_EQ(row->h, 0.25f * box.h);

    // More than three rows hold: the whole message in the first texture over the rows' area,
    // above the button.
    WarningView graphics(&api, &main, GraphicsSettingsView::kRestartNotice);
    EXPECT_TRUE(graphics.IsSpread());
    EXPECT_TRUE(graphics.GetLine(0)->GetLayer(kColourLayer).FindText(GraphicsSettingsView::kRestartNotice));
    ASSERT_TRUE(Frame(graphics));
    // The spread text runs from 0.1 to 0.8 of the box's height, for a box of 400 at y 150 from 190
    // to 470, just where the button begins. The floats are compared exactly, so a view that
    // reaches the same place by other arithmetic may be off by a rounding and count 0.
    EXPECT_EQ(std::count_if(graphics.GetSprites().begin(), graphics.GetSprites().end(),
                            [&](const SpriteEntry& e) {
                                return e.texture == graphics.GetLine(0) &&
                                       e.y == graphics.LastBox().y + 0.1f * graphics.LastBox().h &&
                                       e.h == 0.7f * graphics.LastBox().h;
                            }),
              1);
    // 512 is not a supported buffer size, so the page has something to say and stays open.
    api.hostBlock = 512;
    BufferSizeWarningView buffer(&api, &main, true);
    ASSERT_TRUE(Frame(buffer));
    EXPECT_TRUE(buffer.IsSpread());
    EXPECT_TRUE(buffer.GetLine(0)->GetLayer(kColourLayer).FindText(buffer.ShownText().c_str()));
    const auto& drawn = buffer.GetSprites();
    const auto area =
        std::find_if(drawn.begin(), drawn.end(), [&](const SpriteEntry& e) { return e.texture == buffer.GetLine(0); });
    ASSERT_NE(area, drawn.end());
    // Here the button stands at the right, from 0.8 of the box's width, and not below the text.
    // The area can therefore reach down to 0.85 of the height but keeps to 0.7 of the width.
    EXPECT_FLOAT_EQ(area->y, buffer.LastBox().y + 0.1f * buffer.LastBox().h);
    EXPECT_FLOAT_EQ(area->h, 0.75f * buffer.LastBox().h);
    EXPECT_FLOAT_EQ(area->w, 0.7f * buffer.LastBox().w);
}

TEST_F(WarningViews, DownloadPagesCloseOnAnyClickAndOpenOnlyFromTheButton)
{
    DownloadPluginWarningView view(&api, &main, "Load failed: Surge XT",
                                   "Surge XT is an awesome open-source synthesizer.", "DOWNLOAD SURGE XT",
                                   kSurgeDownloadAddress);
    ASSERT_TRUE(Frame(view));
    EXPECT_FLOAT_EQ(view.LastButton().x, 300);
    // A click beside the button closes the page without opening the address. The same object is
    // then framed again: having answered false doesn't stop it from handling the next click.
    EXPECT_FALSE(Frame(view, ClickAt(view.LastBox())));
    EXPECT_TRUE(api.openedUrls.empty());
    EXPECT_FALSE(Frame(view, ClickAt(view.LastButton())));
    // An ASSERT, because the next line reads the first entry and must not run on an empty list.
    ASSERT_EQ(api.openedUrls.size(), 1u);
    EXPECT_EQ(api.openedUrls[0], kSurgeDownloadAddress);

    BYODWarningView byod(&api, &main, "BYOD is missing");
    ASSERT_TRUE(Frame(byod));
    EXPECT_FALSE(Frame(byod, ClickAt(byod.LastButton())));
    EXPECT_EQ(api.openedUrls.back(), kBYODAddress);
    // rfind from position 0 can match at the very start only, so this tests for a prefix.
    EXPECT_EQ(std::string(kBYODAddress).rfind("https://", 0), 0u);
}

TEST_F(WarningViews, AudioSettingsTextsInAHostAndStandAlone)
{
    // One call of Message: sample rate, buffer size and backlog in the order it takes them, and
    // the whole text expected. An empty text means that nothing is wrong.
    struct Case
    {
        bool standalone;
        int r, b, q;
        const char* text;
    };
    // The rows also fix which trouble is named first. In a host, a buffer size of 0 wins over a
    // bad rate (96000 with 0 reports missing audio), and a backlog is reported here with a
    // supported rate and size. The rate is given in whole kilohertz: 88200 reads as 88.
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
    // The backlog is the one thing wrong here; with it back at 0 and the rate at 48000 the page
    // closes at the end of the test.
    api.backlog = 5;
    BufferSizeWarningView view(&api, &main, false);
    // In a host the page has no button, so GetButton may be null and has to be tested before use.
    EXPECT_EQ(view.GetButton(), nullptr);
    ASSERT_TRUE(Frame(view));
    EXPECT_EQ(view.ShownText().find("(5)") != std::string::npos, true);
    EXPECT_NEAR(view.LastBox().w / view.LastBox().h, 5.0 / 3.0, 1e-4);
    api.backlog = 7;
    ASSERT_TRUE(Frame(view));
    EXPECT_NE(view.ShownText().find("(5)"), std::string::npos); // the same sentence: not repainted
    // The backlog is still 7, but the rate is reported before it. That is another sentence, so
    // this time both the text and its texture must change.
    api.rate = 96000;
    ASSERT_TRUE(Frame(view));
    EXPECT_NE(view.ShownText().find("96 KHz"), std::string::npos);
    EXPECT_TRUE(view.GetLine(0)->GetLayer(kColourLayer).FindText(view.ShownText().c_str()));

    // With nothing left to report the page closes by itself, without a click, and leaves no
    // sprites behind.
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
    // The page answers true: the click opens the devices page but doesn't close this one. The new
    // page is still pending in main after the frame.
    EXPECT_TRUE(Frame(view, ClickAt(view.LastButton())));
    EXPECT_EQ(pages.audioDevicePages, 1);
    EXPECT_EQ(main.GetPendingPushCount(), 1);
}

TEST_F(WarningViews, EveryAudioSettingsMessageIsLaidOutWholeAtThePagesSizes)
{
    // Each message of both tables with its longest numbers, on the plug-in's window, the
    // stand-alone window on a 1280 x 800 screen and its full size.
    const struct
    {
        // Each row has one thing wrong and keeps the other values supported, so it reaches a
        // sentence of its own; 192000, 4096 and 65536 make the numbers long.
        bool standalone;
        int r, b, q;
    } messages[] = {
        {true, 192000, 128, 0}, {true, 48000, 256, 65536}, {true, 48000, 0, 0},     {true, 48000, 4096, 0},
        {false, 48000, 0, 0},   {false, 192000, 128, 0},   {false, 48000, 4096, 0}, {false, 48000, 128, 65536},
    };
    const struct
    {
        float w, h;
    } sizes[] = {{800, 500}, {1131, 773}, {1320, 900}};
    const juce::Font font(FindEmbeddedTypeface(kBoldTypefaceName));
    for (const auto& m : messages)
        for (const auto& size : sizes)
        {
            const std::string message = BufferSizeWarningView::Message(m.standalone, m.r, m.b, m.q);
            SCOPED_TRACE(message + " at " + std::to_string(static_cast<int>(size.w)));
            // The page reads these values from the api, so they are set before it is built. It
            // must then arrive by itself at the message computed above.
            api.rate = m.r, api.hostBlock = m.b, api.backlog = m.q;
            BufferSizeWarningView view(&api, &main, m.standalone);
            parent.w = size.w, parent.h = size.h;
            InputSnapshot none;
            ASSERT_TRUE(view.Frame(parent, none, {}));
            ASSERT_EQ(view.ShownText(), message);
            std::string joined;
            // The joined text follows the order of the sprites, so the rows must be listed from
            // top to bottom, and a row listed twice would show as doubled words.
            for (const SpriteEntry& e : view.GetSprites())
                for (int i = 0; i < 3; ++i)
                {
                    // The null test keeps a sprite without a texture from passing for a row that
                    // has none.
                    if (e.texture == nullptr || e.texture != view.GetLine(i) || view.PaintedLine(i).empty())
                        continue;
                    const juce::String text(view.PaintedLine(i));
                    joined += (joined.empty() ? "" : " ") + view.PaintedLine(i);
                    // A row's text fits on one line at the row's size; the spread message is
                    // wrapped whole into the rows' area.
                    if (view.IsSpread())
                        EXPECT_TRUE(WrapInBox(text, font, e.w, e.h, 8).whole) << e.w << " x " << e.h;
                    else
                        EXPECT_LT(font.withHeight(std::floor(0.8f * e.h + 0.5f)).getStringWidthFloat(text), e.w);
                }
            EXPECT_EQ(joined, message);
        }
}

} // namespace

} // namespace ambrin
