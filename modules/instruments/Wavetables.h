#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// The compact byte wavetables that the bow-modulation module decodes from its embedded data
// and keeps in banks. Decoding and freeing run while modules are built or destroyed, never on
// the audio thread.

namespace ambrin {

// A byte wavetable: 1024 rows by 128 columns, byte (row, column) at row * 128 + column.
constexpr int kWavetableRows = 1024;
constexpr int kWavetableColumns = 128;
constexpr std::size_t kWavetableBytes = std::size_t{kWavetableRows} * kWavetableColumns;

// A read position in a wavetable stream; never moves past end.
struct WavetableCursor
{
    const std::uint8_t* data = nullptr;
    const std::uint8_t* end = nullptr;
};

// Clears table (kWavetableBytes) and decodes one stream into it, advancing the cursor past
// it. Stream: column count C (1 byte), row count R (uint16, big-endian), then per column either
// R bytes (codingMode 0 or less) or a breakpoint list (uint16 K, then K of uint16 row and one
// byte value), in which the rows between two non-zero breakpoints take the straight line
// between them and the rows after the last are 0. Rows from 1024 on are read but not kept.
// False when the stream breaks the limits (more than 128 columns, a breakpoint at row 1024 or
// above, fewer bytes than its counts): decoding then stops there, what was decoded stays, and a
// stream that ran short leaves the cursor at its end.
bool DecodeWavetable(std::uint8_t* table, WavetableCursor& cursor, int codingMode) noexcept;

// The bow-modulation module's tables, per note: 3 sub-banks of 128 notes in each of four banks
// (byte tables, 16-bit tables, 1024-entry 16-bit curves, a second set of byte tables). An
// empty entry is null.
struct WavetableBanks
{
    static constexpr int kEntries = 384;

    std::array<std::unique_ptr<std::uint8_t[]>, kEntries> bytes;
    std::array<std::unique_ptr<std::uint16_t[]>, kEntries> words;
    std::array<std::unique_ptr<std::uint16_t[]>, kEntries> curves;
    std::array<std::unique_ptr<std::uint8_t[]>, kEntries> secondBytes;
};

// Deletes every table (the fourth bank first, each bank from its last entry to its first) and
// leaves every entry null.
void FreeWavetableBanks(WavetableBanks& banks) noexcept;

} // namespace ambrin
