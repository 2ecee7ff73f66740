#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ambrin {

// Sideways scrolling with the usual Linux gestures, which the framework's own X11 windows do
// not pass on.
//
// A touchpad's horizontal scroll and a tilting wheel reach an X11 window as presses of buttons
// 6 (left) and 7 (right), which the framework's window ignores. InstallSidewaysWheel watches
// the framework's X11 event reading (once per process; nothing happens without an X11
// display) and hands each such press to the window's component as a horizontal wheel step,
// the same size as the framework's vertical step. Message thread, once a window is showing.
void InstallSidewaysWheel();

// The wheel as the rack reads it: the wheel turned with Shift held scrolls sideways, as on
// most Linux desktops (a vertical delta with no horizontal one becomes horizontal).
juce::MouseWheelDetails SidewaysWithShift(const juce::MouseWheelDetails& wheel, const juce::ModifierKeys& mods);

} // namespace ambrin
