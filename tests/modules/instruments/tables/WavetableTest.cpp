// Byte wavetables: dense and breakpoint columns, the limits of a stream, and the banks
// emptied entry by entry. These tests also run under AddressSanitizer.

#include "modules/instruments/Wavetables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ambrin {

namespace {

// The table is stored row by row, so cell (2, 3) is at 2 * kWavetableColumns + 3, although the
// streams hold their data column by column.
std::uint8_t At(const std::vector<std::uint8_t>& t, int row, int column)
{
    return t[static_cast<std::size_t>(row) * kWavetableColumns + static_cast<std::size_t>(column)];
}

// The high byte goes first: 1030 is written as 4, 6.
void Word(std::vector<std::uint8_t>& s, int v)
{
    s.push_back(static_cast<std::uint8_t>(v >> 8));
    s.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Three bytes open a stream: the column count and then the row count as a word. Header(2, 1030)
// gives 2, 4, 6.
std::vector<std::uint8_t> Header(int columns, int rows)
{
    std::vector<std::uint8_t> s{static_cast<std::uint8_t>(columns)};
    Word(s, rows);
    return s;
}

// Holds the result of the decoder, how far it moved its cursor and the table it wrote.
struct Decoded
{
    bool whole;
    std::size_t consumed;
    std::vector<std::uint8_t> table;
};

// Decodes from a copy of exactly the stream's bytes, so reading past it would be caught.
Decoded Decode(const std::vector<std::uint8_t>& stream, int mode)
{
    std::vector<std::uint8_t> bytes(stream);
    // The filling of 0xAA shows whether the decoder clears the cells that the stream does not set.
    std::vector<std::uint8_t> table(kWavetableBytes, 0xAA);
    WavetableCursor cursor{bytes.data(), bytes.data() + bytes.size()};
    const bool whole = DecodeWavetable(table.data(), cursor, mode);
    return {whole, static_cast<std::size_t>(cursor.data - bytes.data()), table};
}

TEST(WavetableTest, ADenseStreamOfOneRowHoldsOneBytePerColumn)
{
    std::vector<std::uint8_t> s = Header(3, 1);
    s.insert(s.end(), {11, 22, 33, 99}); // the last byte belongs to the next stream
    const Decoded d = Decode(s, 0);
    EXPECT_TRUE(d.whole);
    // Three header bytes and three values are consumed. The cursor must stop before the 99, so
    // that a following stream can be decoded from there.
    EXPECT_EQ(d.consumed, 6u);
    EXPECT_EQ(At(d.table, 0, 0), 11);
    EXPECT_EQ(At(d.table, 0, 1), 22);
    EXPECT_EQ(At(d.table, 0, 2), 33);
    int nonZero = 0;
    for (std::uint8_t b : d.table)
        nonZero += b != 0;
    // The count covers the whole table, so every cell outside the three must have been cleared.
    EXPECT_EQ(nonZero, 3);
}

TEST(WavetableTest, DenseRowsFrom1024OnAreReadButNotKept)
{
    std::vector<std::uint8_t> s = Header(2, 1030);
    // Each column is written in full before the next. The six rows past 1023 must still be read:
    // if they were skipped without moving the cursor, column 1 would start six bytes too early.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 1030; ++r)
            s.push_back(static_cast<std::uint8_t>(r % 251 + c));
    const Decoded d = Decode(s, -1);
    EXPECT_TRUE(d.whole);
    EXPECT_EQ(d.consumed, s.size());
    // 1023 % 251 is 19, so the last kept row holds 19 and 20.
    EXPECT_EQ(At(d.table, 1023, 0), 1023 % 251);
    EXPECT_EQ(At(d.table, 1023, 1), 1023 % 251 + 1);
}

TEST(WavetableTest, BreakpointsDrawStraightLinesAndRowsAfterTheLastAreZero)
{
    std::vector<std::uint8_t> s = Header(1, 32);
    // A column starts with the number of its breakpoints, and each is a row word and a value byte.
    // The stream is thus 3 + 2 + 2 * 3 = 11 bytes long.
    Word(s, 2);
    Word(s, 10);
    s.push_back(100);
    Word(s, 20);
    s.push_back(200);
    const Decoded d = Decode(s, 1);
    EXPECT_TRUE(d.whole);
    EXPECT_EQ(d.consumed, s.size());
    EXPECT_EQ(At(d.table, 0, 0), 0);
    // Before the first breakpoint the line rises from 0 at row 0, so row 5 holds half of 100.
    // Between the two, row 15 holds 100 + 100 * 5 / 10 = 150.
    EXPECT_EQ(At(d.table, 5, 0), 50);
    EXPECT_EQ(At(d.table, 9, 0), 90);
    EXPECT_EQ(At(d.table, 10, 0), 100);
    EXPECT_EQ(At(d.table, 15, 0), 150);
    EXPECT_EQ(At(d.table, 20, 0), 200);
    for (int r = 21; r < 32; ++r)
        EXPECT_EQ(At(d.table, r, 0), 0) << r;
}

TEST(WavetableTest, ABreakpointAtRowZeroStartsTheLineAndZeroValuesCountAsNone)
{
    std::vector<std::uint8_t> s = Header(2, 8);
    Word(s, 3); // column 0: (0, 40), (2, 0), (4, 80)
    s.insert(s.end(), {0, 0, 40, 0, 2, 0, 0, 4, 80});
    Word(s, 0); // column 1: nothing
    const Decoded d = Decode(s, 1);
    EXPECT_TRUE(d.whole);
    // The point (2, 0) is passed over, so one line runs from 40 to 80 in steps of 10. If it
    // counted, row 1 would be 20 and row 2 would be 0.
    const int expected[8] = {40, 50, 60, 70, 80, 0, 0, 0};
    for (int r = 0; r < 8; ++r)
    {
        EXPECT_EQ(At(d.table, r, 0), expected[r]) << r;
        EXPECT_EQ(At(d.table, r, 1), 0) << r;
    }
}

TEST(WavetableTest, StreamsBeyondTheLimitsStopSafely)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> stream;
        int mode;
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> s = Header(129, 1);
        s.insert(s.end(), 129, 7);
        cases.push_back({"more than 128 columns", s, 0});
    }
    {
        // The stream may announce 2000 rows, but a breakpoint must lie below row 1024.
        std::vector<std::uint8_t> s = Header(1, 2000);
        Word(s, 1);
        Word(s, 1024);
        s.push_back(9);
        cases.push_back({"a breakpoint at row 1024", s, 1});
    }
    {
        std::vector<std::uint8_t> s = Header(4, 100);
        // Four columns of 100 rows need 400 bytes. With 250, columns 0 and 1 are complete and
        // column 2 has only half of its bytes.
        s.insert(s.end(), 250, 5);
        cases.push_back({"dense bytes missing", s, 0});
    }
    {
        std::vector<std::uint8_t> s = Header(2, 50);
        // Forty breakpoints need 120 bytes and only ten follow.
        Word(s, 40);
        s.insert(s.end(), 10, 1);
        cases.push_back({"breakpoints missing", s, 1});
    }
    cases.push_back({"no row count", {3, 0}, 0});
    cases.push_back({"empty", {}, 1});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Decoded d = Decode(c.stream, c.mode);
        EXPECT_FALSE(d.whole);
        // A stream that fails may be consumed in part or in full, but the cursor must never pass
        // its end.
        EXPECT_LE(d.consumed, c.stream.size());
    }
    // Dense columns read before the stream ran short stay decoded.
    const Decoded partial = Decode(cases[2].stream, 0);
    EXPECT_EQ(At(partial.table, 99, 1), 5);
    // The column cut short is not kept, not even the 50 rows whose bytes were there, although the
    // cursor has gone past them to the end.
    EXPECT_EQ(At(partial.table, 0, 2), 0);
    EXPECT_EQ(partial.consumed, cases[2].stream.size());
}

TEST(WavetableTest, NoColumnsOrNoRowsDecodeToAnEmptyTable)
{
    // Either count being zero ends the stream after its header. That is a complete decode and not
    // a failure, and the table is still cleared.
    for (const auto& s : {Header(0, 40), Header(5, 0)})
    {
        const Decoded d = Decode(s, 0);
        EXPECT_TRUE(d.whole);
        EXPECT_EQ(d.consumed, 3u);
        EXPECT_EQ(d.table, std::vector<std::uint8_t>(kWavetableBytes, 0));
    }
}

TEST(WavetableTest, FreeingTheBanksNullsEveryEntry)
{
    auto banks = std::make_unique<WavetableBanks>();
    // Filling every fifth entry leaves the others null, so the release has to deal with both
    // kinds. The check below goes through all of them.
    for (int i = 0; i < WavetableBanks::kEntries; i += 5)
    {
        const auto k = static_cast<std::size_t>(i);
        banks->bytes[k] = std::make_unique<std::uint8_t[]>(kWavetableBytes);
        banks->words[k] = std::make_unique<std::uint16_t[]>(kWavetableBytes);
        banks->curves[k] = std::make_unique<std::uint16_t[]>(kWavetableRows);
        banks->secondBytes[k] = std::make_unique<std::uint8_t[]>(kWavetableBytes);
    }
    FreeWavetableBanks(*banks);
    for (int i = 0; i < WavetableBanks::kEntries; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        EXPECT_EQ(banks->bytes[k], nullptr);
        EXPECT_EQ(banks->words[k], nullptr);
        EXPECT_EQ(banks->curves[k], nullptr);
        EXPECT_EQ(banks->secondBytes[k], nullptr);
    }
}

} // namespace

} // namespace ambrin
