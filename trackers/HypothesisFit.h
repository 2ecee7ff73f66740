#pragma once

// Fitting one hypothesis of the expressive tracker (the notes that might be sounding, as they
// were in the previous frame) to the reliable peaks of one spectral resolution: peaks are
// assigned to the notes' harmonics one note at a time, least disturbed note first, each
// note's fundamental for this frame is derived, implausible hypotheses are rejected and the
// rest scored by how much of the spectrum's peak structure the notes explain.

#include "engine/core/NoteFrame.h"
#include "trackers/ExpressiveEvidence.h"

#include <cstdint>

namespace ambrin {

inline constexpr int kMaxFitNotes = 8;

// Resolution codes of a fit.
inline constexpr int kFitShort = 3;
inline constexpr int kFitMedium = 2;
inline constexpr int kFitLong = 1;

struct FitPeak
{
    float hz;
    float amp;
};

// Zeroed by the caller before a fit.
struct HypothesisFit
{
    float noteHz[kMaxFitNotes];          // fitted fundamental of note i, 0 = not fitted
    FitPeak harmonics[kMaxFitNotes][12]; // [i][h]: peak assigned to harmonic h (1..11)
};

// Per note id and resolution: the listed peak nearest to the note's previous frequency of
// harmonic h (h = 1..5) and its distance in Hz.
struct HarmonicMatchState
{
    std::int32_t id;
    float distance[12];
    FitPeak match[12];
};

// The states of one resolution in one frame step. Fixed capacity: when full, a state is
// computed for the fit without being stored, which gives the same result.
struct HarmonicMatchCache
{
    static constexpr int kCapacity = 64;
    HarmonicMatchState states[kCapacity];
    int count = 0;

    void Clear() noexcept { count = 0; }
    const HarmonicMatchState* Find(std::int32_t id) const noexcept;
    void Add(const HarmonicMatchState& state) noexcept;
};

// Whether a peak (q Hz, amplitude a) may stand for harmonic h (1..11) of the note: the note
// had that harmonic last frame, within 2 Hz or 2 % of q, at a level plausible for its age
// (within a factor two while younger than 11 frames, then at most 1.15 times the peak and
// at least the peak / tolerance, where tolerance = 1.06^sqrt(notes in the hypothesis)).
// `allowRise` lets an older note's harmonic grow up to twice its level, as when it is
// plucked again; falling faster than the age allows is refused all the same.
bool PeakFitsHarmonic(const NoteRecord& note, int h, float q, float a, float tolerance,
                      bool allowRise = false) noexcept;

// shared[i][h] for harmonics h = 1..11 of note i of f[0..n): whether it collides (lies
// within 2 % or 20 Hz) with a harmonic 1..11 of another note at least as high; such a
// harmonic never fits note i. Entries 0 stay false.
void MarkSharedHarmonics(const float* f, int n, bool (*shared)[12]) noexcept;

// The score of the hypothesis's first count notes (at most kMaxFitNotes) against one
// resolution's evidence, 0 when it cannot be fitted. `fit` receives the fitted fundamentals
// and assigned harmonics (partly filled on rejection). binsPerHz = 4096 / rate. With
// `allowRise` every note's harmonics may grow (up to twice per frame) as a young note's may;
// `riseRefused`, when given, is set when a peak was refused only for growing too fast.
float FitHypothesis(const NoteRecord* notes, int count, const PeakList& peaks, const HarmonicRatioList& ratios,
                    HarmonicMatchCache& cache, const float* spectrum, const PeakRegionMap& regions, double binsPerHz,
                    HypothesisFit& fit, int resolutionCode, bool allowRise = false,
                    bool* riseRefused = nullptr) noexcept;

} // namespace ambrin
