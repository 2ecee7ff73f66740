/*
 * Mixes the dry stereo signal with three delayed voices whose delay times wander with low-passed
 * noise. Left and right have a voice each, and a centre voice fed from the left input goes to both
 * sides. SetParameter stores a setting first and then applies it to the existing units, while
 * ApplySettings gives the stored settings to new ones. DRY / WET touches no unit: ProcessAudio
 * reads it for each block.
 */
#include "modules/effects/ChorusModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

} // namespace

// Wires two paths into the delay line: the audio into port 0, and noise through the low-pass and
// offsetVolume into port 1 as the delay in samples. Blend and feedback are 0 and feedforward is 1,
// so only the delayed signal comes out; ProcessAudio adds the dry part. Volume 10 and offset 20
// hold until ApplyToVoices replaces them.
ATKMonoChorus::ATKMonoChorus(int voice, int rate) : delayLine(LineLength(rate)), voiceIndex(voice)
{
    lowpass.SetInputPort(0, noise, 0);
    offsetVolume.SetInputPort(0, lowpass, 0);
    delayLine.SetInputPort(0, input, 0);
    delayLine.SetInputPort(1, offsetVolume, 0);
    output.SetInputPort(0, delayLine, 0);
    noise.SetVolume(1.0f);
    noise.SetOffset(0.0f);
    lowpass.SetCutoff(1.0f);
    delayLine.SetCentralDelay(0);
    delayLine.SetBlend(0.0f);
    delayLine.SetFeedback(0.0f);
    delayLine.SetFeedforward(1.0f);
    offsetVolume.SetVolume(10.0f);
    offsetVolume.SetOffset(20.0f);
}

// Voices 0, 1 and 2 skip 0, 100 and 141 noise samples. Without this, voices restarted from the
// same seed would all draw the same noise.
int ATKMonoChorus::NoiseAdvance(int voice) noexcept
{
    return static_cast<int>(100.0 * std::sqrt(static_cast<double>(std::max(voice, 0))));
}

// A sixteenth of a second: 3000 samples at 48000. The line is sized once, in the constructor, so
// Build at another rate does not resize it.
int ATKMonoChorus::LineLength(int rate) noexcept { return std::max(rate / 16, 2); }

void ATKMonoChorus::Build(int rate)
{
    if (rate != input.GetOutputSamplingRate())
    {
        atk::BaseFilter* filters[] = {&input, &noise, &lowpass, &offsetVolume, &delayLine, &output};
        for (atk::BaseFilter* f : filters)
        {
            f->SetInputSamplingRate(rate);
            f->SetOutputSamplingRate(rate);
        }
    }
    // The same start as a new unit's: silence, the noise from its seed.
    delayLine.Clear();
    lowpass.Reset();
    noise.Restart();
    noise.Process(NoiseAdvance(voiceIndex));
}

ATKChorusModule::ATKChorusModule(ModuleAPI& api_, const LoadData& state) : ThreeKnobEffect(api_)
{
    // The defaults go in first, so a slot that the state doesn't set keeps a valid value.
    WriteSlots(kSlotDefaults);
    LoadModuleState(*this, state);
}

namespace {

// Voice index (left, centre, right) to its channel of the units.
constexpr int kVoiceChannels[3] = {ATKUnits::kLeft, ATKUnits::kCentre, ATKUnits::kRight};

// The cast holds because MakeUnits puts nothing but ATKMonoChorus into the channels. Voice order
// differs from channel order: voice 1, the centre, is channel 2.
ATKMonoChorus* VoiceOf(const ATKUnits* units, int index) noexcept
{
    if (units == nullptr || index < 0 || index > 2)
        return nullptr;
    return static_cast<ATKMonoChorus*>(units->Channel(kVoiceChannels[index]));
}

} // namespace

ATKMonoChorus* ATKChorusModule::Voice(int index) const
{
    return units.WithNewest([&](ATKUnits* newest) { return VoiceOf(newest, index); });
}

// The rate member is still 0 on return. It must be set before ApplySettings, which uses it to turn
// milliseconds into samples.
std::unique_ptr<ATKUnits> ATKChorusModule::MakeUnits(int rate)
{
    auto made = std::make_unique<ATKUnits>();
    for (int v = 0; v < 3; ++v)
        made->channels[static_cast<std::size_t>(kVoiceChannels[v])] = std::make_unique<ATKMonoChorus>(v, rate);
    return made;
}

void ATKChorusModule::ApplySettings(ATKUnits& made)
{
    for (int index = 0; index < 3; ++index)
        ApplyToVoices(made, index);
}

void ATKChorusModule::ApplyToVoices(ATKUnits& made, int index) noexcept
{
    const float rate = static_cast<float>(made.rate);
    switch (index)
    {
    case 0:
    {
        // 1 to 20 ms. Depth 0.5 gives 10.5 ms, or 504 samples at 48000 before the voice's factor.
        const float ms = 19.0f * depthValue.load() + 1.0f;
        for (int v = 0; v < 3; ++v)
            if (ATKMonoChorus* voice = VoiceOf(&made, v))
            {
                const float samples = kDelayFactors[v] * ms * rate / 1000.0f;
                // Equal volume and offset make the delay samples x (1 + noise): none at noise -1,
                // twice the value at +1.
                voice->offsetVolume.SetVolume(samples);
                voice->offsetVolume.SetOffset(samples);
            }
        break;
    }
    case 1:
    {
        // 0.1 to 2.5 Hz; the 0.1 keeps the noise moving when the knob is at zero.
        const float hz = 2.4f * rateValue.load() + 0.1f;
        for (int v = 0; v < 3; ++v)
            if (ATKMonoChorus* voice = VoiceOf(&made, v))
                voice->lowpass.SetCutoff(kCutoffFactors[v] * hz);
        break;
    }
    default: break;
    }
}

void ATKChorusModule::SetParameter(int index, double value)
{
    // NaN and both infinities become 0; clamp alone would let NaN through.
    const float x = static_cast<float>(std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0);
    switch (index)
    {
    case 0: depthValue = x; break;
    case 1: rateValue = x; break;
    case 2: wet = x; return;
    default: return;
    }
    ForEachUnits([&](ATKUnits& running) { ApplyToVoices(running, index); });
}

bool ATKChorusModule::LoadBinaryState(const void* data, int size)
{
    if (!ATKEffect::LoadBinaryState(data, size))
        return false;
    // Runs only after the base accepted the bytes, and brings the slots in line with the loaded
    // settings.
    WriteSlots({depthValue, rateValue, wet});
    return true;
}

TidewellFrame* ATKChorusModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    const int n = ClampSignalCount(value->count);
    StereoBlock* stereo = value->ToStereo();
    const ATKUnits* current = units.Adopt();
    ATKMonoChorus* left = VoiceOf(current, 0);
    ATKMonoChorus* centre = VoiceOf(current, 1);
    ATKMonoChorus* right = VoiceOf(current, 2);
    float a[kSignalBlockSize] = {};
    float b[kSignalBlockSize] = {};
    float c[kSignalBlockSize] = {};
    // If a voice is missing, the buffers stay zero and only the scaled dry signal remains.
    if (left != nullptr && centre != nullptr && right != nullptr)
    {
        left->Run(stereo->left, a, n);
        right->Run(stereo->right, c, n);
        // All voices must run before the mix, which overwrites the inputs they read.
        centre->Run(stereo->left, b, n);
    }
    const float w = wet;
    const float keep = 1.0f - w;
    for (int i = 0; i < n; ++i)
    {
        // With w = 0.5 this is half the dry signal plus a quarter of each of the two voices.
        stereo->left[i] = stereo->left[i] * keep + (a[i] + b[i]) * w * 0.5f;
        stereo->right[i] = stereo->right[i] * keep + (b[i] + c[i]) * w * 0.5f;
    }
    return frame;
}

void ATKChorusModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    const float depth = depthValue, rate = rateValue;
    // The same ranges as in ApplyToVoices, rounded to whole numbers: a rate of 1.3 Hz shows as 1.
    DrawThreeKnobSlot(index, texture, highlighted, std::lround(1.0 + 19.0 * depth), std::lround(0.1 + 2.4 * rate));
}

ChorusProcessor::ChorusProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Chorus", "Chorus", hostIndex)
{
    module = std::make_unique<ATKChorusModule>(api, state).release();
}

} // namespace ambrin
