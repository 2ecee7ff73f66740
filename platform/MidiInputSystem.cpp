/*
 * Adapts the framework's MIDI inputs to the MidiInputSystem interface. ListFrameworkInputs takes a
 * snapshot of the devices, which serves both AvailableDevices and the PollingWatch that compares
 * snapshots on a timer. Open wraps a framework input in a FrameworkPort, and no messages flow
 * until its Start is called.
 */
#include "platform/MidiInputSystem.h"

namespace ambrin {

namespace {

// A change is reported up to this much late, and a device that comes and goes between two ticks is
// not noticed.
constexpr int kPollMilliseconds = 1000;

std::vector<MidiInputDeviceInfo> ListFrameworkInputs()
{
    std::vector<MidiInputDeviceInfo> list;
    for (const juce::MidiDeviceInfo& device : juce::MidiInput::getAvailableDevices())
        list.push_back({device.name.toStdString(), device.identifier.toStdString()});
    return list;
}

class FrameworkPort final : public MidiInputPort
{
public:
    explicit FrameworkPort(std::unique_ptr<juce::MidiInput> input_) : input(std::move(input_)) {}
    ~FrameworkPort() override { input->stop(); }

    std::string GetName() override { return input->getName().toStdString(); }
    void Start() override { input->start(); }
    void Stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class PollingWatch final : public MidiDeviceListWatch, private juce::Timer
{
public:
    // The first snapshot is taken here, so devices already present are not reported as a change.
    explicit PollingWatch(std::function<void()> changed_) : changed(std::move(changed_)), seen(ListFrameworkInputs())
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            startTimer(kPollMilliseconds);
    }
    // Stopped here, while the members that timerCallback uses still exist.
    ~PollingWatch() override { stopTimer(); }

private:
    void timerCallback() override
    {
        auto now = ListFrameworkInputs();
        // Names, identifiers and their order all count, so a mere reordering is reported too.
        if (now == seen)
            return;
        // Stored before the call, so a tick that arrives while changed runs compares against the
        // new list.
        seen = std::move(now);
        changed();
    }

    std::function<void()> changed;
    std::vector<MidiInputDeviceInfo> seen;
};

class FrameworkInputs final : public MidiInputSystem
{
public:
    std::vector<MidiInputDeviceInfo> AvailableDevices() override { return ListFrameworkInputs(); }

    std::unique_ptr<MidiInputPort> Open(const std::string& identifier, juce::MidiInputCallback& callback) override
    {
        // The input keeps the callback's address, so the callback must outlive the port.
        auto input = juce::MidiInput::openDevice(juce::String(identifier), &callback);
        if (input == nullptr)
            return nullptr;
        return std::make_unique<FrameworkPort>(std::move(input));
    }

    std::unique_ptr<MidiDeviceListWatch> WatchDeviceList(std::function<void()> changed) override
    {
        return std::make_unique<PollingWatch>(std::move(changed));
    }
};

} // namespace

MidiInputSystem& SystemMidiInputs()
{
    static FrameworkInputs inputs;
    return inputs;
}

} // namespace ambrin
