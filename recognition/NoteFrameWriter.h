#pragma once

// Turns the recogniser's decision for a frame, the mask of the notes sounding now, into the
// note records of the caller's frame: continuing notes keep their record and id and extend
// their histories, ended notes are removed, new and re-struck notes start records with fresh
// ids, every note is placed on a string, and pitch, level and harmonic data come from the
// frame's analysis. In single-note mode it follows one note through slides and bends and
// decides when a pitch change is a new note. Runs on the audio thread; allocates nothing.

#include "engine/core/NoteRecord.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/HarmonicAttribution.h"
#include "recognition/NoteMask.h"
#include "recognition/PitchCandidates.h"

#include <cstdint>

namespace ambrin {

// noteCount and notes: the frame's records. age: the best hypothesis' note ages by MIDI note
// (0 = absent). attributedLevels: AttributeHarmonics of the frame for the best mask. history
// for the time-domain pitch refinement: the spectrum processor's STFT input. binWidthHz: the
// sample rate over the FFT size.
void WriteNoteFrame(std::int32_t& noteCount, NoteRecord notes[64], NoteMask mask, const std::uint8_t age[92],
                    std::int32_t followPitch, std::int32_t matchByPitch, const PitchCandidates& pc,
                    const HarmonicLevelTable& attributedLevels, std::int32_t sampleRate,
                    GuitarSpectrumProcessor& spectrum, double binWidthHz) noexcept;

struct KernelPitchResult
{
    float pitch = 0.0f;     // fractional MIDI; 0 when no kernel maximum lies within tolerance
    float amplitude = 0.0f; // its harmonic sum
};

// The pitch of the kernel's best fundamental of the nearest note or a semitone neighbour,
// when within `tolerance` (relative) of the pitch given.
KernelPitchResult KernelPitch(const PitchCandidates& pc, float pitch, float tolerance) noexcept;

// A period refined in the time domain: the lag near a whole number of periods (up to half the
// history) with the least squared difference over 512 samples, divided by that number. A
// period that is not positive and finite, or too long for the history, comes back unchanged.
float RefinePeriod(int n, const float* history, float period) noexcept;

} // namespace ambrin
