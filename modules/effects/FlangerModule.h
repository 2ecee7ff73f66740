#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "modules/effects/ATKEffect.h"

#include <array>
#include <atomic>

namespace ambrin {

struct LoadData;

// The "Flanger": a stereo thru-zero flanger. Each channel is written backwards into a
// 2048-sample ring with feedback and read at a delay sweeping along a parabola,
// t = minDelay + depthSpan (1 - phase^2); the delayed signal is subtracted from the dry one.
// It processes the audio itself and builds no kit units.
//
// Slots: 0 "DEPTH" sets the sweep rate (p0 = 0.6 x), 1 "RATE" the sweep depth (p1 = 0.5 x),
// 2 "DRY / WET" the mix (p2 = x); the value texts follow the labels. Feedback (p3) and sweep
// share (p4) are fixed. Settings reach the effect while a knob is dragged and when state is
// loaded; the coefficients are atomic because the drawing side writes them.
class MDAFlangerModule : public ThreeKnobEffect
{
public:
    static constexpr int kRateSlot = 0;  // labelled "DEPTH"
    static constexpr int kDepthSlot = 1; // labelled "RATE"
    static constexpr int kBufferSize = 2048;
    static constexpr float kSlotDefaults[3] = {0.5f, 0.5f, 0.47f};
    static constexpr float kDenormalLimit = 1e-10f;
    static constexpr int kConstructionRate = 44100;

    // Writes the slot defaults that the parameter set starts from, then restores the state.
    MDAFlangerModule(ModuleAPI& api, const LoadData& state);

    int GetStateVersion() override { return 1; }
    // The coefficients for the rate (rates below 1 change nothing); buffers, phase and
    // feedback memory carry on.
    void BuildUnits(int rate) override;
    int GetParameterCount() override { return 3; }
    // p0, p1 or p2 from a slot value clamped to 0..1, then the coefficients again.
    void SetParameter(int index, double value) override;
    // Version 1 and three values; the knobs then show them.
    bool LoadBinaryState(const void* data, int size) override;

    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;

    // The internal parameter set: sweep rate, depth, mix, feedback, sweep share.
    std::array<std::atomic<float>, 5> params;
    std::atomic<float> rateStep{0.0f};
    std::atomic<float> depthSpan{0.0f};
    std::atomic<float> wet{0.0f};
    std::atomic<float> dry{0.0f};
    std::atomic<float> feedback{0.0f};
    std::atomic<float> minDelay{0.0f};
    // Audio thread.
    float phase = 0.0f;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    std::array<float, kBufferSize> bufferLeft{};
    std::array<float, kBufferSize> bufferRight{};
    int writePos = 0;
};

class FlangerProcessor : public ModuleHostProcessor
{
public:
    FlangerProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
