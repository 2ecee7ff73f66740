/*
 * Collects mouse events in atomics and turns them into one snapshot per frame. The handlers only
 * store or add to the record; FormSnapshot works out the drag step, copies the record, takes the
 * edge flags and then moves the record on. Drag sets the dragging flag and only FormSnapshot
 * clears it, once it has seen the drop, so the press point stays put until the drag is settled.
 */
#include "ui/RawInput.h"

namespace ambrin {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}

void RawInput::Move(std::int32_t x_, std::int32_t y_) noexcept
{
    if (dragging.load(std::memory_order_acquire) != 0)
        return;
    x.store(x_, kRelaxed);
    y.store(y_, kRelaxed);
}

void RawInput::Press() noexcept
{
    down.store(1, kRelaxed);
    pressed.store(1, std::memory_order_release);
}

void RawInput::Drag(std::int32_t dx, std::int32_t dy) noexcept
{
    dragX.store(dx, kRelaxed);
    dragY.store(dy, kRelaxed);
    // Released after the offsets, so a reader that acquires the flag sees offsets at least this
    // new.
    dragging.store(1, std::memory_order_release);
}

void RawInput::Release(bool moved) noexcept
{
    (moved ? dropped : clicked).store(1, kRelaxed);
    down.store(0, std::memory_order_release);
}

void RawInput::Wheel(float dx, float dy) noexcept
{
    // Added rather than stored, because several wheel events can arrive between two frames.
    wheelX.fetch_add(dx, kRelaxed);
    wheelY.fetch_add(dy, kRelaxed);
}

InputSnapshot RawInput::Read() const noexcept
{
    InputSnapshot s;
    s.x = x.load(kRelaxed);
    s.y = y.load(kRelaxed);
    s.dragX = dragX.load(kRelaxed);
    s.dragY = dragY.load(kRelaxed);
    s.dragStepX = dragStepX.load(kRelaxed);
    s.dragStepY = dragStepY.load(kRelaxed);
    s.down = down.load(std::memory_order_acquire);
    s.dragging = dragging.load(std::memory_order_acquire);
    s.pressed = pressed.load(kRelaxed);
    s.clicked = clicked.load(kRelaxed);
    s.dropped = dropped.load(kRelaxed);
    s.wheelX = wheelX.load(kRelaxed);
    s.wheelY = wheelY.load(kRelaxed);
    s.previousWheelY = previousWheelY.load(kRelaxed);
    s.heldFrames = heldFrames.load(kRelaxed);
    return s;
}

void RawInput::FormSnapshot(InputSnapshot& view, InputSnapshot& previous) noexcept
{
    // The drag step: how far the drag moved since the previous snapshot (0 in its first frame).
    std::int32_t stepX = 0, stepY = 0;
    if (dragging.load(std::memory_order_acquire) != 0 && previous.dragging != 0)
    {
        // With an offset of 12 in the previous snapshot and 20 now, the step is 8.
        stepX = dragX.load(kRelaxed) - previous.dragX;
        stepY = dragY.load(kRelaxed) - previous.dragY;
    }
    dragStepX.store(stepX, kRelaxed);
    dragStepY.store(stepY, kRelaxed);
    // The view still holds the last frame here, so this must come before it is overwritten.
    previousWheelY.store(view.wheelY, kRelaxed);

    InputSnapshot s = Read();
    // The exchanged values replace those Read copied, so an edge arriving in between is still
    // reported in this frame.
    s.pressed = pressed.exchange(0, std::memory_order_acq_rel);
    s.clicked = clicked.exchange(0, std::memory_order_acq_rel);
    s.dropped = dropped.exchange(0, std::memory_order_acq_rel);
    s.handled = 0;
    // Kept apart from the view, which widgets alter while drawing.
    previous = s;
    view = s;

    if (s.dropped != 0)
    {
        // The pointer is now where the drag ended. Moves are ignored until dragging clears.
        x.store(s.x + s.dragX, kRelaxed);
        y.store(s.y + s.dragY, kRelaxed);
        dragX.store(0, kRelaxed);
        dragY.store(0, kRelaxed);
        // Cleared last: were it cleared earlier, a new Move could be overwritten by the position
        // stored above.
        dragging.store(0, std::memory_order_release);
    }
    // Subtracting instead of zeroing keeps movement added since the copy: if 2 was handed out and
    // 3 has gathered, 1 remains.
    wheelX.fetch_sub(s.wheelX, kRelaxed);
    wheelY.fetch_sub(s.wheelY, kRelaxed);
    // Stored after the copy, so the first snapshot of a still press reads 0 and the next one 1.
    heldFrames.store(s.down != 0 && s.dragging == 0 ? s.heldFrames + 1 : 0, kRelaxed);
}

} // namespace ambrin
