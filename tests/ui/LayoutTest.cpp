/*
 * Checks the layouts that hand out cells as fractions of a placement. Next moves a grid's
 * position, CellRect turns that position into a fractional rectangle, and PlaceSprite scales the
 * rectangle to pixels. All cases share one placement, so the pixel values follow from its origin
 * of 100, 50 and its size of 300 by 400.
 */
#include "ui/Layout.h"
#include "engine/api/ModuleAPI.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ambrin {

namespace {

SpriteEntry Placement()
{
    SpriteEntry s;
    s.x = 100, s.y = 50, s.w = 300, s.h = 400;
    return s;
}

std::vector<std::pair<int, int>> Walk(UI::GridLayout& grid, int steps)
{
    // Each position is recorded before Next runs, so the first entry is the grid's starting cell.
    std::vector<std::pair<int, int>> cells;
    for (int i = 0; i < steps; ++i, grid.Next())
        cells.emplace_back(grid.column, grid.row);
    return cells;
}

TEST(Layouts, ARowMajorGridWalksRowByRowAndPastItsEnd)
{
    UI::GridLayout grid(Placement(), 3, 4, 0.0f, 0.0f, true);
    const auto cells = Walk(grid, 13);
    EXPECT_EQ(cells[0], std::make_pair(0, 0));
    EXPECT_EQ(cells[1], std::make_pair(1, 0));
    EXPECT_EQ(cells[2], std::make_pair(2, 0));
    EXPECT_EQ(cells[3], std::make_pair(0, 1));
    EXPECT_EQ(cells[12], std::make_pair(0, 4));

    // The 13th cell lies below the placement.
    grid.Reset();
    for (int i = 0; i < 12; ++i)
        grid.Next();
    const UI::Cell c = grid.CellRect();
    // Row 4 of 4 starts at 4/4 = 1.0, which gives 50 + 1.0 * 400 = 450 pixels. The grid does not
    // wrap or clamp.
    EXPECT_FLOAT_EQ(c.y, 1.0f);
    const SpriteEntry px = PlaceSprite(c.x, c.y, c.w, c.h, 0.0f, grid.placement);
    EXPECT_FLOAT_EQ(px.y, 450.0f);
    EXPECT_FLOAT_EQ(px.h, 100.0f);

    grid.Reset();
    EXPECT_EQ(grid.column, 0);
    EXPECT_EQ(grid.row, 0);
}

TEST(Layouts, AColumnMajorGridWalksDownTheFirstColumnFirst)
{
    UI::GridLayout grid(Placement(), 2, 4, 0.0f, 0.0f, false);
    const auto cells = Walk(grid, 6);
    const std::vector<std::pair<int, int>> expected{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}};
    EXPECT_EQ(cells, expected);
}

TEST(Layouts, MarginsInsetEachCellInItsSlot)
{
    UI::GridLayout grid(Placement(), 2, 4, 0.1f, 0.1f, true);
    grid.Next();
    const UI::Cell c = grid.CellRect();
    // The second of two columns starts at 0.5, and the margin is a tenth of the slot's width of
    // 0.5, hence 0.55. In pixels that is 100 + 0.55 * 300 = 265.
    EXPECT_FLOAT_EQ(c.x, 0.55f);
    EXPECT_FLOAT_EQ(c.w, 0.4f); // 80 % of the half
    EXPECT_FLOAT_EQ(c.y, 0.025f);
    EXPECT_FLOAT_EQ(c.h, 0.2f); // 80 % of the quarter
    const SpriteEntry px = PlaceSprite(c.x, c.y, c.w, c.h, 0.0f, grid.placement);
    EXPECT_FLOAT_EQ(px.x, 265.0f);
    EXPECT_FLOAT_EQ(px.w, 120.0f);
}

TEST(Layouts, TheBaseLayoutIsTheWholePlacement)
{
    UI::Layout layout(Placement());
    // Next leaves the base layout's cell unchanged, so every pass must see the full rectangle.
    for (int i = 0; i < 3; ++i, layout.Next())
    {
        const UI::Cell c = layout.CellRect();
        EXPECT_EQ(c.x, 0.0f);
        EXPECT_EQ(c.y, 0.0f);
        EXPECT_EQ(c.w, 1.0f);
        EXPECT_EQ(c.h, 1.0f);
    }
}

} // namespace

} // namespace ambrin
