// Compiled into the stand-alone program only: it alone has the framework's stand-alone window,
// whose plug-in holder owns the device manager the audio devices page drives and the audio
// settings dialog that page's MORE OPTIONS opens.
#include "shell/StandaloneDevices.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
// The window's header expects the modules above to be in scope, as in the wrapper itself.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace ambrin {

namespace {

juce::AudioDeviceManager* StandaloneHolderDevices()
{
    juce::StandalonePluginHolder* holder = juce::StandalonePluginHolder::getInstance();
    return holder != nullptr ? &holder->deviceManager : nullptr;
}

void ShowHolderSettings()
{
    if (juce::StandalonePluginHolder* holder = juce::StandalonePluginHolder::getInstance())
        holder->showAudioSettingsDialog();
}

const bool registered = [] {
    SetStandaloneDeviceLookup(&StandaloneHolderDevices);
    SetStandaloneSettingsDialog(&ShowHolderSettings);
    return true;
}();

} // namespace

} // namespace ambrin
