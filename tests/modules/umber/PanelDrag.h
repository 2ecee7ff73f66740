#pragma once

// A press at (x, y) pixels, then a drag of dy pixels from there, each drawn as one paint of
// the panel, the way a knob is turned with the mouse.

#include "ui/core/InputSnapshot.h"

namespace ambrin::test {

template <typename Draw>
void PressAndDrag(Draw&& draw, int x, int y, int dy)
{
    InputSnapshot press;
    press.x = x;
    press.y = y;
    press.pressed = press.down = 1;
    draw(press);
    InputSnapshot drag;
    drag.x = x;
    drag.y = y;
    drag.down = drag.dragging = 1;
    drag.dragY = dy;
    draw(drag);
}

} // namespace ambrin::test
