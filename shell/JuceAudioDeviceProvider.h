#pragma once

#include "engine/api/AudioDeviceProvider.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace ambrin {

// The audio devices of a framework device manager (ALSA, and JACK when present), for the
// settings page of the stand-alone application. The manager is not owned and outlives this.
class JuceAudioDeviceProvider final : public AudioDeviceProvider
{
public:
    explicit JuceAudioDeviceProvider(juce::AudioDeviceManager& manager_) : manager(manager_) {}

    void GetDeviceNames(bool input, std::vector<std::string>& out) override;
    std::string GetCurrentDeviceName(bool input) override;
    std::uint64_t GetActiveInputChannels() override;
    std::vector<std::string> GetInputChannelNames() override;
    std::int32_t GetBufferSize() override;
    std::string ApplySetup(const std::string& inputDevice, std::uint64_t inputChannels, const std::string& outputDevice,
                           std::uint64_t outputChannels, std::int32_t bufferSize) override;

private:
    juce::AudioDeviceManager& manager;
};

} // namespace ambrin
