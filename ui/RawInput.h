#pragma once

#include "ui/core/InputSnapshot.h"

#include <atomic>
#include <cstdint>

namespace ambrin {

// The mouse record between the editor's input handlers (message thread) and the frame entry
// of the main component (sprite server thread), which turns it into the frame's snapshot once
// per frame. Positions are physical pixels. Every field is an atomic written whole; the edge
// flags (pressed, clicked, dropped) are taken by exchange, so a press arriving while a
// snapshot is formed lands in this frame or the next, never in neither.
class RawInput
{
public:
    // Editor side. A move while dragging changes nothing: during a drag the position stays
    // at the press point and the drag offset grows.
    void Move(std::int32_t x, std::int32_t y) noexcept;
    // The button went down (the position is the one the last move left).
    void Press() noexcept;
    // The pointer moved with the button held: offset from the press point.
    void Drag(std::int32_t dx, std::int32_t dy) noexcept;
    // The button went up; moved tells whether the pointer moved since it went down.
    void Release(bool moved) noexcept;
    // Adds wheel movement; it waits until a snapshot hands it out.
    void Wheel(float dx, float dy) noexcept;

    // A copy of the record.
    InputSnapshot Read() const noexcept;

    // Frame entry: forms this frame's snapshot into view from the record and the previous
    // record (the record as the last snapshot was formed), and moves the record on: a drop
    // moves the pointer to where the drag ended, edges are cleared, the wheel movement handed
    // out is subtracted, held frames count on while the button is held still.
    void FormSnapshot(InputSnapshot& view, InputSnapshot& previous) noexcept;

private:
    std::atomic<std::int32_t> x{0}, y{0};
    std::atomic<std::int32_t> dragX{0}, dragY{0};
    std::atomic<std::int32_t> dragStepX{0}, dragStepY{0};
    std::atomic<std::int32_t> down{0}, dragging{0};
    std::atomic<std::int32_t> pressed{0}, clicked{0}, dropped{0};
    std::atomic<float> wheelX{0.0f}, wheelY{0.0f}, previousWheelY{0.0f};
    std::atomic<std::int32_t> heldFrames{0};
};

} // namespace ambrin
