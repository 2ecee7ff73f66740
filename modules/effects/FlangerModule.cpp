/*
 * Flanges stereo audio in place, one sample at a time. SetParameter scales a slot value into
 * params, and BuildUnits derives the atomic coefficients from them. ProcessAudio copies those once
 * per block and owns the phase, rings and feedback memory, which a change of coefficients leaves
 * untouched.
 */
#include "modules/effects/FlangerModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ambrin {

namespace {

// The first three are the slot defaults after SetParameter's scaling (0.5 x 0.6 = 0.3, 0.5 x 0.5 =
// 0.25, 0.47), so both tables must change together.
constexpr float kInitialParams[5] = {0.3f, 0.25f, 0.47f, 0.267f, 1.0f};
// Masking wraps an index only because the size is a power of two: (0 - 1) & 2047 is 2047.
constexpr int kMask = MDAFlangerModule::kBufferSize - 1;

} // namespace

MDAFlangerModule::MDAFlangerModule(ModuleAPI& api_, const LoadData& state) : ThreeKnobEffect(api_)
{
    for (std::size_t i = 0; i < params.size(); ++i)
        params[i] = kInitialParams[i];
    BuildUnits(kConstructionRate);
    WriteSlots(kSlotDefaults);
    LoadModuleState(*this, state);
}

void MDAFlangerModule::BuildUnits(int rate)
{
    // Also keeps the division by the rate below from meeting zero.
    if (rate < 1)
        return;
    const float p0 = params[0], p1 = params[1], p2 = params[2], p3 = params[3], p4 = params[4];
    // p1 = 0.25 gives 125 samples and its largest value from SetParameter, 0.5, gives 500, well
    // inside the ring. With p4 = 1 the shortest delay is 0.
    const float d = 2000.0f * p1 * p1;
    const float shortest = d - d * p4;
    minDelay = shortest;
    depthSpan = d - shortest;
    wet = p2;
    dry = 1.0f - p2;
    // Maps 0..1 to -0.95..0.95, so the loop gain stays below 1; 0.267 gives about -0.44.
    feedback = 1.9f * p3 - 0.95f;
    // Below 0.01 the sweep stops (ProcessAudio then holds the phase at 0).
    rateStep = p0 < 0.01f ? 0.0f : 2.0f * std::pow(10.0f, 3.0f * p0 - 2.0f) / static_cast<float>(rate);
}

void MDAFlangerModule::SetParameter(int index, double value)
{
    const double x = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    switch (index)
    {
    case 0: params[0] = static_cast<float>(x * 0.6); break;
    case 1: params[1] = static_cast<float>(x * 0.5); break;
    case 2: params[2] = static_cast<float>(x); break;
    default: break;
    }
    // Before the first Prepare, at the rate of construction, so the coefficients always
    // follow the parameters.
    const int rate = sampleRate;
    BuildUnits(rate >= 1 ? rate : kConstructionRate);
}

bool MDAFlangerModule::LoadBinaryState(const void* data, int size)
{
    if (!ATKEffect::LoadBinaryState(data, size))
        return false;
    // Undoes SetParameter's scaling, so p0 = 0.3 shows as 0.5 on the knob.
    WriteSlots({params[0] / 0.6f, params[1] / 0.5f, params[2]});
    return true;
}

TidewellFrame* MDAFlangerModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    const int n = ClampSignalCount(value->count);
    StereoBlock* stereo = value->ToStereo();
    const float step = rateStep, span = depthSpan, shortest = minDelay, fb = feedback, w = wet, g = dry;
    if (step == 0.0f)
        phase = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        phase += step;
        // Phase runs from -1 to 1. The parabola is 0 at both ends, so the jump back by 2 causes no
        // step in the delay.
        if (phase > 1.0f)
            phase -= 2.0f;
        // Writing backwards puts older samples at higher indices: writePos + k is k samples old.
        writePos = (writePos - 1) & kMask;
        const float l = stereo->left[i];
        const float r = stereo->right[i];
        // Stored before the read below, so a delay of 0 returns the current sample.
        bufferLeft[static_cast<std::size_t>(writePos)] = l + fb * lastLeft;
        bufferRight[static_cast<std::size_t>(writePos)] = r + fb * lastRight;
        const float t = shortest + span * (1.0f - phase * phase);
        const int k = static_cast<int>(t);
        // Linear interpolation: t = 125.25 takes 0.75 of the sample 125 back and 0.25 of the one
        // 126 back.
        const float f = t - static_cast<float>(k);
        const auto a = static_cast<std::size_t>((writePos + k) & kMask);
        const auto b = static_cast<std::size_t>((writePos + k + 1) & kMask);
        lastLeft = bufferLeft[a] + f * (bufferLeft[b] - bufferLeft[a]);
        lastRight = bufferRight[a] + f * (bufferRight[b] - bufferRight[a]);
        stereo->left[i] = l * g - w * lastLeft;
        stereo->right[i] = r * g - w * lastRight;
    }
    if (std::abs(lastLeft) <= kDenormalLimit)
        lastLeft = lastRight = 0.0f;
    return frame;
}

void MDAFlangerModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    // The texts follow the labels, computed from the parameters the effect uses.
    const float p0 = params[0], p1 = params[1];
    // With p0 = 0.3 and p1 = 0.25 the texts show 11 (from 10.5) and 1 (from 1.3).
    DrawThreeKnobSlot(index, texture, highlighted, std::lround(1.0 + 19.0 * p0 / 0.6),
                      std::lround(0.1 + 2.4 * (p1 + p1)));
}

FlangerProcessor::FlangerProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Flanger", "Flanger", hostIndex)
{
    module = std::make_unique<MDAFlangerModule>(api, state).release();
}

} // namespace ambrin
