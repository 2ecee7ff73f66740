#pragma once

// The per-spectrum analysis of both recognisers: from 1024 magnitudes to a floor, peaks and
// their regions, a whitened spectrum, the best harmonic-sum fundamental of every MIDI note
// on a quarter-bin grid, per-note harmonic levels and saliences, and the notes accepted for
// the frame. The record is filled once per spectrum and read during the same frame by the
// note-set search, the support test, the attribution and the frame writer.

#include "recognition/FixedList.h"

#include <cstdint>

namespace ambrin {

struct NoteSalience
{
    float salience = 0.0f;
    std::int32_t note = 0; // MIDI
};

// The ranking order: higher salience first.
inline bool operator<(const NoteSalience& a, const NoteSalience& b) noexcept { return a.salience > b.salience; }

struct PitchCandidates
{
    static constexpr int kNotes = 92;     // per-note arrays, by MIDI note 0..91
    static constexpr int kHarmonics = 12; // entry h for harmonic h; entry 0 unused
    static constexpr int kBins = 1024;
    static constexpr int kRegions = 200;
    static constexpr int kMaxPeaks = 199;
    static constexpr int kFirstNote = 28;
    static constexpr int kLastNote = 91;

    float bestSum[kNotes];                         // -10000 where no candidate maps to the note
    float bestF0[kNotes];                          // in bins, on the quarter-bin grid; 0 where none
    float binWidth;                                // Hz per bin
    std::int32_t harmonicBins[kNotes][kHarmonics]; // 0 = none (beyond bin 1023)
    float harmonicLevels[kNotes][kHarmonics];
    float templateLevels[kNotes][kHarmonics];
    float regionLevels[kNotes][kHarmonics];
    float salience[kNotes];
    float whitened[kBins];
    float magnitude[kBins];          // square roots of the input magnitudes
    std::int32_t regionOfBin[kBins]; // 0 also for bins outside every region
    float binMask[kBins];            // 1 over regions masked by a nearby peak
    float floor[kBins];              // local spectral floor
    float rankedByNote[kNotes];
    float harmonicSum[kNotes];
    float onsetWeight[kNotes];            // copied in by the recogniser
    FixedList<NoteSalience, 64> ranked;   // notes 28..91 by decreasing salience
    FixedList<NoteSalience, 11> accepted; // only the first eleven ranked are tried
    // Step 4 of the analysis keeps the 200th region start to end the 199th region there.
    FixedList<std::int32_t, kRegions> peakBins;
    FixedList<std::int32_t, kRegions> regionStart;
    FixedList<std::int32_t, kRegions> regionEnd; // one past the region's last bin
    std::int32_t strongestNote;
    float regionTotal;
    std::int32_t supportMemo[3][kNotes]; // the support test's memo: 0, 1 or -1

    PitchCandidates() noexcept;
    // Back to the initial state before an analysis: empty lists, zero bin width, zero
    // per-note rankings, sums and onset weights. Rows never written stay zero.
    void Reset() noexcept;
};

// spectrum: 1024 magnitudes 2|X_k| with bin 0 set to 0 by the caller; rate: the family base
// rate (44100 or 48000); exponent: 8 polyphonic, 18 monophonic; threshold: the recogniser's
// threshold times 10. Resets r, fills it and returns r.whitened. Non-finite or negative
// magnitudes are read as 0.
const float* WhitenAndPickPeaks(PitchCandidates& r, const float* spectrum, int rate, int exponent,
                                float threshold) noexcept;

// The harmonic-sum kernels of the two rate families: fill bestSum and bestF0 from a
// whitened spectrum of 1024 bins.
void HarmonicSum48k(PitchCandidates& r, const float* whitened) noexcept;
void HarmonicSum44k(PitchCandidates& r, const float* whitened) noexcept;

// The acceptance test of a ranked note against the record as completed up to its harmonic
// tables: harmonics above the floor, no strong energy between harmonics, a fundamental that
// is not an octave too low. False for a note outside 28..91.
bool HarmonicRatioTest(const PitchCandidates& r, int note) noexcept;

// Frequency in Hz of a fractional MIDI pitch, 6.875 * 2^((p + 3) / 12), and back, in double
// precision with the recognisers' constant for ln 2.
double PitchToHz(double pitch) noexcept;
double HzToPitch(double hz) noexcept;

} // namespace ambrin
