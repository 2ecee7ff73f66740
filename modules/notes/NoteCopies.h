#pragma once

#include "engine/core/NoteFrame.h"
#include "modules/notes/NoteFollowing.h"

#include <cstdint>

namespace ambrin {

class TidewellModule;

// How the note modules keep copies of their input notes in output frames of their own. A
// copy carries the id of the input note it was made from, is made only in the frame in which
// that note starts and follows it until the input loses it. All of it runs on the audio
// thread and allocates nothing.

// An output frame of copies holds at most this many notes.
inline constexpr int kMaxCopiedNotes = 8;

// The value of one of the module's slots at the published beat clock, read from its row of
// the edit grid (a module without a grid row reads 0).
float CurrentSlotValue(const TidewellModule& module, int slot) noexcept;
// The same from the module's row of the audio grid, which the audio thread reads.
float AudioSlotValue(const TidewellModule& module, int slot) noexcept;

// Brings every copy in output up to date with the input note of the same id (newest pitch,
// pressure of at least 1.0 and brightness pushed, age + 1, harmonics copied; MIDI note,
// strike, flag and fourth ring kept), then removes the copies whose input note has gone.
void AdvanceHeldNotes(TidewellFrame& output, const TidewellFrame& input) noexcept;

// Removes the note with the smallest newest pressure (at least 1.0), the first of equal ones;
// nothing in an empty frame.
void RemoveQuietestNote(TidewellFrame& frame) noexcept;

// Adds a copy of a starting input note to target. A full target (8 notes) first loses its
// quietest note, even when the new note is then refused for a MIDI note outside 11..127. The
// copy has age 1, the input's id, MIDI note and flag, and its newest pressure as strike; its
// rings are prefilled 16 times (MIDI note, strike, 0.5, 0) and then take the input's newest
// pitch, pressure and brightness, and its harmonics.
void AddNoteCopy(TidewellFrame& target, const NoteRecord& input) noexcept;

// Makes the copy's first values of a frame: pushes pitch, pressure and brightness, copies
// the input's harmonics. Age and fourth ring are left alone.
void PushNoteValues(NoteRecord& copy, const NoteRecord& input, float pressure, float brightness) noexcept;

// One frame of copies held like a pedal. Each copy follows its input note (as
// AdvanceHeldNotes); one whose input has ended fades instead: its pitch repeats, its pressure
// (at least 1.0) and brightness and the held level of each harmonic are multiplied by decay,
// and it goes in the frame in which its pressure comes down to 1.0. While frozen every copy
// repeats its own newest values whatever the input does, and no copy is added. Otherwise each
// input note of age 1 is copied (a full frame of 8 first loses its quietest note); a copy
// needs a strike above 0 and a MIDI note in 11..127 and keeps the input's strike.
void HoldNoteCopies(TidewellFrame& copies, const TidewellFrame& input, float decay, bool frozen) noexcept;

// How HoldNoteCopies treats ended notes and new ones, for the holders that differ from a pedal.
struct NoteHold
{
    float decay = 0.0f;        // per-frame factor of an ended note's pressure and brightness
    bool frozen = false;       // every copy repeats itself, whatever the input does
    bool snapReleased = false; // an ended note's pitch moves to the nearest whole note
    bool takeNew = true;       // input notes of age 1 are copied
};
void HoldNoteCopies(TidewellFrame& copies, const TidewellFrame& input, const NoteHold& hold) noexcept;

} // namespace ambrin
