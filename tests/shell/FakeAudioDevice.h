#pragma once

// The part of a test's own audio device that every such device shares: it opens, plays and
// closes without sound, at the block size and channels its open() chose.
#include <juce_audio_devices/juce_audio_devices.h>

namespace ambrin::test {

class SilentAudioDevice : public juce::AudioIODevice
{
public:
    using AudioIODevice::AudioIODevice;
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return buffer; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return out; }
    juce::BigInteger getActiveInputChannels() const override { return in; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    bool opened = false, playing = false;
    juce::BigInteger in, out;
    int buffer = 512;
};

} // namespace ambrin::test
