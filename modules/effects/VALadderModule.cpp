/*
 * Runs each block through one ladder filter whose settings are fixed by Prepare, which therefore
 * has to come before the first ProcessAudio.
 */
#include "modules/effects/VALadderModule.h"

#include "engine/core/SignalValue.h"

#include <memory>

namespace ambrin {

VALadderModule::VALadderModule(ModuleAPI& api_) : TidewellModule(api_, 1) {}

void VALadderModule::Prepare(int, int sampleRate, int)
{
    const double rate = sampleRate;
    for (VAOnePoleFilter& stage : filter.stages)
    {
        stage.sampleRate = rate;
        stage.isLowpass = true;
    }
    filter.ClearStates();
    filter.sampleRate = rate;
    filter.samplePeriod = 1.0 / rate;
    filter.cutoff = kCutoffHz;
    filter.resonance = 0.0;
    filter.resonanceOffset = kResonanceOffset;
    filter.mode = 0;
    filter.drive = kDrive;
    filter.driveOffset = kDriveOffset;
    filter.lastCutoff = -1.0;
    // Comes after the rate, cutoff, resonance and drive fields, so that the coefficients rest on
    // the new values.
    filter.SetCoefficients();
}

TidewellFrame* VALadderModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    const int count = value != nullptr ? value->count : 0;
    if (count <= 0)
        return frame;
    const int n = ClampSignalCount(count);
    // Both kinds share one filter, so a switch between mono and stereo carries on from the states
    // of the block before.
    if (MonoBlock* mono = value->AsMono())
        for (int i = 0; i < n; ++i)
            mono->samples[i] = static_cast<float>(filter.Tick(mono->samples[i]));
    else if (StereoBlock* stereo = value->AsStereo())
        for (int i = 0; i < n; ++i)
            stereo->left[i] = stereo->right[i] = static_cast<float>(filter.Tick(stereo->left[i]));
    // A NaN or infinity would otherwise linger in the feedback states and spoil later blocks; the
    // samples already written stay as computed.
    filter.ClearIfNotFinite();
    return frame;
}

VALadderProcessor::VALadderProcessor(ModuleAPI& parent, int hostIndex, const LoadData&)
    : ModuleHostProcessor(&parent, "VA Ladder", "VA Ladder", hostIndex)
{
    module = std::make_unique<VALadderModule>(api).release();
}

} // namespace ambrin
