#pragma once

#include <cstdint>

namespace ambrin {

// A decoded audio file read as 32-bit float samples at its own sample rate.
class AudioSampleSource
{
public:
    virtual ~AudioSampleSource() = default;

    virtual std::int64_t LengthInSamples() const = 0;
    virtual int ChannelCount() const = 0;
    // Samples per second of the file; 0 when it does not say.
    virtual double SampleRate() const { return 0.0; }

    // Reads count samples from start: the first channel into left, the second (the first
    // again for a mono source) into right. Samples past the end read as 0. False on a read
    // error.
    virtual bool Read(std::int64_t start, int count, float* left, float* right) = 0;
};

} // namespace ambrin
