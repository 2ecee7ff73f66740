/*
 * Feeds hand-made mouse frames to the XY pad routine and checks the pad state, the two slots and
 * the trail it leaves. Each test runs on a fixture holding one XYPadState and two slots, and Frame
 * passes these with the fixed area to UpdateXYPadFromMouse. The state lives on between frames of a
 * test, so the order of the Frame calls matters: a press engages the pad, later held frames extend
 * the trail, and a release ends the drag.
 */
#include "modules/effects/XYPadTracking.h"

#include "engine/grid/ParameterSlot.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

namespace ambrin {

namespace {

// The area from (100, 50), 200 wide and 100 high.
SpriteEntry Area()
{
    SpriteEntry area;
    area.x = 100.0f;
    area.y = 50.0f;
    area.w = 200.0f;
    area.h = 100.0f;
    return area;
}

// A frame with the button held at (x, y), dragged by (dx, dy) since the press.
InputSnapshot Held(int x, int y, int dx = 0, int dy = 0)
{
    InputSnapshot s;
    s.x = x;
    s.y = y;
    s.dragX = dx;
    s.dragY = dy;
    s.down = 1;
    // A zero offset means the press frame itself, so Held(x, y) alone stands for a press without
    // movement.
    s.dragging = dx != 0 || dy != 0;
    return s;
}

struct XYPadTrackingTest : ::testing::Test
{
    // One frame; answers the snapshot as the routine left it.
    InputSnapshot Frame(InputSnapshot input)
    {
        // The input is a by-value copy, so the handled flag set by the routine reaches the test
        // through the return value and the caller's snapshot stays as it was.
        UpdateXYPadFromMouse(state, Area(), input, slotX, slotY);
        return input;
    }

    XYPadState state;
    ParameterSlot slotX, slotY;
};

TEST_F(XYPadTrackingTest, TheDragSetsTheSlotsFromTheLeftAndTheBottom)
{
    struct Case
    {
        int x, y, dx, dy;
        float u, v; // expected slot values
        float rawX, rawY;
    };
    // The press point decides whether the pad engages, while press plus drag gives the value. In
    // the fourth row the pointer is at (400, 180): x is 300 / 200 = 1.5 and y is 1 - 130 / 100 =
    // -0.3. The state keeps these raw values, but the slots and the trail get them clamped to
    // 0..1.
    const Case cases[] = {
        {100, 50, 0, 0, 0.0f, 1.0f, 0.0f, 1.0f},      // top left corner: y = 1
        {200, 100, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f},     // centre
        {150, 60, 100, 90, 0.75f, 0.0f, 0.75f, 0.0f}, // dragged onto the bottom edge: y = 0
        {250, 140, 150, 40, 1.0f, 0.0f, 1.5f, -0.3f}, // dragged past the corner: clamped slots
        {120, 70, -60, -40, 0.0f, 1.0f, -0.2f, 1.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "+" << c.dx << ", " << c.y << "+" << c.dy);
        // Without a fresh state the pad would still be engaged from the previous case, and the
        // trail would grow past one point.
        state = XYPadState{};
        const InputSnapshot after = Frame(Held(c.x, c.y, c.dx, c.dy));
        EXPECT_TRUE(state.engaged);
        EXPECT_EQ(after.handled, 1);
        EXPECT_FLOAT_EQ(slotX.a, c.u);
        EXPECT_FLOAT_EQ(slotX.c, c.u);
        EXPECT_FLOAT_EQ(slotY.a, c.v);
        EXPECT_FLOAT_EQ(state.x, c.rawX);
        EXPECT_FLOAT_EQ(state.y, c.rawY);
        ASSERT_EQ(state.trailCount, 1);
        EXPECT_FLOAT_EQ(state.trail[0].x, c.u);
        EXPECT_FLOAT_EQ(state.trail[0].y, c.v);
    }
}

TEST_F(XYPadTrackingTest, TheRightAndBottomEdgesAreOutside)
{
    for (auto [x, y] : {std::pair{300, 100}, std::pair{200, 150}, std::pair{99, 100}, std::pair{200, 49}})
    {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        // Starting engaged shows that a press outside ends the engagement and leaves the slot
        // untouched.
        state.engaged = true;
        slotX.a = 0.33f;
        const InputSnapshot after = Frame(Held(x, y));
        EXPECT_FALSE(state.engaged);
        EXPECT_EQ(after.handled, 0);
        EXPECT_EQ(slotX.a, 0.33f);
        EXPECT_EQ(state.trailCount, 0);
    }
    Frame(Held(299, 149));
    EXPECT_TRUE(state.engaged);
}

TEST_F(XYPadTrackingTest, ALongDragKeepsTheNewest256Points)
{
    // The offset returns to 0 at frame 150 while the pad is engaged, which must not count as a new
    // press. Of 300 points the first 300 - 256 = 44 drop out, so index 106 holds frame 150.
    for (int frame = 0; frame < 300; ++frame)
        Frame(Held(110, 60, frame % 150, 0));
    ASSERT_EQ(state.trailCount, 256);
    // The oldest kept is frame 44.
    EXPECT_FLOAT_EQ(state.trail[0].x, (10.0f + 44.0f) / 200.0f);
    EXPECT_FLOAT_EQ(state.trail[255].x, (10.0f + 149.0f) / 200.0f);
    EXPECT_FLOAT_EQ(state.trail[106].x, 10.0f / 200.0f); // frame 150
}

TEST_F(XYPadTrackingTest, APressMakesCabledAndModulatedSlotsPlain)
{
    ParameterSlot source;
    ParameterSlot child;
    slotX.type = SlotType::Cable;
    slotX.cableTarget = &source;
    slotX.sourceHost = 4;
    slotY.type = SlotType::Sine;
    slotY.modA = &child;
    slotY.t1 = 0.9f;
    Frame(Held(200, 75));
    // A default slot supplies the expected values, so the test follows any change of the defaults.
    const ParameterSlot fresh;
    for (const ParameterSlot* s : {&slotX, &slotY})
    {
        EXPECT_EQ(s->type, SlotType::Plain);
        EXPECT_EQ(s->cableTarget, nullptr);
        EXPECT_EQ(s->sourceHost, 0);
        EXPECT_EQ(s->modA, nullptr);
        EXPECT_EQ(s->t1, fresh.t1);
        EXPECT_EQ(s->b, fresh.b);
        EXPECT_EQ(s->d, fresh.d);
    }
    EXPECT_FLOAT_EQ(slotX.a, 0.5f);
    EXPECT_FLOAT_EQ(slotY.a, 0.75f);
}

TEST_F(XYPadTrackingTest, TrailsRunOnWithinADragAndEmptyOnANewPressOrAClick)
{
    Frame(Held(150, 100));
    Frame(Held(150, 100, 10, 0));
    EXPECT_EQ(state.trailCount, 2);

    InputSnapshot released; // up without a click: the drag ends, the points stay
    released.x = 160;
    released.y = 100;
    EXPECT_EQ(Frame(released).handled, 0);
    EXPECT_FALSE(state.engaged);
    EXPECT_EQ(state.trailCount, 2);

    // The release cleared the engagement, so this held frame counts as a press and the count goes
    // from 2 to 1 rather than to 3.
    Frame(Held(170, 100)); // a new press inside starts a new trail
    EXPECT_EQ(state.trailCount, 1);
    Frame(Held(170, 100, 5, 5));
    EXPECT_EQ(state.trailCount, 2);

    InputSnapshot click = released;
    click.clicked = 1;
    click.handled = 1; // taken by another control: seen as nothing
    Frame(click);
    EXPECT_EQ(state.trailCount, 2);
    click.handled = 0;
    Frame(click);
    EXPECT_EQ(state.trailCount, 0);
    EXPECT_FALSE(state.engaged);
}

} // namespace

} // namespace ambrin
