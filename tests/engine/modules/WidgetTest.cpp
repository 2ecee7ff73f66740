/*
 * Drives the panel widgets frame by frame with hand-made input snapshots and checks what a frame
 * did to the parameter slot, the sprites and the snapshot itself. The fixture joins a fake main
 * API, a module API for one host and a panel module, and brings the widgets to rest before a test
 * starts. Knobs, sliders and plain toggles are tested through their handlers, while the enable
 * toggle, the parameter toggle and the selector wheel go through drawing calls that also emit
 * sprites. Widgets remember earlier frames, so the order of frames within a test matters.
 */
#include "engine/modules/Widgets.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/DisplayMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ambrin {

using ambrin::test::FakeMainAPI;

namespace {

constexpr int kHost = 5;

SpriteEntry Rect(float x, float y, float w, float h)
{
    SpriteEntry s;
    s.x = x, s.y = y, s.w = w, s.h = h;
    return s;
}

// Reports whatever width holds at the time of the call, so a test can change the panel's size
// between two drawing calls.
class PanelModule : public TidewellModule
{
public:
    using TidewellModule::TidewellModule;
    PanelStyle GetPanelStyle() override
    {
        PanelStyle s;
        s.width = width;
        return s;
    }
    float width = 2.0f;
};

struct Widgets : ::testing::Test
{
    // The module API takes the address of main and the module takes api, so these three members
    // must stay declared in this order.
    FakeMainAPI main;
    SecretModuleAPI api{&main, kHost};
    PanelModule module{api, 2};
    const SpriteEntry knob = Rect(100, 100, 50, 50);

    Widgets()
    {
        main.displayScale = 254.0f; // 100 pixels per centimetre
        // The hold counters are per thread: start every test from rest.
        InputSnapshot idle;
        idle.x = idle.y = 120;
        HandleKnobDrag(api, knob, 0, Slot(20), idle);
        HandleVerticalSlider(api, knob, 0, Slot(20), idle);
        HandleToggle(api, knob, 0, Slot(20), idle);
        // The toggle also reacts to the pointer leaving it, so it gets one more idle frame outside
        // the knob.
        idle.x = -1;
        HandleToggle(api, knob, 0, Slot(20), idle);
    }
    // The display frame rate outlives the fixture. It goes back to 60, the rate the hold test
    // counts on.
    ~Widgets() override { SetDisplayFrameRate(60); }

    ParameterSlot& Slot(int index) { return main.grid.EditGrid().cells[kHost][index]; }

    static InputSnapshot At(int x, int y)
    {
        InputSnapshot s;
        s.x = x, s.y = y;
        return s;
    }
    static InputSnapshot Press(int x, int y)
    {
        InputSnapshot s = At(x, y);
        s.pressed = s.down = 1;
        return s;
    }
    // The position stays at x, y however long the drag is. Widgets use that point for the hit, so
    // a drag of 2000 pixels still belongs to a knob 50 wide.
    static InputSnapshot Dragged(int x, int y, int dx, int dy)
    {
        InputSnapshot s = At(x, y);
        s.down = s.dragging = 1;
        s.dragX = dx, s.dragY = dy;
        return s;
    }
    static InputSnapshot Click(int x, int y)
    {
        InputSnapshot s = At(x, y);
        s.clicked = 1;
        return s;
    }
};

// The value changes by (dx - dy) / 100 pixels per centimetre / 10 centimetres. 500 to the right
// gives 0.3 + 0.5 = 0.8; 2000 would give 2.3 and is clamped to 1.
TEST_F(Widgets, AKnobCoversItsRangeOverTenCentimetres)
{
    const struct
    {
        int dx, dy;
        float value;
    } cases[] = {
        {500, 0, 0.8f},     // 5 cm right
        {0, -500, 0.8f},    // 5 cm up
        {-500, -500, 0.3f}, // up and left cancel
        {2000, 0, 1.0f},    {-2000, 0, 0.0f}, {0, 100, 0.2f},
    };
    for (const auto& c : cases)
    {
        ParameterSlot& slot = Slot(3);
        slot.StoreValue(0.3f);
        InputSnapshot press = Press(120, 120);
        EXPECT_FALSE(HandleKnobDrag(api, knob, 3, slot, press));
        EXPECT_EQ(press.pressed, 0); // the knob took the press
        InputSnapshot drag = Dragged(120, 120, c.dx, c.dy);
        EXPECT_TRUE(HandleKnobDrag(api, knob, 3, slot, drag));
        EXPECT_FLOAT_EQ(slot.a, c.value) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(slot.c, c.value);
        EXPECT_EQ(main.highlightedHost, kHost);
        EXPECT_EQ(main.highlightedSlot, 3);
    }

    // Outside, or after another widget took the frame, the knob does nothing.
    InputSnapshot outside = Dragged(150, 120, 500, 0);
    // The right edge is exclusive: 100 + 50 = 150 is the first x that misses.
    EXPECT_FALSE(HandleKnobDrag(api, knob, 3, Slot(3), outside));
    InputSnapshot taken = Dragged(120, 120, 500, 0);
    taken.handled = 1;
    EXPECT_FALSE(HandleKnobDrag(api, knob, 3, Slot(3), taken));
    // The last case left 0.3 - 0.1 = 0.2, and neither ignored drag may change it.
    EXPECT_FLOAT_EQ(Slot(3).a, 0.2f);
}

// The slot's type decides which field holds its value. StoreValue and the drag must agree on that
// field, since 0.8 comes out only if the drag starts from the stored 0.3.
TEST_F(Widgets, KnobsWriteTheFieldOfTheSlotsType)
{
    const struct
    {
        int type;
        float ParameterSlot::*field;
    } cases[] = {{SlotType::EnvelopeByTime, &ParameterSlot::t1},
                 {SlotType::Held, &ParameterSlot::b},
                 {SlotType::Strike, &ParameterSlot::a}};
    for (const auto& c : cases)
    {
        ParameterSlot& slot = Slot(4);
        // A fresh slot keeps values written for the previous type out of this case.
        slot = ParameterSlot{};
        slot.type = c.type;
        slot.StoreValue(0.3f);
        InputSnapshot press = Press(120, 120);
        HandleKnobDrag(api, knob, 4, slot, press);
        InputSnapshot drag = Dragged(120, 120, 500, 0);
        HandleKnobDrag(api, knob, 4, slot, drag);
        EXPECT_FLOAT_EQ(slot.*c.field, 0.8f) << c.type;
    }

    // A modulation source keeps its own value: highlighted and reported, nothing written.
    ParameterSlot& source = Slot(6);
    source = ParameterSlot{};
    source.type = SlotType::Source;
    const ParameterSlot before = source;
    InputSnapshot press = Press(120, 120);
    HandleKnobDrag(api, knob, 6, source, press);
    InputSnapshot drag = Dragged(120, 120, 500, 0);
    // The result is true although nothing is written, so it cannot be read as proof of a changed
    // value.
    EXPECT_TRUE(HandleKnobDrag(api, knob, 6, source, drag));
    EXPECT_EQ(main.highlightedSlot, 6);
    EXPECT_EQ(source.a, before.a);
    EXPECT_EQ(source.c, before.c);
    EXPECT_EQ(source.t1, before.t1);
    EXPECT_EQ(source.b, before.b);
}

// The click is consumed through handled while the result stays false, so a caller has to look at
// the snapshot to learn that it was taken.
TEST_F(Widgets, AClickOnAKnobThatIsNotPlainIsTaken)
{
    Slot(2).type = SlotType::Sine;
    InputSnapshot click = Click(120, 120);
    EXPECT_FALSE(HandleKnobDrag(api, knob, 2, Slot(2), click));
    EXPECT_EQ(click.handled, 1);
    // No other widget of the frame reacts.
    EXPECT_FALSE(HandleToggle(api, knob, 9, Slot(9), click));

    // A plain slot leaves the click unhandled, and a later widget of the same frame can still use
    // it.
    InputSnapshot plain = Click(120, 120);
    HandleKnobDrag(api, knob, 3, Slot(3), plain);
    EXPECT_EQ(plain.handled, 0);
}

TEST_F(Widgets, AKnobWithoutADensityUsesTheFallback)
{
    main.displayScale = 0.0f; // 96 ppi: 500 px are 13.2 cm
    Slot(3).StoreValue(0.0f);
    InputSnapshot press = Press(120, 120);
    HandleKnobDrag(api, knob, 3, Slot(3), press);
    InputSnapshot drag = Dragged(120, 120, 100, 0);
    HandleKnobDrag(api, knob, 3, Slot(3), drag);
    // 100 pixels at 96 / 2.54 = 37.8 pixels per centimetre are 2.65 cm, about 0.265 of the range.
    EXPECT_NEAR(Slot(3).a, 100.0 / (96.0 / 2.54) / 10.0, 1e-5);
}

TEST_F(Widgets, HoldingStillOnACabledKnobLeavesAPlainSlotWithTheValue)
{
    // The source gets its value first, because this is what the target must keep once the cable is
    // gone.
    main.grid.EditGrid().cells[3][2].StoreValue(0.6f);
    ASSERT_TRUE(main.ConnectSlot(3, 2, kHost, 4));
    ASSERT_EQ(Slot(4).type, SlotType::Cable);

    // Held frames below the frame rate keep the cable; every 30th frame is a hold tick.
    std::vector<int> ticks;
    // At 60 frames per second this loop stops one frame short of the limit. Ticks fall where held
    // + 1 is a multiple of 30, hence 29 and 59.
    for (int held = 0; held < 60; ++held)
    {
        InputSnapshot s = At(120, 120);
        s.down = 1;
        s.pressed = held == 0;
        s.heldFrames = held;
        if (HandleKnobDrag(api, knob, 4, Slot(4), s))
            ticks.push_back(held);
    }
    EXPECT_EQ(ticks, (std::vector<int>{29, 59}));
    EXPECT_EQ(Slot(4).type, SlotType::Cable);

    InputSnapshot s = At(120, 120);
    s.down = 1;
    // Reaching the frame rate, 60, completes the hold: the cable is disconnected and its 0.6 stays
    // behind as the slot's own value.
    s.heldFrames = 60;
    HandleKnobDrag(api, knob, 4, Slot(4), s);
    EXPECT_EQ(Slot(4).type, SlotType::Plain);
    EXPECT_FLOAT_EQ(Slot(4).a, 0.6f);
    EXPECT_EQ(main.disconnects.back(), std::make_tuple(kHost, 4, 0));
}

// The rate of 0 is raised to 1, which alone would end a hold after a single frame. With the
// minimum of two, held 1 does nothing and held 2 disconnects.
TEST_F(Widgets, TheHoldLastsAtLeastTwoFramesAtLowFrameRates)
{
    SetDisplayFrameRate(0); // at least 1
    EXPECT_EQ(GetDisplayFrameRate(), 1);
    for (int held : {1, 2})
    {
        main.disconnects.clear();
        InputSnapshot s = At(120, 120);
        s.down = 1;
        s.heldFrames = held;
        HandleVerticalSlider(api, knob, 4, Slot(4), s);
        EXPECT_EQ(main.disconnects.size(), held >= 2 ? 1u : 0u) << held;
    }
}

// The value is 1 - (y - 200) / 100, clamped, so 210 gives 0.9 and 299 gives 0.01. The grab area
// reaches past both ends: 183 still counts as 1 and 316 as 0, while 182 and 335 miss.
TEST_F(Widgets, ASliderIsOneAtItsTopAndCanBeGrabbedAboveIt)
{
    const SpriteEntry slider = Rect(10, 200, 20, 100);
    const struct
    {
        int y;
        bool hit;
        float value;
    } cases[] = {
        {210, true, 0.9f}, {250, true, 0.5f},  {299, true, 0.01f}, {183, true, 1.0f},
        {316, true, 0.0f}, {182, false, 0.0f}, {335, false, 0.0f},
    };
    for (const auto& c : cases)
    {
        // 0.42 is none of the expected results, so an untouched slot can be told from a written
        // one.
        Slot(5).StoreValue(0.42f);
        InputSnapshot click = Click(15, c.y);
        EXPECT_FALSE(HandleVerticalSlider(api, slider, 5, Slot(5), click)); // a click alone is no drag
        EXPECT_NEAR(Slot(5).a, c.hit ? c.value : 0.42f, 1e-6) << c.y;
    }

    // The drag is added to the snapshot's y: 250 - 30 = 220, which gives 0.8. The value follows
    // the position, not the slot's earlier 0.42, which would have led to 0.72.
    InputSnapshot drag = Dragged(15, 250, 0, -30);
    EXPECT_TRUE(HandleVerticalSlider(api, slider, 5, Slot(5), drag));
    EXPECT_FLOAT_EQ(Slot(5).a, 0.8f);
    InputSnapshot press = Press(15, 250);
    HandleVerticalSlider(api, slider, 5, Slot(5), press);
    EXPECT_EQ(press.pressed, 0);
}

// Values above 0.5 go to 0 and the others, 0.5 included, go to 1, so one click always ends on one
// of the two.
TEST_F(Widgets, ATogglesClickFlipsAroundTheMiddle)
{
    const struct
    {
        float before, after;
    } cases[] = {{0.7f, 0.0f}, {0.5f, 1.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}};
    for (const auto& c : cases)
    {
        Slot(8).StoreValue(c.before);
        InputSnapshot click = Click(120, 120);
        EXPECT_TRUE(HandleToggle(api, knob, 8, Slot(8), click));
        EXPECT_FLOAT_EQ(Slot(8).a, c.after) << c.before;
    }
}

// The frames are one sequence, as the toggle judges a frame by the state the earlier ones left.
// Reordering them changes the expected results.
TEST_F(Widgets, AToggleAsksForRepaintsOnPressReleaseAndLeaving)
{
    const struct
    {
        InputSnapshot input;
        bool repaint;
    } frames[] = {
        {At(120, 120), false},
        {Press(120, 120), true}, // pressed
        {[] {
             InputSnapshot s = At(120, 120);
             s.down = 1;
             return s;
         }(),
         false},
        {At(120, 120), true}, // released
        {Press(120, 120), true},
        {Dragged(120, 120, 3, 3), true}, // a drag over it
        {Dragged(400, 400, 3, 3), true}, // left after the press
        {At(400, 400), false},
    };
    int n = 0;
    for (const auto& f : frames)
    {
        // The handler takes a snapshot it may modify, so it gets a copy of the const table entry.
        InputSnapshot input = f.input;
        EXPECT_EQ(HandleToggle(api, knob, 8, Slot(8), input), f.repaint) << "frame " << n;
        ++n;
    }
}

// Only the whole part of the width counts, so 2.9 is laid out like 2. The horizontal place and
// width change with the unit count, while top and height stay the same.
TEST_F(Widgets, OnlyPanelsTwoThreeAndFourRackUnitsWideShowAnEnableToggle)
{
    const SpriteEntry panel = Rect(0, 0, 200, 100);
    const struct
    {
        float width;
        bool shown;
        float x, w;
    } cases[] = {{1.0f, false, 0, 0},   {2.0f, true, 50, 100}, {2.9f, true, 50, 100},
                 {3.0f, true, 106, 56}, {4.0f, true, 78, 44},  {5.0f, false, 0, 0}};
    for (const auto& c : cases)
    {
        module.width = c.width;
        // This must drop the control regions as well as the sprites, or the second shown case
        // would count two regions.
        api.ClearSprites();
        InputSnapshot input;
        DrawModuleEnableToggle(module, panel, input);
        ASSERT_EQ(api.GetControlRegions().size(), c.shown ? 1u : 0u) << c.width;
        if (!c.shown)
            continue;
        const ControlRegion& region = api.GetControlRegions()[0];
        EXPECT_EQ(region.host, kHost);
        EXPECT_EQ(region.slot, 0);
        EXPECT_FLOAT_EQ(region.rectangle.x, c.x);
        EXPECT_FLOAT_EQ(region.rectangle.y, 77);
        EXPECT_FLOAT_EQ(region.rectangle.w, c.w);
        EXPECT_FLOAT_EQ(region.rectangle.h, 22);
        ASSERT_EQ(api.GetSprites().size(), 1u);
        EXPECT_EQ(api.GetSprites()[0].texture, module.slotTextures[0]);
    }
}

TEST_F(Widgets, TheEnableToggleSwitchesSlotZeroAndLightsWhileOn)
{
    module.width = 2.0f;
    const SpriteEntry panel = Rect(0, 0, 200, 100);
    Slot(0).StoreValue(1.0f);
    // The point is the centre of the two-unit toggle, which spans 50 to 150 across and 77 to 99
    // down.
    InputSnapshot click = Click(100, 88);
    DrawModuleEnableToggle(module, panel, click);
    EXPECT_FLOAT_EQ(Slot(0).a, 0.0f);
    EXPECT_FALSE(module.slotTextures[0]->IsEmpty()); // repainted
    // The sprite is added after the click is applied, so param shows the new state within the same
    // frame.
    EXPECT_FLOAT_EQ(api.GetSprites().back().param, 0.0f);
    EXPECT_EQ(main.highlightedSlot, 0);

    api.ClearSprites();
    InputSnapshot again = Click(100, 88);
    DrawModuleEnableToggle(module, panel, again);
    EXPECT_FLOAT_EQ(Slot(0).a, 1.0f);
    EXPECT_FLOAT_EQ(api.GetSprites().back().param, 1.0f);
}

TEST_F(Widgets, AParameterToggleRepaintsWithItsIconAtTheCallersDepth)
{
    const SpriteEntry rect = Rect(10, 10, 60, 20);
    SecretTexture* texture = module.slotTextures[7];
    InputSnapshot click = Click(40, 15);
    EXPECT_TRUE(DrawParameterToggle(module, rect, texture, 7, 'S', click, 0.75f));
    // Nothing was stored in slot 7 before, so a result of 0 relies on a default value above one
    // half.
    EXPECT_FLOAT_EQ(Slot(7).a, 0.0f);
    EXPECT_FALSE(texture->IsEmpty());
    const SpriteEntry& s = api.GetSprites().back();
    EXPECT_FLOAT_EQ(s.param, 0.75f);
    EXPECT_FLOAT_EQ(s.w, 20); // square, centred
    // The side is the height, 20, and x is 10 + (60 - 20) / 2 = 30.
    EXPECT_FLOAT_EQ(s.x, 30);

    // The engine's default panel draws slot 7 with it.
    texture->ClearLayers();
    // Without a change in the toggle's state there is no repaint, even though the texture was just
    // cleared.
    InputSnapshot away = At(500, 500);
    EXPECT_FALSE(DrawParameterToggle(module, rect, texture, 7, 32, away, 0.0f));
    EXPECT_TRUE(texture->IsEmpty());
}

// A selector of n items that writes down its selections.
class NamedSelector : public TidewellModule::SlotMachineSelector
{
public:
    NamedSelector(TidewellModule* owner_, int n_) : SlotMachineSelector(owner_), n(n_) {}
    int GetItemCount() override { return n; }
    std::string GetItemName(int i) override { return "Item " + std::to_string(i); }
    // With 1 the selector takes the click for itself, and the wheel then neither selects nor draws
    // in that frame.
    int ReservedSelectorQuery() override { return takesClick ? 1 : 0; }
    // Keeps current in step with the record, so GetCurrent reports the new choice from then on.
    void Select(int i) override
    {
        selected.push_back(i);
        current = i;
    }
    int GetCurrent() override { return current; }

    int n;
    int current = 0;
    bool takesClick = false;
    std::vector<int> selected;
};

struct Wheels : Widgets
{
    const SpriteEntry rect = Rect(0, 0, 90, 90);
    // The Widgets base is complete before this runs, so api can already hand out the texture.
    SecretTexture* texture = api.NewTexture(SecretTexture::kDrawnTexture);

    // Takes the snapshot by reference so a test can see what the wheel consumed. A current of -1
    // names no item and normally leaves the wheel where it is.
    void Frame(NamedSelector& s, InputSnapshot& input, int current = -1)
    {
        DrawSelectorWheel(s, api, rect, texture, input, main.GetSkin(), current);
    }
    // The named parameter is an lvalue here, so this calls the overload above and does not
    // recurse.
    void Frame(NamedSelector& s, InputSnapshot&& input, int current = -1) { Frame(s, input, current); }
};

// An item rests in the middle row at offset 1 - index. Three items therefore span 1 - 2 = -1 to 1
// - 0 = 1.
TEST_F(Wheels, AClickStepsToTheNextItemAndWraps)
{
    NamedSelector selector(&module, 3);
    Frame(selector, At(200, 200));
    EXPECT_EQ(selector.wheel.offset, 1.0); // item 0 in the middle row
    EXPECT_EQ(selector.wheel.minimum, -1.0);
    EXPECT_EQ(selector.wheel.maximum, 1.0);
    EXPECT_FALSE(texture->IsEmpty());
    EXPECT_EQ(api.GetSprites().back().param, 0.0f);

    for (int i = 0; i < 4; ++i)
        Frame(selector, Click(45, 45));
    EXPECT_EQ(selector.selected, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(selector.cachedIndex, 1);
    EXPECT_EQ(api.GetSprites().back().param, 1.0f); // lit while hovered

    // A click the selector takes itself does nothing more.
    selector.takesClick = true;
    api.ClearSprites();
    Frame(selector, Click(45, 45));
    EXPECT_EQ(selector.selected.size(), 4u);
    EXPECT_TRUE(api.GetSprites().empty());
}

// With one item both limits are 1, so even a drag of 300 pixels only moves the wheel by its small
// give.
TEST_F(Wheels, AOneItemWheelMovesAtMostTwoHundredthsAndStays)
{
    NamedSelector selector(&module, 1);
    Frame(selector, At(200, 200));
    EXPECT_EQ(selector.wheel.minimum, 1.0);
    EXPECT_EQ(selector.wheel.maximum, 1.0);
    InputSnapshot press = Press(45, 45);
    Frame(selector, press);
    for (int dy = 30; dy <= 300; dy += 30)
    {
        InputSnapshot drag = Dragged(45, 45, 0, dy);
        // The step is the movement since the previous frame and dy the total, so the two have to
        // be set together.
        drag.dragStepY = 30;
        Frame(selector, drag);
        EXPECT_LE(selector.wheel.offset, 1.02 + 1e-12);
        EXPECT_GE(selector.wheel.offset, 0.98 - 1e-12);
    }
    InputSnapshot drop = At(45, 45);
    drop.dropped = 1;
    Frame(selector, drop);
    for (int i = 0; i < 40; ++i)
        Frame(selector, At(45, 45));
    EXPECT_EQ(selector.wheel.offset, 1.0);
    // The item after the only one is itself, so the click selects nothing.
    Frame(selector, Click(45, 45));
    EXPECT_EQ(selector.wheel.offset, 1.0);
    EXPECT_TRUE(selector.selected.empty());
}

// Dragging up lowers the offset and so raises the index. The wheel runs on after the drop and
// calls Select once it has come to rest.
TEST_F(Wheels, AFlickComesToRestOnAnItemAndSelectsIt)
{
    NamedSelector selector(&module, 8);
    Frame(selector, At(200, 200));
    InputSnapshot press = Press(45, 45);
    Frame(selector, press);
    EXPECT_EQ(press.pressed, 0); // the wheel takes the press
    for (int dy = -40; dy >= -120; dy -= 40)
    {
        InputSnapshot drag = Dragged(45, 45, 0, dy);
        drag.dragStepY = -40;
        Frame(selector, drag);
    }
    InputSnapshot drop = At(45, 45);
    drop.dropped = 1;
    Frame(selector, drop);
    // The limit of 200 frames makes a wheel that never settles fail the next assertion instead of
    // looping forever.
    for (int i = 0; i < 200 && selector.selected.empty(); ++i)
        Frame(selector, At(45, 45));
    ASSERT_EQ(selector.selected.size(), 1u);
    const double offset = selector.wheel.offset;
    EXPECT_EQ(offset, std::round(offset));
    // Inverts the offset rule: an offset of -2, for example, means item 1 - (-2) = 3.
    EXPECT_EQ(selector.selected[0], 1 - static_cast<int>(offset));
    EXPECT_GT(selector.selected[0], 0);
}

TEST_F(Wheels, MinusOneKeepsTheWheelsOwnPositionAndANewCurrentLaysItOut)
{
    NamedSelector selector(&module, 5);
    Frame(selector, At(200, 200));
    selector.wheel.offset = -1.0; // scrolled by hand to item 2
    selector.current = 4;
    Frame(selector, At(200, 200));
    EXPECT_EQ(selector.wheel.offset, -1.0);

    // Naming item 3 moves the wheel to 1 - 3 = -2, and naming it again leaves it there.
    Frame(selector, At(200, 200), 3);
    EXPECT_EQ(selector.wheel.offset, -2.0);
    EXPECT_EQ(selector.cachedIndex, 3);
    Frame(selector, At(200, 200), 3);
    EXPECT_EQ(selector.wheel.offset, -2.0);

    // After the selector's list view made a choice it takes the current item again.
    selector.open = false;
    // This frame passes -1 too, but now the wheel reads GetCurrent, which is still 4, and moves to
    // 1 - 4 = -3.
    Frame(selector, At(200, 200));
    EXPECT_EQ(selector.wheel.offset, -3.0);
}

} // namespace

} // namespace ambrin
