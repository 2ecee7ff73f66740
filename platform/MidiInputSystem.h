#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The system's MIDI inputs as the MIDI control module uses them: the device list, opening an
// input with a callback, and a notification when the list changes. The program uses the
// framework's ALSA inputs (SystemMidiInputs); tests give a fake. Without an ALSA sequencer
// the device list is simply empty.

namespace ambrin {

struct MidiInputDeviceInfo
{
    std::string name;
    std::string identifier;

    bool operator==(const MidiInputDeviceInfo&) const = default;
};

// One opened input. Destroying it stops and closes it; no callback runs after that.
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    // The name the input reports once opened (empty when it reports none).
    virtual std::string GetName() = 0;
    // Messages reach the callback from here on, on the input's own thread.
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

// Held while list changes should be reported; destroying it stops the reports.
class MidiDeviceListWatch
{
public:
    virtual ~MidiDeviceListWatch() = default;
};

class MidiInputSystem
{
public:
    virtual ~MidiInputSystem() = default;

    // The available inputs in the platform's order.
    virtual std::vector<MidiInputDeviceInfo> AvailableDevices() = 0;
    // The input with that identifier, delivering to callback once started; null when it
    // cannot be opened.
    virtual std::unique_ptr<MidiInputPort> Open(const std::string& identifier, juce::MidiInputCallback& callback) = 0;
    // Calls changed on the message thread whenever the device list differs from the one seen
    // before.
    virtual std::unique_ptr<MidiDeviceListWatch> WatchDeviceList(std::function<void()> changed) = 0;
};

// The framework's MIDI inputs (ALSA on Linux). Device changes are found by comparing the
// device list once a second on a message-thread timer; with no message manager running there
// are no reports.
MidiInputSystem& SystemMidiInputs();

} // namespace ambrin
