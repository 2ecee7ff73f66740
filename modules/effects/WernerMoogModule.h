#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/effects/dsp/LadderCore.h"

#include <string>

namespace ambrin {

struct LoadData;

// The "WOOG Filter": a resonant four-pole lowpass, the generalised ladder of LadderCore run
// at twice the sample rate. Slots: 0 cut-off, 2 resonance, 4 damping, 6 drive; the panel has
// knobs for cut-off, damping and drive. The coefficients follow the slots once per block. The
// left channel is filtered (one ladder state) and written to both channels of a stereo block.
//
// ProcessAudio and Prepare run on the audio thread and allocate nothing.
class WernerMoogModule : public TidewellModule
{
public:
    static constexpr int kCutoffSlot = 0;
    static constexpr int kResonanceSlot = 2;
    static constexpr int kDampingSlot = 4;
    static constexpr int kDriveSlot = 6;
    // Samples enter the ladder this much louder and leave as much quieter, which sets where
    // its saturation begins.
    static constexpr float kLadderLevel = 5.0f;

    // Restores the four slots from the state; without state they keep the grid's fresh values.
    WernerMoogModule(ModuleAPI& api, const LoadData& state);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    // "cutoff", "resonance", "damping" and "drive": each slot's value or cable.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // True when there is a state tree; the entries it holds replace their slots.
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    double sampleRate = 0.0;
    LadderCore ladder;

private:
    // The slot's value on the audio thread; 0 when it is not finite.
    float AudioSlotValue(int slot) const noexcept;
};

// The slot mappings; a value that is not finite counts as 0.
// Cut-off in Hz: 20 x 1000^v, v within 0..1 (20 Hz .. 20 kHz).
float WoogCutoffHz(float v) noexcept;
// Feedback k: 4 min(v, 1), 0 below 0.
float WoogFeedback(float v) noexcept;
// Damping h: 0.25 below 0.25, at most 1.25.
float WoogDamping(float v) noexcept;
// Saturation gain G: 0.1 x 100^(d^0.33), d = v within 0..1 (0.1 .. 10).
float WoogDriveGain(float v) noexcept;
// Output gain for saturation gain G: max(G^0.75, 1).
float WoogOutputGain(float driveGain) noexcept;

class SynthFilterProcessor : public ModuleHostProcessor
{
public:
    SynthFilterProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
