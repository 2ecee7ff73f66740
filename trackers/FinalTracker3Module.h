#pragma once

// The bowed-string tracker behind the bass and bowed-string input modules. Once per analysis
// frame, after its owner has run the front end, it runs its frame step (candidate stage,
// note-set search, candidate frame update) on the front end's spectra and then publishes a
// steadier output frame: a candidate enters the output only under the admission rules of
// PublishCandidates, output notes follow their candidates every frame and leave with them.

#include "engine/NoteFrame.h"
#include "engine/PanelStyle.h"
#include "engine/RecursivePriorityMutex.h"
#include "trackers/BowedTrackerState.h"

#include <atomic>
#include <cstdint>

struct SignalValue;

namespace ambrin {

class DFTModule;

// How strongly `spectrum` supports a fundamental f through harmonics 1..7 (up to 10 kHz)
// that lie at least 3 % from every harmonic 1..11 of a second fundamental g: the sum of the
// square roots of the harmonics, each first cut back to the medians of its neighbours.
double IsolatedHarmonicStrength(double sampleRate, float f, float g, const float* spectrum) noexcept;

// The two candidates' isolated strengths against each other (read only with two candidates).
struct IsolatedStrengths
{
    double first = 0.0;  // candidate 0 against candidate 1
    double second = 0.0; // candidate 1 against candidate 0
};

// The publishing step. Output notes take their candidate's latest pitch, pressure (at least
// 1) and brightness, and its harmonics; notes whose candidate is gone leave. A new candidate
// enters only when it is the only one, or when it is one of two, at least two frames old,
// not outshone by the other while the output is empty, and isolated enough against it;
// three or more candidates admit none. Ids are the candidates' own.
void PublishCandidates(const TidewellFrame& candidates, const IsolatedStrengths& strengths,
    TidewellFrame& output) noexcept;

class FinalTracker3Module
{
public:
    // lowestNote and highestNote are the owner's values, read every frame; dft is the owner's
    // front end. Nothing is owned.
    FinalTracker3Module(const std::atomic<std::int32_t>* lowestNote, const std::atomic<std::int32_t>* highestNote,
        DFTModule* dft);
    FinalTracker3Module(const FinalTracker3Module&) = delete;
    FinalTracker3Module& operator=(const FinalTracker3Module&) = delete;

    // Stores the rate; the tracker state keeps running across calls.
    void Prepare(int code, int sampleRate, int blockSize);
    TidewellFrame* ProcessFrame(TidewellFrame* frame) { return frame; }
    // The frame step and the publishing step; returns `output`. Ignores its arguments: the
    // owner must have run the front end on this frame. Before the first Prepare (or with an
    // unprepared front end) only the publishing step runs.
    TidewellFrame* ProcessAudio(SignalValue* audio, TidewellFrame* frame) noexcept;
    PanelStyle GetPanelStyle() const noexcept { return {2.0f, 0, 0xff000000, 0}; }

    // Returns once no frame step is running (the panel's wait).
    void WaitForFrameStep();

    // The two halves of ProcessAudio. The frame step runs under the lock: it stamps and
    // updates `candidates` and sets the gate indicator; false (nothing done) when there is
    // nothing to analyse yet. The publishing step then brings `output` up to date.
    bool RunFrameStep() noexcept;
    void PublishOutput() noexcept;

    double IsolatedHarmonicStrength(float f, float g, const float* spectrum) const noexcept
    {
        return ambrin::IsolatedHarmonicStrength(sampleRate, f, g, spectrum);
    }

    const std::atomic<std::int32_t>* lowestNote;
    const std::atomic<std::int32_t>* highestNote;
    DFTModule* dft;
    RecursivePriorityMutex lock; // held for the whole frame step
    TrackerState state;
    double sampleRate = 0.0;
    TidewellFrame output;     // published; its range stays the constructor's 40..88
    TidewellFrame candidates; // the frame step's own notes
    std::atomic<float> gateThreshold{0.0f}; // written by the owner's GATE knob; not read here
    std::atomic<float> gateIndicator{0.0f}; // 0.5 x the frame's largest chain score
};

} // namespace ambrin
