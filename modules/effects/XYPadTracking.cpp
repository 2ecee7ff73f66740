/*
 * Turns one frame of mouse input over a rectangle into two slot values and a new trail point. The
 * state carries the drag from frame to frame, so the same state must be passed every frame for a
 * release or an exit to be noticed.
 */
#include "modules/effects/XYPadTracking.h"

#include "engine/grid/ParameterSlot.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>

namespace ambrin {

void UpdateXYPadFromMouse(XYPadState& state, const SpriteEntry& area, InputSnapshot& input, ParameterSlot& slotX,
                          ParameterSlot& slotY) noexcept
{
    if (input.down == 0)
        state.engaged = false;
    if (!PointerInside(input, area.x, area.y, area.w, area.h))
    {
        state.engaged = false;
        return;
    }
    if (input.handled == 0 && input.clicked != 0)
        state.trailCount = 0;
    if (input.down != 0)
    {
        // Also true when the pointer comes back with the button still held, since leaving cleared
        // the flag; the trail then starts afresh.
        if (!state.engaged)
            state.trailCount = 0;
        slotX = ParameterSlot{};
        slotY = ParameterSlot{};
        state.engaged = true;
    }
    else if (!state.engaged)
        return;

    // Shifting a full trail down by one frees index 255 for the write below, which would otherwise
    // land past the end.
    if (state.trailCount >= XYPadState::kTrailLength)
    {
        std::copy(state.trail.begin() + 1, state.trail.end(), state.trail.begin());
        state.trailCount = XYPadState::kTrailLength - 1;
    }
    // Screen y grows downwards, hence the flip below: with the area at y 100 and height 200, a
    // pointer at 150 gives v = 0.25 and a stored y of 0.75.
    const float u = (static_cast<float>(input.x + input.dragX) - area.x) / area.w;
    const float v = (static_cast<float>(input.y + input.dragY) - area.y) / area.h;
    state.x = u;
    state.y = 1.0f - v;
    const XYPoint point{std::clamp(u, 0.0f, 1.0f), std::clamp(1.0f - v, 0.0f, 1.0f)};
    state.trail[static_cast<std::size_t>(state.trailCount++)] = point;
    slotX.StoreValue(point.x);
    slotY.StoreValue(point.y);
    input.handled = 1;
}

} // namespace ambrin
