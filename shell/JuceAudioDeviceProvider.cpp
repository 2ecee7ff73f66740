/*
 * Translates between the device manager's types and the plain strings, 64-bit channel masks and
 * integers of the provider interface. Questions about channels and buffer size go to the open
 * device first; when none is open the stored setup answers, except for channel names, which then
 * come back empty. Nothing is cached, so each call reads the manager's present state.
 */
#include "shell/JuceAudioDeviceProvider.h"

namespace ambrin {

namespace {

// Channel i becomes bit i, so channels 0 and 2 give 5; channels from 64 up are dropped.
std::uint64_t Bits(const juce::BigInteger& channels)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        if (channels[i])
            bits |= std::uint64_t{1} << i;
    return bits;
}

// The inverse of Bits for channels 0 to 63: 5 sets channels 0 and 2.
juce::BigInteger FromBits(std::uint64_t bits)
{
    juce::BigInteger channels;
    for (int i = 0; i < 64; ++i)
        if ((bits >> i) & 1)
            channels.setBit(i);
    return channels;
}

} // namespace

void JuceAudioDeviceProvider::GetDeviceNames(bool input, std::vector<std::string>& out)
{
    out.clear();
    if (juce::AudioIODeviceType* type = manager.getCurrentDeviceTypeObject())
        for (const juce::String& name : type->getDeviceNames(input))
            out.push_back(name.toStdString());
}

std::string JuceAudioDeviceProvider::GetCurrentDeviceName(bool input)
{
    const juce::AudioDeviceManager::AudioDeviceSetup setup = manager.getAudioDeviceSetup();
    return (input ? setup.inputDeviceName : setup.outputDeviceName).toStdString();
}

std::uint64_t JuceAudioDeviceProvider::GetActiveInputChannels()
{
    if (juce::AudioIODevice* device = manager.getCurrentAudioDevice())
        return Bits(device->getActiveInputChannels());
    return Bits(manager.getAudioDeviceSetup().inputChannels);
}

std::vector<std::string> JuceAudioDeviceProvider::GetInputChannelNames()
{
    std::vector<std::string> names;
    if (juce::AudioIODevice* device = manager.getCurrentAudioDevice())
        for (const juce::String& name : device->getInputChannelNames())
            names.push_back(name.toStdString());
    return names;
}

std::int32_t JuceAudioDeviceProvider::GetBufferSize()
{
    if (juce::AudioIODevice* device = manager.getCurrentAudioDevice())
        return device->getCurrentBufferSizeSamples();
    return manager.getAudioDeviceSetup().bufferSize;
}

std::string JuceAudioDeviceProvider::ApplySetup(const std::string& inputDevice, std::uint64_t inputChannels,
                                                const std::string& outputDevice, std::uint64_t outputChannels,
                                                std::int32_t bufferSize)
{
    // Starting from the present setup keeps what the caller does not pass, such as the sample
    // rate.
    juce::AudioDeviceManager::AudioDeviceSetup setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = juce::String::fromUTF8(inputDevice.c_str());
    setup.outputDeviceName = juce::String::fromUTF8(outputDevice.c_str());
    setup.inputChannels = FromBits(inputChannels);
    setup.outputChannels = FromBits(outputChannels);
    // With the default flags left on, the manager would ignore the channel masks set above.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.bufferSize = bufferSize;
    return manager.setAudioDeviceSetup(setup, true).toStdString();
}

} // namespace ambrin
