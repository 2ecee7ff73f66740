/*
 * Turns a byte stream of per-note records into amplitude, pitch, track and second amplitude
 * tables, and holds the pitch, frequency and critical band formulas this needs. One cursor is
 * handed by reference through the readers, and each moves it past what it consumed, so the order
 * of the reads is the stream's layout. A record is built in tables of its own and moved into the
 * banks once it has decoded whole; a reader that returns false ends the run. Pitch cells that the
 * stream does not hold directly are worked out from a track, from deviations or from band steps.
 */
#include "modules/umber/BowTables.h"

#include "modules/instruments/Wavetables.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

constexpr int kBands = 26;
// One band block holds 1024 rows for each of 26 bands, 26624 bytes, with a band's rows lying
// together.
constexpr std::size_t kBandBytes = std::size_t{kBands} * kWavetableRows;

struct Tables
{
    std::unique_ptr<std::uint8_t[]> amplitude;
    std::unique_ptr<std::uint16_t[]> pitch;
    std::unique_ptr<std::uint16_t[]> track;
    std::unique_ptr<std::uint8_t[]> second;
};

// make_unique zeroes the arrays, so cells and whole tables that a layout does not fill read as 0.
Tables NewTables()
{
    return {std::make_unique<std::uint8_t[]>(kWavetableBytes), std::make_unique<std::uint16_t[]>(kWavetableBytes),
            std::make_unique<std::uint16_t[]>(kWavetableRows), std::make_unique<std::uint8_t[]>(kWavetableBytes)};
}

std::size_t Available(const WavetableCursor& c) noexcept
{
    // The order test comes first because a negative difference would turn into a huge unsigned
    // size.
    return c.data != nullptr && c.data < c.end ? static_cast<std::size_t>(c.end - c.data) : 0;
}

// A column block: byte C, big-endian 16-bit R, then per column R values of `width` bytes
// (big-endian). store(column, row, value) receives rows below 1024; later rows are read and
// dropped. False when the stream ends inside the block.
template <class Store>
bool ReadColumnBlock(WavetableCursor& c, int width, Store store)
{
    if (Available(c) < 3)
        return false;
    const int columns = c.data[0];
    const int rows = (c.data[1] << 8) | c.data[2];
    c.data += 3;
    if (columns == 0 || rows == 0)
        return true;
    // The whole body is checked before the first store: 2 columns of 3 rows at width 2 need 12
    // bytes. The loop below can then read without further checks.
    const std::size_t need =
        static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
    if (Available(c) < need)
        return false;
    for (int j = 0; j < columns; ++j)
        for (int r = 0; r < rows; ++r)
        {
            const int value = width == 2 ? (c.data[0] << 8) | c.data[1] : c.data[0];
            c.data += width;
            if (r < kWavetableRows)
                store(j, r, value);
        }
    return true;
}

bool ReadPitchTable(WavetableCursor& c, std::uint16_t* pitch)
{
    return ReadColumnBlock(c, 2, [&](int j, int r, int v) {
        if (j < kWavetableColumns)
            pitch[static_cast<std::size_t>(r) * kWavetableColumns + static_cast<std::size_t>(j)] =
                static_cast<std::uint16_t>(v);
    });
}

double NoteFrequency(int note) noexcept { return 6.875 * std::pow(2.0, (note + 3) / 12.0); }

// Fills t from the record body at c. The reads joined by && run left to right and stop at the
// first failure, which can leave t partly filled; the caller then drops it.
bool DecodeRecord(WavetableCursor& c, int note, int kind, int mode, Tables& t)
{
    switch (kind)
    {
    case 0:
        return DecodeWavetable(t.amplitude.get(), c, mode) && ReadPitchTable(c, t.pitch.get()) &&
               DecodeWavetable(t.second.get(), c, mode);
    case 1: return DecodeWavetable(t.amplitude.get(), c, mode) && ReadPitchTable(c, t.pitch.get());
    case 2:
    {
        if (!DecodeWavetable(t.amplitude.get(), c, mode) || !DecodeWavetable(t.second.get(), c, mode))
            return false;
        // Every column lands in the one track, so the last one stays.
        if (!ReadColumnBlock(
                c, 2, [&](int, int r, int v) { t.track[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(v); }))
            return false;
        for (int r = 0; r < kWavetableRows; ++r)
        {
            // The column number is the harmonic: a track value of 6900 gives 440 Hz, so column 2
            // becomes 880 Hz and is stored as 8100 cents.
            const float f = static_cast<float>(BowHz(t.track[static_cast<std::size_t>(r)]));
            for (int col = 0; col < kWavetableColumns; ++col)
                t.pitch[static_cast<std::size_t>(r) * kWavetableColumns + static_cast<std::size_t>(col)] =
                    BowCents(static_cast<double>(col) * f);
        }
        return true;
    }
    case 3:
    {
        if (!DecodeWavetable(t.amplitude.get(), c, mode))
            return false;
        std::vector<std::uint8_t> deviations(kWavetableBytes, 0);
        if (!ReadColumnBlock(c, 1, [&](int j, int r, int v) {
                if (j < kWavetableColumns)
                    deviations[static_cast<std::size_t>(r) * kWavetableColumns + static_cast<std::size_t>(j)] =
                        static_cast<std::uint8_t>(v);
            }))
            return false;
        if (!DecodeWavetable(t.second.get(), c, mode))
            return false;
        const double f0 = NoteFrequency(note);
        for (int col = 0; col < kWavetableColumns; ++col)
        {
            // Each column starts at its harmonic's pitch in whole cents. Column 0 uses half the
            // fundamental, as 0 Hz has no logarithm.
            double p = std::floor(100.0 * BowPitch(std::max(static_cast<double>(col), 0.5) * f0) + 0.5);
            for (int r = 0; r < kWavetableRows; ++r)
            {
                const std::size_t i = static_cast<std::size_t>(r) * kWavetableColumns + static_cast<std::size_t>(col);
                // The deviations add up down the rows, with 128 meaning no change: from 6900,
                // bytes 130 and 127 give 6902 and then 6901. Rows must therefore be walked in
                // order.
                p += static_cast<int>(deviations[i]) - 128;
                t.pitch[i] = BowCents(BowHz(p));
            }
        }
        return true;
    }
    case 4:
    {
        // All three blocks are checked at once, since the loops index them directly and columns in
        // the same band read the same bytes again.
        if (Available(c) < 3 * kBandBytes)
            return false;
        const std::uint8_t* a = c.data;
        const std::uint8_t* b = a + kBandBytes;
        const std::uint8_t* d = b + kBandBytes;
        c.data += 3 * kBandBytes;
        const double f0 = NoteFrequency(note);
        for (int col = 0; col < kWavetableColumns; ++col)
        {
            const int band = CriticalBand(col * f0);
            // Bands never fall as the column rises, so the columns from here on are above the last
            // band too and keep their zeros.
            if (band > kBands - 1)
                break;
            const std::size_t row0 = static_cast<std::size_t>(band) * kWavetableRows;
            // The pitch walk restarts at the note for each column. A step byte of 10 means no
            // change and 12 adds 2 cents; the harmonic is applied afterwards, in Hz.
            double p = note * 100.0;
            for (int r = 0; r < kWavetableRows; ++r)
            {
                const std::size_t i = static_cast<std::size_t>(r) * kWavetableColumns + static_cast<std::size_t>(col);
                t.amplitude[i] = a[row0 + static_cast<std::size_t>(r)];
                t.second[i] = b[row0 + static_cast<std::size_t>(r)];
                p += static_cast<int>(d[row0 + static_cast<std::size_t>(r)]) - 10;
                t.pitch[i] = BowCents(col * BowHz(p));
            }
        }
        return true;
    }
    // An unknown kind consumes no body, so the bytes after its header are taken as the next
    // record's header.
    default: return true;
    }
}

} // namespace

// 440 / 6.875 is 64, or 6 octaves, so 440 Hz gives 12 x 6 - 3 = 69. The test also turns a NaN into
// 0.
float BowPitch(double f) noexcept { return f >= 1.0 ? static_cast<float>(12.0 * std::log2(f / 6.875) - 3.0) : 0.0f; }

std::uint16_t BowCents(double f) noexcept
{
    const double c = std::nearbyint(100.0 * static_cast<double>(BowPitch(f)));
    // Frequencies from 1 Hz to about 8.18 Hz have a negative pitch, which must be held at 0 before
    // the unsigned cast.
    return static_cast<std::uint16_t>(std::clamp(c, 0.0, 32768.0));
}

double BowHz(double cents) noexcept { return 6.875 * std::pow(2.0, (cents / 100.0 + 3.0) / 12.0); }

int CriticalBand(double f) noexcept
{
    // 1000 Hz gives 8.53 and so band 9. The two corrections stretch the ends of the scale. Nothing
    // caps the result at the top, so code that uses it as an index has to test it first.
    double z = 26.81 * f / (1960.0 + f) - 0.53;
    if (z < 2.0)
        z += 0.15 * (2.0 - z);
    else if (z > 20.1)
        z += 0.22 * (z - 20.1);
    return std::max(0, static_cast<int>(std::lround(z)));
}

int DecodeBowTableRecords(const std::uint8_t* data, std::size_t size, WavetableBanks& banks)
{
    // Old tables go first, so notes absent from the new stream end up empty, also when data is
    // null.
    for (std::size_t n = 0; n < 128; ++n)
    {
        banks.bytes[n].reset();
        banks.words[n].reset();
        banks.curves[n].reset();
        banks.secondBytes[n].reset();
    }
    WavetableCursor c{data, data != nullptr ? data + size : nullptr};
    int records = 0;
    while (Available(c) > 0)
    {
        // One to three leftover bytes cannot be a header and end decoding without counting as a
        // record.
        if (Available(c) < 4)
            break;
        const int note = c.data[0];
        const int kind = c.data[2];
        const int mode = c.data[3];
        c.data += 4;
        const auto n = static_cast<std::size_t>(note);
        Tables t = NewTables();
        if (!DecodeRecord(c, note, kind, mode, t))
        {
            // The note may hold tables from an earlier record of this stream; they go as well.
            banks.bytes[n].reset();
            banks.words[n].reset();
            banks.curves[n].reset();
            banks.secondBytes[n].reset();
            break;
        }
        // A later record for the same note replaces the earlier one, and both are counted.
        banks.bytes[n] = std::move(t.amplitude);
        banks.words[n] = std::move(t.pitch);
        banks.curves[n] = std::move(t.track);
        banks.secondBytes[n] = std::move(t.second);
        ++records;
    }
    return records;
}

} // namespace ambrin
