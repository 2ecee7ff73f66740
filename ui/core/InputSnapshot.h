#pragma once

#include <cstdint>

namespace ambrin {

// The per-frame input record handed to every view and module panel. One record is shared by
// all views of a frame and written by them: a widget that takes the press clears pressed and
// sets handled, so views framed later see the press as taken.
struct InputSnapshot
{
    std::int32_t x = 0; // pointer position in physical pixels
    std::int32_t y = 0;
    std::int32_t dragX = 0; // distance from where the button went down
    std::int32_t dragY = 0;
    std::int32_t dragStepX = 0; // change of the drag since the previous frame
    std::int32_t dragStepY = 0;
    std::int32_t down = 0;     // 1 while the button is held
    std::int32_t dragging = 0; // 1 while the pointer moves with the button held
    std::int32_t pressed = 0;  // 1 in the first snapshot after the button went down
    std::int32_t clicked = 0;  // 1 after a release without movement
    std::int32_t dropped = 0;  // 1 after a release at the end of a drag
    std::uint8_t handled = 0;  // set by whoever took the frame's press
    float wheelX = 0.0f;       // wheel movement not yet handed out
    float wheelY = 0.0f;
    float previousWheelY = 0.0f;
    std::int32_t heldFrames = 0; // earlier snapshots that showed the button down, not dragging
};

// Whether the pointer of the snapshot lies in the rectangle: left and top edges inside, right
// and bottom edges outside.
inline bool PointerInside(const InputSnapshot& input, float x, float y, float w, float h) noexcept
{
    const float px = static_cast<float>(input.x);
    const float py = static_cast<float>(input.y);
    return px >= x && px < x + w && py >= y && py < y + h;
}

} // namespace ambrin
