/*
 * Pins the byte format of draw commands from both ends: what the encoders write, and how the
 * walker measures it when stepping through a layer. A table pairs encoder calls with their
 * expected bytes and layer state, and the same table is then written into one layer and decoded
 * again. Further tests cover growth, clamping, null and empty texts, and cut counts. The FindText
 * and CommandSize tests feed in hand-built or shortened streams, because the walk must stop at a
 * command that runs past the end.
 */
#include "render/DrawCommandBuffer.h"
#include "tests/render/CommandTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace ambrin {

namespace {

using rendertest::BytesOf;
using rendertest::Expect;
using rendertest::Hex;

// bytes uses the token notation of Expect. dirty and mode are the layer's state after the call on
// a fresh buffer: a command that draws sets dirty, while setting a colour, gradient or region does
// not. mode stays 3 until a size-bound shape turns it to 0.
struct EncoderCase
{
    const char* name;
    std::function<void(DrawCommandBuffer&)> write;
    const char* bytes;
    bool dirty;
    std::int32_t mode;
};

// Every encoder with its exact bytes and its effect on the layer state.
const EncoderCase kEncoders[] = {
    {"BeginRegion clamps to 0..65535, big-endian", [](auto& b) { b.BeginRegion(-5, 70000, 12, 0); },
     "01 00 00 FF FF 00 0C 00 00", false, 3},
    {"SetColour stores the alpha byte last", [](auto& b) { b.SetColour(0x80FFFFFF); }, "05 FF FF FF 80", false, 3},
    {"SetGradient",
     [](auto& b) {
         // The stops follow a header of 19 bytes: opcode, count, four floats and the radial byte.
         // A stop is its position and then its colour, low byte first, so 100 and 0x80445566
         // become 64 66 55 44 80. Two stops make 19 + 2 * 5 = 29 bytes.
         GradientSpec g;
         g.count = 2;
         g.x1 = 0, g.y1 = 0.5f, g.x2 = 1, g.y2 = 0.25f;
         g.radial = 1;
         g.colours[0] = 0xFF112233, g.colours[1] = 0x80445566;
         g.positions[0] = 0, g.positions[1] = 100;
         b.SetGradient(g);
     },
     "06 02 f:0 f:0.5 f:1 f:0.25 01 00 33 22 11 FF 64 66 55 44 80", false, 3},
    {"FillRect filled keeps the mode", [](auto& b) { b.FillRect(0.25f, 0.5f, 1, 2, 0); }, "0B f:0.25 f:0.5 f:1 f:2 f:0",
     true, 3},
    {"FillRect outlined is size-bound", [](auto& b) { b.FillRect(0, 0, 1, 1, 0.5f); }, "0B f:0 f:0 f:1 f:1 f:0.5", true,
     0},
    {"DrawLineSegment", [](auto& b) { b.DrawLineSegment(0, 0.25f, 1, 0.5f, 2); }, "0D f:0 f:0.25 f:1 f:0.5 f:2", true,
     0},
    {"DrawEllipse", [](auto& b) { b.DrawEllipse(-1, 0, 0.5f, 0.25f, 0); }, "0E f:-1 f:0 f:0.5 f:0.25 f:0", true, 0},
    {"DrawText", [](auto& b) { b.DrawText("Hi", 2, 1, 0, 0.5f, 1, 0.25f); }, "0F f:0 f:0.5 f:1 f:0.25 02 01 s:Hi 00",
     true, 0},
    {"DrawRoundedRect", [](auto& b) { b.DrawRoundedRect(0, 0, 1, 1, 0.5f, 0.25f); }, "10 f:0 f:0 f:1 f:1 f:0.5 f:0.25",
     true, 0},
    {"FillSvgPath", [](auto& b) { b.FillSvgPath("M0,0L1,1Z", 0, 0, 1, -1); }, "11 f:0 f:0 f:1 f:-1 s:M0,0L1,1Z 00",
     true, 0},
    {"FillPieSegment", [](auto& b) { b.FillPieSegment(0, 0, 1, 1, 0.5f, 2, 0.25f); },
     "13 f:0 f:0 f:1 f:1 f:0.5 f:2 f:0.25", true, 0},
    {"FillPolygon writes its colour first",
     [](auto& b) {
         // One call writes two commands, a colour and then the polygon. The point count is
         // big-endian, unlike the floats behind it.
         const DrawPoint p[2] = {{0, 0.5f}, {1, 0.25f}};
         b.FillPolygon(p, 0xFF102030, 2);
     },
     "05 30 20 10 FF 1E 00 02 f:2 f:0 f:0.5 f:1 f:0.25", true, 0},
    {"FillTriangle closes the polygon", [](auto& b) { b.FillTriangle(0xFF000000, 0, 0, 1, 0, 0.5f, 1); },
     "05 00 00 00 FF 1E 00 04 f:0 f:0 f:0 f:1 f:0 f:0.5 f:1 f:0 f:0", true, 0},
    {"DrawKeyOctave", [](auto& b) { b.DrawKeyOctave(0.25f, 1); }, "4D 28 00 00 00 42 00 00 00 f:0.25 f:1", true, 0},
    {"FillShadedBox", [](auto& b) { b.FillShadedBox(0, 0, 1, 1, 0.5f, 0.25f, 0, 1); },
     "74 f:0 f:0 f:1 f:1 f:0.5 f:0.25 f:0.25 f:0 f:1", true, 0},
    {"FillShadedBoxVariant", [](auto& b) { b.FillShadedBoxVariant(0, 0, 1, 1, 0.5f, 0, 0.25f, 1, 0); },
     "74 f:0 f:0 f:1 f:1 f:0.5 f:0 f:0.25 f:1 f:0", true, 0},
    {"FillHatch", [](auto& b) { b.FillHatch(0, 0.5f, 1, 0.5f, 0.5f, 0.25f); }, "75 f:0 f:0.5 f:1 f:0.5 f:0.5 f:0.25",
     true, 0},
    {"FillLevelArc puts the mode byte last", [](auto& b) { b.FillLevelArc(4, 0.5f, 0.5f, 0.25f, 0.5f); },
     "7A f:0.5 f:0.5 f:0.25 f:0.5 04", true, 0},
    {"FillLevelRect keeps the mode", [](auto& b) { b.FillLevelRect(0, 0.5f, 1, 0.25f, 1); },
     "7B f:0 f:0.5 f:1 f:0.25 f:1", true, 3},
    {"FillLevelEllipse trims its far edges", [](auto& b) { b.FillLevelEllipse(0.5f, 0.75f, 1, 0.5f, 0.5f); },
     "7C f:0.5 f:0.75 f:0.5 f:0.25 f:0.5", true, 0},
    {"DrawColourPicker", [](auto& b) { b.DrawColourPicker(0.25f, 0.5f, 1); }, "4C f:0.25 f:0.5 f:1", true, 0},
    {"FillShadedCapsule", [](auto& b) { b.FillShadedCapsule(0, 0, 1, 1, 0.25f, 0, 1); },
     "76 f:0 f:0 f:1 f:1 f:0.25 f:0 f:1", true, 0},
    {"ShadeGroove", [](auto& b) { b.ShadeGroove(0, 0.5f, 1, 0.25f, 0.5f); }, "7D f:0 f:0.5 f:1 f:0.25 f:0.5", true, 0},
    {"BlitPixels copies rows by their stride",
     [](auto& b) {
         // Rows are three pixels apart but the image is two wide. The third pixel of a row is
         // padding, and 0xDEADBEEF in the output would mean the stride was taken for the width.
         const std::uint32_t image[2][3] = {{0xFF0000FF, 0x80FFFFFF, 0xDEADBEEF}, {0x01020304, 0x05060708, 0}};
         b.BlitPixels(2, 2, image, sizeof image[0]);
     },
     "2B 02 00 00 00 02 00 00 00 FF 00 00 FF FF FF FF 80 04 03 02 01 08 07 06 05", true, 0},
};

TEST(DrawCommandEncoders, WriteTheFormatsBytesAndLayerState)
{
    for (const EncoderCase& c : kEncoders)
    {
        SCOPED_TRACE(c.name);
        DrawCommandBuffer b;
        c.write(b);
        // Both sides are compared as hex text so that a failure prints readable bytes.
        EXPECT_EQ(Hex(BytesOf(b)), Hex(Expect(c.bytes)));
        EXPECT_EQ(b.dirty, c.dirty);
        EXPECT_EQ(b.mode, c.mode);
    }
}

TEST(DrawCommandEncoders, EachCommandOccupiesTheSizeTheWalkerGivesIt)
{
    // The encoders and the walker agree, so a layer of every command decodes back whole.
    DrawCommandBuffer all;
    for (const EncoderCase& c : kEncoders)
        c.write(all);
    // Decode steps by the measured sizes, so one wrong size would shift the commands behind it and
    // change the count or fail as a cut command.
    const auto commands = rendertest::Decode(all);
    EXPECT_EQ(commands.size(), std::size(kEncoders) + 2); // the two polygon painters add a colour each
}

TEST(DrawCommandEncoders, GrowthDoublesOnceAValueWouldReachTheCapacity)
{
    // 43 + 21 = 64 bytes would still fit, yet the last float reaches the capacity.
    DrawCommandBuffer small;
    // 43 is chosen so that the 21-byte rectangle ends exactly at 64. The first four floats fit
    // below the capacity; the fifth would end on it, and that makes the buffer double in the
    // middle of the command.
    const std::vector<std::uint8_t> filler(43, 0);
    small.AppendBytes(filler.data(), filler.size());
    ASSERT_EQ(small.capacity(), 64);
    small.FillRect(0.1f, 0.2f, 0.3f, 0.4f, 0);
    EXPECT_EQ(small.length(), 64);
    EXPECT_EQ(small.capacity(), 128);

    DrawCommandBuffer large;
    const std::vector<std::uint8_t> more(200, 0);
    large.AppendBytes(more.data(), more.size());
    large.FillRect(0.1f, 0.2f, 0.3f, 0.4f, 0);
    const auto a = BytesOf(small);
    const auto b = BytesOf(large);
    // The same command written behind 200 bytes must match, which shows that growing midway
    // neither loses nor moves bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(a.begin() + 43, a.end()), std::vector<std::uint8_t>(b.begin() + 200, b.end()));
}

TEST(DrawCommandEncoders, LevelRectanglesArePulledInsideTheUnitSquare)
{
    DrawCommandBuffer b;
    // 0.9 + 0.3 passes the right edge, so the width is cut to 1 - 0.9 = 0.1. The height stays 0.2
    // because 0.5 + 0.2 fits. The fields sit at offsets 1, 5, 9 and 13, behind the opcode.
    b.FillLevelRect(0.9f, 0.5f, 0.3f, 0.2f, 1);
    const auto c = rendertest::Decode(b).at(0);
    EXPECT_FLOAT_EQ(c.F(1), 0.9f); // x and y are never moved
    EXPECT_NEAR(c.F(9), 0.1f, 1e-6);
    EXPECT_EQ(c.F(13), 0.2f);
}

TEST(DrawCommandEncoders, TextsAndNullTexts)
{
    DrawCommandBuffer b;
    // A null text records nothing and leaves the layer clean, whereas an empty one is a full
    // command: opcode, four floats, two bytes and the NUL make 1 + 16 + 2 + 1 = 20.
    b.DrawText(nullptr, 1, 0, 0, 0, 1, 1);
    EXPECT_EQ(b.length(), 0);
    EXPECT_FALSE(b.dirty);

    b.DrawText("", 1, 0, 0, 0, 1, 1);
    EXPECT_EQ(b.length(), 20);
    EXPECT_EQ(b.data()[19], '\0');

    // A path cannot smuggle a NUL into the stream: it ends there.
    DrawCommandBuffer p;
    p.FillSvgPath(std::string_view("M0 0\0L1 1", 9), 0, 0, 1, 1);
    // The 17 bytes are the opcode and four floats. The text keeps the four characters before its
    // NUL, and one terminator follows.
    EXPECT_EQ(p.length(), 17 + 4 + 1);
}

TEST(DrawCommandEncoders, GradientCountByteAlwaysMatchesTheStopsWritten)
{
    GradientSpec g;
    // The walker takes the command's size from the count byte. Were it 7 with three stops written,
    // the walk would run 4 * 5 = 20 bytes into whatever comes next.
    g.count = 7;
    DrawCommandBuffer b;
    b.SetGradient(g);
    EXPECT_EQ(static_cast<std::uint8_t>(b.data()[1]), 3);
    EXPECT_EQ(b.length(), 19 + 3 * 5);
}

TEST(DrawCommandEncoders, PolygonsAreCutAt65535Points)
{
    const std::vector<DrawPoint> points(70000, DrawPoint{0.5f, 0.5f});
    DrawCommandBuffer b;
    b.FillPolygon(points, 0xFF000000, 0);
    // 65535 is the most the 16-bit count can hold. The total is 5 bytes of colour, 7 of polygon
    // header and 8 for a point's two floats.
    EXPECT_EQ(b.length(), 5 + 7 + 8 * 65535);
    const auto commands = rendertest::Decode(b);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(drawformat::ReadU16BigEndian(commands[1].bytes + 1), 65535);
}

TEST(DrawCommandEncoders, ShadedBoxWithOneStepEqualsTheVariantWithTwoEqualSteps)
{
    DrawCommandBuffer a, b;
    // The single step 0.4 is written twice, so both encoders share one opcode and one layout.
    a.FillShadedBox(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.4f, 0.01f, 0.97f);
    b.FillShadedBoxVariant(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.4f, 0.4f, 0.01f, 0.97f);
    EXPECT_EQ(BytesOf(a), BytesOf(b));
}

TEST(GreyColour, RoundsHalvesAwayAndWrapsAboveOne)
{
    struct Case
    {
        float level;
        std::uint32_t colour;
    } cases[] = {
        {0.0f, 0xFF000000},
        {1.0f, 0xFFFFFFFF},
        {0.5f, 0xFF808080},
        {0.2f, 0xFF333333},
        {1.1f, 0xFF191919},  // round(280.5) = 281 wraps to 25
        {-0.1f, 0xFFE6E6E6}, // round(-25.5) = -26, low eight bits 230
        {std::numeric_limits<float>::quiet_NaN(), 0xFF000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GreyColour(c.level), c.colour) << c.level;
}

TEST(FindText, FindsRecordedTextsOnly)
{
    DrawCommandBuffer b;
    b.SetColour(0xFF000000);
    // A path whose text holds the opcode byte of a text command and the searched letters.
    b.FillSvgPath("M0 0\x0fGain", 0, 0, 1, 1);
    // The gradient and polygon have sizes that depend on their counts, so the search reaches the
    // texts behind them only if it measures both correctly.
    GradientSpec g;
    g.count = 3;
    b.SetGradient(g);
    const DrawPoint points[3] = {{0, 0}, {1, 0}, {1, 1}};
    b.FillPolygon(points, 0xFF808080, 0);
    // A pixel grid holds an address of its writer's memory: it is stepped over, never read.
    const auto grid = Expect("2A 02 00 00 00 02 00 00 00 EF BE AD DE EF BE AD DE");
    b.AppendBytes(grid.data(), grid.size());
    b.DrawText("", 1, 0, 0, 0, 1, 1);
    b.DrawText("Gain", 1, 0, 0, 0, 1, 1);

    // A match takes the whole recorded text, so a prefix or a longer string fails. The empty
    // string is found because an empty text was recorded, not because it matches anything; on a
    // layer without commands it is not found.
    EXPECT_TRUE(b.FindText("Gain"));
    EXPECT_TRUE(b.FindText(""));
    EXPECT_FALSE(b.FindText("Gai"));
    EXPECT_FALSE(b.FindText("Gain "));
    EXPECT_FALSE(b.FindText(nullptr));

    DrawCommandBuffer empty;
    EXPECT_FALSE(empty.FindText(""));
}

TEST(FindText, StopsAtACommandCutByTheEndOfTheLayer)
{
    DrawCommandBuffer b;
    b.FillRect(0, 0, 1, 1, 0);
    b.DrawText("after", 1, 0, 0, 0, 1, 1);
    // The same bytes without the last one: the walk ends at the cut text with false.
    DrawCommandBuffer cut;
    // The byte left out is the text's NUL. Without it the text has no known end, so neither the
    // full word nor the letters before the cut may match.
    cut.AppendBytes(b.data(), static_cast<std::size_t>(b.length() - 1));
    EXPECT_TRUE(b.FindText("after"));
    EXPECT_FALSE(cut.FindText("after"));
    EXPECT_FALSE(cut.FindText("afte"));
}

TEST(CommandSize, MeasuresEveryCommandAndRefusesCutOnes)
{
    using rendertest::Expect;
    // size is the expected length in bytes, or -1 for a command that the data ends too early for.
    // Unknown opcodes count as one byte, so a walk can go on past them. Counts below zero add
    // nothing: dots keep their 25 fixed bytes and pixels their 9-byte header. The huge image
    // checks the arithmetic, since its 2147483647 squared pixels at 4 bytes each exceed a signed
    // 64-bit integer.
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t size;
    } cases[] = {
        {"unknown opcode", Expect("00 0B"), 1},
        {"unknown opcode 255", Expect("FF"), 1},
        {"pop state", Expect("50"), 1},
        {"pixel grid is a fixed 17 bytes", Expect("2A 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00"), 17},
        {"fixed command cut", Expect("0B 00 00 00"), -1},
        {"gradient without its count", Expect("06"), -1},
        {"gradient of one stop", Expect("06 01 f:0 f:0 f:0 f:0 00 00 FF 00 00 FF"), 24},
        {"gradient cut in its stop", Expect("06 01 f:0 f:0 f:0 f:0 00 00 FF 00 00"), -1},
        {"text without NUL", Expect("0F f:0 f:0 f:0 f:0 01 00 s:abc"), -1},
        {"text", Expect("0F f:0 f:0 f:0 f:0 01 00 s:abc 00 0B"), 23},
        {"path", Expect("11 f:0 f:0 f:0 f:0 00"), 18},
        {"dots with a negative count", Expect("12 f:0 f:0 f:0 f:0 f:0 FF FF FF FF"), 25},
        {"dots with more values than bytes", Expect("12 f:0 f:0 f:0 f:0 f:0 02 00 00 00 f:0"), -1},
        {"polygon of 0 points", Expect("1E 00 00 f:0"), 7},
        {"polygon cut", Expect("1E 00 01 f:0 f:0"), -1},
        {"pixels with a negative width", Expect("2B FF FF FF FF 02 00 00 00"), 9},
        {"pixels of a huge size", Expect("2B FF FF FF 7F FF FF FF 7F 00 00 00 00"), -1},
        {"pixels 1 x 1", Expect("2B 01 00 00 00 01 00 00 00 01 02 03 04"), 13},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drawformat::CommandSize(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()), 0), c.size);
    }
}

} // namespace

} // namespace ambrin
