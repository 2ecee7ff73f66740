#pragma once

// Between the fit and the frame decision of the expressive tracker: choosing the resolution a
// hypothesis is fitted at and advancing its notes by one frame on success, testing whether a
// proposed new note is worth trying, and trying each candidate as an addition to a list.

#include "engine/core/NoteFrame.h"
#include "trackers/ExpressiveEvidence.h"
#include "trackers/HypothesisFit.h"

namespace ambrin {

struct EvaluationResult
{
    float score = 0.0f;      // 0 = rejected
    float resolution = 0.0f; // 0 short, 1 medium, 2 long
};

// What every evaluation of one frame step reads (and the fit caches it fills).
struct EvaluationInputs
{
    const float* spectra[3] = {}; // indexed by Resolution
    const ExpressiveEvidence* evidence = nullptr;
    HarmonicMatchCache* caches = nullptr; // three, indexed by Resolution
    double binsPerHz = 0.0;
    float minSimilarity = 0.0f;
    bool allowRise = false;      // the fits let every note's harmonics grow (a note plucked again)
    bool* riseRefused = nullptr; // set when given and a fit refused a peak only for growing too fast
    // Counted when given: evaluations started and fits made.
    int* evaluations = nullptr;
    int* fits = nullptr;
};

// Fits the hypothesis at the resolutions its size, its notes' ages and the previous frame's
// resolution call for and keeps the best; on a score above 0 every note has been advanced by
// one frame with its fitted pitch and assigned harmonics, on 0 the list is unchanged.
EvaluationResult EvaluateHypothesis(TidewellFrame& hypothesis, const EvaluationInputs& in,
                                    int previousResolution) noexcept;

// Whether a proposed note at `frequency` is worth trying: one of its three lowest harmonics
// stands above the noise floor and it is clearly stronger than what last sounded on its
// semitone. A pitch outside MIDI 0..127 is refused.
bool CheckCandidateNote(const float* shortSpectrum, const float* noteLevelMemory, double sampleRate, float frequency,
                        double noiseFloorDb) noexcept;

// Each candidate (below 1400 Hz, audible, not within 0.66 semitone of a note of `source`) is
// added to a copy of `source` and evaluated; `best` receives the best scoring copy and is
// left untouched when none scored. `scratch` holds the copies. Every admission attempt takes
// a note id.
EvaluationResult TryCandidateNotes(const TidewellFrame& source, const EvaluationInputs& in, const float* candidates,
                                   int candidateCount, TidewellFrame& best, TidewellFrame& scratch,
                                   int previousResolution) noexcept;

// Copies the count and the records in use; records past the count are never read.
void CopyUsedNotes(TidewellFrame& to, const TidewellFrame& from) noexcept;

} // namespace ambrin
