#pragma once

// The note-record operations every spectral tracker shares: measuring the first eleven
// harmonics of a frequency in a magnitude spectrum (and the strike value derived from them),
// and admitting a new note into the tracker's frame. Restarting and advancing records are
// the engine's NoteRecord::Start and NoteRecord::UpdateHarmonics. Audio thread; nothing here
// allocates or locks.

#include "engine/core/NoteFrame.h"
#include "engine/core/NoteRecord.h"

namespace ambrin {

inline constexpr float kSilentHarmonicHz = 20000.0f; // harmonics at or above count as silent

// Measures harmonics 1..11 of `frequency` in `spectrum` (linear magnitudes; binsPerHz =
// 4096 / sample rate for the front end's spectra) by linear interpolation between the two
// bins around each harmonic. Fills `out` when given: frequency h * f, both amplitudes the
// measured value. Returns the strike: 200 * sqrt(sum of the eleven values).
float MeasureHarmonics(const float* spectrum, HarmonicMeasurement* out, float frequency, double binsPerHz) noexcept;

// The same at the frequency of the note's latest pitch.
float MeasureNoteHarmonics(const NoteRecord& note, const float* spectrum, HarmonicMeasurement* out,
                           double binsPerHz) noexcept;

// Admits a note found at `frequency` in `spectrum`: measures it, takes a note id (always,
// admitted or not) and appends the new record, which ends at age 1 with the fractional
// pitch as its latest pitch. Null when the strike is 0, the rounded pitch lies outside
// 11..127 or the frame holds 32 notes.
NoteRecord* AdmitNote(TidewellFrame& frame, const float* spectrum, float frequency, double binsPerHz) noexcept;

// The same from a measurement and strike the caller already has.
NoteRecord* AdmitMeasuredNote(TidewellFrame& frame, const HarmonicMeasurement& measurement, float strike,
                              float frequency) noexcept;

} // namespace ambrin
