#pragma once

// The spectral string trackers as modules: FinalTracker2Module follows one guitar string of
// the hexaphonic input module (one note at a time), FinalTrackerModule is the two-note
// tracker of the bass edition (20). Both run the string trackers' frame step
// (StringTracker.h) on their owner's front end, under their own lock, into a frame of their
// own, which ProcessAudio returns. Built by their owner on the owner's module API (kind 0).

#include "engine/core/NoteFrame.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/modules/TidewellModule.h"
#include "trackers/StringTracker.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ambrin {

class DFTModule;

class StringTrackerModule : public TidewellModule
{
public:
    // The base name plate, and a grey ellipse on the plate texture.
    void DrawNamePlate(const std::string& title) override;
    // Draws nothing: takes the lock and releases it, so it returns once no frame step runs.
    void RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& context,
                     RenderLoop* input) override;
    // Stores the rate.
    void Prepare(int code, int sampleRate, int blockSize) override;
    // The frame step on the front end's current spectra (the owner has run it on this frame);
    // ignores both arguments and returns the tracker's own frame. No blocking lock, no
    // allocation.
    TidewellFrame* ProcessAudio(SignalValue* audio, TidewellFrame* frame) override;

    // Notes, remembered sets and chain averages start afresh; storage is kept, so this may
    // run on the audio thread.
    void Reset() noexcept;

    const std::atomic<std::int32_t>* lowestNote;
    const std::atomic<std::int32_t>* highestNote;
    DFTModule* dft;
    RecursivePriorityMutex lock; // held for the whole frame step
    FinalTrackerState state;
    double sampleRate = 0.0;
    TidewellFrame frame;
    SecretTexture* plateTexture;
    std::atomic<float> gateThreshold{0.0f}; // written by the owner's GATE knob (edition-20 rules)
    std::atomic<float> gateIndicator{0.0f}; // the top note's chainScore (edition-20 rules)
    std::int32_t editionCode = 20;

protected:
    StringTrackerModule(ModuleAPI& api, DFTModule* dft, const std::atomic<std::int32_t>* lowestNote,
                        const std::atomic<std::int32_t>* highestNote, StringRules rules);

private:
    StringRules rules;
};

class FinalTracker2Module final : public StringTrackerModule
{
public:
    FinalTracker2Module(ModuleAPI& api_, DFTModule* dft_, const std::atomic<std::int32_t>* lowestNote_,
                        const std::atomic<std::int32_t>* highestNote_)
        : StringTrackerModule(api_, dft_, lowestNote_, highestNote_, StringRules::SingleString)
    {
    }
};

class FinalTrackerModule final : public StringTrackerModule
{
public:
    // The edition code is the product's (20 when the API reports none).
    FinalTrackerModule(ModuleAPI& api_, DFTModule* dft_, const std::atomic<std::int32_t>* lowestNote_,
                       const std::atomic<std::int32_t>* highestNote_);
};

} // namespace ambrin
