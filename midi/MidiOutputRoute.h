#pragma once

#include "engine/core/RecursivePriorityMutex.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <mutex>

namespace ambrin {

// A MIDI output the route sends to; shared, so a reader that holds it keeps it alive while the
// route changes. The output is null when it could not be created, and then Send does nothing.
class MidiOutputDevice
{
public:
    MidiOutputDevice(std::unique_ptr<juce::MidiOutput> device, juce::String deviceName)
        : output(std::move(device)), name(std::move(deviceName))
    {
    }
    virtual ~MidiOutputDevice() = default;
    MidiOutputDevice(const MidiOutputDevice&) = delete;
    MidiOutputDevice& operator=(const MidiOutputDevice&) = delete;

    // Sends at once, with the message's own time stamp.
    virtual void Send(const juce::MidiMessage& message)
    {
        if (output != nullptr)
            output->sendMessageNow(message);
    }

    const std::unique_ptr<juce::MidiOutput> output;
    const juce::String name;
};

// Where MIDI output devices come from: the system's sequencer, or a stand-in in tests. Both
// creating calls give null when the system refuses (no ALSA sequencer, for one).
class MidiOutputPorts
{
public:
    virtual ~MidiOutputPorts() = default;
    // The system's MIDI outputs now.
    virtual juce::Array<juce::MidiDeviceInfo> List() = 0;
    // A new virtual output of the application under this name.
    virtual std::shared_ptr<MidiOutputDevice> CreateVirtual(const juce::String& name) = 0;
    // Opens one of the listed outputs by its identifier.
    virtual std::shared_ptr<MidiOutputDevice> Open(const juce::MidiDeviceInfo& device) = 0;

    // The framework's ALSA outputs.
    static std::unique_ptr<MidiOutputPorts> System();
};

// The MIDI output route of the external audio system: the current output, the application's
// own virtual output (created the first time it is chosen) and the list of the system's
// outputs, refreshed at creation and then every 5000 ms. Message thread; the outputs are
// guarded so any thread may read the current one.
class MidiOutputRouteManager
{
public:
    // The route's display name of the application's own virtual output.
    static constexpr const char* kVirtualName = "Virtual MIDI";
    static constexpr int kVirtualAttempts = 10;

    // Keeps the list of the system's MIDI outputs: each run replaces it, under the timer's own
    // lock, by what the system offers now. Message thread.
    class FindMIDIDevicesTimer : public juce::Timer
    {
    public:
        static constexpr int kPeriodMilliseconds = 5000;

        explicit FindMIDIDevicesTimer(MidiOutputPorts& source) : ports(source) {}
        ~FindMIDIDevicesTimer() override { stopTimer(); }

        void timerCallback() override;
        // A copy of the list, under the lock.
        juce::Array<juce::MidiDeviceInfo> Devices();

    private:
        MidiOutputPorts& ports;
        RecursivePriorityMutex lock;
        juce::Array<juce::MidiDeviceInfo> devices;
    };

    MidiOutputRouteManager(juce::String productName, std::unique_ptr<MidiOutputPorts> source);
    ~MidiOutputRouteManager();
    MidiOutputRouteManager(const MidiOutputRouteManager&) = delete;
    MidiOutputRouteManager& operator=(const MidiOutputRouteManager&) = delete;

    std::shared_ptr<MidiOutputDevice> CurrentOutput() const;
    std::shared_ptr<MidiOutputDevice> VirtualOutput() const;
    // Empty without a current output; the virtual display name for the application's own
    // outputs (the application name followed by " out"); else the output's name.
    juce::String CurrentOutputName() const;
    // Replaces the current output unless the new and the current one have equal names; an
    // empty device clears it.
    void SetCurrentOutput(std::shared_ptr<MidiOutputDevice> device);
    // Chooses by display name; false when the choice could not be made (a name missing from
    // the list, a device the system would not open, no virtual output after ten attempts),
    // and then the current output stays.
    bool SelectOutputByName(const juce::String& name);

    FindMIDIDevicesTimer& DeviceList() noexcept { return devicesTimer; }

    const juce::String applicationName;
    const juce::String virtualDisplayName{kVirtualName};

private:
    std::shared_ptr<MidiOutputDevice> CreateVirtualOutput();

    std::unique_ptr<MidiOutputPorts> ports; // outlives the timer that lists through it
    mutable std::mutex outputsLock;
    std::shared_ptr<MidiOutputDevice> virtualOutput;
    std::shared_ptr<MidiOutputDevice> currentOutput;
    FindMIDIDevicesTimer devicesTimer;
};

} // namespace ambrin
