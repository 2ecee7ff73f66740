/*
 * Checks the drawing commands that EncodeKnob writes, without rasterising anything. Each test
 * builds a Knob, which encodes once into the depth, colour and level layers of its own texture,
 * then decodes a layer and looks at the order, number and operands of its commands. Operands are
 * read by byte offset: the opcode takes byte 0 and four-byte floats follow from byte 1, so a
 * change of the command layout has to be carried into the offsets used here.
 */
#include "render/KnobEncoder.h"
#include "render/SecretTexture.h"
#include "tests/render/CommandTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace ambrin {

namespace {

using rendertest::Command;
using rendertest::Count;
using rendertest::Decode;

// Encodes in the constructor; the accessors decode the finished layers afresh on each call and
// return copies.
struct Knob
{
    SecretTexture t;
    Knob(int steps, bool showValue, const SkinRecord& skin, float value, const char* label, const char* valueText)
    {
        EncodeKnob(t.GetLayer(kDepthLayer), t.GetLayer(kColourLayer), t.GetLayer(kLevelLayer), steps, showValue, skin,
                   value, label, valueText);
    }
    std::vector<Command> Colour() const { return Decode(t.GetLayer(kColourLayer)); }
    std::vector<Command> Depth() const { return Decode(t.GetLayer(kDepthLayer)); }
    std::vector<Command> Level() const { return Decode(t.GetLayer(kLevelLayer)); }

    // The pointer's direction, 0 up, clockwise positive.
    float PointerAngle() const
    {
        // The line's first point is the tip. Y grows downwards, so it is negated, and x goes first
        // in atan2 to make up zero: a tip at (0.9, 0.5) from (0.5, 0.5) gives a quarter turn
        // clockwise.
        for (const Command& p : Colour())
            if (p.Is(DrawOp::DrawLineSegment))
                return std::atan2(p.F(1) - p.F(9), -(p.F(5) - p.F(13)));
        // The recorded failure is what counts here, since the returned 0 is also the valid angle
        // for straight up.
        ADD_FAILURE() << "no pointer";
        return 0;
    }
    // The colour in force when the first command of the opcode is drawn.
    std::uint32_t ColourOf(DrawOp op) const
    {
        std::uint32_t colour = 0;
        for (const Command& c : Colour())
        {
            // Tracks the latest SetColour while walking the commands in order; 0 comes back if
            // none precedes the command sought.
            if (c.Is(DrawOp::SetColour))
                colour = c.U32(1);
            if (c.Is(op))
                return colour;
        }
        ADD_FAILURE() << "no command " << int(op);
        return 0;
    }
    std::vector<std::string> Texts() const
    {
        // Keeps the order of encoding, so comparing the list also checks that the label comes
        // before the value.
        std::vector<std::string> texts;
        for (const Command& c : Colour())
            if (c.Is(DrawOp::DrawText))
                texts.push_back(c.Text());
        return texts;
    }
};

TEST(EncodeKnob, SteppedKnobSnapsThePointerAndReadsTheUnsnappedValue)
{
    const Knob stepped(5, true, SkinRecord::Depth(), 0.6f, "Gain", nullptr);
    // Five steps: 0.6 snaps to 0.5, straight up.
    EXPECT_NEAR(stepped.PointerAngle(), 0.0f, 1e-4);
    // The text comes from the raw 0.6, hence 60 and not the 50 of the snapped pointer.
    EXPECT_EQ(stepped.Texts(), (std::vector<std::string>{"Gain", "60"}));

    const Knob continuous(0, true, SkinRecord::Depth(), 0.6f, "Gain", nullptr);
    // 0.6 of the way through a sweep of 0.9 turns centred on twelve o'clock.
    EXPECT_NEAR(continuous.PointerAngle(), 0.1f * 0.9f * 2 * std::numbers::pi_v<float>, 1e-4);

    // The lowest value lies 0.45 of a turn, or 162 degrees, to the left. The sweep thus stays
    // inside atan2's range of half a turn each way, and no angle wraps.
    const Knob bottom(0, true, SkinRecord::Depth(), 0.0f, nullptr, nullptr);
    EXPECT_NEAR(bottom.PointerAngle(), -0.45f * 2 * std::numbers::pi_v<float>, 1e-4);
}

TEST(EncodeKnob, ValueTextReplacesTheNumberOnTwoLines)
{
    const Knob k(0, true, SkinRecord::Depth(), 0.25f, "Mix", "12 dB");
    // Held in a local because value points into it; a temporary list would be gone after the loop.
    const auto texts = k.Colour();
    const Command* value = nullptr;
    for (const Command& c : texts)
        if (c.Is(DrawOp::DrawText) && c.Text() == "12 dB")
            value = &c;
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->U8(17), 2);

    const Knob hidden(0, false, SkinRecord::Depth(), 0.25f, "Mix", "12 dB");
    EXPECT_EQ(hidden.Texts(), (std::vector<std::string>{"Mix"}));
}

TEST(EncodeKnob, DarkDialHasDepthShadingAndAFrameShrunkForTheLabel)
{
    const Knob k(0, true, SkinRecord::Depth(), 0.5f, "Gain", nullptr);
    const auto depth = k.Depth();
    ASSERT_EQ(depth.size(), 2u);
    EXPECT_TRUE(depth[0].Is(DrawOp::FillShadedBox));
    // With a label the frame shrinks to 0.8 and is centred across: (1 - 0.8) / 2 = 0.1.
    EXPECT_FLOAT_EQ(depth[0].F(1), 0.1f); // x0
    EXPECT_FLOAT_EQ(depth[0].F(9), 0.8f); // size
    EXPECT_FLOAT_EQ(depth[1].F(21), -0.4f);

    const auto level = k.Level();
    ASSERT_EQ(level.size(), 2u);
    EXPECT_TRUE(level[0].Is(DrawOp::FillLevelRect));
    EXPECT_TRUE(level[1].Is(DrawOp::FillLevelArc));
    EXPECT_FLOAT_EQ(level[1].F(1), 0.5f);
    // The centre's height is half of the 0.8 frame, and both radii below shrink by the same
    // factor: 0.4 becomes 0.32 and 0.49 becomes 0.392.
    EXPECT_FLOAT_EQ(level[1].F(5), 0.4f);
    EXPECT_FLOAT_EQ(level[1].F(9), 0.4f * 0.8f);
    EXPECT_FLOAT_EQ(level[1].F(13), 0.49f * 0.8f);
    EXPECT_EQ(level[1].U8(17), 0);

    // Background, body, hole, face: four colours before the pointer's.
    const auto colour = k.Colour();
    EXPECT_EQ(Count(colour, DrawOp::DrawEllipse), 3);
    EXPECT_EQ(colour[0].U32(1), GreyColour(0.2f));
}

TEST(EncodeKnob, LightSkinIsFlatAndDrawsItsPointerOnlyWithTheValue)
{
    const Knob shown(0, true, SkinRecord::Flat(), 0.5f, "Gain", nullptr);
    EXPECT_TRUE(shown.Depth().empty());
    EXPECT_EQ(Count(shown.Colour(), DrawOp::FillPieSegment), 1);
    EXPECT_EQ(Count(shown.Colour(), DrawOp::DrawLineSegment), 1);

    const Knob hidden(0, false, SkinRecord::Flat(), 0.5f, "Gain", nullptr);
    EXPECT_EQ(Count(hidden.Colour(), DrawOp::DrawLineSegment), 0);
    // The gap is drawn in the grey of the background level + 1, which wraps: 293 & 255 = 37.
    EXPECT_EQ(hidden.ColourOf(DrawOp::FillPieSegment), 0xFF252525u);
}

TEST(EncodeKnob, BarKnobsWriteThirtyLevelSegmentsAndNoDepth)
{
    SkinRecord skin = SkinRecord::Depth();
    skin.barKnobs = true;
    const Knob k(0, false, skin, 0.3f, "Level", nullptr);
    EXPECT_TRUE(k.Depth().empty());
    const auto level = k.Level();
    // One rectangle comes before the thirty segments, so segment n sits at index n + 1 and the
    // last starts at 29/30.
    ASSERT_EQ(level.size(), 31u);
    EXPECT_EQ(Count(level, DrawOp::FillLevelRect), 31);
    EXPECT_FLOAT_EQ(level[1].F(17), 1.0f); // first segment full level
    EXPECT_NEAR(level[30].F(1), 29.0f / 30.0f, 1e-6);
    EXPECT_EQ(Count(k.Colour(), DrawOp::DrawEllipse), 0);
    EXPECT_EQ(Count(k.Colour(), DrawOp::DrawLineSegment), 0);

    // Without the value the label fills the whole height.
    const auto colour = k.Colour();
    const Command& label = colour.back();
    ASSERT_TRUE(label.Is(DrawOp::DrawText));
    // The box reaches 0.1 beyond the top and the bottom, which keeps the text centred at 0.5.
    EXPECT_FLOAT_EQ(label.F(5), -0.1f);
    EXPECT_FLOAT_EQ(label.F(13), 1.2f);
}

TEST(EncodeKnob, AnEmptyLabelKeepsTheFullFrameButStillWritesItsText)
{
    // An empty string and a null label differ: both leave the value's text, but only the empty one
    // writes a text command of its own.
    const Knob k(0, true, SkinRecord::Depth(), 0.5f, "", nullptr);
    EXPECT_FLOAT_EQ(k.Depth()[0].F(9), 1.0f);
    EXPECT_EQ(k.Texts(), (std::vector<std::string>{"", "50"}));

    const Knob none(0, true, SkinRecord::Depth(), 0.5f, nullptr, nullptr);
    EXPECT_EQ(none.Texts(), (std::vector<std::string>{"50"}));
}

TEST(EncodeKnob, StepPointerUsesTheLabelGreyOnlyForPositiveSteps)
{
    // Only the step count varies; zero and negative counts must give the same pointer colour as a
    // continuous knob.
    auto pointerColour = [](int steps) {
        return Knob(steps, true, SkinRecord::Depth(), 0.5f, nullptr, nullptr).ColourOf(DrawOp::DrawLineSegment);
    };
    EXPECT_EQ(pointerColour(5), GreyColour(0.65f));
    EXPECT_EQ(pointerColour(0), GreyColour(0.2f));
    EXPECT_EQ(pointerColour(-3), GreyColour(0.2f));
}

} // namespace

} // namespace ambrin
