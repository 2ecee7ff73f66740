#pragma once

// Checks both recognisers make before they report a note that was not in the previous best
// set: does the set explain most of the peak level it claims, and does the note sit on the
// spectrum's slopes rather than between them.

#include "recognition/NoteMask.h"
#include "recognition/PitchCandidates.h"

#include <cstdint>

namespace ambrin {

// True when the set's region levels (its first six notes) sum to less than three quarters of
// the whitened peaks of the unmasked regions it claims, or to nothing with no such peak.
bool FailsRegionCover(const PitchCandidates& pc, NoteMask set) noexcept;

// True when fewer than 0.499 of the note's harmonics (masked ones included) lie on a
// non-increasing run of three whitened bins; false for a note without harmonics. A run
// reaching outside the spectrum does not count.
bool FailsSlopes(const PitchCandidates& pc, int note) noexcept;

// Marks a note to be withheld from the report: holdCount 1 when below 2, or in the strong
// form 2 when below 3.
void MarkHold(std::int32_t holdCount[92], int note, bool strong) noexcept;

// The polyphonic recogniser's checks on the new notes of its best set (the first six): region
// cover, gaps, slopes, neighbouring peaks (only when the set is not a single note continuing
// or sliding from the previous best) and template levels over the floor mark a note; an
// onset weight of 0.5 or more adds floor(1 / weight + 0.5) - 1 frames.
void MarkNewNoteHolds(const PitchCandidates& pc, NoteMask best, NoteMask newNotes, bool single,
                      const float onsetWeight[92], std::int32_t holdCount[92]) noexcept;

} // namespace ambrin
