#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// One cell of the patch grid (PatchGrid.h): the recipe of one module parameter. A cell is a
// plain value, a per-note source, an envelope, a beat-synchronous shape, a modulation source
// or a cable that reads another cell; up to four modulation children replace its value
// inputs. Evaluation (SlotEvaluation.h) turns a cell into values.
//
// The layout is part of the module contract (module libraries built outside the program read
// the rows directly), so field order and widths are fixed; the static_asserts pin them.

namespace ambrin {

// Slot type codes. The labels in comments are the names under which the modulators module
// offers the type; every type without a label shows there as "OFF".
namespace SlotType {
inline constexpr std::int32_t Plain = 0;           // "OFF": the value a (or modA)
inline constexpr std::int32_t Strike = 1;          // "STRIKE": per note, from the strike level
inline constexpr std::int32_t Pressure = 2;        // "PRESSURE": per note, from the current level
inline constexpr std::int32_t Brightness = 3;      // "BRIGHTNESS": per note, mean brightness
inline constexpr std::int32_t HalfLevel = 4;       // per note: the constant 0.5
inline constexpr std::int32_t NoteFlag = 10;       // per note: from the note's flag byte
inline constexpr std::int32_t Ramp = 20;           // "ADSR": three linear segments
inline constexpr std::int32_t Wobble = 21;         // "WOBBLE": wobble table at three speeds
inline constexpr std::int32_t Mux = 22;            // "MUX": mean of a and b
inline constexpr std::int32_t Envelope = 25;       // exponential envelope
inline constexpr std::int32_t EnvelopeByTime = 26; // exponential envelope, value field t1
inline constexpr std::int32_t Held = 27;           // value kept in b; evaluates to nothing
inline constexpr std::int32_t Sine = 28;           // "SINE": beat-synchronous raised sine
inline constexpr std::int32_t Saw = 29;            // "SAW": beat-synchronous falling saw
inline constexpr std::int32_t Square = 30;         // "SQUARE": beat-synchronous square
inline constexpr std::int32_t Invert = 31;         // "INVERT": 1 - b
inline constexpr std::int32_t PairFirst = 100;     // first float of a pair-table entry
inline constexpr std::int32_t PairSecond = 101;    // second float of a pair-table entry
inline constexpr std::int32_t Source = 110;        // level of a modulation source object
inline constexpr std::int32_t Cable = 111;         // evaluates as its cable target
inline constexpr std::int32_t NoteOutput = 112;    // publishes a module's output frame; no value
inline constexpr std::int32_t Absent = 255;        // marks a modulation child as absent
} // namespace SlotType

// An object whose output level type-110 cells read (a MIDI controller's state, a modulator).
// Its owner writes the level on its own thread; evaluation reads it without a lock.
struct ModulationSource
{
    std::atomic<float> outputLevel{0.0f};
};

struct TidewellFrame;

// One entry of the pair table of types 100 and 101.
struct SlotValuePair
{
    float first;
    float second;
};

// The wobble table of type 21 holds this many doubles; indices wrap around.
inline constexpr std::int32_t kWobbleTableSize = 1 << 18;

struct ParameterSlot
{
    std::int32_t type = SlotType::Plain;
    // Type 111: the source cell, in the same grid copy as this cell. Otherwise null.
    ParameterSlot* cableTarget = nullptr;
    // Type 111: row and slot of the source cell. Otherwise 0.
    std::int32_t sourceHost = 0;
    std::int32_t sourceParameter = 0;
    // The value inputs: a, b, c, d are levels, depth and limits; t1, t2, t3 times in seconds.
    float a = 1.0f;
    float t1 = 0.25f;
    float b = 0.5f;
    float t2 = 0.5f;
    float c = 1.0f;
    float t3 = 1.0f;
    float d = 0.15f;
    // Modulation children in the same grid copy; a present child whose type is not 255
    // replaces a, b, c or d when the cell is evaluated.
    ParameterSlot* modA = nullptr;
    ParameterSlot* modB = nullptr;
    ParameterSlot* modC = nullptr;
    ParameterSlot* modD = nullptr;
    // Type 21: kWobbleTableSize doubles, owned by the module that made the cell.
    const double* wobbleTable = nullptr;
    // Type data; the sets share storage.
    union
    {
        struct // type 110
        {
            ModulationSource* sourceObject; // not owned
            std::int32_t sourceNumber;      // which source of its owner (a controller number)
            std::int32_t sourceMode;        // 1 inverts the level
        };
        struct // types 100 and 101
        {
            std::int32_t tableLength;
            const SlotValuePair* pairTable; // tableLength entries, not owned
        };
        TidewellFrame* noteFrame; // type 112: the frame the module keeps, not owned
    };
    // Copied with the cell and read by nothing here (the MIDI control module clears its
    // first byte in the cells it makes).
    std::uint64_t spareWord = 0;

    ParameterSlot() noexcept : sourceObject(nullptr), sourceNumber(0), sourceMode(0) {}

    // The value a single number is stored in or shown from: t1 for type 26, b for type 27,
    // a for every other type (type 110 has none; a is answered).
    float GetValueField() const noexcept;

    // Stores v, clamped to 0..1 (NaN as 0), in the value field of the cell's type: t1 for
    // type 26, b for type 27, nowhere for type 110, a and c for every other type.
    void StoreValue(float v) noexcept;

    // Whether the cell holds a pointer that must be rebased when the grid is copied: the
    // cable target of a type-111 cell, or any modulation child.
    bool HasLinks() const noexcept
    {
        return (type == SlotType::Cable && cableTarget != nullptr) || modA != nullptr || modB != nullptr ||
               modC != nullptr || modD != nullptr;
    }

    // One value of the cell at a beat position, with its modulation; 0 for any cell that
    // depends on a note (SlotEvaluation.cpp).
    static float Evaluate(const ParameterSlot* slot, float beat) noexcept;
};

static_assert(offsetof(ParameterSlot, cableTarget) == 8);
static_assert(offsetof(ParameterSlot, sourceHost) == 16);
static_assert(offsetof(ParameterSlot, a) == 24);
static_assert(offsetof(ParameterSlot, d) == 48);
static_assert(offsetof(ParameterSlot, modA) == 56);
static_assert(offsetof(ParameterSlot, wobbleTable) == 88);
static_assert(offsetof(ParameterSlot, sourceObject) == 96);
static_assert(offsetof(ParameterSlot, sourceNumber) == 104);
static_assert(offsetof(ParameterSlot, sourceMode) == 108);
static_assert(offsetof(ParameterSlot, tableLength) == 96);
static_assert(offsetof(ParameterSlot, pairTable) == 104);
static_assert(offsetof(ParameterSlot, noteFrame) == 96);
static_assert(offsetof(ParameterSlot, spareWord) == 112);
static_assert(sizeof(ParameterSlot) == 120);
static_assert(std::is_trivially_copyable_v<ParameterSlot>);

} // namespace ambrin
