#pragma once

// Ties a chosen note set back to the frame's spectrum. AttributeHarmonics shares the
// spectral regions out among the notes of a set, highest note first: which harmonic bins
// each note owns, and a level per harmonic smoothed over the ones it does not own. MaskFit
// says, between 0 and 1, how well the set explains the energy around the regions it claims.
// Both read the frame's PitchCandidates record, change nothing in it and allocate nothing.

#include "recognition/NoteMask.h"
#include "recognition/PitchCandidates.h"

#include <cstdint>

namespace ambrin {

using HarmonicTable = std::int32_t[PitchCandidates::kNotes][PitchCandidates::kHarmonics];
using HarmonicLevelTable = float[PitchCandidates::kNotes][PitchCandidates::kHarmonics];

// Rows 28..91 of both outputs are rewritten (only the six highest notes of the mask get
// non-zero rows); rows 0..27 are not touched.
void AttributeHarmonics(const PitchCandidates& pc, NoteMask mask, HarmonicTable& ownedBins,
                        HarmonicLevelTable& attributedLevels) noexcept;

float MaskFit(const PitchCandidates& pc, NoteMask mask) noexcept;

} // namespace ambrin
