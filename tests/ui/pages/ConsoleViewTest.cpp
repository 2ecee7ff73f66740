#include "ui/pages/ConsoleView.h"
#include "tests/ui/pages/PageTestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::Characters;
using ambrin::test::GlyphSprite;
using ambrin::test::GlyphSprites;

// An 800 x 400 page: with R rows a row is 400 / R high and a cell 0.4 of that wide.
const SpriteEntry kPage{0, 0.0f, 0.0f, 800.0f, 400.0f, 0.5f};

class ConsoleViewTest : public ::testing::Test
{
protected:
    ConsoleView& Open(int rows)
    {
        view = std::make_unique<ConsoleView>(&api, rows);
        return *view;
    }
    bool Frame(InputSnapshot input = {}) { return view->Frame(kPage, input, {}); }
    // The glyph sprites in reading order (the console pushes the lines bottom-up).
    std::vector<GlyphSprite> Glyphs()
    {
        std::vector<GlyphSprite> glyphs = GlyphSprites(view->GetSprites(), view->GetGlyphs());
        std::stable_sort(glyphs.begin(), glyphs.end(), [](const GlyphSprite& a, const GlyphSprite& b) {
            return a.sprite.y != b.sprite.y ? a.sprite.y < b.sprite.y : a.sprite.x < b.sprite.x;
        });
        return glyphs;
    }
    std::string Buffer() const { return std::string(view->GetText(), static_cast<std::size_t>(view->GetTextLength())); }
    // The row of a glyph sprite.
    int Row(const GlyphSprite& g, int rows) const { return static_cast<int>(g.sprite.y / (400.0f / rows) + 0.5f); }
    int Column(const GlyphSprite& g, int rows) const
    {
        return static_cast<int>(g.sprite.x / (0.4f * 400.0f / rows) + 0.5f);
    }

    ambrin::test::PageAPI api;
    std::unique_ptr<ConsoleView> view;
};

TEST_F(ConsoleViewTest, LoggingIsOnWhileTheConsoleIsOpen)
{
    EXPECT_FALSE(api.IsLoggingEnabled());
    Open(40);
    EXPECT_TRUE(api.IsLoggingEnabled());
    view.reset();
    EXPECT_FALSE(api.IsLoggingEnabled());
}

TEST_F(ConsoleViewTest, TheLastRowsShowBottomUpAndTheTextAboveThemGoesInThatFrame)
{
    Open(3);
    api.Queue("one\ntwo\n\nx\nfive");
    ASSERT_TRUE(Frame());
    const auto glyphs = Glyphs();
    EXPECT_EQ(Characters(glyphs), "xfive");
    // "five" is still arriving and stands in the bottom row; the empty line takes a row.
    EXPECT_EQ(Row(glyphs[0], 3), 1);
    EXPECT_EQ(Row(glyphs[1], 3), 2);
    EXPECT_EQ(Buffer(), "\nx\nfive");

    // Glyphs are 1.2 cells wide and 1.2 rows high, pushed in the console's grey.
    EXPECT_FLOAT_EQ(glyphs[1].sprite.w, 1.2f * 0.4f * 400.0f / 3.0f);
    EXPECT_FLOAT_EQ(glyphs[1].sprite.h, 1.2f * 400.0f / 3.0f);
    EXPECT_EQ(glyphs[1].sprite.colour, 0xFF808080u);
    EXPECT_EQ(view->GetSprites().front().texture != nullptr, true) << "the background comes first";
    EXPECT_FLOAT_EQ(view->GetSprites().front().w, 800.0f);

    // A final line feed ends the last line: nothing shows below it.
    api.Queue("\n");
    Frame();
    EXPECT_EQ(Row(Glyphs().back(), 3), 2);
}

TEST_F(ConsoleViewTest, LongLinesRunOffTheEdgeAndOddBytesTakeAColumnUnseen)
{
    Open(40);
    std::string line(300, 'a');
    line += '\n';
    api.Queue(line + std::string("a\x01"
                                 "b\x7f\xff{c\n",
                                 8));
    Frame();
    const auto glyphs = Glyphs();
    ASSERT_EQ(glyphs.size(), 303u);
    int beyond = 0;
    for (std::size_t k = 0; k < 300; ++k)
    {
        EXPECT_EQ(Row(glyphs[k], 40), 38);
        beyond += glyphs[k].sprite.x >= 800.0f ? 1 : 0;
    }
    EXPECT_GT(beyond, 0) << "nothing wraps";
    // "a", two unseen columns, "b", two more and the brace unseen, then "c".
    EXPECT_EQ(Column(glyphs[300], 40), 0);
    EXPECT_EQ(Column(glyphs[301], 40), 2);
    EXPECT_EQ(glyphs[302].character, 'c');
    EXPECT_EQ(Column(glyphs[302], 40), 6);
    EXPECT_EQ(Row(glyphs[302], 40), 39);
}

TEST_F(ConsoleViewTest, AtMost9999CharactersAreHeldAndTheRestWaitsInTheQueue)
{
    Open(40);
    std::string many;
    for (int i = 0; i < 1200; ++i)
        many += "line " + std::to_string(i % 10) + "...\n"; // ten characters a line
    api.Queue(many);
    Frame();
    EXPECT_EQ(api.queue.size(), 12000u - 9999u);
    // The 40 lines on screen stay (the last one read is cut short).
    EXPECT_LE(view->GetTextLength(), 400);
    Frame();
    EXPECT_TRUE(api.queue.empty());

    // A line longer than the buffer: nothing read past it, nothing drawn outside it.
    Open(4);
    api.Queue(std::string(12000, 'z'));
    Frame();
    EXPECT_EQ(view->GetTextLength(), 9999);
    EXPECT_EQ(Glyphs().size(), 9999u);
    EXPECT_EQ(api.queue.size(), 12000u - 9999u);
}

TEST_F(ConsoleViewTest, AClickClosesItUnlessAViewAboveHandledIt)
{
    Open(40);
    InputSnapshot click;
    click.clicked = 1;
    click.handled = 1;
    EXPECT_TRUE(Frame(click));
    click.handled = 0;
    EXPECT_FALSE(Frame(click));
    EXPECT_TRUE(Frame());
    EXPECT_EQ(view->GetFrameCount(), 3);
}

} // namespace

} // namespace ambrin
