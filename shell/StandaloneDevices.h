#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace ambrin {

class InterfaceServices;

// The stand-alone app's device manager belongs to the framework's stand-alone wrapper, which
// only that program compiles; it registers a lookup here at start-up. In a plug-in none is
// registered and the lookup finds no manager.
using StandaloneDeviceLookup = juce::AudioDeviceManager* (*)();
void SetStandaloneDeviceLookup(StandaloneDeviceLookup lookup) noexcept;
juce::AudioDeviceManager* FindStandaloneDeviceManager() noexcept;

// The stand-alone app's audio settings dialog, registered by that program like the lookup;
// OpenStandaloneAudioSettings shows it (message thread) and is false where none is registered.
using StandaloneSettingsDialog = void (*)();
void SetStandaloneSettingsDialog(StandaloneSettingsDialog dialog) noexcept;
bool OpenStandaloneAudioSettings();

// Gives the interface a device provider over the stand-alone app's device manager, once; true
// when the interface has one afterwards. Message thread.
bool InstallStandaloneDeviceProvider(InterfaceServices& services);

} // namespace ambrin
