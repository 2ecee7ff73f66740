#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

// What the stand-alone application decides when it starts: the block size of its audio device
// and the size of its window. Message thread.

namespace ambrin {

// The engine takes blocks of 128 and 256 samples only. The stand-alone app asks for 256, and
// for 128 where the device offers no 256.
inline constexpr int kStandaloneBlockSize = 256;
inline constexpr int kStandaloneSmallBlockSize = 128;

// The setup the device manager starts from when no settings are saved: the default devices at
// kStandaloneBlockSize samples (the manager takes the device's own size where it has no such
// size).
juce::AudioDeviceManager::AudioDeviceSetup PreferredStandaloneSetup();

// Once the manager has opened its device (from saved settings or the defaults): a device that
// runs at a block size the engine refuses is moved to 256, else 128 samples, when it offers
// one of them. Returns the log line that says the device, the size it runs at and why.
juce::String SettleStandaloneBlockSize(juce::AudioDeviceManager& devices);

// The framework's stand-alone holder mutes the audio input until the user unmutes it, for fear
// of a loop from the speakers to the microphone; but the input is what the instrument plays
// into, and muted it gives no notes. Settings that have never said whether to mute the input
// are told not to; a choice the user saved stays. Call before the window is made.
void UnmuteStandaloneInputByDefault(juce::PropertySet& settings);

// The editor's size in a window that must fit the user area of the display it opens on: the
// window is the editor plus decoration (title bar, borders, notices). The editor keeps its
// aspect and shrinks until the whole window fits; it never grows.
juce::Rectangle<int> FitEditorToArea(juce::Rectangle<int> editor, juce::BorderSize<int> decoration,
                                     juce::Rectangle<int> userArea);

// Shrinks the stand-alone window's editor to fit the user area of the display the window lies
// on (FitEditorToArea) and centres the window there when it had to shrink. The window resizes
// with its editor. Returns whether it shrank.
bool FitStandaloneWindow(juce::Component& window, juce::Component& editor);

} // namespace ambrin
