#pragma once

#include "render/RemoteDisplay.h"
#include "ui/core/InputSnapshot.h"

namespace ambrin {

// The input snapshot's part that travels over the remote display: the position and the drag,
// and the button fields (held, dragging, pressed, clicked) with the one after them (dropped).
namespace remotedisplay {

inline PointerRecord PointerOf(const InputSnapshot& s) noexcept
{
    PointerRecord p;
    p.x = s.x;
    p.y = s.y;
    p.dragX = s.dragX;
    p.dragY = s.dragY;
    p.buttons[0] = static_cast<std::uint8_t>(s.down);
    p.buttons[1] = static_cast<std::uint8_t>(s.dragging);
    p.buttons[2] = static_cast<std::uint8_t>(s.pressed);
    p.buttons[3] = static_cast<std::uint8_t>(s.clicked);
    p.after = static_cast<std::uint8_t>(s.dropped);
    return p;
}

// The snapshot a received pointer makes: its fields, the button bytes zero-extended, and
// everything else (drag steps, wheel, the taken flag, the hold counter) cleared.
inline InputSnapshot SnapshotOf(const PointerRecord& p) noexcept
{
    InputSnapshot s;
    s.x = p.x;
    s.y = p.y;
    s.dragX = p.dragX;
    s.dragY = p.dragY;
    s.down = p.buttons[0];
    s.dragging = p.buttons[1];
    s.pressed = p.buttons[2];
    s.clicked = p.buttons[3];
    s.dropped = p.after;
    return s;
}

} // namespace remotedisplay

} // namespace ambrin
