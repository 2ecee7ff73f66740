#pragma once

#include <cstdint>
#include <vector>

namespace ambrin {

namespace Keys {

// One key event of a user-interface frame.
struct KeyPress
{
    std::int32_t keyCode;   // the framework's key code: letters upper case, Escape 27
    std::int32_t modifiers; // 8 = the command key alone
    std::int32_t character;
};

// The key codes and modifier flags views compare with, in the values of the platform the
// design was made on (the key normaliser of the user interface maps the framework's to them).
inline constexpr std::int32_t kEnter = 13;
inline constexpr std::int32_t kEscape = 27;
inline constexpr std::int32_t kDelete = 127; // Backspace and Delete alike
inline constexpr std::int32_t kUp = 0xF700;
inline constexpr std::int32_t kDown = 0xF701;
inline constexpr std::int32_t kLeft = 0xF702;
inline constexpr std::int32_t kRight = 0xF703;
inline constexpr std::int32_t kF1 = 63236; // F1 .. F12 are kF1 .. kF1 + 11
inline constexpr std::int32_t kF12 = kF1 + 11;

inline constexpr std::int32_t kShiftModifier = 1;
inline constexpr std::int32_t kControlModifier = 2;
inline constexpr std::int32_t kAltModifier = 4;
inline constexpr std::int32_t kCommandModifier = 8;

} // namespace Keys

// The key events of one frame, handed unchanged to every view and panel.
using KeyPressList = std::vector<Keys::KeyPress>;

} // namespace ambrin
