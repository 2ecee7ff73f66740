/*
 * Exercises item selectors in their two forms: as a list view that draws and clicks rows, and as a
 * wheel whose rows fade away from the centre. Two small selectors supply the items, while drawing
 * goes into texture layers that are decoded back into commands and compared by operand. A view
 * reads its items from the selector, passes a click on to Select and then closes the selector
 * through its open flag. The selector refers to a module, the module to its API and the API to a
 * fake main object, so these are built in that order.
 */
#include "engine/modules/SlotMachineSelectorView.h"
#include "engine/modules/TidewellModule.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/render/CommandTestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;
using rendertest::Decode;

// The bend-range choice of the resynthesis module: three items, the first always current.
class BendRangeSelector : public TidewellModule::SlotMachineSelector
{
public:
    using SlotMachineSelector::SlotMachineSelector;

    int GetItemCount() override { return 3; }
    std::string GetItemName(int i) override
    {
        // The index is checked before the table is read, and an index outside 0 to 2 gives an
        // empty name.
        static const char* const names[] = {"Absolute wave", "Align resynth", "?"};
        return i >= 0 && i < 3 ? names[i] : "";
    }
    // Items 0 and 1 set the flag; item 2 and any other index leave it as it was.
    void Select(int i) override
    {
        if (i == 0)
            alignResynthesis = false;
        else if (i == 1)
            alignResynthesis = true;
    }
    // This does not follow the selection: after Select(1) the current item is still 0, which is
    // the row the list view marks.
    int GetCurrent() override { return 0; }

    bool alignResynthesis = false;
};

// The plainest list for the dark variant. Its wheel rows are compared with those of the ordinary
// selector, which has the same number of items.
class DarkSelector : public TidewellModule::DarkSlotMachineSelector
{
public:
    using DarkSlotMachineSelector::DarkSlotMachineSelector;
    int GetItemCount() override { return 3; }
    std::string GetItemName(int i) override { return "Item " + std::to_string(i); }
    void Select(int) override {}
    int GetCurrent() override { return 1; }
};

// Each member takes the address or a reference of the one before it, so the order of declaration
// must stay. They are destroyed in reverse, and thus the selector goes before its module.
struct Selectors : ::testing::Test
{
    FakeMainAPI main;
    SecretModuleAPI api{&main, 5};
    TidewellModule module{api, 2};
    BendRangeSelector selector{&module};
};

TEST_F(Selectors, StartWithTheirWheelState)
{
    EXPECT_FALSE(selector.open);
    EXPECT_EQ(selector.owner, &module);
    EXPECT_EQ(selector.visibleItems, 3);
    EXPECT_EQ(selector.cachedIndex, -1);
    EXPECT_EQ(selector.wheel.minimum, -10.0);
    EXPECT_EQ(selector.wheel.maximum, 10.0);
    EXPECT_EQ(selector.wheel.rows, 1);
    EXPECT_TRUE(selector.wheel.snap);
    EXPECT_TRUE(selector.wheel.stepOnClick);
    EXPECT_EQ(selector.ReservedSelectorQuery(), 0);
    // The optional second constructor argument sets the number of visible rows, which is otherwise
    // 3.
    EXPECT_EQ(BendRangeSelector(&module, 1).visibleItems, 1);
}

TEST_F(Selectors, ListViewShowsTheItemsAndMarksTheCurrentOne)
{
    // Selecting item 1 first shows that the view takes its selected row from GetCurrent, which
    // still returns 0.
    selector.Select(1);
    SlotMachineSelectorView view(&main, &selector);
    EXPECT_EQ(main.childrenAlive, 1);
    EXPECT_EQ(view.ItemCount(0), 3);
    // The list has a single column, so a second column has no items.
    EXPECT_EQ(view.ItemCount(1), 0);
    EXPECT_EQ(view.columnCount, 1);
    EXPECT_EQ(view.selectedIndex, 0);
    EXPECT_EQ(view.currentColumn, 0);
    EXPECT_EQ(view.currentText, "Absolute wave");

    SecretTexture current, other;
    EXPECT_TRUE(view.DrawItem(&current, 0, 0));
    EXPECT_TRUE(view.DrawItem(&other, 1, 0));
    EXPECT_FALSE(view.DrawItem(nullptr, 1, 0));
    const auto marked = Decode(current.GetLayer(kColourLayer));
    // The numbers given to U32, F, U8 are byte offsets in a command: a text has four floats at 1,
    // 5, 9 and 13, then single bytes at 17 and 18. The current row takes two commands more than
    // the plain one, a fill and the colour set for it.
    ASSERT_EQ(marked.size(), 4u);
    EXPECT_EQ(marked[0].U32(1), 0xa0ffffffu);
    EXPECT_TRUE(marked[1].Is(DrawOp::FillRect));
    EXPECT_EQ(marked[2].U32(1), 0xff333333u);
    EXPECT_EQ(marked[3].Text(), "Absolute wave");
    EXPECT_EQ(marked[3].U8(17), 1); // one line
    EXPECT_EQ(marked[3].U8(18), 1); // font 1
    const auto plain = Decode(other.GetLayer(kColourLayer));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].U32(1), 0xffffffffu);
    EXPECT_EQ(plain[1].Text(), "Align resynth");
}

TEST_F(Selectors, AClickSelectsAndClosesTheSelector)
{
    SlotMachineSelectorView view(&main, &selector);
    selector.open = true;
    // The click returns false although it was carried out; its effect shows in the flag and in the
    // closed selector.
    EXPECT_FALSE(view.ItemClicked(1, 0));
    EXPECT_TRUE(selector.alignResynthesis);
    EXPECT_FALSE(selector.open);

    selector.open = true;
    EXPECT_FALSE(view.ItemClicked(2, 0)); // "?" changes nothing
    EXPECT_TRUE(selector.alignResynthesis);
    EXPECT_FALSE(selector.open);
    InputSnapshot input;
    EXPECT_TRUE(view.Draw(SpriteEntry{}, input, {}));
}

TEST_F(Selectors, TheViewReleasesItsDrawingContext)
{
    {
        // The inner scope ends the view's life before the count is read. The view takes one child
        // API from the main object and must give it back when destroyed.
        SlotMachineSelectorView view(&main, &selector);
        ASSERT_NE(view.GetAPI(), nullptr);
        EXPECT_EQ(view.GetAPI()->GetHostIndex(), 0);
    }
    EXPECT_EQ(main.childrenAlive, 0);
}

TEST_F(Selectors, HoverIncludesTheLeftAndTopEdgesOnly)
{
    SpriteEntry r;
    r.x = 10, r.y = 20, r.w = 30, r.h = 40;
    const struct
    {
        // The rectangle covers x from 10 to 39 and y from 20 to 59. The left and top edges belong
        // to it, while 10 + 30 = 40 and 20 + 40 = 60 are already outside.
        int x, y;
        float level;
    } cases[] = {{10, 20, 1}, {39, 59, 1}, {25, 30, 1}, {40, 30, 0}, {25, 60, 0}, {9, 30, 0}, {25, 19, 0}};
    for (const auto& c : cases)
    {
        InputSnapshot mouse;
        mouse.x = c.x, mouse.y = c.y;
        EXPECT_EQ(selector.GetHoverLevel(r, mouse), c.level) << c.x << "," << c.y;
    }
}

// A row is central when its number plus the rounded offset equals half the number of rows, 3 / 2 =
// 1 in whole numbers. The offset also moves the text: row 0 with offset 0.6 is drawn at 0.6 / 3 =
// 0.2 of the height.
TEST_F(Selectors, WheelItemsDimAllButTheCentreRow)
{
    DarkSelector dark(&module);
    const HostSettings depth;
    HostSettings flat;
    flat.flatStyle = 1;
    // With these levels a dimmed flat row has (0.5 + 0.15) / 2 = 0.325. This equals half of 0.65
    // in the other style, so the two rules are told apart by their centre rows.
    flat.styleLevels[1] = 0.55f, flat.styleLevels[2] = 0.15f, flat.styleLevels[3] = 0.5f;
    const struct
    {
        TidewellModule::SlotMachineSelector* s;
        const HostSettings* style;
        int row;
        float offset;
        float level;
    } cases[] = {
        {&selector, &depth, 1, 0.0f, 0.65f},                                    // centre: rows / 2 = 1
        {&selector, &depth, 0, 0.0f, 0.325f},                                   // half the text level
        {&selector, &depth, 0, 0.6f, 0.65f},                                    // round(0.6) + 0 = 1
        {&selector, &flat, 1, 0.0f, 0.5f},                                      // bright text level
        {&selector, &flat, 2, 0.0f, 0.325f},                                    // mean of bright text and panel levels
        {&dark, &depth, 1, 0.0f, 0.65f},       {&dark, &depth, 2, 0.0f, 0.55f}, // 0.1 below
        {&dark, &flat, 0, 0.0f, 0.325f},                                        // flat: as plain
        {&selector, nullptr, 0, 0.0f, 0.325f},                                  // no style: the defaults
    };
    for (const auto& c : cases)
    {
        SecretTexture t;
        c.s->DrawWheelItem(c.row, &t, c.offset, c.style);
        const auto commands = Decode(t.GetLayer(kColourLayer));
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].U32(1), GreyColour(c.level)) << c.row << " " << c.offset;
        EXPECT_EQ(commands[1].Text(), c.s->GetItemName(c.row));
        EXPECT_FLOAT_EQ(commands[1].F(1), 0.05f);
        EXPECT_FLOAT_EQ(commands[1].F(5), (float(c.row) + c.offset) / 3.0f);
        EXPECT_FLOAT_EQ(commands[1].F(9), 0.9f);
        EXPECT_FLOAT_EQ(commands[1].F(13), 1.0f / 3.0f);
        EXPECT_EQ(commands[1].U8(17), 3);
        // A null style must act like default settings, so the expected value comes from depth in
        // that case.
        EXPECT_EQ(commands[1].U8(18), (c.style ? c.style : &depth)->styleEnabled);
    }
}

TEST_F(Selectors, TheWheelBackgroundReplacesTheTexture)
{
    SecretTexture t, expected;
    // Old text is put in first: if the wheel were drawn on top of it rather than in place of it,
    // the layers would differ from the reference.
    t.GetLayer(kColourLayer).DrawText("old", 1, 1, 0, 0, 1, 1);
    selector.DrawWheel(&t, &main.skin);
    expected.PaintPlainButton(ToSkinRecord(main.skin), 0);
    for (int layer : {0, 1, 2})
        EXPECT_EQ(rendertest::BytesOf(t.GetLayer(layer)), rendertest::BytesOf(expected.GetLayer(layer)));
    // A null texture must be accepted without a crash.
    selector.DrawWheel(nullptr, &main.skin);
}

} // namespace

} // namespace ambrin
