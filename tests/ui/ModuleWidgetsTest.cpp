/*
 * Drives the knob and the selector wheel with hand-made mouse snapshots and checks what they
 * change. Both tests hit the same box, so a point counts as inside or outside by its x alone. Knob
 * cases pass through a table and are judged by the slot's evaluated value and the returned flag;
 * the selector keeps its state from frame to frame, so its steps depend on their order.
 */
#include "ui/ModuleWidgets.h"

#include "engine/InputSnapshot.h"
#include "engine/ParameterSlot.h"
#include "engine/SecretModuleAPI.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace ambrin {
namespace {

// Covers x 10 to 60 and y 20 to 70: the point (30, 40) is inside, while x 70 or 100 is outside.
SpriteEntry knobBox()
{
    SpriteEntry b;
    b.x = 10, b.y = 20, b.w = 50, b.h = 50;
    return b;
}

TEST(HandleKnobDrag, DragsAndWheelsOverTheKnobMoveTheValueWithinRange)
{
    test::FakeMainAPI main;
    SecretModuleAPI api(&main, 1);
    struct Case
    {
        const char* what;
        int x, y, down, dragStepY;
        float wheelY, before, after;
    };
    // A drag step of -50 adds 0.25, so 200 units cross the whole range and upward is positive. One
    // wheel unit adds 0.01. The -400 step would add 2.0 and must stop at 1.0.
    const Case cases[] = {
        {"drag up a quarter", 30, 40, 1, -50, 0.0f, 0.5f, 0.75f},
        {"drag down", 30, 40, 1, 100, 0.0f, 0.5f, 0.0f},
        {"held at the top", 30, 40, 1, -400, 0.0f, 0.9f, 1.0f},
        {"wheel", 30, 40, 0, 0, 3.0f, 0.5f, 0.53f},
        {"button up", 30, 40, 0, -50, 0.0f, 0.5f, 0.5f},
        {"outside", 70, 40, 1, -50, 0.0f, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        ParameterSlot slot{};
        slot.StoreValue(c.before);
        InputSnapshot input;
        input.x = c.x, input.y = c.y, input.down = c.down, input.dragStepY = c.dragStepY, input.wheelY = c.wheelY;
        const bool changed = HandleKnobDrag(api, knobBox(), 2, slot, input);
        EXPECT_NEAR(ParameterSlot::Evaluate(&slot, 0.0f), c.after, 1e-6f) << c.what;
        // The flag has to report a real change of value, not merely that the mouse was over the
        // knob.
        EXPECT_EQ(changed, c.after != c.before) << c.what;
    }
    // The same drag that raised a plain value by 0.25 must be refused when the slot holds a cable.
    ParameterSlot cable{};
    cable.type = SlotType::Cable;
    InputSnapshot input;
    input.x = 30, input.y = 40, input.down = 1, input.dragStepY = -50;
    EXPECT_FALSE(HandleKnobDrag(api, knobBox(), 2, cable, input));
}

class Numbers final : public TidewellModule::SlotMachineSelector
{
public:
    Numbers() : SlotMachineSelector(nullptr) {}
    int GetItemCount() override { return 4; }
    std::string GetItemName(int index) override { return "N" + std::to_string(index); }
    // Stores the index unchecked, so wrapping from 3 to 0 has to be done by the caller.
    void Select(int index) override { current = index; }
    int GetCurrent() override { return current; }
    int current = 0;
};

TEST(DrawSelectorWheel, ClicksAndWheelStepsSelectNeighboursAndTheWheelIsDrawn)
{
    test::FakeMainAPI main;
    SecretModuleAPI api(&main, 1);
    SecretTexture texture;
    Numbers numbers;
    const auto frame = [&](int clicked, float wheelY, int x = 30) {
        InputSnapshot input;
        input.x = x, input.y = 40, input.clicked = clicked, input.wheelY = wheelY;
        // Sprites pile up in the API otherwise, and the count of one below would not hold for a
        // single frame.
        api.ClearSprites();
        DrawSelectorWheel(numbers, api, knobBox(), &texture, input, nullptr, -1);
        return input;
    };
    frame(0, 0.0f);
    EXPECT_EQ(numbers.current, 0);
    ASSERT_EQ(api.GetSprites().size(), 1u);
    EXPECT_EQ(api.GetSprites()[0].texture, &texture);
    EXPECT_FALSE(texture.IsEmpty());

    EXPECT_EQ(frame(1, 0.0f).handled, 1);
    EXPECT_EQ(numbers.current, 1);
    frame(0, -1.0f);
    EXPECT_EQ(numbers.current, 2);
    frame(0, 1.0f);
    EXPECT_EQ(numbers.current, 1);
    numbers.current = 3;
    frame(1, 0.0f); // after the last, the first
    EXPECT_EQ(numbers.current, 0);
    frame(1, 0.0f, 100); // outside
    EXPECT_EQ(numbers.current, 0);
}

} // namespace
} // namespace ambrin
