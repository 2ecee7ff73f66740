#pragma once

// The bowed-string tracker behind the bass and bowed-string input modules. Once per analysis
// frame, after its owner has run the front end, it runs its frame step on the front end's
// spectra under its own lock and then publishes a steadier output frame (BowedFrameStep.h).
// Built by its owner on the owner's module API (kind 0); never placed in a patch on its own.

#include "engine/core/NoteFrame.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/modules/TidewellModule.h"
#include "trackers/BowedTrackerState.h"

#include <atomic>
#include <cstdint>

namespace ambrin {

class DFTModule;

class FinalTracker3Module : public TidewellModule
{
public:
    // lowestNote and highestNote are the owner's values, read every frame; dft is the owner's
    // front end. Nothing is owned.
    FinalTracker3Module(ModuleAPI& api, const std::atomic<std::int32_t>* lowestNote,
                        const std::atomic<std::int32_t>* highestNote, DFTModule* dft);

    // The base name plate, and a grey ellipse on the plate texture.
    void DrawNamePlate(const std::string& title) override;
    // Draws nothing: takes the lock and releases it, so it returns once no frame step runs.
    void RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& context,
                     RenderLoop* input) override;
    // Stores the rate (and the code, which the tracker does not use); the tracker state keeps
    // running across calls.
    void Prepare(int code, int sampleRate, int blockSize) override;
    // The frame step and the publishing step; returns `output`, the published notes once
    // they are steady (PublishSteadyNotes). Ignores its arguments: the
    // owner must have run the front end on this frame. Before the first Prepare (or with an
    // unprepared front end) only the publishing step runs. No blocking lock, no allocation.
    TidewellFrame* ProcessAudio(SignalValue* audio, TidewellFrame* frame) override;

    // The two halves of ProcessAudio. The frame step runs under the lock: it stamps and
    // updates `candidates` and sets the gate indicator; false (nothing done) when there is
    // nothing to analyse yet. The publishing step then brings `published` and `output` up to date.
    bool RunFrameStep() noexcept;
    void PublishOutput() noexcept;

    double IsolatedHarmonicStrength(float f, float g, const float* spectrum) const noexcept;

    const std::atomic<std::int32_t>* lowestNote;
    const std::atomic<std::int32_t>* highestNote;
    DFTModule* dft;
    RecursivePriorityMutex lock; // held for the whole frame step
    TrackerState state;
    double sampleRate = 0.0;
    TidewellFrame published;  // the publishing step's notes; its range stays the constructor's 40..88
    TidewellFrame output;     // the steady notes of `published` (PublishSteadyNotes); returned
    TidewellFrame candidates; // the frame step's own notes
    SecretTexture* plateTexture;
    std::atomic<float> gateThreshold{0.0f}; // written by the owner's GATE knob; not read here
    std::atomic<float> gateIndicator{0.0f}; // 0.5 x the frame's largest chain score
    std::int32_t preparedCode = 0;          // the code of the last Prepare
};

} // namespace ambrin
