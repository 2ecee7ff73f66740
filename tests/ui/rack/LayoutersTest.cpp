// The module layouters: row widths, where each module is framed, dimmed chains, the two-row
// and one-chain-per-row layouts, and that every module's view is made once.
#include "ui/rack/Layouters.h"
#include "engine/grid/ParameterSlot.h"
#include "render/SecretTexture.h"
#include "tests/ui/rack/RackTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace ambrin {

namespace {

using racktest::Chain;
using racktest::PanelProbe;
using racktest::Place;
using racktest::ProbeLoop;
using racktest::RackAPI;

// The scale handed to both Measure and Place. A module of u units is u / 3 * s row heights wide,
// so one of 3 units takes 0.85.
constexpr float s = 0.85f;

// Fixture for the layouters: Measure and Place fill the arguments from the api's tree and slots,
// and the probe panels made through the loop record where they were framed. FramedAt and
// DimmedCells then read the result back.
class Layouters : public ::testing::Test
{
protected:
    // One chain with one module for each width. The hosts count up from 6, so {3, 2, 1} gives the
    // hosts 6, 7 and 8.
    void ChainsOfWidths(std::initializer_list<float> widths) { racktest::AddChainsOfWidths(api, widths); }

    // The slots are listed anew on each call, because the tests add places and change the tree
    // between calls.
    RowWidths Measure(Layouter& layouter, int mode, bool placeholder)
    {
        slots.clear();
        api.ListModuleSlots(slots);
        MeasureArgs args;
        args.scale = s;
        args.slots = &slots;
        args.mode = mode;
        args.placeholder = placeholder;
        RowWidths w;
        layouter.Measure(api.tree, w, args);
        return w;
    }

    // Places on a strip at (10, 20), 600 wide and one row of 300 high. The sprites are cleared
    // first because Place adds to the layouter's list: a second call would otherwise leave two
    // sprites for each module.
    void Place(Layouter& layouter, int mode, bool placeholder = false)
    {
        slots.clear();
        api.ListModuleSlots(slots);
        PlaceArgs args;
        args.scale = s;
        args.aspect = 1.0f;
        args.parent.w = 1000, args.parent.h = 800;
        args.strip.x = 10, args.strip.y = 20, args.strip.w = 600, args.strip.h = 300;
        args.slots = &slots;
        args.main = &loop;
        args.input = &input;
        args.keys = &keys;
        args.mode = mode;
        args.placeholder = placeholder;
        args.dimming = &dimming;
        layouter.GetAPI()->ClearSprites();
        RowWidths w;
        layouter.Place(api.tree, w, args);
    }

    // Where the module of the host was framed last.
    SpriteEntry FramedAt(int host)
    {
        // A host that was never framed gives an empty sprite, so a wrong layout fails on its
        // numbers and not on a null pointer.
        PanelProbe* probe = loop.maker.Last(host);
        return probe != nullptr && !probe->placements.empty() ? probe->placements.back() : SpriteEntry{};
    }

    int DimmedCells(Layouter& layouter)
    {
        int n = 0;
        for (const SpriteEntry& e : layouter.GetSprites())
            n += e.texture == &dimming ? 1 : 0;
        return n;
    }

    RackAPI api;
    ProbeLoop loop{api};
    ModuleSlotMap slots;
    InputSnapshot input;
    KeyPressList keys;
    SecretTexture dimming;
};

TEST_F(Layouters, MeasureRowWidthsByLayoutAndMode)
{
    // Nothing but empty positions: nothing, or a placeholder for the root and each chain.
    {
        ChainLayout chain(&api);
        api.tree.children = {Chain({0}), Chain({0}), Chain({0})};
        EXPECT_FLOAT_EQ(Measure(chain, 1, false).Widest(), 0.0f);
        // One placeholder of s / 6 for the root and one for each of the three chains: 4 * 0.85 / 6
        // = 0.567.
        EXPECT_FLOAT_EQ(Measure(chain, 1, true).w[0], 4 * s / 6);
    }
    // Three chains of 3, 2 and 1 units on one row.
    api.tree.children.clear();
    ChainsOfWidths({3, 2, 1});
    {
        ChainLayout chain(&api);
        EXPECT_FLOAT_EQ(Measure(chain, 1, false).w[0], 6.0f / 3 * s);
        EXPECT_FLOAT_EQ(Measure(chain, 1, true).w[0], 6.0f / 3 * s + 4 * s / 6);
        DAWLayouter daw(&api);
        EXPECT_FLOAT_EQ(Measure(daw, 1, false).w[0], 6.0f / 3 * s);
    }
    // A module without a place takes no room.
    api.tree.children[0].children.emplace_back(77);
    {
        ChainLayout chain(&api);
        EXPECT_FLOAT_EQ(Measure(chain, 1, false).w[0], 6.0f / 3 * s);
    }
}

TEST_F(Layouters, ChainLayoutSharesRowsFromTheThirdChainOn)
{
    ChainsOfWidths({3, 2, 1, 4, 5});
    ChainLayout chain(&api);
    // Mode 3: rows 1 and 2 start where the second chain starts; chains 3, 4, 5 take rows 1, 2, 0.
    const RowWidths three = Measure(chain, 3, false);
    // The 3 in rows 1 and 2 is the first chain's width, left free at their start. Row 0 is 10 / 3
    // * 0.85 = 2.83 wide, row 1 1.13 and row 2 1.98.
    EXPECT_FLOAT_EQ(three.w[0], (3 + 2 + 5) / 3.0f * s);
    EXPECT_FLOAT_EQ(three.w[1], (3 + 1) / 3.0f * s);
    EXPECT_FLOAT_EQ(three.w[2], (3 + 4) / 3.0f * s);
    // Mode 4: the fifth chain goes to row 3, which continues row 2.
    const RowWidths four = Measure(chain, 4, false);
    // Rows 1 and 2 now start at the left edge, so the leading 3 is gone. The fifth chain's width
    // is counted in row 2, although it is drawn on row 3.
    EXPECT_FLOAT_EQ(four.w[0], (3 + 2) / 3.0f * s);
    EXPECT_FLOAT_EQ(four.w[1], 1 / 3.0f * s);
    EXPECT_FLOAT_EQ(four.w[2], (4 + 5) / 3.0f * s);

    Place(chain, 4);
    const float unit = 300.0f / 600.0f; // a row unit in strip widths (aspect 1)
    // The fourth chain ends at 10 + 600 * (1.133 * 0.5) = 350. The fifth one's cell is 425 wide
    // and starts there; its panel is inset by half of 1.5 %, to about 353.2.
    const float row2End = 10 + 600 * (4 / 3.0f * s * unit);
    EXPECT_NEAR(FramedAt(10).x, row2End + 0.015f * (5 / 3.0f * s * 300) / 2, 0.01f);
    EXPECT_FLOAT_EQ(FramedAt(10).y, 20 + 3 * 300 + 0.015f * 300 / 2);
    Place(chain, 3);
    // The third chain starts row 1 where the second chain starts on row 0.
    const auto cellStart = [&](int host, float units) { return FramedAt(host).x - 0.015f * (units / 3 * s * 300) / 2; };
    EXPECT_NEAR(cellStart(8, 1), cellStart(7, 2), 0.01f);
    EXPECT_FLOAT_EQ(FramedAt(8).y, 20 + 300 + 0.015f * 300 / 2);
}

TEST_F(Layouters, ModulesAreFramedAtTheirShareOfTheCellCentredAndMadeOnce)
{
    ChainsOfWidths({3, 2});
    api.tree.children[1].children.emplace_back(77); // no place: not shown
    ChainLayout chain(&api);
    Place(chain, 1);
    // Placed twice on purpose: the second pass must frame the same two views again and ask the
    // maker for no new ones.
    Place(chain, 1);

    // 0.85 * 300 = 255. The panel takes 0.985 of its cell and is centred in it: 251.175 wide from
    // 11.9125, and 295.5 high from 22.25.
    const float wm = 3 / 3.0f * s * 300; // aspect 1: a row unit is the strip's height
    const SpriteEntry first = FramedAt(6);
    EXPECT_FLOAT_EQ(first.x, 10 + 0.015f * wm / 2);
    EXPECT_FLOAT_EQ(first.y, 20 + 0.015f * 300 / 2);
    EXPECT_FLOAT_EQ(first.w, 0.985f * wm);
    EXPECT_FLOAT_EQ(first.h, 0.985f * 300);
    EXPECT_NEAR(FramedAt(7).x, 10 + wm + 0.015f * (2 / 3.0f * s * 300) / 2, 0.01f);

    ASSERT_EQ(loop.maker.asked.size(), 2u);
    EXPECT_EQ(loop.maker.asked[0], std::make_pair(3, 6));
    EXPECT_EQ(loop.maker.Last(6)->frames, 2);
    EXPECT_EQ(chain.GetModuleViews().size(), 2u);
    // The panels' sprites reach the layouter's list.
    EXPECT_EQ(chain.GetSprites().size(), 2u);
}

TEST_F(Layouters, ASwitchedOffChainIsDimmedWhileItsPanelsStillRun)
{
    // The chains name their modules by the first number, while FramedAt and the maker use the
    // second, the host. The last number is the width in units.
    api.AddPlace({1, 6, "Chain", 1});
    api.AddPlace({2, 7, "Drive", 3});
    api.AddPlace({3, 8, "Delay", 2});
    api.tree.children = {Chain({1, 2}), Chain({3})};
    ChainLayout chain(&api);

    // The first value of the chain's head module switches the whole chain: 0.2 counts as off, 0.8
    // further down as on.
    api.GetEditRow(6)[0].StoreValue(0.2f);
    Place(chain, 1);
    // Both modules of the first chain are covered, its head included; the second chain stays
    // clear.
    EXPECT_EQ(DimmedCells(chain), 2);
    EXPECT_EQ(loop.maker.Last(6)->frames, 1);
    EXPECT_EQ(loop.maker.Last(7)->frames, 1);
    EXPECT_EQ(loop.maker.Last(8)->frames, 1);
    for (const SpriteEntry& e : chain.GetSprites())
    {
        if (e.texture == &dimming)
        {
            EXPECT_FLOAT_EQ(e.h, 300.0f); // the whole cell
        }
    }

    api.GetEditRow(6)[0].StoreValue(0.8f);
    Place(chain, 1);
    EXPECT_EQ(DimmedCells(chain), 0);
}

TEST_F(Layouters, TwoRowsKeepAMixerChainOnTheFirstRow)
{
    api.AddPlace({1, 6, "Mixer", 2});
    api.AddPlace({2, 7, "Drive", 1});
    api.AddPlace({3, 8, "Synth", 3});
    api.AddPlace({4, 9, "Delay", 2});
    api.tree.children = {Chain({1, 2}), Chain({3, 4})};
    TwoRowsLayout two(&api);

    const RowWidths w = Measure(two, 2, true);
    // Row 0 holds the whole mixer chain and the first module of the second chain: 6 / 3 * 0.85 =
    // 1.7. Row 1 has the other module and three placeholders, for the root and two chains: 0.567 +
    // 0.425 = 0.992.
    EXPECT_FLOAT_EQ(w.w[0], (2 + 1 + 3) / 3.0f * s);
    EXPECT_FLOAT_EQ(w.w[1], 2 / 3.0f * s + 3 * s / 6);

    Place(two, 2);
    EXPECT_FLOAT_EQ(FramedAt(6).y, 20 + 0.015f * 300 / 2);
    EXPECT_FLOAT_EQ(FramedAt(7).y, 20 + 0.015f * 300 / 2);
    EXPECT_FLOAT_EQ(FramedAt(8).y, 20 + 0.015f * 300 / 2);
    EXPECT_FLOAT_EQ(FramedAt(9).y, 20 + 300 + 0.015f * 300 / 2);
    // Row 1 starts at the strip's left edge.
    EXPECT_FLOAT_EQ(FramedAt(9).x, 10 + 0.015f * (2 / 3.0f * s * 300) / 2);
}

TEST_F(Layouters, TheDeskLayoutPutsEachChainOnARowOfItsOwn)
{
    ChainsOfWidths({3, 2, 1});
    DAWLayouter daw(&api);
    Place(daw, 7);
    // Row 0 stays free of chains: the first chain stands on row 1 at 322.25, the next at 622.25
    // and 922.25. Each starts at the strip's left edge, so their x differ by the inset alone.
    EXPECT_FLOAT_EQ(FramedAt(6).y, 20 + 1 * 300 + 0.015f * 300 / 2);
    EXPECT_FLOAT_EQ(FramedAt(7).y, 20 + 2 * 300 + 0.015f * 300 / 2);
    EXPECT_FLOAT_EQ(FramedAt(8).y, 20 + 3 * 300 + 0.015f * 300 / 2);
    EXPECT_FLOAT_EQ(FramedAt(6).x, 10 + 0.015f * (3 / 3.0f * s * 300) / 2);
    EXPECT_FLOAT_EQ(FramedAt(7).x, 10 + 0.015f * (2 / 3.0f * s * 300) / 2);
}

} // namespace

} // namespace ambrin
