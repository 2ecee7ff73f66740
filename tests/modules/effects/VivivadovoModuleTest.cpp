/*
 * Paints the Vivivadovo panel with made-up pointer snapshots and reads the result back from the
 * sprite list, the module's sources and its slots. The engine's block index moves the markers
 * along recorded trails, and a press, drags and a release record a new trail and turn slots into a
 * pair. Drawing and dragging depend on the player being the engine's actor 0 and on entry 0 of its
 * processor table being filled, which the fixture sets up. Sprites and gestures take effect only
 * through Paint, so a test changes state, paints, and then looks.
 */
#include "modules/effects/VivivadovoModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "modules/effects/MuteModule.h"
#include "render/CurveSprite.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/NoteModuleRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
using Vivivadovo::VivivadovoModule;

// Holds one module under test with an engine and a player whose table entries 0 and 6 are occupied
// by Mute processors. Sources are counted from 0 in the code, while test names and messages count
// them from 1.
class VivivadovoTest : public ::testing::Test
{
protected:
    VivivadovoTest()
    {
        engine.actors.push_back(player);
        Occupy(0);
        Occupy(6);
    }
    ~VivivadovoTest() override
    {
        // The processors in the table were built on api and state, so they are released here,
        // while both still exist.
        for (auto& entry : player->processorTable)
            entry.Exchange(nullptr);
    }
    void Occupy(int entry)
    {
        player->processorTable[entry].Exchange(std::make_shared<MuteProcessor>(api, entry, state));
    }
    VivivadovoModule& viv() { return *static_cast<VivivadovoModule*>(processor->module); }
    SpriteEntry Stage() { return VivivadovoModule::StageOf(area); }
    // Refresh runs before each painting. With the default snapshot the pointer does nothing.
    void Paint(InputSnapshot mouse = {})
    {
        processor->Refresh();
        processor->Paint(area, mouse, {}, nullptr);
    }
    // A pointer at fractions of the stage, pressed, held and dragged by (dx, dy), or released.
    InputSnapshot At(float u, float v)
    {
        InputSnapshot s;
        // Pointer positions are whole pixels, so a point given as a fraction can land up to one
        // pixel low. Tests that compare such points allow for this.
        s.x = static_cast<int>(Stage().x + u * Stage().w);
        s.y = static_cast<int>(Stage().y + v * Stage().h);
        return s;
    }
    void Press(float u, float v)
    {
        // Kept for DragBy and Release, which start from this snapshot. Press must therefore come
        // first in a gesture.
        press = At(u, v);
        InputSnapshot s = press;
        s.down = s.pressed = 1;
        Paint(s);
    }
    void DragBy(int dx, int dy)
    {
        InputSnapshot s = press;
        s.down = s.dragging = 1;
        // The offsets are counted from the press, not from the previous drag; x and y stay at the
        // pressed point.
        s.dragX = dx;
        s.dragY = dy;
        Paint(s);
    }
    void Release()
    {
        InputSnapshot s = press;
        s.dropped = 1;
        Paint(s);
    }
    // The marker sprite of source s (its slot texture), or null.
    const SpriteEntry* Marker(int s)
    {
        // The texture alone does not make a sprite a marker: its width must also be a fifth of the
        // stage, to half a pixel. The returned pointer refers into the sprite list and is good
        // only until the next painting.
        for (const SpriteEntry& e : processor->api.GetSprites())
            if (e.texture == viv().slotTextures[s] && e.w > 0.0f && std::abs(e.w - 0.2f * Stage().w) < 0.5f)
                return &e;
        return nullptr;
    }
    std::vector<CurveSpriteData> Paths()
    {
        std::vector<CurveSpriteData> paths;
        // The paths come in drawing order, and the tests rely on source 0 being the first.
        for (const SpriteEntry& e : processor->api.GetSprites())
            if (e.kind == static_cast<int>(SpriteKind::PointLine))
                paths.push_back(ReadCurveSprite(e));
        return paths;
    }

    // The members are built in this order: the player needs the engine, and the processor needs
    // the api and the engine.
    FakeMainAPI api;
    LoadData state;
    TidewellEngine engine;
    std::shared_ptr<TidewellPlayer> player = std::make_shared<TidewellPlayer>(&engine);
    std::unique_ptr<VivivadovoProcessor> processor = std::make_unique<VivivadovoProcessor>(api, engine, 20);
    InputSnapshot press;
    SpriteEntry area{0, 100.0f, 100.0f, 400.0f, 500.0f};
};

TEST_F(VivivadovoTest, ThePlateShowsTheBannerAndNoName)
{
    EXPECT_EQ(viv().GetPanelStyle().width, 4.0f);
    Paint();
    EXPECT_TRUE(FindText(viv().panelTextures[0], "INCOMPLETE/PREVIEW").has_value());
    EXPECT_FALSE(FindText(viv().namePlateTexture, "Vivivadovo").has_value());
    EXPECT_FALSE(FindText(viv().namePlateTexture, "VIVIVADOVO").has_value());
    const SpriteEntry* banner = nullptr;
    for (const SpriteEntry& e : processor->api.GetSprites())
        if (e.texture == viv().panelTextures[0])
            banner = &e;
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->colour, 0xff00b0b0u);
    // With the area at (100, 100) and 400 by 500 in size, the banner starts at (200, 170) and is
    // 200 wide, which centres it across the plate.
    EXPECT_FLOAT_EQ(banner->x, area.x + 0.25f * area.w);
    EXPECT_FLOAT_EQ(banner->y, area.y + 0.14f * area.h);
    EXPECT_FLOAT_EQ(banner->w, 0.5f * area.w);
}

TEST_F(VivivadovoTest, APathIsWalkedForwardAndBackWithTheBlockIndex)
{
    XYPadState& source = viv().sources[0];
    const float xs[] = {0.2f, 0.4f, 0.6f};
    for (int k = 0; k < 3; ++k)
        source.trail[static_cast<std::size_t>(k)] = {xs[k], 0.5f};
    source.trailCount = 3;
    // m = c mod (2n - 1): the point m, and from n on the point 2n - 1 - m.
    const int expected[] = {0, 1, 2, 2, 1, 0, 1, 2};
    // Three points give a cycle of 5: m = 3 shows point 2 and m = 4 shows point 1. The far end is
    // therefore held for two blocks, while the start is passed once.
    for (int c = 0; c < 8; ++c)
    {
        engine.SetBlockIndex(c);
        Paint();
        const SpriteEntry* marker = Marker(0);
        ASSERT_NE(marker, nullptr) << c;
        // The marker is centred on its point: 0.2 wide, so its left edge lies 0.1 before it.
        EXPECT_NEAR(marker->x, (xs[expected[c]] - 0.1f) * Stage().w + Stage().x, 1e-3) << c;
        // The path grows point by point and starts again: c mod (n + 1) points.
        const std::vector<CurveSpriteData> paths = Paths();
        ASSERT_EQ(paths.size(), 3u);
        // With three points the count runs 0, 1, 2, 3 and starts again, so at every fourth block
        // the path is empty.
        EXPECT_EQ(paths[0].count, c % 4) << c;
        // The sprite refers to the trail's own storage and holds no copy of the points.
        EXPECT_EQ(paths[0].values, &source.trail[0].x);
    }
    // A one-point trail stays put.
    for (int c : {0, 1, 7, 1000})
    {
        engine.SetBlockIndex(c);
        Paint();
        ASSERT_NE(Marker(1), nullptr);
        // With one point the cycle has length 1, so each block index gives point 0. Source 2
        // stands at 0.5, and half a marker less is 0.4.
        EXPECT_NEAR(Marker(1)->x, 0.4f * Stage().w + Stage().x, 1e-3) << c;
    }
}

TEST_F(VivivadovoTest, APressOnSourceOnePicksItAndTheReleasePlaysTheRecordedDrag)
{
    Press(0.3f, 0.5f); // the centre of source 1's marker
    EXPECT_EQ(viv().selected, 0);
    EXPECT_TRUE(viv().sources[0].engaged);
    EXPECT_EQ(viv().sources[0].trailCount, 1) << "the old path is emptied, the press is its first point";
    // The offsets grow as 8, 16 up to 40 pixels from the press. Five drags and the press make the
    // six points expected below.
    for (int i = 1; i <= 5; ++i)
        DragBy(8 * i, 0);
    EXPECT_EQ(viv().sources[0].trailCount, 6);
    EXPECT_EQ(Marker(0), nullptr) << "an engaged source shows its path, not its marker";
    EXPECT_EQ(Paths()[0].count, 6);
    // During the drag slots 0 and 1 carry the current x and y; the release then puts slot 0 back
    // to 1 and makes the two a pair.
    EXPECT_NEAR(viv().slots[0].a, viv().sources[0].trail[5].x, 1e-6);
    // The wider tolerance covers the rounding of the pointer to whole pixels.
    EXPECT_NEAR(viv().slots[1].a, 0.5f, 0.01f);

    Release();
    EXPECT_EQ(viv().selected, -1);
    EXPECT_FALSE(viv().sources[0].engaged);
    EXPECT_EQ(viv().slots[0].type, SlotType::PairFirst);
    EXPECT_EQ(viv().slots[1].type, SlotType::PairSecond);
    EXPECT_EQ(viv().slots[0].a, 1.0f);
    EXPECT_EQ(viv().slots[1].d, 0.15f);
    EXPECT_EQ(viv().sources[1].trailCount, 1) << "sources 2 and 3 keep their points";
    EXPECT_EQ(viv().sources[2].trail[0].x, 0.7f);
}

TEST_F(VivivadovoTest, APressElsewhereWithNothingSelectedChangesNothing)
{
    // The first two presses are at the x of sources 2 and 3, the third at neither. Only source 1
    // can be picked while nothing is selected, so a whole gesture must leave trails and slots as
    // they were.
    for (const auto& [u, v] : {std::pair{0.5f, 0.5f}, std::pair{0.7f, 0.5f}, std::pair{0.9f, 0.1f}})
    {
        SCOPED_TRACE(u);
        Press(u, v);
        DragBy(10, 10);
        Release();
        EXPECT_EQ(viv().selected, -1);
        for (int s = 0; s < 3; ++s)
        {
            EXPECT_EQ(viv().sources[s].trailCount, 1);
            EXPECT_FALSE(viv().sources[s].engaged);
        }
        EXPECT_EQ(viv().sources[0].trail[0].x, 0.3f);
        EXPECT_EQ(viv().slots[0].type, SlotType::Plain);
        EXPECT_EQ(viv().slots[0].a, 1.0f);
    }
}

TEST_F(VivivadovoTest, WithoutTableEntryZeroOrWithoutAPlayerNothingIsDrawnOrDragged)
{
    player->processorTable[0].Exchange(nullptr);
    Paint();
    EXPECT_TRUE(Paths().empty());
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(Marker(s), nullptr);
    Press(0.3f, 0.5f);
    DragBy(20, 0);
    Release();
    EXPECT_FALSE(viv().sources[0].engaged);
    // Zero or one point passes; what counts is that the drag has added none.
    EXPECT_LE(viv().sources[0].trailCount, 1);
    EXPECT_EQ(viv().slots[0].type, SlotType::Plain);
    EXPECT_EQ(viv().slots[0].a, 1.0f);

    // An engine whose actor 0 is no player behaves the same.
    TidewellEngine bare;
    // The pointer comes from the fixture's stage, which fits because the same area is painted
    // here. The press is aimed at source 1's marker, where it would pick the source if a player
    // were present.
    VivivadovoProcessor alone(api, bare, 21);
    InputSnapshot s = At(0.3f, 0.5f);
    s.down = s.pressed = 1;
    alone.Refresh();
    alone.Paint(area, s, {}, nullptr);
    auto& module = *static_cast<VivivadovoModule*>(alone.module);
    EXPECT_EQ(module.selected, -1);
    EXPECT_EQ(module.sources[0].trailCount, 1);
    for (const SpriteEntry& e : alone.api.GetSprites())
        EXPECT_NE(e.kind, static_cast<int>(SpriteKind::PointLine));
}

TEST_F(VivivadovoTest, KnobsAndSlotFacesAreRegisteredAndPainted)
{
    Paint();
    std::vector<int> slots;
    // Control regions are compared in the order of their registration, not only as a set.
    for (const ControlRegion& r : processor->api.GetControlRegions())
        slots.push_back(r.slot);
    EXPECT_EQ(slots, (std::vector<int>{4, 5, 6, 9}));
    for (int i : {0, 4, 5, 9, 12})
        EXPECT_FALSE(viv().slotTextures[i]->IsEmpty()) << i;
    EXPECT_TRUE(viv().slotTextures[20]->IsEmpty());
    TidewellFrame frame;
    SignalValue value(256);
    value.ToMono()->samples[0] = 0.5f;
    // The module only draws and takes gestures: audio comes out with the same frame and the same
    // sample.
    EXPECT_EQ(processor->ProcessAudio(&value, &frame), &frame);
    EXPECT_EQ(value.AsMono()->samples[0], 0.5f);
}

} // namespace

} // namespace ambrin
