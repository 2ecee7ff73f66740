/*
 * Checks that the paint methods of SecretTexture append the expected drawing commands to the right
 * layer, without rasterising anything. Each test paints into fresh textures, decodes the bytes of
 * the colour, level or depth layer into commands, and compares opcodes and operands. Operands are
 * read by byte offset within a command, so these expectations depend on the encoded layout as well
 * as on the painters' arithmetic. Painters append to what a layer already holds, so the order of
 * calls fixes the indices used in the checks.
 */
#include "render/SecretTexture.h"
#include "tests/render/CommandTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using rendertest::Command;
using rendertest::Count;
using rendertest::Decode;
using rendertest::Opcodes;

// Opcodes are held as ints so that whole sequences can be compared with the vectors Opcodes
// returns, which also catches extra or reordered commands.
constexpr int kSet = static_cast<int>(DrawOp::SetColour);
constexpr int kRect = static_cast<int>(DrawOp::FillRect);
constexpr int kRounded = static_cast<int>(DrawOp::DrawRoundedRect);
constexpr int kText = static_cast<int>(DrawOp::DrawText);

// Keeps the order of the layer, so index i is the i-th text written, whatever colour commands
// stand between.
std::vector<Command> TextsOf(const DrawCommandBuffer& layer)
{
    std::vector<Command> texts;
    for (const Command& c : Decode(layer))
        if (c.Is(DrawOp::DrawText))
            texts.push_back(c);
    return texts;
}

// NaN fails every ordered comparison, so it must land with zero and the negative corner on the
// plain rectangle. A condition turned round to "corner <= 0 is plain" would send it to the rounded
// shape.
TEST(PrimitivePainters, BoxChoosesRoundedOnlyForAPositiveCorner)
{
    struct Case
    {
        float corner;
        int shape;
    } cases[] = {{0, kRect}, {0.05f, kRounded}, {-1, kRect}, {std::nanf(""), kRect}};
    for (const Case& c : cases)
    {
        SecretTexture t;
        t.PaintBox({0.1f, 0.2f, 0.3f, 0.4f}, c.corner, 0, 0.5f);
        EXPECT_EQ(Opcodes(t.GetLayer(kColourLayer)), (std::vector<int>{kSet, c.shape})) << c.corner;
        // Grey 0.5 becomes 0.5 * 255 = 127.5, rounded up to 128 = 0x80 in each colour channel
        // under full alpha.
        EXPECT_EQ(Decode(t.GetLayer(kColourLayer))[0].U32(1), 0xFF808080u);
    }
    // The thickness is the rectangle's outline, or the rounded rectangle's line.
    SecretTexture outlined;
    outlined.PaintBox({0, 0, 1, 1}, 0, 0.1f, 0.5f);
    EXPECT_FLOAT_EQ(Decode(outlined.GetLayer(kColourLayer))[1].F(17), 0.1f);
    EXPECT_EQ(outlined.GetLayer(kColourLayer).mode, 0);
}

TEST(PrimitivePainters, EachPaintsItsOwnLayer)
{
    SecretTexture t;
    t.PaintLevelRect({0.8f, 0, 0.5f, 1}, 0.7f);
    t.PaintDepthBox({0, 0, 1, 1}, 0.2f, 0.1f, 0.3f, 0, 1);
    t.PaintDepthHatch({0, 0, 1, 1}, 0.5f, 0.4f);
    t.PaintLevelText("lit", 1, 0, {0, 0, 1, 1}, 1);
    EXPECT_EQ(t.GetLayer(kColourLayer).length(), 0);

    const auto level = Decode(t.GetLayer(kLevelLayer));
    // An assertion rather than an expectation, because the indexing below would run past the end
    // of a shorter vector.
    ASSERT_EQ(level.size(), 3u);
    EXPECT_TRUE(level[0].Is(DrawOp::FillLevelRect));
    // The box starts at 0.8 and is 0.5 wide, so it would end at 1.3; only 1 - 0.8 = 0.2 of the
    // width is kept.
    EXPECT_NEAR(level[0].F(9), 0.2f, 1e-6); // trimmed to the right edge
    // This colour belongs to the level text; the level rectangle before it is written without a
    // SetColour.
    EXPECT_TRUE(level[1].Is(DrawOp::SetColour));

    const auto depth = Decode(t.GetLayer(kDepthLayer));
    ASSERT_EQ(depth.size(), 2u);
    EXPECT_FLOAT_EQ(depth[0].F(21), 0.1f); // two independent steps
    EXPECT_FLOAT_EQ(depth[0].F(25), 0.3f);
    EXPECT_TRUE(depth[1].Is(DrawOp::FillHatch));

    // HasText looks at the colour layer only.
    EXPECT_FALSE(t.HasText("lit"));
    t.PaintText("lit", 1, 0, {0, 0, 1, 1}, 1);
    EXPECT_TRUE(t.HasText("lit"));
}

TEST(PrimitivePainters, EllipseOptionallyRepeatsInWhiteOnTheLevelLayer)
{
    SecretTexture plain, lit;
    plain.PaintEllipse(0, {0, 0, 1, 1}, 0.1f, 0.3f);
    lit.PaintEllipse(1, {0, 0, 1, 1}, 0.1f, 0.3f);
    EXPECT_EQ(plain.GetLayer(kLevelLayer).length(), 0);
    const auto level = Decode(lit.GetLayer(kLevelLayer));
    ASSERT_EQ(level.size(), 2u);
    EXPECT_EQ(level[0].U32(1), 0xFFFFFFFFu);
    EXPECT_TRUE(level[1].Is(DrawOp::DrawEllipse));
    // The white is for the level layer alone: the colour layer of the same call keeps the
    // requested grey.
    EXPECT_EQ(Decode(lit.GetLayer(kColourLayer))[0].U32(1), GreyColour(0.3f));
}

TEST(PrimitivePainters, TextLinesAndColumnsPlaceTheirTexts)
{
    SecretTexture line;
    line.PaintTextLine("t", 0.2f, 0.5f, 0, 0, 0.5f);
    // at() throws when no text was written, so the test fails there instead of reading an empty
    // vector.
    const Command t = TextsOf(line.GetLayer(kColourLayer)).at(0);
    // The width runs from the start at 0.2 to the right edge: 1 - 0.2 = 0.8.
    EXPECT_FLOAT_EQ(t.F(9), 0.8f);
    EXPECT_FLOAT_EQ(t.F(13), 0.05f);
    EXPECT_EQ(t.U8(18), 1);

    SecretTexture three;
    three.PaintThreeColumns("a", "b", "c", 0.4f, 0.05f);
    const auto columns = TextsOf(three.GetLayer(kColourLayer));
    ASSERT_EQ(columns.size(), 3u);
    // With a margin of 0.05 on both sides each column is (1 - 0.1) / 3 = 0.3 wide, giving starts
    // at 0.05, 0.35 and 0.65. The two columns below follow the same rule: (1 - 0.2) / 2 = 0.4,
    // starting at 0.1 and 0.5.
    const float xs[3] = {0.05f, 0.35f, 0.65f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(columns[i].F(1), xs[i], 1e-6);
        EXPECT_NEAR(columns[i].F(9), 0.3f, 1e-6);
    }

    SecretTexture two;
    two.PaintTwoColumns("a", "b", 0.4f, 0.1f);
    const auto halves = TextsOf(two.GetLayer(kColourLayer));
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_FLOAT_EQ(halves[0].F(1), 0.1f);
    EXPECT_FLOAT_EQ(halves[1].F(1), 0.5f);
    EXPECT_FLOAT_EQ(halves[0].F(9), 0.4f);
    EXPECT_FLOAT_EQ(halves[1].F(9), 0.4f);
}

// The colour is written before the text is tested for null, so a null text still leaves a
// SetColour behind.
TEST(PrimitivePainters, NullTextsWriteOnlyTheirColour)
{
    SecretTexture t;
    t.PaintText(nullptr, 1, 0, {0, 0, 1, 1}, 0.5f);
    t.PaintTextLine(nullptr, 0, 0, 0, 0, 0.5f);
    t.PaintString(std::string(), 1, 0, {0, 0, 1, 1}, 0.5f); // an empty string is a text
    EXPECT_EQ(Opcodes(t.GetLayer(kColourLayer)), (std::vector<int>{kSet, kSet, kSet, kText}));
}

TEST(PrimitivePainters, PolygonWritesItsGreyThroughTheEncoder)
{
    SecretTexture t;
    const DrawPoint points[3] = {{0, 0}, {1, 0}, {0, 1}};
    t.PaintPolygon(points, 2, 0.25f);
    const auto c = Decode(t.GetLayer(kColourLayer));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].U32(1), GreyColour(0.25f));
    EXPECT_TRUE(c[1].Is(DrawOp::FillPolygon));
}

TEST(PrimitivePainters, LabelLayoutsFillTheirCellsRowByRow)
{
    // Twelve entries serve the largest grid; smaller layouts use only the leading ones.
    const char* const labels[12] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    struct Case
    {
        const char* name;
        // Lambdas without captures convert to this pointer type, which lets painters with and
        // without the extra flag share one table.
        void (*paint)(SecretTexture&, const char* const*);
        int texts;
        // Whether the layout also puts one shaded box on the depth layer.
        bool band;
        // The second cell shows how the first row is split: x = 0.5 means it shares that row,
        // while x = 0 with full width, as in 4A, means it starts a new one.
        FloatRect second; // the second cell
        FloatRect last;
    } cases[] = {
        {"2x3",
         [](SecretTexture& t, const char* const* l) { t.PaintLabelGrid2x3(l, 1); },
         6,
         true,
         {0.5f, 0.35f, 0.5f, 0.05f},
         {0.5f, 0.94f, 0.5f, 0.05f}},
        {"3x2",
         [](SecretTexture& t, const char* const* l) { t.PaintLabelGrid3x2(l); },
         6,
         false,
         {0.33f, 0.36f, 0.33f, 0.07f},
         {0.64f, 0.7f, 0.33f, 0.07f}},
        {"3x3",
         [](SecretTexture& t, const char* const* l) { t.PaintLabelGrid3x3(l, 1); },
         9,
         true,
         {0.33f, 0.35f, 0.33f, 0.05f},
         {0.66f, 0.94f, 0.33f, 0.05f}},
        {"4x3",
         [](SecretTexture& t, const char* const* l) { t.PaintLabelGrid4x3(l); },
         12,
         true,
         {0.25f, 0.34f, 0.25f, 0.05f},
         {0.75f, 0.93f, 0.25f, 0.05f}},
        {"4A",
         [](SecretTexture& t, const char* const* l) { t.PaintLabelLayout4A(l); },
         4,
         false,
         {0, 0.65f, 1, 0.05f},
         {0.5f, 0.93f, 0.5f, 0.05f}},
        {"4B",
         [](SecretTexture& t, const char* const* l) { t.PaintLabelLayout4B(l); },
         4,
         false,
         {0.5f, 0.35f, 0.5f, 0.05f},
         {0, 0.93f, 1, 0.05f}},
        {"5A",
         [](SecretTexture& t, const char* const* l) { t.PaintLabelLayout5A(l); },
         5,
         false,
         {0.5f, 0.35f, 0.5f, 0.05f},
         {0.5f, 0.93f, 0.5f, 0.05f}},
        {"5B",
         [](SecretTexture& t, const char* const* l) { t.PaintLabelLayout5B(l); },
         5,
         false,
         {0.6f, 0.35f, 0.3f, 0.05f},
         {0, 0.93f, 1, 0.05f}},
    };
    // Byte 0 of a command is its opcode, so the four floats of the box start at offsets 1, 5, 9
    // and 13.
    auto expectCell = [](const Command& c, FloatRect r) {
        EXPECT_FLOAT_EQ(c.F(1), r.x);
        EXPECT_FLOAT_EQ(c.F(5), r.y);
        EXPECT_FLOAT_EQ(c.F(9), r.w);
        EXPECT_FLOAT_EQ(c.F(13), r.h);
    };
    for (const Case& c : cases)
    {
        // Failures inside expectCell report the lambda's own lines, so the trace is what names the
        // layout.
        SCOPED_TRACE(c.name);
        SecretTexture t;
        c.paint(t, labels);
        const auto texts = TextsOf(t.GetLayer(kColourLayer));
        // A wrong count ends the whole test, so later layouts go unchecked, but texts[1] and
        // back() are never read from too short a vector.
        ASSERT_EQ(static_cast<int>(texts.size()), c.texts);
        EXPECT_EQ(texts[1].Text(), "b");
        expectCell(texts[1], c.second);
        expectCell(texts.back(), c.last);
        EXPECT_EQ(texts[0].U8(18), 1);
        EXPECT_EQ(Decode(t.GetLayer(kColourLayer))[0].U32(1), GreyColour(0.1f));
        EXPECT_EQ(Count(Decode(t.GetLayer(kDepthLayer)), DrawOp::FillShadedBox), c.band ? 1 : 0);
    }
}

TEST(PrimitivePainters, LabelLayoutsWithNullArraysOrEntries)
{
    SecretTexture banded, plain;
    // The band does not depend on the labels: it is painted even for a null array, while the
    // colour layer stays untouched.
    banded.PaintLabelGrid2x3(nullptr, 1);
    plain.PaintLabelGrid3x3(nullptr, 0);
    EXPECT_EQ(Opcodes(banded.GetLayer(kDepthLayer)), (std::vector<int>{static_cast<int>(DrawOp::FillShadedBox)}));
    EXPECT_EQ(banded.GetLayer(kColourLayer).length(), 0);
    EXPECT_TRUE(plain.IsEmpty());

    const char* const none[5] = {};
    SecretTexture empty;
    empty.PaintLabelLayout5B(none);
    // An array of null entries differs from a null array: the colour is set once for the whole
    // layout, then each entry is skipped.
    EXPECT_EQ(Opcodes(empty.GetLayer(kColourLayer)), (std::vector<int>{kSet}));

    SecretTexture missing; // layouts that need an array write nothing without one
    missing.PaintLabelLayout4A(nullptr);
    missing.PaintLabelGrid3x2(nullptr);
    EXPECT_TRUE(missing.IsEmpty());
}

} // namespace

} // namespace ambrin
