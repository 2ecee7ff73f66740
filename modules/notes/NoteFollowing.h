#pragma once

#include "engine/core/NoteFrame.h"

#include <array>
#include <cstdint>

// Helpers of the transforms that keep an output frame of their own across note frames, and
// the bend-limited follower that the note modules, the MIDI output and the synthesisers share.
// Everything here works in fixed-capacity storage: nothing allocates, so all of it may run on
// the audio thread.

namespace ambrin {

// A note's newest pressure as the transforms read it: the pressure ring's newest value, at
// least 1.0 (a NaN reads as 1.0).
inline float NewestPressure(const NoteRecord& note) noexcept
{
    const float p = note.levelRing.Latest();
    return p > 1.0f ? p : 1.0f;
}

// The nearest whole note, halves away from zero. Pitches that are not finite or lie far
// outside any note range give kNoWholeNote, which every range test refuses.
inline constexpr std::int32_t kNoWholeNote = -1000000;
std::int32_t RoundToWholeNote(float pitch) noexcept;

// The index of the first valid record carrying id, or -1.
int FindNoteWithId(const TidewellFrame& frame, std::int32_t id) noexcept;

// Note ids collected during one frame operation: at most one per record of a frame.
struct NoteIdList
{
    std::array<std::int32_t, TidewellFrame::kMaxNotes> ids{};
    int count = 0;

    // Ignored when the list is full.
    void Add(std::int32_t id) noexcept
    {
        if (count < TidewellFrame::kMaxNotes)
            ids[static_cast<std::size_t>(count++)] = id;
    }
    bool Contains(std::int32_t id) const noexcept;
};

// For each listed id in order, removes the first record with that id; the remaining records
// keep their order.
void RemoveNotesWithIds(TidewellFrame& frame, const NoteIdList& list) noexcept;

// An ordered map from input note id to output note id, kept by a follower between calls.
// Its capacity is one entry per record of a frame.
class NoteIdMap
{
public:
    static constexpr int kCapacity = TidewellFrame::kMaxNotes;

    struct Entry
    {
        std::int32_t input;
        std::int32_t output;
    };

    // The output id paired with input, or null.
    const std::int32_t* Find(std::int32_t input) const noexcept;
    // Enters or replaces the pair; false (and nothing changed) when a new key finds the map
    // full.
    bool Assign(std::int32_t input, std::int32_t output) noexcept;
    void Erase(std::int32_t input) noexcept;
    // Keeps only the entries whose input id is in keys.
    void KeepOnly(const NoteIdList& keys) noexcept;
    void Clear() noexcept { count = 0; }

    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const Entry* begin() const noexcept { return entries.data(); }
    const Entry* end() const noexcept { return entries.data() + count; }

private:
    // The first entry whose key is not below input.
    int LowerBound(std::int32_t input) const noexcept;

    std::array<Entry, kCapacity> entries{};
    int count = 0;
};

// The onsets of a follower: every input note of age 1 takes an id from the note-id counter;
// one whose strike is not above 0, whose rounded pitch lies outside 11..127 or that finds 32
// output notes is refused; any other gets a new output note (its rounded pitch, strike and
// flag, rings prefilled 16 times) at age 0, paired in map. Answers whether any input note of
// age 1 arrived, accepted or not.
bool StartFollowedNotes(const TidewellFrame& input, TidewellFrame& output, NoteIdMap& map) noexcept;

// Turns the notes of the current input frame into the persistent output frame of a caller,
// whose notes never bend more than maxBend whole semitones away from the MIDI note they
// started with. An input note that drifts further is re-triggered: its output note ends and a
// new one with a new id (from the note-id counter) and the new whole note starts in the same
// call. With maxBend 0 every output pitch is a whole note.
//
// Only input notes that start (age 1) while being watched are followed; a start whose strike
// is not above 0, whose rounded pitch lies outside 11..127 or that finds 32 output notes is
// refused for the note's whole life. Every start and re-trigger attempt takes an id, refused
// or not. preserveStrike gives a re-triggered note the input's strike instead of its current
// pressure. The output takes the input's controllers and frame tail (CarryOver); output notes
// whose input has gone are removed, and map holds afterwards one entry per followed input
// note. Emptying both output and map restarts following from nothing.
void FollowNotesWithBendLimit(const TidewellFrame& input, TidewellFrame& output, std::int32_t maxBend, NoteIdMap& map,
                              bool preserveStrike);

} // namespace ambrin
