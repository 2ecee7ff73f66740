#pragma once

// A tracker that keeps a companion note for every note of a followed frame (a recogniser's
// frame): the companion takes its pitch from the followed note and its harmonics and strike
// from the front end's short spectrum, and is restarted under a new id when the followed note
// shows a fresh attack while the owner reports a spectral change, so that a repeated note on
// one pitch leaves as a new note. Embedded in its owner (module kind 0, slots of its own);
// everything runs on the audio thread inside the owner's frame step. Fixed storage: no
// allocation after construction.

#include "engine/core/NoteFrame.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/NoteFollowing.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ambrin {

class DFTModule;

// The last 200 frames of harmonics 0..9 of one followed note (ring 0 always 0).
struct HarmonicHistory
{
    static constexpr int kFrames = 200;
    static constexpr int kRings = 10;

    float rings[kRings][kFrames] = {};
    std::int32_t index = 0;

    void Push(const float (&values)[kRings]) noexcept;
    float Back(int ring, int framesAgo) const noexcept;
};

class RetriggerTrackerModule2 : public TidewellModule
{
public:
    static constexpr int kFollowedCapacity = 64; // followed notes with a history entry

    RetriggerTrackerModule2(ModuleAPI& api_, DFTModule* frontEnd_);
    ~RetriggerTrackerModule2() override;

    // A grey plate with an overlay fill; no text, no base plate.
    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void Prepare(int code, int sampleRate, int blockSize) override;
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    // The frame step; `followed` is read, never written. Returns the tracker's frame, or
    // `followed` itself while the front end has no spectra.
    TidewellFrame* ProcessAudio(SignalValue* audio, TidewellFrame* followed) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The history entry of a followed note, or null.
    const HarmonicHistory* HistoryOf(std::int32_t followedId) const noexcept;
    int HistoryCount() const noexcept;

    double rate = 0.0;
    TidewellFrame frame;
    DFTModule* frontEnd;
    SecretTexture* plateTexture;
    NoteIdMap followedToOwn;
    NoteIdMap ownToFollowed;
    bool resetPending = true;
    bool spectralChange = false; // written by the owner before every frame
    float strikeMemory[128] = {};

private:
    struct HistorySlot
    {
        bool used = false;
        std::int32_t id = 0;
        HarmonicHistory history;
    };

    HarmonicHistory* HistoryFor(std::int32_t followedId, const TidewellFrame& followed) noexcept;
    void EraseHistory(std::int32_t followedId) noexcept;
    bool IsSteady(const NoteRecord& g) const noexcept;
    void FollowNote(const NoteRecord& g, const float* shortSpectrum, double binsPerHz);
    void UpdateStrikeMemory(const float* shortSpectrum, double binsPerHz) noexcept;

    std::unique_ptr<HistorySlot[]> histories; // kFollowedCapacity slots, made once
    ParameterSlot localEditRow[kRowSlots];
    ParameterSlot localAudioRow[kRowSlots];
};

} // namespace ambrin
