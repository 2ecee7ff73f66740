#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// One note of a note frame and the program-wide note identifier counter.
//
// The record layout is shared with module libraries built outside the program, so the field
// order and widths are fixed; the static_asserts below pin them.

namespace ambrin {

// One harmonic of a note: frequency in Hz (k times the fundamental for harmonic k), the held
// level (a level whose rise is limited per frame) and the latest measured level.
struct HarmonicEntry
{
    double frequency;
    float heldLevel;
    float measuredLevel;
};

static_assert(sizeof(HarmonicEntry) == 16);

inline constexpr int kHarmonicCount = 11;

// A measurement of harmonics 1 to 11 (entry k for harmonic k + 1), laid out exactly as a
// record's harmonic block so that it is copied in as one block.
struct HarmonicMeasurement
{
    HarmonicEntry entries[kHarmonicCount];

    HarmonicEntry& operator[](int k) noexcept { return entries[k]; }
    const HarmonicEntry& operator[](int k) const noexcept { return entries[k]; }
};

static_assert(sizeof(HarmonicMeasurement) == kHarmonicCount * sizeof(HarmonicEntry));

// A 20-entry history of one per-frame value. Appending advances the write index, then
// stores; the latest value is always the entry at the write index.
struct NoteValueRing
{
    static constexpr int kSize = 20;

    float values[kSize];
    std::int32_t index;

    void Append(float v) noexcept
    {
        index = (Wrap(index) + 1) % kSize;
        values[index] = v;
    }

    float Latest() const noexcept { return values[Wrap(index)]; }

    // The value appended framesAgo appends before the latest (0 is the latest); for
    // example Back(8) is the entry at (index + 12) mod 20.
    float Back(int framesAgo) const noexcept { return values[Wrap(index - framesAgo)]; }

private:
    // The index may come from a copied or foreign record: never step outside the array.
    static int Wrap(std::int32_t i) noexcept { return ((i % kSize) + kSize) % kSize; }
};

static_assert(sizeof(NoteValueRing) == 84);

struct NoteRecord
{
    std::int32_t age;             // frames since the record was (re)started; 1 in its first frame
    std::int32_t id;              // identity of the note across frames
    std::int32_t note;            // MIDI note fixed when the note starts
    std::int32_t stringIndex;     // string 0..5 assigned by the recogniser's frame writer, else 0
    std::uint8_t flag;            // cleared when the record is (re)started
    float startLevel;             // strike level when the note started
    NoteValueRing pitchRing;      // fractional MIDI pitch
    NoteValueRing levelRing;      // amplitude or pressure
    NoteValueRing brightnessRing; // brightness
    NoteValueRing auxRing;        // auxiliary measure of the frame writer; 0 when created
    HarmonicEntry harmonics[kHarmonicCount];

    // A zeroed record for a new note with latest pitch p and level l: age 1, the given id,
    // note floor(p + 0.5), and 16 appends of the note, l, 0.5 and 0 to the pitch, level,
    // brightness and auxiliary rings (every write index 16). The caller completes it with
    // one UpdateHarmonics from age 0 (TidewellFrame::AddNewNote does both).
    static NoteRecord Prefilled(std::int32_t id, float pitch, float level) noexcept;

    // Restarts the record in place for a re-struck note: id + 10000, note = pitch rounded
    // to nearest, start level, flag 0, 16 appends of pitch, level and 0 to the pitch, level
    // and auxiliary rings, the measured harmonics copied when given, then one more append
    // of pitch, level and the block's brightness; age 1.
    void Start(float pitch, float level, const HarmonicMeasurement* measurement) noexcept;

    // Per-frame update of a continuing record. Below age 10 the measurement is copied
    // whole; from age 10 on the harmonic frequencies follow the pitch, the held levels rise
    // by at most 3 % per frame and the brightness can only fall. Appends pitch, level and
    // brightness; age + 1.
    void UpdateHarmonics(const HarmonicMeasurement& measurement, float pitch, float level) noexcept;
};

static_assert(offsetof(NoteRecord, flag) == 16);
static_assert(offsetof(NoteRecord, startLevel) == 20);
static_assert(offsetof(NoteRecord, pitchRing) == 24);
static_assert(offsetof(NoteRecord, auxRing) == 24 + 3 * 84);
static_assert(offsetof(NoteRecord, harmonics) == 360);
static_assert(sizeof(NoteRecord) == 536);

// Brightness of a harmonic block from its measured levels m1..m11: with s_k the fourth root
// of m_k, (sum k s_k / sum s_k - 4) * 0.5, not below 0, and 0 when sum s_k <= 1e-8.
float HarmonicBrightness(const HarmonicEntry* harmonics) noexcept;

// Frequency in Hz of a fractional MIDI pitch: 6.875 * 2^((p + 3) / 12).
float PitchToFrequency(float pitch) noexcept;

// The program-wide note identifier counter, 1001 at start. A writer that needs a new
// identifier takes the current value and increments it (TakeNoteId). It is atomic because
// several plug-in instances in one process may run on different audio threads; a relaxed
// increment costs nothing there.
extern std::atomic<std::int32_t> g_nextNoteId;
extern std::atomic<std::int32_t>& NoteIdCounter; // the same counter under its other name

inline std::int32_t TakeNoteId() noexcept { return g_nextNoteId.fetch_add(1, std::memory_order_relaxed); }

} // namespace ambrin
