#pragma once

#include "ui/core/KeyPress.h"

#include <cstdint>

namespace juce {
class KeyPress;
}

namespace ambrin {

// The framework's key codes and modifier flags on this platform turned into the values the
// views compare with (KeyPress.h): F1 to F12 63236 to 63247, the arrows 0xF700 to 0xF703
// (up, down, left, right), Backspace and Delete 127, Enter 13, Escape 27, letters upper case,
// every other code unchanged; Ctrl is the command modifier (8), Shift 1, Alt 4, mouse-button
// flags dropped.
std::int32_t NormaliseKeyCode(int frameworkKeyCode) noexcept;
std::int32_t NormaliseModifiers(int frameworkModifierFlags) noexcept;

// The key record of a framework key press, its text character kept.
Keys::KeyPress NormaliseKey(const juce::KeyPress& key);

} // namespace ambrin
