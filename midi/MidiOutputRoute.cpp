/*
 * Keeps the choice of MIDI output and hands it to readers as shared pointers. A timer refreshes
 * the list of system outputs; SelectOutputByName turns a display name into a device, taken from
 * that list or created as the application's virtual output, and SetCurrentOutput swaps it in. The
 * two output pointers share one mutex, while the device list has its own lock. The
 * ExternalAudioSystem methods at the end forward to the manager and also work without one.
 */
#include "midi/MidiOutputRoute.h"

#include "engine/player/ShellServices.h"

#include <random>

namespace ambrin {

namespace {

class SystemMidiOutputPorts : public MidiOutputPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> List() override { return juce::MidiOutput::getAvailableDevices(); }

    std::shared_ptr<MidiOutputDevice> CreateVirtual(const juce::String& name) override
    {
        return Wrap(juce::MidiOutput::createNewDevice(name), name);
    }

    std::shared_ptr<MidiOutputDevice> Open(const juce::MidiDeviceInfo& device) override
    {
        return Wrap(juce::MidiOutput::openDevice(device.identifier), device.name);
    }

private:
    // Turns a refused output into a null device, so callers need to test just the shared pointer.
    static std::shared_ptr<MidiOutputDevice> Wrap(std::unique_ptr<juce::MidiOutput> output, const juce::String& name)
    {
        if (output == nullptr)
            return nullptr;
        return std::make_shared<MidiOutputDevice>(std::move(output), name);
    }
};

} // namespace

std::unique_ptr<MidiOutputPorts> MidiOutputPorts::System() { return std::make_unique<SystemMidiOutputPorts>(); }

void MidiOutputRouteManager::FindMIDIDevicesTimer::timerCallback()
{
    // The system is asked before the lock is taken, so readers wait for the swap alone. The old
    // list ends up in found and is freed after the lock is released.
    juce::Array<juce::MidiDeviceInfo> found = ports.List();
    const std::lock_guard guard(lock);
    devices.swapWith(found);
}

juce::Array<juce::MidiDeviceInfo> MidiOutputRouteManager::FindMIDIDevicesTimer::Devices()
{
    const std::lock_guard guard(lock);
    return devices;
}

// The source must not be null: it is dereferenced here for the timer, which keeps a reference to
// it.
MidiOutputRouteManager::MidiOutputRouteManager(juce::String productName, std::unique_ptr<MidiOutputPorts> source)
    : applicationName(std::move(productName)), ports(std::move(source)), devicesTimer(*ports)
{
    devicesTimer.timerCallback(); // the first list exists before the first choice
    devicesTimer.startTimer(FindMIDIDevicesTimer::kPeriodMilliseconds);
}

MidiOutputRouteManager::~MidiOutputRouteManager() { devicesTimer.stopTimer(); }

std::shared_ptr<MidiOutputDevice> MidiOutputRouteManager::CurrentOutput() const
{
    const std::lock_guard guard(outputsLock);
    return currentOutput;
}

std::shared_ptr<MidiOutputDevice> MidiOutputRouteManager::VirtualOutput() const
{
    const std::lock_guard guard(outputsLock);
    return virtualOutput;
}

juce::String MidiOutputRouteManager::CurrentOutputName() const
{
    // One copy of the pointer serves the whole method, so the test and the returned name belong to
    // the same device even if the route changes meanwhile.
    const std::shared_ptr<MidiOutputDevice> current = CurrentOutput();
    if (current == nullptr)
        return {};
    if (current->name.startsWith(applicationName + " out"))
        return virtualDisplayName;
    return current->name;
}

void MidiOutputRouteManager::SetCurrentOutput(std::shared_ptr<MidiOutputDevice> device)
{
    {
        const std::lock_guard guard(outputsLock);
        // On equal names the passed device is dropped and the present one stays open. A null
        // device passes this test and clears the route.
        if (device != nullptr && currentOutput != nullptr && device->name == currentOutput->name)
            return;
        currentOutput.swap(device);
    }
    // The replaced output closes here, outside the lock, unless a reader still holds it.
}

std::shared_ptr<MidiOutputDevice> MidiOutputRouteManager::CreateVirtualOutput()
{
    std::mt19937 generator{std::random_device{}()};
    // The tries use consecutive numbers from a random start: 417 gives " out #417" up to " out
    // #426", and the first name the system accepts wins.
    const int first = std::uniform_int_distribution<int>{0, 998}(generator);
    for (int k = 0; k < kVirtualAttempts; ++k)
        if (auto device = ports->CreateVirtual(applicationName + " out #" + juce::String(first + k)))
            return device;
    return nullptr;
}

bool MidiOutputRouteManager::SelectOutputByName(const juce::String& name)
{
    // Choosing the present output again succeeds without opening anything. This also covers an
    // empty name when there is no current output.
    if (name == CurrentOutputName())
        return true;
    if (name.isEmpty())
    {
        SetCurrentOutput(nullptr);
        return true;
    }
    if (name == virtualDisplayName)
    {
        // An existing virtual output is reused. virtualOutput keeps it open while another output
        // is current.
        std::shared_ptr<MidiOutputDevice> device = VirtualOutput();
        if (device == nullptr)
        {
            device = CreateVirtualOutput();
            if (device == nullptr)
                return false;
            // This lock ends with the enclosing block, before SetCurrentOutput takes the same
            // mutex, which is not recursive.
            const std::lock_guard guard(outputsLock);
            virtualOutput = device;
        }
        SetCurrentOutput(std::move(device));
        return true;
    }
    // A system output is opened from the list by its identifier; a name the list lacks, or a
    // device the system will not open, leaves the route as it was.
    for (const juce::MidiDeviceInfo& listed : devicesTimer.Devices())
        if (listed.name == name)
        {
            // If several listed devices share the name, the first decides the result, even when it
            // fails to open.
            std::shared_ptr<MidiOutputDevice> device = ports->Open(listed);
            if (device == nullptr)
                return false;
            SetCurrentOutput(std::move(device));
            return true;
        }
    return false;
}

void MidiOutputRouteDeleter::operator()(MidiOutputRouteManager* manager) const noexcept { delete manager; }

std::shared_ptr<MidiOutputDevice> ExternalAudioSystem::GetCurrentOutput() const
{
    return midiRoute != nullptr ? midiRoute->CurrentOutput() : nullptr;
}

juce::String ExternalAudioSystem::GetCurrentOutputName() const
{
    return midiRoute != nullptr ? midiRoute->CurrentOutputName() : juce::String();
}

bool ExternalAudioSystem::SetCurrentOutput(std::shared_ptr<MidiOutputDevice> device)
{
    // False means that there is no route. With one the result is true, even if an equal name left
    // the output unchanged.
    if (midiRoute == nullptr)
        return false;
    midiRoute->SetCurrentOutput(std::move(device));
    return true;
}

bool ExternalAudioSystem::SelectOutputByName(const juce::String& name)
{
    return midiRoute != nullptr && midiRoute->SelectOutputByName(name);
}

} // namespace ambrin
