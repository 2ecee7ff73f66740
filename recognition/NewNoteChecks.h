#pragma once

// Checks both recognisers make before they report a note that was not in the previous best
// set: does the set explain most of the peak level it claims, and does the note sit on the
// spectrum's slopes rather than between them.

#include "recognition/NoteMask.h"
#include "recognition/PitchCandidates.h"

namespace ambrin {

// True when the set's region levels (its first six notes) sum to less than three quarters of
// the whitened peaks of the unmasked regions it claims, or to nothing with no such peak.
bool FailsRegionCover(const PitchCandidates& pc, NoteMask set) noexcept;

// True when fewer than 0.499 of the note's harmonics (masked ones included) lie on a
// non-increasing run of three whitened bins; false for a note without harmonics. A run
// reaching outside the spectrum does not count.
bool FailsSlopes(const PitchCandidates& pc, int note) noexcept;

} // namespace ambrin
