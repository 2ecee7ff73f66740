#pragma once

#include "engine/RecursivePriorityMutex.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <mutex>

// The MIDI output route of the external audio system.
class MidiOutputRouteManager
{
public:
    // The route's display name of the application's own virtual output.
    static constexpr const char* kVirtualName = "Virtual MIDI";

    // Keeps the list of the system's MIDI outputs: each run replaces it, under the timer's own
    // lock, by what the system offers now. Message thread.
    class FindMIDIDevicesTimer : public juce::Timer
    {
    public:
        static constexpr int kPeriodMilliseconds = 5000;

        explicit FindMIDIDevicesTimer(juce::String productName) : applicationName(std::move(productName)) {}
        ~FindMIDIDevicesTimer() override { stopTimer(); }

        void timerCallback() override
        {
            juce::Array<juce::MidiDeviceInfo> found = juce::MidiOutput::getAvailableDevices();
            const std::lock_guard guard(lock);
            devices.swapWith(found);
        }

        // A copy of the list, under the lock.
        juce::Array<juce::MidiDeviceInfo> Devices()
        {
            const std::lock_guard guard(lock);
            return devices;
        }

        const juce::String applicationName;
        juce::String text; // the virtual output's display name

    private:
        RecursivePriorityMutex lock;
        juce::Array<juce::MidiDeviceInfo> devices;
    };
};
