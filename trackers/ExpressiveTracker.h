#pragma once

// Steps 4 and 5 of the expressive tracker's frame step, apart from the module around them:
// gather the spectral evidence, try the frame's hypotheses (keep the followed notes, add the
// monophonic hint or a recognised young note, leave a note out or replace it by a
// neighbour), put the best into the output list, end faded notes, refresh the note-level
// memory and assign guitar strings. Every list is a preallocated member (about 210 KB in
// all), so a frame step allocates nothing and keeps nothing large on the stack.

#include "engine/core/NoteFrame.h"
#include "trackers/ExpressiveEvidence.h"
#include "trackers/HypothesisEvaluation.h"
#include "trackers/HypothesisFit.h"

#include <atomic>
#include <cstdint>

namespace ambrin {

struct ExpressiveInputs
{
    const float* longSpectrum = nullptr;
    const float* mediumSpectrum = nullptr;
    const float* shortSpectrum = nullptr;
    double noiseFloorDb = -80.0;
    double sampleRate = 44100.0;
    float monoPitch = 0.0f;
    std::int32_t monoNoteAge = 0;
};

// String numbers 0..5 (open pitches 40 45 50 55 59 64) for up to five distinct ascending
// note numbers: the placement of least squared distance, a note below a string's open pitch
// costing six semitones more; ties keep the higher strings. Six or more take strings 0..5
// in order. Writes one string per number.
void PlaceOnStrings(const std::int32_t* ascendingNotes, int count, std::int32_t* strings) noexcept;

class ExpressiveTracker
{
public:
    static constexpr int kPolyphonyLimit = 6;
    static constexpr int kHintAge = 4;

    ExpressiveTracker();

    // One frame step on the output list `eventFrame` (the previous frame's notes on entry).
    // The recognised frame may be null. Returns the spectral-change flag.
    bool Step(const ExpressiveInputs& in, const TidewellFrame* recognised, TidewellFrame& eventFrame) noexcept;

    // The three upkeep passes after the decision, run by Step; exposed for tests.
    void EndFadedNotes(TidewellFrame& eventFrame, double binsPerHz) const noexcept;
    void UpdateNoteLevelMemory(const TidewellFrame& eventFrame, const float* shortSpectrum, double binsPerHz) noexcept;
    static void AssignStrings(TidewellFrame& eventFrame) noexcept;

    ExpressiveEvidence evidence;
    HarmonicMatchCache caches[3]; // per Resolution, emptied every frame
    std::int32_t polyphonyLimit = kPolyphonyLimit;
    std::int32_t lastResolution = 0;
    std::atomic<float> resolutionMeter{0.0f}; // read by a panel
    float noteLevelMemory[128] = {};

    // Counted in the last frame step: hypotheses evaluated and fits made.
    int evaluations = 0;
    int fits = 0;

    TidewellFrame bestHypothesis; // only its note list is used

private:
    void Consider(TidewellFrame& hypothesis, EvaluationResult r, EvaluationResult& best) noexcept;
    EvaluationResult Evaluate(TidewellFrame& hypothesis, int previous) noexcept;
    EvaluationResult Try(const TidewellFrame& source, const float* candidates, int count, int previous) noexcept;

    EvaluationInputs inputs;
    TidewellFrame keepList;
    TidewellFrame leftOut;
    TidewellFrame tried;   // the winner of one TryCandidateNotes
    TidewellFrame scratch; // one candidate's copy
    float candidates[ExpressiveEvidence::kMaxYoungCandidates] = {};
};

} // namespace ambrin
