#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "kits/atk/DelayLines.h"
#include "kits/atk/Generators.h"
#include "modules/effects/ATKEffect.h"
#include "modules/effects/dsp/MyLowpassFilter.h"

#include <atomic>

namespace ambrin {

struct LoadData;

// One voice of the Chorus: the input read through a variable delay line whose delay in
// samples is D (1 + m), m lowpass-filtered white noise within -0.99 .. 0.99 and D the voice's
// base delay (the offset/volume's value). Voices share the noise seed and start at different
// points of its sequence (0, 100 and 141 draws in).
class ATKMonoChorus : public ATKMonoUnit
{
public:
    ATKMonoChorus(int voiceIndex, int rate);

    // Rates are set only when they change; every call clears the line, restarts the noise
    // and the lowpass, and advances the noise by the voice's draws.
    void Build(int rate) override;

    // trunc(100 sqrt(voice)).
    static int NoiseAdvance(int voiceIndex) noexcept;
    // rate / 16 samples, at least 2.
    static int LineLength(int rate) noexcept;

    atk::WhiteNoiseGeneratorFilter<float> noise;
    MyLowpassFilter<float> lowpass;
    atk::OffsetVolumeFilter<float> offsetVolume;
    atk::UniversalVariableDelayLineFilter<float> delayLine;
    int voiceIndex;
};

// The "Chorus": three voices of randomly modulated delay. The left voice feeds the left
// channel, the right voice the right channel, the centre voice (run on the left input) both.
// Slots: 0 "DEPTH" (base delay 1 + 19 x ms, times 0.6796, 1 and 1.2817 per voice),
// 1 "RATE" (noise cutoff 0.1 + 2.4 x Hz, times 1.1516, 1 and 0.9571), 2 "DRY / WET":
// out = in (1 - wet) + wet x (two voices) / 2.
//
// The settings are kept in atomic members; slots reach them while a knob is dragged and when
// state is loaded. Prepare builds the voices only for a new rate (handed over to the audio
// thread) and otherwise restarts them in place.
class ATKChorusModule : public ThreeKnobEffect
{
public:
    static constexpr float kDelayFactors[3] = {0.6796f, 1.0f, 1.2817f};
    static constexpr float kCutoffFactors[3] = {1.1516f, 1.0f, 0.9571f};
    static constexpr float kSlotDefaults[3] = {0.5f, 0.2f, 0.75f};

    // Writes the slots from the starting settings, then restores the state.
    ATKChorusModule(ModuleAPI& api, const LoadData& state);

    int GetStateVersion() override { return 1; }
    std::unique_ptr<ATKUnits> MakeUnits(int rate) override;
    void ApplySettings(ATKUnits& units) override;
    int GetParameterCount() override { return 3; }
    void SetParameter(int index, double value) override;
    // Version 1 and three values; the knobs then show them.
    bool LoadBinaryState(const void* data, int size) override;

    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;

    // Voice 0, 1 or 2 (left, centre, right) of the newest units, or null before the first
    // Prepare (panels and tests).
    ATKMonoChorus* Voice(int index) const;

    std::atomic<float> depthValue{0.5f};
    std::atomic<float> rateValue{0.2f};
    std::atomic<float> wet{0.75f};

private:
    // One setting into the voices of a set of units.
    void ApplyToVoices(ATKUnits& units, int index) noexcept;
};

class ChorusProcessor : public ModuleHostProcessor
{
public:
    ChorusProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
