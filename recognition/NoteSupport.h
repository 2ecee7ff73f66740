#pragma once

// Is a note really sounding, given the other notes of a set? IsNoteSupported weighs the
// note's own evidence (memoised per frame and context in the record), then its place in the
// set. The harmonic measures it is built from are used directly by the candidate test, the
// attribution and the recognisers' note decisions.
//
// Everything reads the frame's PitchCandidates record; only IsNoteSupported writes to it
// (its memo). Nothing allocates. Indices from fractional positions are floor(x + 0.5);
// an index is usable in 1..1023, and a missing harmonic (bin 0) adds nothing.

#include "recognition/NoteMask.h"
#include "recognition/PitchCandidates.h"

#include <cstdint>

namespace ambrin {

inline constexpr int kRegionSlots = PitchCandidates::kRegions;

// others never contains note; forced skips the lone-note shortcut, the onset test and the
// inner-voice rule.
bool IsNoteSupported(PitchCandidates& pc, int note, NoteMask otherNotes, bool forced) noexcept;

// regions[r] raised to the largest region level the first six notes of mask have in region
// r, over unmasked bins only.
void CollectRegionLevels(const PitchCandidates& pc, float regions[kRegionSlots], NoteMask mask) noexcept;
void AddNoteRegionLevels(const PitchCandidates& pc, float regions[kRegionSlots], int note) noexcept;

// Present harmonics over twice the counted holes (a hole near another note's harmonic does
// not count); infinite without a counted hole.
float HarmonicGapRatio(const PitchCandidates& pc, int note, NoteMask mask) noexcept;

// owner[b]: the note whose harmonic claims b's region, -1 where listed notes share a
// region, 0 where none claims it.
void BuildBinOwnerMap(const PitchCandidates& pc, const int* notes, int count,
                      std::int32_t owner[PitchCandidates::kBins]) noexcept;

// Sum of the note's harmonic levels, with an owner map only over bins nobody owns.
float UnownedHarmonicLevelSum(const PitchCandidates& pc, int note, const std::int32_t* owner) noexcept;

// The fundamental in bins implied by the note's highest harmonic bin; 0 without bins.
float FundamentalBinOf(const PitchCandidates& pc, int note) noexcept;

// Medians of harmonic magnitudes over magnitudes beside them: a semitone below or above
// (harmonics 3..11), or 2/3, 1/2 or 1/3 of the fundamental either side (harmonics 1..11).
float SemitoneBelowContrast(const PitchCandidates& pc, int note) noexcept;
float SemitoneAboveContrast(const PitchCandidates& pc, int note) noexcept;
float TwoThirdsOffsetContrast(const PitchCandidates& pc, int note) noexcept;
float HalfOffsetContrast(const PitchCandidates& pc, int note) noexcept;
float ThirdOffsetContrast(const PitchCandidates& pc, int note) noexcept;

// The note's harmonic magnitudes against those of the notes an octave and a twelfth above;
// 1.0 above MIDI 72.
float OctaveTwelfthScore(const PitchCandidates& pc, int note) noexcept;

// Relative gain in region level when note is added to the note `interval` below it; 1.0
// when the lower note explains nothing.
float IntervalExplainGain(const PitchCandidates& pc, int note, int interval) noexcept;

} // namespace ambrin
