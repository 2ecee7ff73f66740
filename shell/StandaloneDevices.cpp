/*
 * Two process-wide atomic function pointers connect the shell to a stand-alone program that
 * registers them. Each is null until set, and the functions here then report that nothing is
 * available instead of calling through it.
 */
#include "shell/StandaloneDevices.h"

#include "engine/api/InterfaceServices.h"
#include "shell/JuceAudioDeviceProvider.h"

#include <atomic>

namespace ambrin {

namespace {

std::atomic<StandaloneDeviceLookup> registered{nullptr};
std::atomic<StandaloneSettingsDialog> registeredDialog{nullptr};

} // namespace

void SetStandaloneDeviceLookup(StandaloneDeviceLookup lookup) noexcept { registered.store(lookup); }

juce::AudioDeviceManager* FindStandaloneDeviceManager() noexcept
{
    // Loaded once into a local, so the null test and the call see the same pointer.
    const StandaloneDeviceLookup lookup = registered.load();
    return lookup != nullptr ? lookup() : nullptr;
}

void SetStandaloneSettingsDialog(StandaloneSettingsDialog dialog) noexcept { registeredDialog.store(dialog); }

bool OpenStandaloneAudioSettings()
{
    const StandaloneSettingsDialog dialog = registeredDialog.load();
    if (dialog == nullptr)
        return false;
    dialog();
    return true;
}

bool InstallStandaloneDeviceProvider(InterfaceServices& services)
{
    // A provider already in place is kept, whichever manager it came from.
    if (services.deviceProvider != nullptr)
        return true;
    juce::AudioDeviceManager* manager = FindStandaloneDeviceManager();
    if (manager == nullptr)
        return false;
    services.deviceProvider = std::make_unique<JuceAudioDeviceProvider>(*manager);
    return true;
}

} // namespace ambrin
