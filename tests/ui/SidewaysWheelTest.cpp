// The wheel turned with Shift held scrolls sideways.
#include "ui/SidewaysWheel.h"

#include <gtest/gtest.h>

namespace ambrin {

TEST(SidewaysWheel, ShiftTurnsAVerticalTurnSideways)
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.2f;
    const juce::MouseWheelDetails shifted =
        SidewaysWithShift(wheel, juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ(shifted.deltaX, 0.2f);
    EXPECT_FLOAT_EQ(shifted.deltaY, 0.0f);

    // Without Shift, or with a sideways delta of its own, the wheel is left as it is.
    const juce::MouseWheelDetails plain = SidewaysWithShift(wheel, juce::ModifierKeys());
    EXPECT_FLOAT_EQ(plain.deltaX, 0.0f);
    EXPECT_FLOAT_EQ(plain.deltaY, 0.2f);
    wheel.deltaX = -0.1f;
    const juce::MouseWheelDetails both =
        SidewaysWithShift(wheel, juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ(both.deltaX, -0.1f);
    EXPECT_FLOAT_EQ(both.deltaY, 0.2f);
}

} // namespace ambrin
