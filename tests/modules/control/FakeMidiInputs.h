/*
 * Stands in for the system's MIDI inputs so that tests need no devices. Open looks an identifier
 * up in a list the test edits and hands out a port, which keeps itself in a shared map while it
 * lives; Started reads that map to tell which ports run. Ports and watches write to this object
 * when they are destroyed, so it must outlive both.
 */
#pragma once

#include "platform/MidiInputSystem.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ambrin::test {

// MIDI inputs for tests: a device list the test edits, a record of what is open and started,
// and the device-list report, given by hand (Attach, Detach).
class FakeMidiInputs : public MidiInputSystem
{
public:
    struct Port;

    class Watch : public MidiDeviceListWatch
    {
    public:
        explicit Watch(FakeMidiInputs& owner_) : owner(owner_) {}
        // There is one report slot, so ending a watch empties it and a later Attach changes the
        // list silently.
        ~Watch() override { owner.changed = nullptr; }
        FakeMidiInputs& owner;
    };

    struct Port : MidiInputPort
    {
        Port(FakeMidiInputs& owner_, std::string identifier_, std::string name_, juce::MidiInputCallback& callback_)
            : owner(owner_), identifier(std::move(identifier_)), name(std::move(name_)), callback(callback_)
        {
            // The parameter has been moved from and hides the member, so the key has to come from
            // this->identifier. The map holds one port per identifier.
            owner.live[this->identifier] = this;
        }
        ~Port() override { owner.live.erase(identifier); }
        std::string GetName() override { return name; }
        void Start() override { started = true; }
        void Stop() override { started = false; }

        FakeMidiInputs& owner;
        std::string identifier;
        std::string name;
        juce::MidiInputCallback& callback;
        bool started = false;
    };

    std::vector<MidiInputDeviceInfo> AvailableDevices() override { return devices; }

    std::unique_ptr<MidiInputPort> Open(const std::string& identifier, juce::MidiInputCallback& callback) override
    {
        const auto device = std::find_if(devices.begin(), devices.end(),
                                         [&](const MidiInputDeviceInfo& d) { return d.identifier == identifier; });
        // Presence in refused is what counts: an entry set to false refuses as well.
        if (device == devices.end() || refused.count(identifier) != 0)
            return nullptr;
        const auto reported = reportedNames.find(identifier);
        return std::make_unique<Port>(*this, identifier,
                                      reported != reportedNames.end() ? reported->second : device->name, callback);
    }

    std::unique_ptr<MidiDeviceListWatch> WatchDeviceList(std::function<void()> report) override
    {
        changed = std::move(report);
        return std::make_unique<Watch>(*this);
    }

    void Attach(const std::string& name, const std::string& identifier)
    {
        devices.push_back({name, identifier});
        // The report runs inside this call, after the device is in the list, so a listener that
        // asks for the devices finds it.
        if (changed)
            changed();
    }

    // The names of the inputs open and started now, sorted.
    std::vector<std::string> Started() const
    {
        std::vector<std::string> names;
        for (const auto& [id, port] : live)
            if (port->started)
                names.push_back(port->name);
        // live is ordered by identifier, so the names need their own sort.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<MidiInputDeviceInfo> devices;
    std::map<std::string, std::string> reportedNames; // identifier -> name reported once open
    std::map<std::string, bool> refused;              // identifiers that fail to open
    std::map<std::string, Port*> live;
    std::function<void()> changed;
};

} // namespace ambrin::test
