/*
 * Drives the agreement page frame by frame on a fixed 1000 x 700 rectangle and checks the sprites
 * it leaves, its scroll offset and the marker file that records acceptance. The scroll counts
 * lines and runs from 0 at the top down to -63, where the accept button shows. A test makes a
 * view, may place it with SetScroll, and then feeds pointer snapshots to Frame, which returns true
 * while the page stays and false once it is accepted. The fixture points the data folder at a
 * temporary one before a view exists, so the marker lands there and the main component can be
 * shown to react to it.
 */
#include "ui/pages/EULAView.h"
#include "platform/UserDataFolder.h"
#include "render/SecretTexture.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/pages/PageTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/core/InputSnapshot.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ambrin {

namespace {

using ambrin::test::Characters;
using ambrin::test::GlyphSprites;

// A 1000 x 700 page.
const SpriteEntry kPage{0, 0.0f, 0.0f, 1000.0f, 700.0f, 0.5f};
// The button's rectangle on that page: (0.4, 0.89, 0.2, 0.1).
const SpriteEntry kButton{0, 400.0f, 623.0f, 200.0f, 70.0f};

// Builds a snapshot with just a pointer position, cut to whole pixels. Clicks, drops, the handled
// flag and the wheel keep their defaults until a case sets them.
InputSnapshot PointerAt(float x, float y)
{
    InputSnapshot input;
    input.x = static_cast<int>(x);
    input.y = static_cast<int>(y);
    return input;
}

class EULAViewTest : public ::testing::Test
{
protected:
    bool Frame(EULAView& view, InputSnapshot input) { return view.Frame(kPage, input, {}); }
    // The pointer rests at half the height, between the two scrolling quarters, so a frame without
    // an input leaves the scroll where it was.
    bool Frame(EULAView& view) { return Frame(view, PointerAt(500, 350)); }
    std::vector<ambrin::test::GlyphSprite> Glyphs(EULAView& view)
    {
        return GlyphSprites(view.GetSprites(), view.GetGlyphs());
    }
    // Finds the button by its texture pointer, since the sprites are one flat list of text, thumb
    // and button.
    bool ShowsButton(EULAView& view)
    {
        const auto& sprites = view.GetSprites();
        return std::any_of(sprites.begin(), sprites.end(),
                           [&](const SpriteEntry& s) { return s.texture == view.GetAcceptButton(); });
    }
    // Has to name the same path under XDG_DATA_HOME that the page writes; its existence is what
    // counts as acceptance here.
    std::filesystem::path Marker() const { return dataHome.path() / "Virelo" / "EULA" / "Ambrin" / "3.0.0.txt"; }

    // Must be declared before environment, whose initializer reads its path. Members go in reverse
    // order, so the environment object also ends before the folder does.
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    ambrin::test::PageAPI api;
};

TEST_F(EULAViewTest, TheStoredTextIsPlainAsciiAndWrapsToTheLinesItsScrollRangeIsMadeFor)
{
    const std::string_view text = AgreementText();
    // Letters end at 122, 'z'. The characters above it, braces, bar and tilde, are dropped by the
    // layout, so a text containing them would show with gaps in its meaning.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= 32 && c <= 122); }));
    EXPECT_LT(text.size(), 10000u);
    EXPECT_EQ(EULAView::CountLines(text), 87);

    // 30 lines show; the last one is on screen at the end of the scroll range.
    EULAView view(&api, nullptr);
    // With 63 lines scrolled off, the last of the 87 lines, index 86, stands in row 86 - 63 = 23,
    // well inside the thirty that show. A longer text needs a new scroll range as well as a new
    // count.
    view.SetScroll(-63.0f);
    ASSERT_TRUE(Frame(view));
    const auto glyphs = Glyphs(view);
    ASSERT_FALSE(glyphs.empty());
    // Rows are 0.03 * 0.95 * 700 = 19.95 pixels apart and start 17.5 pixels down, so the row comes
    // back from a glyph's y by undoing both. The division is inexact, hence the tolerance.
    const float pitch = 0.03f * 0.95f * 700.0f;
    const float lastRow = (glyphs.back().sprite.y - (0.025f * 700.0f)) / pitch;
    EXPECT_NEAR(lastRow, 86 - 63, 1e-3);
}

TEST_F(EULAViewTest, GlyphsArePaintedOncePerPrintableCharacter)
{
    EULAView view(&api, nullptr);
    // Braces, bar and tilde have glyphs too, although the text layout skips them. Codes 31 and
    // 127, just outside the range, must give null.
    for (int c = 32; c <= 126; ++c)
    {
        const SecretTexture* t = view.GetGlyphs().Glyph(static_cast<std::uint8_t>(c));
        ASSERT_NE(t, nullptr) << c;
        const char text[2] = {static_cast<char>(c), 0};
        EXPECT_TRUE(t->HasText(text)) << c;
    }
    EXPECT_EQ(view.GetGlyphs().Glyph(31), nullptr);
    EXPECT_EQ(view.GetGlyphs().Glyph(127), nullptr);
}

TEST_F(EULAViewTest, TheScrollFollowsThePointerInTheTopAndBottomQuartersAndTheWheel)
{
    const struct
    {
        // The same input is repeated for the given number of frames. Scrolling by pointer moves
        // one line a frame: two frames in the top quarter take -3 to -1. The quarters end at 175
        // and begin at 525, and 525 itself already scrolls. The first case has a y in the bottom
        // quarter but an x left of the page, so nothing moves.
        const char* name;
        float start;
        InputSnapshot input;
        int frames;
        float expected;
    } cases[] = {
        {"outside the page, no wheel", -10.0f, PointerAt(-5, 650), 5, -10.0f},
        {"in the middle", -10.0f, PointerAt(500, 350), 5, -10.0f},
        {"top quarter", -3.0f, PointerAt(500, 100), 2, -1.0f},
        {"top quarter, never above 0", -3.0f, PointerAt(500, 0), 10, 0.0f},
        {"bottom quarter", 0.0f, PointerAt(500, 525), 10, -10.0f},
        {"bottom quarter, never past the end", -60.0f, PointerAt(999, 699), 10, -63.0f},
        {"the wheel, four lines a step", -10.0f,
         [] {
             InputSnapshot i = PointerAt(500, 350);
             // Half a step times four lines is 2, and a positive wheel moves towards the top: -10
             // becomes -8. The pointer stays in the middle so that it adds nothing.
             i.wheelY = 0.5f;
             return i;
         }(),
         1, -8.0f},
    };
    for (const auto& c : cases)
    {
        EULAView view(&api, nullptr);
        view.SetScroll(c.start);
        for (int i = 0; i < c.frames; ++i)
            Frame(view, c.input);
        EXPECT_FLOAT_EQ(view.GetScroll(), c.expected) << c.name;
    }
}

TEST_F(EULAViewTest, TheButtonShowsOnlyOnceTheBottomQuarterHasScrolledToTheEnd)
{
    EULAView view(&api, nullptr);
    // Inside the bottom quarter but left of the button, which starts at x = 400, so the button is
    // drawn unlit when it appears.
    const InputSnapshot bottom = PointerAt(100, 600);
    // Frame i leaves the scroll at -(i + 1), so these 62 frames end at -62, one line short. The
    // next one reaches -63 and shows the button in that same frame.
    for (int i = 0; i < 62; ++i)
    {
        ASSERT_TRUE(Frame(view, bottom));
        EXPECT_FALSE(ShowsButton(view)) << i;
    }
    ASSERT_TRUE(Frame(view, bottom));
    EXPECT_FLOAT_EQ(view.GetScroll(), -63.0f);
    ASSERT_TRUE(ShowsButton(view));
    const auto& sprites = view.GetSprites();
    const auto button = std::find_if(sprites.begin(), sprites.end(),
                                     [&](const SpriteEntry& s) { return s.texture == view.GetAcceptButton(); });
    EXPECT_FLOAT_EQ(button->x, kButton.x);
    EXPECT_FLOAT_EQ(button->y, kButton.y);
    EXPECT_FLOAT_EQ(button->w, kButton.w);
    EXPECT_FLOAT_EQ(button->h, kButton.h);
    EXPECT_FLOAT_EQ(button->param, 0.0f);
    EXPECT_EQ(button->colour, 0xFF808080u);

    // The thumb stands at 0.9 of the width, scroll / -77 down the page.
    const auto thumb = std::prev(button);
    EXPECT_FLOAT_EQ(thumb->x, 900.0f);
    EXPECT_FLOAT_EQ(thumb->y, 63.0f / 77.0f * 700.0f);

    // Lit while the pointer is over it.
    Frame(view, PointerAt(kButton.x, kButton.y));
    // The sprite list is searched again because another frame has been drawn since button was
    // found. The pointer is on the top left corner, which counts as inside.
    EXPECT_FLOAT_EQ(std::find_if(view.GetSprites().begin(), view.GetSprites().end(),
                                 [&](const SpriteEntry& s) { return s.texture == view.GetAcceptButton(); })
                        ->param,
                    1.0f);
}

TEST_F(EULAViewTest, TextIsLaidOutInCellsWrappingAtTheFirstBlankAfterColumnSeventy)
{
    // Braces, bar and tilde are skipped without a column; blanks take one.
    {
        // The four skipped characters leave neither a glyph nor a gap, while the blank yields a
        // glyph of its own: seven glyphs from eleven characters.
        EULAView view(&api, nullptr, "a{b|c}d~e f");
        Frame(view);
        const auto glyphs = Glyphs(view);
        EXPECT_EQ(Characters(glyphs), "abcde f");
        // The text area is 665 pixels high, which makes a cell about 7.76 wide. Column 0 is
        // therefore centred near 150 + 17.5 + 3.88 = 171.4.
        const float h = 0.95f * 700.0f, cell = 0.011666667f * h;
        for (std::size_t k = 0; k < glyphs.size(); ++k)
        {
            // Centred on its cell; a wide glyph ("a") as much wider as its texture.
            const float stretch = view.GetGlyphs().Stretch(static_cast<std::uint8_t>(glyphs[k].character));
            // Compares centres rather than left edges, since a stretched glyph spreads to both
            // sides of its cell.
            EXPECT_FLOAT_EQ(glyphs[k].sprite.x + 0.5f * glyphs[k].sprite.w,
                            150.0f + 0.025f * 700.0f + (static_cast<float>(k) + 0.5f) * cell)
                << k;
            EXPECT_FLOAT_EQ(glyphs[k].sprite.w, stretch * cell);
            EXPECT_FLOAT_EQ(glyphs[k].sprite.h, h / 30.0f);
            EXPECT_FLOAT_EQ(glyphs[k].sprite.param, 0.5f);
        }
        // Every glyph lies in the text column.
        for (const auto& g : glyphs)
            EXPECT_TRUE(g.sprite.x >= 150.0f && g.sprite.x + g.sprite.w <= 850.0f);
    }
    const struct
    {
        // Columns count from 0. After 70 letters the blank falls on column 70 and stays in the
        // line; after 71 it falls on column 71 and becomes the line break.
        int before;
        bool wraps;
    } cases[] = {{70, false}, {71, true}};
    for (const auto& c : cases)
    {
        EULAView view(&api, nullptr, std::string(static_cast<std::size_t>(c.before), 'x') + " y");
        Frame(view);
        const auto glyphs = Glyphs(view);
        ASSERT_FALSE(glyphs.empty());
        const SpriteEntry& y = glyphs.back().sprite;
        EXPECT_EQ(y.y > glyphs.front().sprite.y, c.wraps) << c.before;
        // A blank that wraps is used up and draws no glyph, so both cases end with 72: 70 letters,
        // blank and "y", or 71 letters and "y".
        EXPECT_EQ(glyphs.size(), static_cast<std::size_t>(c.before) + (c.wraps ? 1 : 2)) << c.before;
    }
    // Thirty lines show.
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "L\n";
    EULAView view(&api, nullptr, lines);
    Frame(view);
    EXPECT_EQ(Glyphs(view).size(), 30u);
    EXPECT_EQ(EULAView::CountLines(lines), 40);
}

TEST_F(EULAViewTest, OnlyAnUnhandledClickOnTheButtonAccepts)
{
    // The accepting case must stay last: the marker it writes is read after the loop and then
    // decides the main component's root.
    const struct
    {
        const char* name;
        InputSnapshot input;
        bool accepts;
    } cases[] = {
        {"handled click",
         [] {
             InputSnapshot i = PointerAt(kButton.x, kButton.y);
             i.clicked = 1;
             i.handled = 1;
             return i;
         }(),
         false},
        {"drop",
         [] {
             InputSnapshot i = PointerAt(kButton.x + 10, kButton.y + 10);
             i.dropped = 1;
             return i;
         }(),
         false},
        {"click beside it",
         [] {
             // x = 600 is the first pixel past the right edge, so it misses; the accepting case
             // uses 599 and 692, the last pixels inside.
             InputSnapshot i = PointerAt(kButton.x + kButton.w, kButton.y + 10);
             i.clicked = 1;
             return i;
         }(),
         false},
        {"click on it",
         [] {
             InputSnapshot i = PointerAt(kButton.x + kButton.w - 1, kButton.y + kButton.h - 1);
             i.clicked = 1;
             return i;
         }(),
         true},
    };
    for (const auto& c : cases)
    {
        // Each case starts without a marker, so finding one afterwards proves that this frame
        // wrote it.
        std::filesystem::remove(Marker());
        EULAView view(&api, nullptr);
        // Puts the page at its end at once. The button's y also lies in the bottom quarter, so the
        // clamp holds the scroll there during the frame.
        view.SetScroll(-63.0f);
        EXPECT_EQ(Frame(view, c.input), !c.accepts) << c.name;
        EXPECT_EQ(std::filesystem::exists(Marker()), c.accepts) << c.name;
    }

    std::ifstream in(Marker());
    std::stringstream content;
    content << in.rdbuf();
    // toString is asked for the date without the time, and the comparison covers the start of the
    // file only, so whatever follows the date is left open.
    const std::string expected = "EULA accepted " + juce::Time::getCurrentTime().toString(true, false).toStdString();
    EXPECT_EQ(content.str().rfind(expected, 0), 0u) << content.str();

    // With the marker the main component's next root is the rack page.
    ambrin::test::ViewJournal journal;
    ambrin::test::FakePages pages(api, journal);
    MainComponent main(api, nullptr, &pages);
    // BeginFrame only queues the new root; the page is made when the pending changes are applied,
    // so the order of these two calls matters.
    main.BeginFrame(1000, 700, true, false);
    main.ApplyPendingViewChanges();
    ASSERT_EQ(pages.made.size(), 1u);
    EXPECT_EQ(pages.made[0]->name, "rack");
}

TEST_F(EULAViewTest, AMarkerThatCannotBeWrittenIsReportedAndThePageStaysAtTheEnd)
{
    // Opening a file for writing fails where a folder has that name, which gives a write error
    // without touching permissions.
    std::filesystem::create_directories(Marker()); // a folder where the file would go
    EULAView view(&api, nullptr);
    view.SetScroll(-63.0f);
    InputSnapshot click = PointerAt(kButton.x + 5, kButton.y + 5);
    click.clicked = 1;
    // The click hits the button, yet the page stays open, reports the path and keeps the button,
    // so accepting can be tried again.
    EXPECT_TRUE(Frame(view, click));
    EXPECT_EQ(api.message, "Could not write file: " + Marker().string());
    EXPECT_FLOAT_EQ(view.GetScroll(), -63.0f);
    EXPECT_TRUE(ShowsButton(view));
}

} // namespace

} // namespace ambrin
