#pragma once

// Second stage of the string trackers' frame step: for every note of the range, the best
// chain of candidate peaks spaced by whole multiples of the note's fundamental, the
// fundamental refined from the chain, and the best result filed per resulting MIDI note.
// Also the note-set evaluation the confirmation stage judges a note by.

#include "trackers/NoteSet.h"
#include "trackers/StringCandidates.h"

#include <array>
#include <cstdint>

namespace ambrin {

class SpectralFrontEnd;

inline constexpr int kStringNotes = 128;

// Levels above the floor of one spectrum halfway between two candidates of its list, worked
// out the first time a chain search of the frame reads them (every search of the sweep reads
// the same list and spectrum).
struct MidpointLevels
{
    static constexpr std::size_t kSize = StringCandidateStage::kListCapacity;
    static_assert(kSize <= 64, "known pairs are marked in 64-bit rows");

    void Reset() noexcept { known.fill(0); }

    std::array<std::uint64_t, kSize> known{};
    std::array<std::array<double, kSize>, kSize> value;
};

// What a string tracker keeps between frames and its per-frame tables, reserved once.
struct FinalTrackerState
{
    FinalTrackerState();
    // Per-frame tables: cleared at the start of every sweep.
    void ClearFrame() noexcept;
    // Everything, as at construction (storage kept).
    void Reset() noexcept;

    std::array<float, kStringNotes> noteStrength{};
    std::array<float, kStringNotes> noteFrequency{};
    std::array<float, kStringNotes> chainScores{};
    std::array<PeakList, kStringNotes> noteChain;         // highest peak first
    std::array<float, kStringNotes> chainLengthAverage{}; // single-string rules; kept across frames
    NoteSetMap<float> setMap;                             // kept across frames
    StringCandidateStage candidates;
    MidpointLevels mediumMidpoints, longMidpoints, shortMidpoints;
};

struct ChainResult
{
    float frequency = 0.0f; // refined fundamental, 0 when the chain gives none
    float score = 0.0f;
};

// The best chain for the nominal fundamental f0 on one candidate list (ascending frequency,
// root entry first) taken from `spectrum`. `chain` receives its peaks (root excluded),
// highest first; both chainScore elements the best chain value above the root's 100 (0
// without a chain). The single-string rules link gaps of one to four fundamentals and score
// only results that pass an octave test; the edition-20 rules link one to three and score
// by the chain's peak heights.
ChainResult EvaluateHarmonicChain(const SpectralFrontEnd& dft, const PeakList& candidates, const float* spectrum,
                                  PeakList& chain, float chainScore[2], float f0, double rate,
                                  StringRules rules = StringRules::SingleString);

// The same with dBAbove of every candidate's height given (`levels`, in list order), as the
// candidate stage keeps them, and the midpoint levels of this list and spectrum remembered in
// `midpoints` (reset when either changes); the results are identical.
ChainResult EvaluateHarmonicChain(const SpectralFrontEnd& dft, const PeakList& candidates, const double* levels,
                                  MidpointLevels* midpoints, const float* spectrum, PeakList& chain,
                                  float chainScore[2], float f0, double rate, StringRules rules);

struct SweepResult
{
    int topNote = 0;               // the note of the best filed score, 0 when none
    float loudestFrequency = 0.0f; // its frequency
    float largestScore = 0.0f;
};

// The note sweep over lowestNote..highestNote on the stage's candidate lists: fills the
// per-note tables (and, under the single-string rules, the chain-length averages). Results
// whose chainScore lies below gateThreshold are dropped under the edition-20 rules.
SweepResult RunNoteSweep(const SpectralFrontEnd& dft, double rate, int lowestNote, int highestNote, float gateThreshold,
                         StringRules rules, FinalTrackerState& state) noexcept;

// How much of a spectrum the notes [first, last) explain: each region of the map counts once,
// with the strongest of the notes' harmonics up to 3000 Hz inside it, summed as square
// roots. 0 for an empty set or one of more than six notes.
double EvaluateNoteSet(const float* first, const float* last, const float* spectrum, const std::int32_t* regionMap,
                       const FinalTrackerState& state, double rate) noexcept;

// 6.875 Hz * 2^((n + 3) / 12), rounded to float.
float StringNoteFrequency(double note) noexcept;

} // namespace ambrin
