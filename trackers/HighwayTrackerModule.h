#pragma once

// The expressive note-event tracker: turns the guitar recogniser's frames into tracked notes
// that keep their id and note number while their pitch ring follows bends and vibrato. It
// reads its owner's front end (never owned) and embeds a retrigger tracker, which it
// constructs, prepares, draws and hands the spectral-change flag, but never runs. Built by
// the guitar input module on its own module API (kind 0, slots of its own). All state is
// fixed storage, so the object is made once with its owner.

#include "engine/core/NoteFrame.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/TidewellModule.h"
#include "trackers/ExpressiveTracker.h"
#include "trackers/RetriggerTrackerModule.h"

#include <cstdint>
#include <string>

namespace ambrin {

class DFTModule;

class HighwayTrackerModule : public TidewellModule
{
public:
    static constexpr int kPolyphonyLimit = 6;
    static constexpr float kSpectralChangeSimilarity = 0.95f;

    struct KnobFace
    {
        const char* label;
        char text[32];
    };
    // Label and value text of knob slot index at value v.
    static KnobFace KnobFaceOf(int index, float v) noexcept;

    HighwayTrackerModule(ModuleAPI& api_, DFTModule* frontEnd_);
    ~HighwayTrackerModule() override;

    // The embedded tracker's plate, the plate and the meter texture; no sprite.
    void DrawNamePlate(const std::string& title) override;
    // Sets both trackers' rates; keeps every other state.
    void Prepare(int code, int sampleRate, int blockSize) override;
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    // The frame step. The recognised frame is read, never written; returns eventFrame, or
    // the recognised frame itself while the front end has no spectra. No allocation.
    TidewellFrame* ProcessAudio(SignalValue* audio, TidewellFrame* recognisedFrame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    double sampleRate = 0.0;
    TidewellFrame eventFrame;
    DFTModule* frontEnd;
    RetriggerTrackerModule2 retrigger;
    SecretTexture* plateTexture;
    SecretTexture* meterTexture;
    // The evidence, the hypotheses, the resolution and similarity meters, the note-level
    // memory and both histories.
    ExpressiveTracker expressive;
    bool firstCall = true;

private:
    ParameterSlot localEditRow[kRowSlots];
    ParameterSlot localAudioRow[kRowSlots];
};

} // namespace ambrin
