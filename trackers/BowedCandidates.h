#pragma once

// First phase of the bowed-string tracker's frame step: interpolated peak lists of the three
// spectra, peak-region maps of the medium and short spectra, and, for every fundamental on a
// grid of thirds of a semitone, the harmonic chain of peaks it best explains. Also the
// note-set score that the set search compares candidate sets with.
//
// Levels are linear magnitudes or levels above the front end's noise floor (dBAbove).

#include "trackers/SpectralRegions.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ambrin {

class SpectralFrontEnd;

struct SpectralPeak
{
    float frequency; // Hz
    float value;     // interpolated linear height
};

using PeakList = std::vector<SpectralPeak>;

// (20 log10 x - floor) / -floor above the floor (0 there, 1 at 0 dB), else 0.
double dBAbove(double x, double floorDb) noexcept;

// The linear magnitude `dB` above the floor: 10^((floor + dB) * 0.05), 0 when floor + dB
// is at or below -100 dB.
float LevelAboveFloor(double floorDb, double dB) noexcept;

// Appends every strict local maximum of bins 3..2045 that reaches `threshold`, at the vertex
// of the parabola through it and its neighbours, then sorts `out` by descending value.
void FindInterpolatedPeaks(double hzPerBin, double threshold, const float* spectrum, PeakList& out);

struct ChainEstimate
{
    float estimatedHz = 0.0f;
    float strength = 0.0f; // sqrt(estimatedHz) * chainScore, 0 at or below 20 Hz
};

// The best chain of peaks, each one to four harmonics of `f` above the previous one,
// starting at the anchor P[0] of a frequency-sorted list. Scores add each peak's level above
// the floor and subtract the dip between it and its predecessor. `chain` receives the
// chain's peaks from the highest partial down (anchor excluded); chainScore its score
// above the anchor's (0 for an empty chain).
ChainEstimate HarmonicChainMatch(float f, double sampleRate, const SpectralFrontEnd& dft, const PeakList& peaks,
                                 const float* spectrum, PeakList& chain, float& chainScore);

// A chain is accepted when, walking up from its lowest partial, it meets the fundamental of
// estimatedHz, or two of the odd harmonics 3, 5 and 7 before any partial above the 7th.
bool IsChainAccepted(const PeakList& chain, float estimatedHz) noexcept;

// How much of the spectrum a set of up to six pitches explains: each peak region counts
// once, with the strongest harmonic of the set inside it (isolated harmonics capped to twice
// the median of their neighbours), summed as square roots. 0 for an empty or larger set.
double NoteSetScore(double sampleRate, std::span<const float> pitches, const float* spectrum,
                    const std::int32_t* regionOf) noexcept;

inline constexpr int kNoteCount = 128;
// The scan searches the long spectrum's peaks for notes up to this one; above it it reads
// no long spectrum at all.
inline constexpr int kLongListHighestNote = 40;
inline constexpr int kBowedRegionSlots = kRegionPeakSlots;
inline constexpr int kListedPeaks = 20; // strongest peaks kept per spectrum, plus the anchor

// Per-note results of the scan, kept in the tracker state. Everything but chainLengthAverage
// is cleared at the start of every frame.
struct NoteCandidateTables
{
    NoteCandidateTables();
    void ClearFrame() noexcept;

    std::array<float, kNoteCount> noteStrength{};
    std::array<float, kNoteCount> noteFrequency{};
    std::array<PeakList, kNoteCount> noteChain;         // highest partial first
    std::array<float, kNoteCount> chainLengthAverage{}; // 0.5 * previous + chain length
};

// Per-frame working storage, reserved once so that a frame allocates nothing.
struct CandidateWorkspace
{
    CandidateWorkspace();

    float peakThreshold = 0.0f;
    PeakList mediumPeaks, longPeaks, shortPeaks; // ascending frequency, anchor first
    // Region maps of the bins note-set scores read (the first mappedRegionBins, a multiple of
    // 32, for the rate of the last frame); the bins above hold kBowedRegionSlots.
    std::array<std::int32_t, 2048> mediumRegionOf{};
    std::array<std::int32_t, 2048> shortRegionOf{};
    int mappedRegionBins = 0;
    std::array<float, kBowedRegionSlots> regionPeak{};
    double explainable = 0.0;

    // The scan's grid frequencies, kept while the note range stays (the first kGridPoints).
    static constexpr int kGridPoints = 400;
    int gridLowest = 0, gridHighest = -1;
    int gridKept = 0;
    std::array<double, kGridPoints> gridHz{};

    // scratch
    PeakList found;
    PeakList chain;
    PeakList bestChain;
};

// Peak lists, region maps, regionPeak and explainable of the current spectra of `dft`.
void BuildPeakLists(const SpectralFrontEnd& dft, double sampleRate, CandidateWorkspace& work);

// The per-note scan over lowestNote..highestNote in thirds of a semitone, on lists built by
// BuildPeakLists; fills the tables and updates chainLengthAverage. Returns the largest
// chainScore of any grid point's best chain (0 when none scored).
float ScanNoteCandidates(const SpectralFrontEnd& dft, double sampleRate, int lowestNote, int highestNote,
                         CandidateWorkspace& work, NoteCandidateTables& tables);

// The whole phase: clears the frame's tables, builds the lists and runs the scan.
float RunCandidateStage(const SpectralFrontEnd& dft, double sampleRate, int lowestNote, int highestNote,
                        CandidateWorkspace& work, NoteCandidateTables& tables);

} // namespace ambrin
