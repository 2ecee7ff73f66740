/*
 * Calls widget painters on SecretTexture objects and checks the draw commands they record, without
 * comparing a pixel. A test decodes the colour, depth or level layer and compares opcodes, their
 * order and single operands. F, U32 and U8 take a byte offset within one command: the opcode is
 * byte 0, so four-byte operands lie at 1, 5, 9, 13 and 17.
 */
#include "render/KnobEncoder.h"
#include "render/SecretTexture.h"
#include "tests/render/CommandTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using rendertest::BytesOf;
using rendertest::Decode;
using rendertest::Opcodes;

// Opcodes are written here as plain numbers instead of DrawOp names, so renumbering the recorded
// format fails these tests even when painter and decoder still agree.
constexpr int kSetColour = 5, kFillRect = 11, kLine = 13, kEllipse = 14, kText = 15, kRounded = 16, kSvg = 17,
              kArc = 122, kLevelRect = 123, kLevelEllipse = 124;

TEST(TexturePainters, BoxIsRoundedOnlyForAPositiveCorner)
{
    // NaN compares false with everything, so it has to end at the plain rectangle like zero and
    // negative corners.
    const struct
    {
        float corner;
        int shape;
    } cases[] = {{0.0f, kFillRect}, {0.05f, kRounded}, {-1.0f, kFillRect}, {std::nanf(""), kFillRect}};
    for (const auto& c : cases)
    {
        SecretTexture t;
        t.PaintBox({0.1f, 0.2f, 0.3f, 0.4f}, c.corner, 0.0f, 0.5f);
        EXPECT_EQ(Opcodes(t.GetLayer(kColourLayer)), (std::vector<int>{kSetColour, c.shape})) << c.corner;
        const auto commands = Decode(t.GetLayer(kColourLayer));
        // The last argument, 0.5, is the grey: 0.5 * 255 rounds to 128, which is 0x80 in each
        // colour byte.
        EXPECT_EQ(commands[0].U32(1), 0xff808080u);
        EXPECT_FLOAT_EQ(commands[1].F(1), 0.1f);
        EXPECT_FLOAT_EQ(commands[1].F(13), 0.4f);
    }
}

TEST(TexturePainters, PlainButtonReplacesThePictureAtTheStylesLevel)
{
    // Switching on lightens the depth style from 0.2 to 0.25 but darkens the flat style from 0.15
    // to 0.125.
    const struct
    {
        SkinRecord skin;
        int on;
        float level;
    } cases[] = {{SkinRecord::Depth(), 0, 0.2f},
                 {SkinRecord::Depth(), 1, 0.25f},
                 {SkinRecord::Flat(), 0, 0.15f},
                 {SkinRecord::Flat(), 1, 0.125f}};
    for (const auto& c : cases)
    {
        SecretTexture t;
        // A leftover depth command makes the length check below prove that the painter clears that
        // layer.
        t.GetLayer(kDepthLayer).FillRect(0, 0, 1, 1, 0);
        t.PaintPlainButton(c.skin, c.on);
        EXPECT_EQ(t.GetLayer(kDepthLayer).length(), 0);
        const auto colour = Decode(t.GetLayer(kColourLayer));
        ASSERT_EQ(colour.size(), 2u);
        EXPECT_EQ(colour[0].U32(1), GreyColour(c.level)) << c.on;
        EXPECT_TRUE(colour[1].Is(DrawOp::FillRect));
        const auto level = Decode(t.GetLayer(kLevelLayer));
        ASSERT_EQ(level.size(), 1u);
        EXPECT_FLOAT_EQ(level[0].F(17), 0.5f);
    }
}

TEST(TexturePainters, SocketGlyphs)
{
    const SkinRecord depth = SkinRecord::Depth(), flat = SkinRecord::Flat();
    SecretTexture blankFlat, blankDepth, four, arrow, power, icon, letter;
    blankFlat.PaintSocket(' ', false, 1, flat);
    blankDepth.PaintSocket(' ', true, 1, depth);
    four.PaintSocket('4', false, 0, depth);
    arrow.PaintSocket('>', false, 0, depth);
    power.PaintSocket('O', false, 0, flat);
    icon.PaintSocket('S', false, 0, depth);
    letter.PaintSocket('x', false, 0, flat);

    // The plain socket's centre is lit to the level byte only in the flat style.
    const auto flatLevel = Decode(blankFlat.GetLayer(kLevelLayer));
    ASSERT_EQ(flatLevel.size(), 3u);
    EXPECT_TRUE(flatLevel[1].Is(DrawOp::FillLevelArc));
    EXPECT_EQ(flatLevel[1].U8(17), 1);
    EXPECT_FLOAT_EQ(flatLevel[2].F(17), 1.0f);
    EXPECT_EQ(Opcodes(blankDepth.GetLayer(kLevelLayer)), (std::vector<int>{kLevelRect, kArc}));
    EXPECT_EQ(Decode(blankDepth.GetLayer(kDepthLayer))[1].U32(1), GreyColour(0.3f)); // inner shade
    // The digit itself becomes the level byte: '4' gives 4 although the level argument is 0.
    EXPECT_EQ(Decode(four.GetLayer(kLevelLayer)).back().U8(17), 4);

    // The glyph is recorded after the socket's body, so the last colour opcode tells which kind of
    // glyph was chosen.
    const auto glyph = [](const SecretTexture& t) { return Opcodes(t.GetLayer(kColourLayer)).back(); };
    EXPECT_EQ(glyph(arrow), kLine);
    EXPECT_EQ(rendertest::Count(Decode(arrow.GetLayer(kColourLayer)), DrawOp::DrawLineSegment), 3);
    EXPECT_EQ(glyph(power), kLine);
    EXPECT_EQ(rendertest::Count(Decode(power.GetLayer(kColourLayer)), DrawOp::FillPieSegment), 1);
    EXPECT_EQ(glyph(icon), kSvg);
    EXPECT_EQ(glyph(letter), kText);
    EXPECT_TRUE(letter.GetLayer(kColourLayer).FindText("x"));
    // Glyph sockets: the flat style outlines the disc, the depth style shades it.
    EXPECT_TRUE(letter.GetLayer(kDepthLayer).length() == 0);
    EXPECT_GT(icon.GetLayer(kDepthLayer).length(), 0);
    // A glyph socket lights an ellipse where the blank sockets above record an arc.
    EXPECT_EQ(Opcodes(letter.GetLayer(kLevelLayer)), (std::vector<int>{kLevelRect, kLevelEllipse}));
}

TEST(TexturePainters, RoundToggleShrinksForItsLabelAndLightsWhenOn)
{
    const SkinRecord flat = SkinRecord::Flat();
    SecretTexture off, on, labelled, depthOn;
    off.PaintRoundToggle(false, 0, flat, nullptr);
    on.PaintRoundToggle(true, 0, flat, nullptr);
    labelled.PaintRoundToggle(false, 0, flat, "Mode");
    depthOn.PaintRoundToggle(true, 0, SkinRecord::Depth(), "Mode");

    EXPECT_EQ(Opcodes(off.GetLayer(kLevelLayer)), (std::vector<int>{kArc}));
    EXPECT_EQ(Opcodes(on.GetLayer(kLevelLayer)), (std::vector<int>{kArc, kLevelEllipse}));
    const auto arc = Decode(labelled.GetLayer(kLevelLayer))[0];
    EXPECT_FLOAT_EQ(arc.F(1), 0.5f);                // centre 0.5 * 0.8 + 0.1
    EXPECT_FLOAT_EQ(arc.F(9), 0.2625f * 0.8f);
    const auto text = Decode(labelled.GetLayer(kColourLayer));
    EXPECT_EQ(text.back().Text(), "Mode");
    EXPECT_FLOAT_EQ(text.back().F(5), 0.75f);
    // The colour in force for the label is the command just before the text, hence the last but
    // one.
    EXPECT_EQ(text[text.size() - 2].U32(1), GreyColour(flat.labelLevel));
    const auto lit = Decode(depthOn.GetLayer(kLevelLayer)).back();
    // The lit spot is moved by the same mapping as the arc: 0.42 * 0.8 + 0.1 = 0.436.
    EXPECT_FLOAT_EQ(lit.F(1), 0.42f * 0.8f + 0.1f);
    EXPECT_GT(depthOn.GetLayer(kDepthLayer).length(), 0);
    EXPECT_EQ(off.GetLayer(kDepthLayer).length(), 0);
}

TEST(TexturePainters, KnobIsTheKnobEncoderOverTheThreeLayers)
{
    // Both calls get the same values in a different argument order. Comparing raw bytes also
    // catches an extra, missing or reordered command, which checks of single operands could miss.
    SecretTexture painted;
    painted.PaintKnob(true, SkinRecord::Depth(), "Rate", "60", 5, 0.6f);
    DrawCommandBuffer depth, colour, level;
    EncodeKnob(depth, colour, level, 5, true, SkinRecord::Depth(), 0.6f, "Rate", "60");
    EXPECT_EQ(BytesOf(painted.GetLayer(kDepthLayer)), BytesOf(depth));
    EXPECT_EQ(BytesOf(painted.GetLayer(kColourLayer)), BytesOf(colour));
    EXPECT_EQ(BytesOf(painted.GetLayer(kLevelLayer)), BytesOf(level));
}

} // namespace
