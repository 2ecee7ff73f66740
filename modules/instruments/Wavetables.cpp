/*
 * Turns compact wavetable streams into grids of 1024 by 128 bytes and empties the banks that hold
 * such tables. DecodeWavetable reads a short header, then fills the grid column by column, either
 * from raw bytes or from breakpoints that are gathered by row and joined by straight lines. The
 * reads move the caller's own cursor, so a decode that succeeds leaves it just after the stream.
 */
#include "modules/instruments/Wavetables.h"

#include <algorithm>
#include <cstring>

namespace ambrin {

namespace {

// Big-endian reads that refuse to pass the end of the stream.
struct StreamReader
{
    WavetableCursor& cursor;

    bool Byte(std::uint8_t& out) noexcept
    {
        if (cursor.data == nullptr || cursor.data >= cursor.end)
            return false;
        out = *cursor.data++;
        return true;
    }
    bool Word(std::uint16_t& out) noexcept
    {
        std::uint8_t hi = 0;
        std::uint8_t lo = 0;
        // The length is checked first so that a lone last byte is not consumed as half a word.
        if (Available() < 2 || !Byte(hi) || !Byte(lo))
            return false;
        out = static_cast<std::uint16_t>((hi << 8) | lo);
        return true;
    }
    std::size_t Available() const noexcept
    {
        return cursor.data != nullptr && cursor.data < cursor.end ? static_cast<std::size_t>(cursor.end - cursor.data)
                                                                  : 0;
    }
    // Stops at the end on a short stream.
    void ToEnd() noexcept { cursor.data = cursor.end; }
};

// One breakpoint column: the rows between two non-zero values on the straight line between
// them, 0 after the last.
void FillBreakpointColumn(std::uint8_t* table, int column, const std::array<std::uint8_t, kWavetableRows>& values,
                          int rows) noexcept
{
    if (rows <= 0)
        return;
    int fromRow = 0;
    float fromValue = values[0];
    // Row 0 is written here because the loop writes nothing when no later row holds a non-zero
    // value.
    table[column] = values[0];
    for (int r = 1; r < rows; ++r)
    {
        // A listed 0 counts the same as no breakpoint, so the line between its neighbours runs
        // through that row.
        if (values[static_cast<std::size_t>(r)] == 0)
            continue;
        const float toValue = values[static_cast<std::size_t>(r)];
        // r is greater than fromRow here, so the divisor is at least 1. With 10 at row 0 and 20 at
        // row 4, rows 0 to 4 become 10, 12, 15, 17 and 20, fractions being cut off.
        for (int k = fromRow; k <= r; ++k)
        {
            const float v =
                fromValue + (toValue - fromValue) * static_cast<float>(k - fromRow) / static_cast<float>(r - fromRow);
            table[static_cast<std::size_t>(k) * kWavetableColumns + static_cast<std::size_t>(column)] =
                static_cast<std::uint8_t>(static_cast<int>(v));
        }
        fromRow = r;
        fromValue = toValue;
    }
}

} // namespace

bool DecodeWavetable(std::uint8_t* table, WavetableCursor& cursor, int codingMode) noexcept
{
    if (table == nullptr)
        return false;
    std::memset(table, 0, kWavetableBytes);
    StreamReader in{cursor};
    std::uint8_t columns = 0;
    std::uint16_t rows = 0;
    if (!in.Byte(columns) || !in.Word(rows))
    {
        in.ToEnd();
        return false;
    }
    if (columns > kWavetableColumns)
        return false;
    if (columns == 0)
        return true;

    if (codingMode <= 0)
    {
        for (int c = 0; c < columns; ++c)
        {
            if (in.Available() < rows)
            {
                in.ToEnd();
                return false;
            }
            const std::uint8_t* column = cursor.data;
            const int kept = std::min<int>(rows, kWavetableRows);
            for (int r = 0; r < kept; ++r)
                table[static_cast<std::size_t>(r) * kWavetableColumns + static_cast<std::size_t>(c)] = column[r];
            // The rows that were not kept are passed too, or the next column would start in the
            // wrong place: of 1500 rows, 1024 are copied and 1500 skipped.
            cursor.data += rows;
        }
        return true;
    }

    const int kept = std::min<int>(rows, kWavetableRows);
    for (int c = 0; c < columns; ++c)
    {
        std::uint16_t count = 0;
        // A breakpoint takes 3 bytes; checking the whole list here lets the loop below ignore the
        // results of its reads.
        if (!in.Word(count) || in.Available() < std::size_t{count} * 3)
        {
            in.ToEnd();
            return false;
        }
        std::array<std::uint8_t, kWavetableRows> values{};
        bool withinRows = true;
        for (int k = 0; k < count; ++k)
        {
            std::uint16_t row = 0;
            std::uint8_t value = 0;
            in.Word(row);
            in.Byte(value);
            // A row outside the table does not end the loop, so the cursor still passes the whole
            // list before the decode fails. A row listed twice keeps its last value.
            if (row >= kWavetableRows)
                withinRows = false;
            else
                values[row] = value;
        }
        if (!withinRows)
            return false;
        FillBreakpointColumn(table, c, values, kept);
    }
    return true;
}

void FreeWavetableBanks(WavetableBanks& banks) noexcept
{
    for (int i = WavetableBanks::kEntries - 1; i >= 0; --i)
        banks.secondBytes[static_cast<std::size_t>(i)].reset();
    for (int i = WavetableBanks::kEntries - 1; i >= 0; --i)
        banks.curves[static_cast<std::size_t>(i)].reset();
    for (int i = WavetableBanks::kEntries - 1; i >= 0; --i)
        banks.words[static_cast<std::size_t>(i)].reset();
    for (int i = WavetableBanks::kEntries - 1; i >= 0; --i)
        banks.bytes[static_cast<std::size_t>(i)].reset();
}

} // namespace ambrin
