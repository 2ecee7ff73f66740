/*
 * Checks the growable byte buffer and the text rendering built on its contents. Strings go in as
 * fragments that keep their terminating NUL; RenderStateText later drops those NULs and treats
 * them as the places where indentation may go. Behind many of the numbers is the rule that the
 * length stays strictly below the capacity. String and byte appends grow by doubling, while block
 * payloads and GrowCapacityBy add an exact amount.
 */
#include "formats/ByteBuffer.h"
#include "tests/formats/ByteBufferText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace ambrin {

namespace {

using ambrin::test::Bytes;

using namespace std::string_literals;

TEST(ByteBuffer, StartsEmptyWith64Bytes)
{
    ByteBuffer b;
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(b.capacity(), 64);
}

// Dropping the NUL joins two fragments into one: "gain" and " : Cable" give 4 + 8 bytes and one
// NUL, 13 in all. The refused null string leaves that length as it is.
TEST(ByteBuffer, AppendStringKeepsTheNulAndDropLastByteTakesItBack)
{
    ByteBuffer b;
    EXPECT_TRUE(b.AppendString(""));
    EXPECT_EQ(Bytes(b), "\0"s);

    b.DropLastByte();
    b.DropLastByte(); // an empty buffer stays empty
    EXPECT_EQ(b.length(), 0);

    b.AppendString("gain");
    b.DropLastByte();
    b.AppendString(" : Cable");
    EXPECT_EQ(Bytes(b), "gain : Cable\0"s);

    EXPECT_FALSE(b.AppendString(nullptr));
    EXPECT_EQ(b.length(), 13);
}

TEST(ByteBuffer, ClearEmptiesAndKeepsTheCapacity)
{
    ByteBuffer b;
    const std::string text(100, 'x');
    b.AppendString(text.c_str());
    const std::int32_t grown = b.capacity();
    b.Clear();
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(b.capacity(), grown);
    b.AppendString("y");
    EXPECT_EQ(Bytes(b), "y\0"s);
}

TEST(ByteBuffer, ByteWiseAppendsDoubleTheCapacityOnlyWhenFull)
{
    ByteBuffer b;
    // Each fragment is "x" and its NUL, 2 bytes. After 31 the length is 62 and fits in 64; the
    // 32nd would make it 64, which is not below the capacity, so the array doubles to 128. The
    // 64th does the same at 128.
    for (int i = 1; i <= 64; ++i)
    {
        b.AppendString("x");
        ASSERT_LT(b.length(), b.capacity()) << "after fragment " << i;
        if (i == 31)
        {
            EXPECT_EQ(b.capacity(), 64);
        }
        if (i == 32 || i == 63)
        {
            EXPECT_EQ(b.capacity(), 128) << "after fragment " << i;
        }
    }
    EXPECT_EQ(b.length(), 128);
    EXPECT_EQ(b.capacity(), 256);

    // One long fragment grows by as many doublings as it needs.
    ByteBuffer c;
    c.AppendString(std::string(1000, 'y').c_str());
    EXPECT_EQ(c.length(), 1001);
    EXPECT_EQ(c.capacity(), 1024);
    EXPECT_EQ(Bytes(c), std::string(1000, 'y') + '\0');
}

TEST(ByteBuffer, GrownCapacityDoublesAndStopsBelowTwoToThe31)
{
    struct Case
    {
        std::int32_t capacity;
        std::int64_t newLength;
        std::int32_t expected;
    };
    // The result is the first doubling above the new length: 64 bytes need 128, 1000 need 1024.
    // Doubling 2^30 would give 2^31, which an int32 cannot hold, so the capacity is capped at
    // INT32_MAX. Zero is a case of its own, as doubling it would never get anywhere.
    const Case cases[] = {
        {64, 63, 64},
        {64, 64, 128},
        {64, 1000, 1024},
        {0, 10, 64}, // a moved-from buffer starts again from 64
        {1 << 30, 1 << 30, INT32_MAX},
        {1 << 20, ByteBuffer::kMaxLength, INT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteBuffer::GrownCapacity(c.capacity, c.newLength), c.expected)
            << c.capacity << " for " << c.newLength;
}

TEST(ByteBuffer, AppendsThatWouldReachTwoToThe31AreRefused)
{
    ByteBuffer b;
    b.AppendString("keep");
    const char small[4] = {1, 2, 3, 4};
    // The size check comes before any byte is read, so the short source is never overrun.
    EXPECT_FALSE(b.AppendBytes(small, static_cast<std::size_t>(INT32_MAX)));
    // "keep" and its NUL take 5 bytes, so this request would end at kMaxLength + 1, one byte too
    // many.
    EXPECT_FALSE(b.AppendBytes(small, static_cast<std::size_t>(ByteBuffer::kMaxLength) - 4));
    EXPECT_EQ(Bytes(b), "keep\0"s);
    EXPECT_EQ(b.capacity(), 64);
}

// A line is two fragments: key and value share the first, the line feed is the second, each with
// its NUL. The split leaves a soft break before the line feed, which RenderStateText can turn into
// trailing spaces.
TEST(ByteBuffer, LineWritersWriteKeyValueAndLineFeedAsFragments)
{
    ByteBuffer b;
    b.AppendIntLine("input gain : ", 20);
    EXPECT_EQ(Bytes(b), "input gain : 20\0\n\0"s);

    struct Case
    {
        const char* name;
        bool (*write)(ByteBuffer&);
        std::string bytes;
    };
    const Case cases[] = {
        {"negative int", [](ByteBuffer& x) { return x.AppendIntLine("k : ", -42); }, "k : -42\0\n\0"s},
        {"int32 minimum", [](ByteBuffer& x) { return x.AppendIntLine("k : ", INT32_MIN); }, "k : -2147483648\0\n\0"s},
        {"one", [](ByteBuffer& x) { return x.AppendFloatLine("gate : ", 1.0); }, "gate : 1.00\0\n\0"s},
        {"minus half", [](ByteBuffer& x) { return x.AppendFloatLine("g : ", -0.5); }, "g : -0.50\0\n\0"s},
        {"text", [](ByteBuffer& x) { return x.AppendTextLine("kind : ", "freeze"); }, "kind : freeze\0\n\0"s},
        {"quoted", [](ByteBuffer& x) { return x.AppendQuotedLine("device : ", "IAC Bus 1"); },
         "device : \"IAC Bus 1\"\0\n\0"s},
    };
    for (const auto& c : cases)
    {
        ByteBuffer x;
        EXPECT_TRUE(c.write(x)) << c.name;
        EXPECT_EQ(Bytes(x), c.bytes) << c.name;
    }
}

TEST(ByteBuffer, FloatLinesMatchPrintfTwoDecimals)
{
    // Picked for rounding and width: 0.125 is an exact tie in binary, 0.135 and 2.675 are not,
    // -0.004 keeps its sign as -0.00, and 1e20 needs 24 characters.
    const double values[] = {0.0, 0.14, 0.125, 0.135, 2.675, -0.004, -0.005, 0.3, 1e20, -123456.789, 1e-300};
    for (double v : values)
    {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.2f", v);
        ByteBuffer b;
        // The empty key puts the number at the start of data(), and EXPECT_STREQ stops at the NUL
        // before the line feed.
        b.AppendFloatLine("", v);
        EXPECT_STREQ(b.data(), expected) << v;
    }
}

TEST(ByteBuffer, AppendBlockPrefixesTheLengthLittleEndianAndGrowsByThePayload)
{
    ByteBuffer payload;
    payload.AppendBytes(std::string(300, 'p').data(), 300);

    ByteBuffer b;
    // The 4-byte prefix fits in the first 64 bytes, then the capacity grows by the payload alone:
    // 64 + 300 = 364. The prefix is 300 = 0x12C, stored as 2C 01 00 00.
    EXPECT_TRUE(b.AppendBlock(payload));
    EXPECT_EQ(b.length(), 304);
    EXPECT_EQ(b.capacity(), 364);
    EXPECT_EQ(Bytes(b).substr(0, 4), "\x2c\x01\0\0"s);
    EXPECT_EQ(Bytes(b).substr(4), std::string(300, 'p'));

    // The prefix doubles once when it does not fit; an empty block is the prefix alone.
    ByteBuffer c;
    c.AppendBytes(std::string(60, 'c').data(), 60);
    c.AppendBlock(ByteBuffer());
    EXPECT_EQ(c.capacity(), 128);
    EXPECT_EQ(Bytes(c).substr(60), "\0\0\0\0"s);
}

TEST(ByteBuffer, AppendsFromItsOwnBytesSurviveGrowth)
{
    ByteBuffer b;
    b.AppendBytes(std::string(40, 'a').data(), 40);
    b.AppendBytes(b.data(), 40); // grows: the source is the old array
    EXPECT_EQ(Bytes(b), std::string(80, 'a'));

    // The block is the buffer itself: 80 + 4 + 80 = 164. The prefix says 80 (0x50), not 84, so the
    // length has to be taken before the prefix goes in.
    b.AppendBlock(b);
    EXPECT_EQ(b.length(), 164);
    EXPECT_EQ(Bytes(b).substr(80, 4), "\x50\0\0\0"s);
    EXPECT_EQ(Bytes(b).substr(84), std::string(80, 'a'));
}

TEST(ByteBuffer, MovedFromBufferCanBeAppendedAgain)
{
    ByteBuffer a;
    a.AppendString("moved");
    ByteBuffer b(std::move(a));
    EXPECT_EQ(Bytes(b), "moved\0"s);

    a.AppendString("again"); // NOLINT(bugprone-use-after-move): the moved-from state is defined
    EXPECT_EQ(Bytes(a), "again\0"s);
    EXPECT_EQ(a.capacity(), 64);

    ByteBuffer c;
    c = std::move(b);
    b.AppendBlock(c); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b.length(), 10);
}

// The preferences writer's fragments.
ByteBuffer WorkedExample()
{
    ByteBuffer b;
    b.AppendString("virelo 3 : Virelo 3");
    b.AppendString("\n");
    b.AppendString("{");
    b.AppendString("\n");
    b.AppendIntLine("input gain : ", 20);
    b.AppendFloatLine("gate : ", 0.14);
    b.AppendString("}");
    b.AppendString("\n");
    return b;
}

TEST(RenderStateText, IndentsAtSoftBreaksInsideBraces)
{
    // The NUL after "{" and the one after its line feed each add three spaces at level 1. The last
    // such indent stands right before "}", which takes it back, so the closing brace sits at the
    // margin.
    int level = 0;
    EXPECT_EQ(RenderStateText(WorkedExample(), level),
              "virelo 3 : Virelo 3\n{   \n   input gain : 20   \n   gate : 0.14   \n}\n");
    EXPECT_EQ(level, 0);
}

TEST(RenderStateText, EdgeCases)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int levelBefore;
        std::string text;
        int levelAfter;
    };
    // The level may go below zero: two "}" bring it to -2, three "{" raise it to 1, and only then
    // does a NUL add spaces. A starting level above zero also indents the beginning, so level 2
    // puts six spaces before "a".
    const Case cases[] = {
        {"empty buffer", "", 3, "", 3},
        {"trailing NUL adds nothing", "a\0"s, 2, "      a", 2},
        {"NUL at level 0 adds nothing", "a\0b\0"s, 0, "ab", 0},
        {"closing brace at the start removes nothing", "}\0\n\0"s, 0, "}\n", -1},
        {"closing brace takes back one indent", "{\0}\0"s, 0, "{}", 0},
        {"below zero no indent", "}\0}\0a\0{\0{\0{\0b\0"s, 0, "}}a{{{   b", 1},
        {"quoted braces count", "s : \"{\"\0\n\0x\0"s, 0, "s : \"{\"   \n   x", 1},
        {"nested levels", "a\0{\0\n\0{\0\n\0b\0\n\0}\0\n\0}\0"s, 1,
         "   a   {      \n      {         \n         b         \n      }      \n   }", 1},
    };
    for (const auto& c : cases)
    {
        ByteBuffer b;
        b.AppendBytes(c.bytes.data(), c.bytes.size());
        int level = c.levelBefore;
        EXPECT_EQ(RenderStateText(b, level), c.text) << c.name;
        EXPECT_EQ(level, c.levelAfter) << c.name;
    }
}

TEST(ByteBuffer, DecodersGrowOnceAndWriteInPlace)
{
    ByteBuffer b;
    b.AppendBytes("ab", 2);
    EXPECT_TRUE(b.GrowCapacityBy(100));
    EXPECT_EQ(b.capacity(), 164);
    EXPECT_EQ(Bytes(b), "ab") << "the content moves with the array";
    // Room is reserved first, bytes are written past the current length, and ExtendLength then
    // takes them in. data() must be fetched after the growth, which can move the array.
    std::memcpy(b.data() + b.length(), "cdef", 4);
    EXPECT_TRUE(b.ExtendLength(4));
    EXPECT_EQ(Bytes(b), "abcdef");

    // Refusals leave the buffer as it was; the content always stays below the capacity.
    EXPECT_FALSE(b.GrowCapacityBy(-1));
    EXPECT_FALSE(b.GrowCapacityBy(std::int64_t{INT32_MAX}));
    // 6 + 158 = 164 would equal the capacity and is refused; one byte less ends at 163 and passes.
    EXPECT_FALSE(b.ExtendLength(164 - 6));
    EXPECT_FALSE(b.ExtendLength(-1));
    EXPECT_TRUE(b.ExtendLength(164 - 7));
    EXPECT_EQ(b.length(), 163);
    EXPECT_EQ(b.capacity(), 164);
    EXPECT_TRUE(b.GrowCapacityBy(0));
    EXPECT_EQ(b.capacity(), 164);

    ByteBuffer moved = std::move(b);
    EXPECT_TRUE(b.GrowCapacityBy(10)); // a moved-from buffer gets a fresh array
    EXPECT_EQ(b.capacity(), 10);
    EXPECT_EQ(b.length(), 0);
}

TEST(RenderStateText, PiecesRenderedInTurnShareTheCounter)
{
    ByteBuffer open;
    open.AppendString("m : M");
    open.AppendString("\n");
    open.AppendString("{");
    open.AppendString("\n");
    ByteBuffer body;
    body.AppendIntLine("x : ", 1);
    ByteBuffer close;
    close.AppendString("}");

    int level = 0;
    // The opening piece leaves level at 1, so the body is indented from its first character. The
    // closing piece gets an indent too, which its "}" removes while bringing level back to 0.
    std::string text = RenderStateText(open, level);
    text += RenderStateText(body, level);
    text += RenderStateText(close, level);
    EXPECT_EQ(text, "m : M\n{   \n   x : 1   \n}");
    EXPECT_EQ(level, 0);
    EXPECT_EQ(RenderStateText(body), "x : 1\n");
}

} // namespace

} // namespace ambrin
