/*
 * Forwards preparation to the spectral front end and mixes each audio value into a zeroed block
 * for it, so a null value is analysed as silence.
 */
#include "trackers/DFTModule.h"

#include "engine/core/SignalValue.h"

namespace ambrin {

DFTModule::DFTModule(ModuleAPI& api_) : TidewellModule(api_, 0) {}

void DFTModule::Prepare(int code, int sampleRate, int blockSize)
{
    SpectralFrontEnd::Prepare(code, sampleRate, blockSize);
}

TidewellFrame* DFTModule::ProcessAudio(SignalValue* audio, TidewellFrame* /*frame*/)
{
    float block[kFrameSamples] = {};
    if (audio != nullptr)
        audio->MixToBuffer(block); // at most 256 samples
    SpectralFrontEnd::ProcessAudio(block);
    return &frame;
}

} // namespace ambrin
