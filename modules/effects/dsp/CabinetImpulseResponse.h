#pragma once

// A short loudspeaker-cabinet impulse response from a 64-bit seed (decaying noise through a
// saturating four-pole ladder low-pass, peak 1.0, meant for 44100 Hz), and the 256-bin
// unit-sum magnitude spectrum the cabinet module draws and compares.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace ambrin {

constexpr int kCabinetImpulseResponseLength = 485;
constexpr int kCabinetImpulseResponseRate = 44100;
constexpr int kCabinetSpectrumBins = 256;

// A buffer without channels or shorter than 485 samples becomes 1 x 485; a larger one keeps
// its shape with every channel cleared and the response in channel 0.
void GenerateCabinetImpulseResponse(std::int64_t seed, juce::AudioBuffer<float>& buffer);

// From the first min(count, 512) samples; bin 255 is 0; bins sum to 1 (all 0 for silence).
void ComputeCabinetSpectrum(int count, const float* samples, float spectrum[kCabinetSpectrumBins]);

} // namespace ambrin
