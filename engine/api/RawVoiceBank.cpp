#include "engine/api/RawVoiceBank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void RawVoiceBank::Reset() noexcept
{
    for (RawVoice& v : voices)
    {
        v.active = false;
        v.startCount += 1;
        v.previousFrequency = v.frequency;
        v.previousAmplitude = v.amplitude;
    }
}

bool RawVoiceBank::Feed(int voice, bool start, float frequency, float amplitude) noexcept
{
    if (voice < 0 || voice >= kVoices)
        return false;
    RawVoice& v = voices[voice];
    v.frequency = frequency;
    v.amplitude = amplitude;
    v.active = true;
    if (start)
    {
        v.startCount = 1;
        v.phase = 0.0;
    }
    return true;
}

void RawVoiceBank::Render(RawVoiceBlock& block) noexcept
{
    std::fill(std::begin(block.left), std::end(block.left), 0.0f);
    std::fill(std::begin(block.right), std::end(block.right), 0.0f);
    // The count is outside input to the bank; more than the block holds would write past it.
    const int n = std::min(block.count, RawVoiceBlock::kMaxSamples);
    constexpr double kTwoPi = 2.0 * std::numbers::pi;

    for (RawVoice& v : voices)
    {
        if (!v.active)
            v.amplitude = 0.0f;
        if (v.amplitude == 0.0f && v.previousAmplitude == 0.0f)
        {
            v.startCount = 1;
            continue;
        }
        if (n < 1)
            continue;
        const float da = (v.amplitude - v.previousAmplitude) / static_cast<float>(n);
        const float df = (v.frequency - v.previousFrequency) / static_cast<float>(n);
        for (int i = 0; i < n; ++i)
        {
            const double s = std::sin(kTwoPi * v.phase);
            const float g = v.previousAmplitude + da * static_cast<float>(i);
            block.left[i] = static_cast<float>(block.left[i] + g * s);
            block.right[i] = static_cast<float>(block.right[i] + g * s);
            v.phase += v.previousFrequency + df * static_cast<float>(i);
        }
    }

    for (RawVoice& v : voices)
    {
        // The same result as subtracting 1 while the phase exceeds 1 (integer steps are exact
        // on doubles), in one step: a huge phase must not loop for ever.
        if (!std::isfinite(v.phase))
            v.phase = 0.0;
        else if (v.phase > 1.0)
            v.phase -= std::ceil(v.phase - 1.0);
    }
}
