#pragma once

#include "engine/api/ModuleAPI.h"

#include <cstdint>

namespace ambrin {

// One sine voice of the bank. Frequencies are in cycles per sample.
struct RawVoice
{
    std::int32_t startCount = 0; // 1 when started or silent, +1 at every block start
    float frequency = 0.0f;      // for the current block
    float amplitude = 0.0f;      // reached at the end of the current block
    float previousFrequency = 0.0f;
    float previousAmplitude = 0.0f;
    double phase = 0.0;  // in cycles
    bool active = false; // fed during the current block
};

// 128 sine voices that a module sets once per audio block and reads back as one stereo block.
// Each voice glides its frequency and amplitude linearly across the block from the previous
// block's values, so the sum has no steps when the values change once per block; a voice that
// is not fed fades out over one block. Audio thread only; no lock, no allocation.
class RawVoiceBank
{
public:
    static constexpr int kVoices = 128;

    void SetSampleRate(double rate) noexcept { sampleRate = rate; }
    double SampleRate() const noexcept { return sampleRate; }

    // Starts a voice block: every voice unfed, its current values becoming the previous ones.
    void Reset() noexcept;

    // Sets one voice for the current block; a restarted voice begins at phase 0 and still
    // glides from its previous values. False, changing nothing, for a voice outside 0..127.
    bool Feed(int voice, bool start, float frequency, float amplitude) noexcept;

    // Clears all 256 samples of both channels and adds every sounding voice over the block's
    // count (at most 256; 0 or less renders nothing). Both channels get the same signal.
    void Render(RawVoiceBlock& block) noexcept;

    const RawVoice& Voice(int index) const noexcept { return voices[index]; }

private:
    RawVoice voices[kVoices];
    double sampleRate = 0.0;
};

} // namespace ambrin
