#pragma once

#include "engine/core/ControllerChange.h"
#include "engine/core/EngineParameters.h"
#include "engine/core/NoteRecord.h"

#include <cstdint>
#include <vector>

namespace juce {
class AudioPlayHead;
}

namespace ambrin {

// The record in which notes travel through the system: the tracker writes one per analysis
// frame, every module's frame operation receives and returns one, the MIDI renderer and the
// synthesisers read it. A plain value record: the 64 records are stored inline, and the only
// heap part is the controller list, whose capacity is reserved at construction and reused
// when a frame is assigned, so copying frames on the audio thread does not allocate while a
// block holds no more than kReservedControllerChanges changes.
struct TidewellFrame
{
    static constexpr int kMaxNotes = 64;
    static constexpr int kNewNoteLimit = 32;  // writers add new notes only below this count
    static constexpr int kLowestNewNote = 11; // rounded pitch range of new notes
    static constexpr int kHighestNewNote = 127;
    static constexpr int kReservedControllerChanges = 64;

    // Per-note voice objects that modules keep for the notes of a frame (VoiceRenderer.h).
    struct VoiceRenderer;

    // Carried unchanged from frame to frame; nothing interprets it.
    struct CarryBlock
    {
        std::int32_t intValue = 0;
        float floatValue = 1.0f;
        double doubleA = 50.0;
        double doubleB = 1000.0;
        std::uint8_t bytes[160] = {};
    };

    std::int32_t lowestNote = 40;
    std::int32_t highestNote = 88;
    std::int32_t noteCount = 0; // valid records are notes[0 .. noteCount - 1]
    NoteRecord notes[kMaxNotes] = {};
    std::int32_t sourceFlags = 0;    // trackers store 2; synthesisers set bit 0
    std::int32_t programChange = -1; // the host's last program change of the block
    ControllerChangeList controllerChanges;
    // The tail: every field from here on is carried over by modules that build their own
    // output frame from an input frame (CarryOver).
    std::uint8_t carryByteA = 20;
    std::uint8_t carryByteB = 127;
    float frameMs = 0.0f;                    // duration of the audio the frame stands for
    juce::AudioPlayHead* playHead = nullptr; // not owned
    CarryBlock carryBlock;
    EngineParameters engineParameters;
    std::uint64_t carryWord = 0;

    TidewellFrame();
    TidewellFrame(const TidewellFrame& other);
    TidewellFrame& operator=(const TidewellFrame& other) = default;

    // Copies the controller changes and the tail of an input frame into this frame.
    void CarryOver(const TidewellFrame& input);

    // Admits a new note with latest pitch p, level l and its harmonic measurement: refused
    // (null) when floor(p + 0.5) lies outside 11..127 or the frame already holds 32 notes.
    // Otherwise the prefilled record is appended and updated once from age 0, so it ends
    // with age 1 and the latest pitch p. The caller takes the id (TakeNoteId) beforehand.
    NoteRecord* AddNewNote(std::int32_t id, float pitch, float level, const HarmonicMeasurement& measurement) noexcept;

    // Removes notes[index]; the later records move down one place, keeping their order.
    // An index outside the valid records changes nothing.
    void RemoveNote(int index) noexcept;
};

// Appends to ids, in the order of previous's records, the id of every record of previous
// whose id occurs in no record of present: the notes that ended.
void CollectMissingNoteIds(const TidewellFrame& present, const TidewellFrame& previous, std::vector<std::int32_t>& ids);

} // namespace ambrin
