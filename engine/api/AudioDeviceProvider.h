#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ambrin {

// The audio devices as the settings pages see them. The stand-alone application installs one
// in the interface; a plug-in has none. Called from the sprite server's thread.
class AudioDeviceProvider
{
public:
    virtual ~AudioDeviceProvider() = default;

    // The names of the available input (input true) or output devices.
    virtual void GetDeviceNames(bool input, std::vector<std::string>& out) = 0;
    // The device in use; empty when none.
    virtual std::string GetCurrentDeviceName(bool input) = 0;
    // The input channels in use: bit i for channel i + 1.
    virtual std::uint64_t GetActiveInputChannels() = 0;
    virtual std::vector<std::string> GetInputChannelNames() = 0;
    // The buffer size in use, in samples.
    virtual std::int32_t GetBufferSize() = 0;
    // Switches the devices; empty on success, else the error text.
    virtual std::string ApplySetup(const std::string& inputDevice, std::uint64_t inputChannels,
                                   const std::string& outputDevice, std::uint64_t outputChannels,
                                   std::int32_t bufferSize) = 0;
};

} // namespace ambrin
