#include "ui/views/ListView.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

namespace ambrin {

using ambrin::test::FakeMainAPI;

namespace {

// A list whose columns hold counts[column] items and that writes down what it was asked.
class NumberList : public ListView
{
public:
    NumberList(ModuleAPI* api, int columns, std::vector<int> counts_)
        : ListView(api, columns), counts(std::move(counts_))
    {
    }

    int ItemCount(int column) override { return column < static_cast<int>(counts.size()) ? counts[column] : 0; }
    bool DrawItem(SecretTexture* texture, int index, int column) override
    {
        painted.push_back(index);
        texture->GetLayer(kColourLayer).DrawText(std::to_string(index).c_str(), 1, 1, 0, 0, 1, 1);
        return true;
    }
    bool ItemClicked(int index, int column) override
    {
        clicks.push_back({index, column, currentColumn});
        return keepOpen;
    }
    bool ItemSelected(int index, int column) override
    {
        selections.push_back({index, column, currentColumn});
        return true;
    }
    int FindItemByLetter(int column, int current, int letter) override { return letter == 'K' ? 10 : -1; }

    struct Call
    {
        int index, column, currentColumn;
    };
    std::vector<int> counts;
    std::vector<int> painted;
    std::vector<Call> clicks;
    std::vector<Call> selections;
    bool keepOpen = true;
};

struct ListFixture : ::testing::Test
{
    FakeMainAPI main;
    SpriteEntry parent;
    InputSnapshot input;

    ListFixture()
    {
        // 1800 px at 254 ppi: 18 cm, 12 rows of 1.5 cm.
        main.displayWidth = 900;
        main.displayHeight = 1800;
        main.displayScale = 254.0f;
        parent.w = 900;
        parent.h = 1800;
    }

    bool Frame(ListView& list, const KeyPressList& keys = {})
    {
        InputSnapshot frame = input;
        const bool open = list.Frame(parent, frame, keys);
        input = InputSnapshot{};
        input.x = frame.x, input.y = frame.y;
        return open;
    }
    void ClickAt(int x, int y)
    {
        input.x = x, input.y = y;
        input.pressed = input.clicked = 1;
    }
    // The row sprites of a column in the last frame, top first.
    static std::vector<SpriteEntry> Rows(ListView& list, int column)
    {
        const ListColumnState& state = list.ColumnState(column);
        std::vector<SpriteEntry> rows;
        for (const SpriteEntry& s : list.GetSprites())
            for (int k = 0; k < state.rowTextureCount; ++k)
                if (s.texture != nullptr && s.texture == state.rowTexture[k])
                    rows.push_back(s);
        return rows;
    }
};

TEST_F(ListFixture, RowsPerPageAreOneAndAHalfCentimetresTall)
{
    const struct
    {
        int height;
        float ppi;
        int rows;
    } cases[] = {
        {1000, 254.0f, 6},                    // 10 cm
        {10000, 254.0f, 50},                  // 100 cm would give 66
        {1800, 254.0f, 12},  {720, 0.0f, 12}, // no density reported: 96 ppi
        {720, -5.0f, 12},    {0, 254.0f, 1},  // never less than one row
    };
    for (const auto& c : cases)
    {
        main.displayHeight = c.height;
        main.displayScale = c.ppi;
        NumberList list(&main, 1, {10});
        EXPECT_EQ(list.RowsPerPage(), c.rows) << c.height << " px at " << c.ppi;
    }
}

TEST_F(ListFixture, BoundsLetTheEndsReachAThirdAndThreeRowsFromTheFoot)
{
    NumberList list(&main, 1, {100});
    Frame(list);
    const ScrollState& s = list.ColumnState(0).scroll;
    EXPECT_EQ(s.minimum, -91.0);
    EXPECT_EQ(s.maximum, 4.0);
    EXPECT_EQ(s.offset, 4.0); // nothing selected: the first item as low as it may stand
    EXPECT_EQ(s.rows, 12);
    EXPECT_FALSE(s.snap);

    // A short list stands still, centred; the wheel moves it 0.02 at most, and only for a frame.
    NumberList shortList(&main, 1, {3});
    Frame(shortList);
    const ScrollState& t = shortList.ColumnState(0).scroll;
    EXPECT_EQ(t.minimum, 5.0);
    EXPECT_EQ(t.maximum, 5.0);
    input.x = 400, input.y = 900;
    input.wheelY = 3.0f;
    Frame(shortList);
    EXPECT_NEAR(t.offset, 5.02, 1e-9);
    Frame(shortList);
    EXPECT_EQ(t.offset, 5.0);
}

TEST_F(ListFixture, TheFirstLayoutCentresTheSelection)
{
    NumberList list(&main, 1, {100});
    list.selectedIndex = 40;
    Frame(list);
    EXPECT_EQ(list.ColumnState(0).scroll.offset, -34.0); // 12 / 2 - 40
    const auto rows = Rows(list, 0);
    // Items 34 .. 46 stand in rows 0 .. 12 (the last one partly below the strip).
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_FLOAT_EQ(rows[6].y, 6 * 150.0f);
    EXPECT_FLOAT_EQ(rows[0].h, 150.0f);
    EXPECT_FLOAT_EQ(rows[0].x, 0.33f * 900);
    EXPECT_FLOAT_EQ(rows[0].w, 0.33f * 900);
}

TEST_F(ListFixture, AClickSelectsInItsOwnColumnFirst)
{
    NumberList list(&main, 2, {20, 20});
    Frame(list);
    // Column 0 is the left third; its offset is 4, so item 0 stands in row 4.
    ClickAt(100, 4 * 150 + 10);
    EXPECT_TRUE(Frame(list));
    ASSERT_EQ(list.clicks.size(), 1u);
    EXPECT_EQ(list.clicks[0].index, 0);
    EXPECT_EQ(list.clicks[0].column, 0);
    EXPECT_EQ(list.clicks[0].currentColumn, 0);

    ClickAt(400, 5 * 150 + 10); // column 1, item 1
    Frame(list);
    ASSERT_EQ(list.clicks.size(), 2u);
    EXPECT_EQ(list.clicks[1].currentColumn, 1);
    EXPECT_EQ(list.selectedIndex, 1);
    // Only the current column shows the selection (the pointer moved off the rows first).
    input.x = 899, input.y = 1799;
    Frame(list);
    std::vector<SpriteEntry> marks;
    for (const SpriteEntry& s : list.GetSprites())
        if (s.y == 5 * 150.0f)
        {
            bool isRow = false;
            for (int column : {0, 1})
                for (const SpriteEntry& r : Rows(list, column))
                    isRow = isRow || r.texture == s.texture;
            if (!isRow)
                marks.push_back(s);
        }
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_FLOAT_EQ(marks[0].x, 300);

    // A click another widget took, or one that closes the view.
    ClickAt(400, 6 * 150 + 10);
    input.handled = 1;
    Frame(list);
    EXPECT_EQ(list.clicks.size(), 2u);
    list.keepOpen = false;
    ClickAt(400, 6 * 150 + 10);
    EXPECT_FALSE(Frame(list));
}

TEST_F(ListFixture, APressStopsACoastingColumnWithoutSelecting)
{
    NumberList list(&main, 1, {100});
    Frame(list);
    // A fast upward flick, released.
    input.x = 400, input.y = 900;
    input.pressed = input.down = 1;
    Frame(list);
    for (int dy = -60; dy >= -240; dy -= 60)
    {
        input.x = 400, input.y = 900;
        input.down = input.dragging = 1;
        input.dragY = dy;
        input.dragStepY = -60;
        Frame(list);
    }
    input.x = 400, input.y = 900;
    input.dropped = 1;
    input.dragY = -240;
    Frame(list);
    const ScrollState& s = list.ColumnState(0).scroll;
    Frame(list);
    const double coasting = s.offset;
    Frame(list);
    EXPECT_LT(s.offset, coasting);
    EXPECT_NE(s.velocity, 0.0);

    input.x = 400, input.y = 900;
    input.pressed = input.down = 1;
    Frame(list);
    EXPECT_EQ(s.velocity, 0.0);
    const double stopped = s.offset;
    input.down = 1;
    Frame(list);
    EXPECT_EQ(s.offset, stopped);
    EXPECT_EQ(list.selectedIndex, -1);
    EXPECT_TRUE(list.clicks.empty());
}

TEST_F(ListFixture, BackSitsAtTheLowerRightAndCloses)
{
    NumberList list(&main, 1, {5});
    EXPECT_TRUE(Frame(list));
    const SpriteEntry back = list.GetSprites().back();
    EXPECT_FLOAT_EQ(back.x, 0.78f * 900);
    EXPECT_FLOAT_EQ(back.y, 0.89f * 1800);
    EXPECT_FLOAT_EQ(back.w, 0.2f * 900);
    EXPECT_FLOAT_EQ(back.h, 0.1f * 1800);
    ASSERT_NE(back.texture, nullptr);
    EXPECT_EQ(back.texture->width, 180);

    const struct
    {
        int x, y;
        bool open;
    } cases[] = {{702, 1602, false}, {881, 1781, false}, {701, 1700, true}, {800, 1601, true}, {882, 1700, true}};
    for (const auto& c : cases)
    {
        ClickAt(c.x, c.y);
        EXPECT_EQ(Frame(list), c.open) << c.x << "," << c.y;
    }
    ClickAt(750, 1700);
    input.handled = 1;
    EXPECT_TRUE(Frame(list));
}

TEST_F(ListFixture, ScrollingReusesAtMostRowsPlusTwoTextures)
{
    NumberList list(&main, 1, {100});
    Frame(list);
    std::set<const SecretTexture*> used;
    const ScrollState& s = list.ColumnState(0).scroll;
    while (s.offset > -91.0)
    {
        input.x = 400, input.y = 900;
        input.wheelY = -1.0f;
        Frame(list);
        for (const SpriteEntry& row : Rows(list, 0))
            used.insert(row.texture);
    }
    EXPECT_EQ(list.ColumnState(0).rowTextureCount, 14);
    EXPECT_LE(used.size(), 14u);
    // Every item was painted when it first entered a texture, and only then.
    EXPECT_EQ(list.painted.size(), 100u);
    std::set<int> unique(list.painted.begin(), list.painted.end());
    EXPECT_EQ(unique.size(), 100u);
    // Going back a page repaints the rows that were given away.
    list.painted.clear();
    input.x = 400, input.y = 900;
    input.wheelY = 12.0f;
    Frame(list);
    EXPECT_FALSE(list.painted.empty());
    EXPECT_LE(list.painted.size(), 13u);
}

TEST_F(ListFixture, KeysMoveTheSelection)
{
    NumberList list(&main, 3, {30, 20, 0});
    Frame(list);

    // Enter with nothing selected keeps the view open and draws nothing.
    EXPECT_TRUE(Frame(list, {{Keys::kEnter, 0, 13}}));
    EXPECT_TRUE(list.GetSprites().empty());
    EXPECT_TRUE(list.clicks.empty());

    Frame(list, {{Keys::kUp, 0, 0}});
    EXPECT_EQ(list.selectedIndex, 0);
    Frame(list, {{Keys::kDown, 0, 0}, {Keys::kDown, 0, 0}});
    EXPECT_EQ(list.selectedIndex, 2);
    EXPECT_EQ(list.ColumnState(0).scroll.offset, 4.0); // centring bounded by the list's top
    EXPECT_EQ(list.selections.size(), 3u);

    // A letter, also with the command key held.
    Frame(list, {{'K', Keys::kCommandModifier, 'k'}});
    EXPECT_EQ(list.selectedIndex, 10);
    EXPECT_EQ(list.ColumnState(0).scroll.offset, -4.0);

    // Right keeps the screen row: column 1 still stands at offset 4.
    list.selections.clear();
    Frame(list, {{Keys::kRight, 0, 0}});
    EXPECT_EQ(list.currentColumn, 1);
    EXPECT_EQ(list.selectedIndex, 2); // 10 + (-4) - 4
    // Column 2 is empty: Right stays, Left from column 0 stays, both still report.
    Frame(list, {{Keys::kRight, 0, 0}, {Keys::kLeft, 0, 0}, {Keys::kLeft, 0, 0}});
    EXPECT_EQ(list.currentColumn, 0);
    EXPECT_EQ(list.selectedIndex, 10); // back on the same screen row
    ASSERT_EQ(list.selections.size(), 4u);
    EXPECT_EQ(list.selections[1].currentColumn, 1);
    EXPECT_EQ(list.selections[3].currentColumn, 0);

    // Arrows with a modifier are not the list's.
    Frame(list, {{Keys::kDown, Keys::kShiftModifier, 0}});
    EXPECT_EQ(list.selectedIndex, 10);

    list.keepOpen = false;
    EXPECT_FALSE(Frame(list, {{Keys::kEnter, 0, 13}}));
    EXPECT_EQ(list.clicks.back().index, 10);
    EXPECT_EQ(list.clicks.back().column, 0);

    NumberList empty(&main, 1, {0});
    Frame(empty, {{Keys::kDown, 0, 0}});
    EXPECT_EQ(empty.selectedIndex, -1);
}

TEST_F(ListFixture, OversizedListsAndColumnCountsAreBounded)
{
    NumberList list(&main, 7, {INT_MAX, INT_MAX, INT_MAX});
    EXPECT_EQ(list.columnCount, 3);
    list.selectedIndex = INT_MAX - 1;
    Frame(list);
    for (int column = 0; column < 3; ++column)
        EXPECT_LE(Rows(list, column).size(), 13u);
    EXPECT_EQ(list.ColumnState(1).scroll.minimum, 12.0 - 3 - INT_MAX);
    input.x = 100, input.y = 900;
    input.wheelY = -1000.0f;
    Frame(list);
    EXPECT_LE(Rows(list, 0).size(), 13u);

    NumberList none(&main, 0, {});
    EXPECT_EQ(none.columnCount, 1);
    EXPECT_TRUE(Frame(none));
}

} // namespace

} // namespace ambrin
