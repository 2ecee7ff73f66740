#pragma once

#include <cstdint>
#include <vector>

namespace Keys {

// One key event of a user-interface frame.
struct KeyPress
{
    std::int32_t keyCode;   // the framework's key code: letters upper case, Escape 27
    std::int32_t modifiers; // 8 = the command key alone
    std::int32_t character;
};

} // namespace Keys

// The key events of one frame, handed unchanged to every view and panel.
using KeyPressList = std::vector<Keys::KeyPress>;
