#include "ui/pages/GlyphSet.h"
#include "render/DrawCommandBuffer.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/render/RasterTestSupport.h"
#include "tests/ui/pages/PageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ambrin {

namespace {

using rendertest::Alpha;
using rendertest::InkBounds;
using rendertest::RasteriseAlone;

// The glyph cells of the pages that draw text from a glyph set, in pixels: the agreement
// page's cell (0.011666667 by 1/30 of 0.95 of the page height) and the console's glyph sprite
// (1.2 cells of 0.4 by 1.2 rows of a fortieth of the page height), over the heights an editor
// takes, from a small plug-in window to a large screen.
struct Cell
{
    const char* page;
    float aspect;
    int pageHeight;
    float w, h;
};

std::vector<Cell> Cells()
{
    std::vector<Cell> cells;
    for (int height = 400; height <= 1100; height += 17)
    {
        const float inner = 0.95f * static_cast<float>(height);
        cells.push_back({"agreement", 0.35f, height, 0.011666667f * inner, inner / 30.0f});
        const float row = static_cast<float>(height) / 40.0f;
        cells.push_back({"console", 0.4f, height, 1.2f * 0.4f * row, 1.2f * row});
    }
    return cells;
}

// The glyph's text drawn as its texture draws it, w by h pixels (the texture's size), but in a
// picture with a margin of m pixels around the texture, so that whatever the texture's border
// would cut lands in the margin.
juce::Image WithMargin(char c, int w, int h, int m)
{
    const float W = static_cast<float>(w + 2 * m), H = static_cast<float>(h + 2 * m);
    const GlyphSet::Box box = GlyphSet::TextBox(static_cast<std::uint8_t>(c));
    DrawCommandBuffer layer;
    layer.SetColour(0xFFFFFFFF);
    const char text[2] = {c, 0};
    for (int pass = 0; pass < 2; ++pass)
        layer.DrawText(text, 1, 0, (static_cast<float>(m) + box.x * static_cast<float>(w)) / W,
                       (static_cast<float>(m) + box.y * static_cast<float>(h)) / H, box.w * static_cast<float>(w) / W,
                       box.h * static_cast<float>(h) / H);
    return RasteriseAlone(layer, w + 2 * m, h + 2 * m, false);
}

TEST(GlyphSet, EveryGlyphLiesWholeInsideItsTextureAtTheSizesThePagesUse)
{
    ambrin::test::PageAPI api;
    const std::unique_ptr<ModuleAPI> context(api.CreateChildAPI());
    GlyphSet agreement, console;
    agreement.Build(*context, 0.35f);
    console.Build(*context, 0.4f);
    for (const Cell& cell : Cells())
    {
        const GlyphSet& glyphs = cell.aspect == 0.35f ? agreement : console;
        const int h = static_cast<int>(std::lround(cell.h));
        const int m = h;
        int capitalHeight = 0, baseline = 0;
        std::vector<std::pair<char, juce::Rectangle<int>>> capitals;
        for (int code = GlyphSet::kFirst + 1; code < GlyphSet::kFirst + GlyphSet::kCount; ++code)
        {
            const char c = static_cast<char>(code);
            const float stretch = glyphs.Stretch(static_cast<std::uint8_t>(code));
            EXPECT_FLOAT_EQ(stretch, GlyphSet::Stretch(static_cast<std::uint8_t>(code), cell.aspect));
            const int w = static_cast<int>(std::lround(stretch * cell.w));
            const juce::Image wide = WithMargin(c, w, h, m);
            const juce::Rectangle<int> ink = InkBounds(wide, 3, 60);
            ASSERT_FALSE(ink.isEmpty()) << cell.page << " " << cell.pageHeight << " '" << c << "'";
            EXPECT_TRUE(juce::Rectangle<int>(m, m, w, h).contains(ink))
                << cell.page << " at " << cell.pageHeight << " px: '" << c << "' inks " << ink.toString()
                << " outside its texture " << juce::Rectangle<int>(m, m, w, h).toString();
            if (c == 'E')
                capitalHeight = ink.getHeight(), baseline = ink.getBottom();
            if (c >= 'A' && c <= 'Z')
                capitals.emplace_back(c, ink);
            // The texture itself holds the same picture (to a pixel: the margin moves it by a
            // fraction of one).
            const juce::Image own =
                RasteriseAlone(glyphs.Glyph(static_cast<std::uint8_t>(code))->GetLayer(kColourLayer), w, h, false);
            const juce::Rectangle<int> drawn = InkBounds(own, 3, 60), expected = ink.translated(-m, -m);
            EXPECT_LE(std::abs(drawn.getX() - expected.getX()), 1) << cell.page << " '" << c << "'";
            EXPECT_LE(std::abs(drawn.getY() - expected.getY()), 1) << cell.page << " '" << c << "'";
            EXPECT_LE(std::abs(drawn.getRight() - expected.getRight()), 1) << cell.page << " '" << c << "'";
            EXPECT_LE(std::abs(drawn.getBottom() - expected.getBottom()), 1) << cell.page << " '" << c << "'";
        }
        // All capitals at one size on one baseline (round ones overshoot by a few hundredths),
        // filling most of the cell's height.
        EXPECT_GE(10 * capitalHeight, 6 * h) << cell.page << " at " << cell.pageHeight;
        for (const auto& [c, ink] : capitals)
        {
            if (c == 'Q' || c == 'J')
                continue; // their tails reach below the line
            EXPECT_LE(std::abs(ink.getHeight() - capitalHeight), 2 + h / 25)
                << cell.page << " at " << cell.pageHeight << ": '" << c << "'";
            EXPECT_LE(std::abs(ink.getBottom() - baseline), 1)
                << cell.page << " at " << cell.pageHeight << ": '" << c << "'";
        }
    }
}

TEST(GlyphSet, OnlyTheWidestGlyphsAreWidenedAndNoneByMuch)
{
    for (const float aspect : {0.35f, 0.4f})
    {
        for (const char c : std::string("EFIJLPST1.,-:;!'()"))
            EXPECT_FLOAT_EQ(GlyphSet::Stretch(static_cast<std::uint8_t>(c), aspect), 1.0f)
                << aspect << " '" << c << "'";
        EXPECT_GT(GlyphSet::Stretch('M', 0.35f), 1.0f);
        EXPECT_GT(GlyphSet::Stretch('W', 0.35f), 1.0f);
        for (int code = GlyphSet::kFirst; code < GlyphSet::kFirst + GlyphSet::kCount; ++code)
            EXPECT_LE(GlyphSet::Stretch(static_cast<std::uint8_t>(code), aspect), 1.8f) << aspect << " " << code;
    }
}

TEST(GlyphSet, AWideGlyphsSpriteIsWidenedAboutItsCellAndItsTextureDrawnTexelForTexel)
{
    // Sprites show their textures' nearest texels: a texture wider than its sprite would lose
    // columns, and an "M" its thin strokes.
    ambrin::test::PageAPI api;
    const std::unique_ptr<ModuleAPI> context(api.CreateChildAPI());
    GlyphSet glyphs;
    glyphs.Build(*context, 0.35f);
    SpriteEntry cell;
    cell.x = 100.0f, cell.y = 40.0f, cell.w = 8.5f, cell.h = 24.5f;
    for (const char c : std::string("MWAIE"))
    {
        const auto code = static_cast<std::uint8_t>(c);
        const SpriteEntry s = glyphs.Place(code, cell);
        EXPECT_EQ(s.texture, glyphs.Glyph(code)) << c;
        EXPECT_FLOAT_EQ(s.w, glyphs.Stretch(code) * cell.w) << c;
        EXPECT_FLOAT_EQ(s.x + 0.5f * s.w, cell.x + 0.5f * cell.w) << c;
        EXPECT_EQ(s.y, cell.y);
        EXPECT_EQ(s.h, cell.h);
        ASSERT_NE(s.texture, nullptr);
        EXPECT_EQ(s.texture->GetWidth(), std::lround(s.w)) << c;
        EXPECT_EQ(s.texture->GetHeight(), std::lround(s.h)) << c;
    }
    EXPECT_GT(glyphs.Place('M', cell).w, cell.w);
    EXPECT_EQ(glyphs.Place('I', cell).w, cell.w);
}

TEST(GlyphSet, CellsAreClearAroundTheGlyphSoOverlappingCellsHideNothing)
{
    // The pages' sprites are larger than their pitch (the console's by a fifth, the agreement's
    // rows by a tenth): a cell that drew a background would cover its neighbour's strokes.
    ambrin::test::PageAPI api;
    const std::unique_ptr<ModuleAPI> context(api.CreateChildAPI());
    GlyphSet glyphs;
    glyphs.Build(*context, 0.4f);
    const juce::Image blank = RasteriseAlone(glyphs.Glyph(' ')->GetLayer(kColourLayer), 12, 30, false);
    EXPECT_TRUE(InkBounds(blank, 3, 0).isEmpty());
    const juce::Image letter = RasteriseAlone(glyphs.Glyph('I')->GetLayer(kColourLayer), 12, 30, false);
    EXPECT_EQ(Alpha(letter, 0, 0), 0);
    EXPECT_EQ(Alpha(letter, 11, 29), 0);
}

} // namespace

} // namespace ambrin
