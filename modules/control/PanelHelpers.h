#pragma once

#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

namespace ambrin {

// Small geometry and click helpers of the control modules' panels.
namespace control_panel {

// The rectangle at fractions of area.
inline SpriteEntry Place(const SpriteEntry& area, float x, float y, float w, float h) noexcept
{
    SpriteEntry r;
    r.x = area.x + x * area.w;
    r.y = area.y + y * area.h;
    r.w = w * area.w;
    r.h = h * area.h;
    return r;
}

inline bool Hovers(const InputSnapshot& input, const SpriteEntry& r) noexcept
{
    return PointerInside(input, r.x, r.y, r.w, r.h);
}

// The frame's click when it lies in r and no other element has taken it; taking it marks it
// handled.
inline bool TakeClick(InputSnapshot& input, const SpriteEntry& r) noexcept
{
    if (input.clicked == 0 || input.handled != 0 || !Hovers(input, r))
        return false;
    input.handled = 1;
    return true;
}

} // namespace control_panel

} // namespace ambrin
