/*
 * Turns one frame of pointer and wheel input into movement of a list or selector wheel. The steps
 * run in a fixed order: velocity, activation, offset, then either a click's step or the test for
 * rest. Velocity is in pixels and the offset in rows, so the row height is applied where one feeds
 * the other.
 */
#include "ui/core/ScrollState.h"

#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ambrin {

namespace {
constexpr double kOvershoot = 0.02;
}

void UpdateScrollState(ScrollState& s, InputSnapshot& input, const SpriteEntry& area, ScrollRules rules)
{
    const bool list = rules == ScrollRules::List;
    const bool inside = PointerInside(input, area.x, area.y, area.w, area.h);
    const double frameStep = input.dragStepY;
    // Strictly more vertical than horizontal; an exact diagonal does not scroll.
    const bool verticalDrag = input.dragging != 0 && std::abs(input.dragX) < std::abs(input.dragY);
    // Rows per pixel of the area; an area without height scrolls by nothing.
    const double rowsPerPixel = area.h > 0.0f ? static_cast<double>(s.rows) / area.h : 0.0;
    const auto bounded = [&s](double v) {
        return std::min(std::max(v, s.minimum - kOvershoot), s.maximum + kOvershoot);
    };

    // A steady drag of 10 pixels per frame builds 10, 15, 17.5 and nears 20; without a drag a
    // tenth is lost each frame.
    s.velocity = inside && verticalDrag ? 0.5 * s.velocity + frameStep : 0.9 * s.velocity;

    const bool wheel = list && input.wheelY != 0.0f;
    if (inside && (input.pressed != 0 || wheel))
    {
        if (!s.active)
            s.active = true;
        else
            s.velocity = 0.0; // a press stops a coasting area
        if (!list)
            input.pressed = 0;
    }

    const double before = s.offset;
    if (s.active)
    {
        if (input.dropped != 0)
        {
            // The drag's last step still counts in the frame of the release.
            if (inside)
                s.offset = bounded(s.offset + rowsPerPixel * frameStep);
        }
        else if (inside && wheel)
            s.offset = bounded(s.offset + input.wheelY);
        else if (inside && verticalDrag)
            s.offset = bounded(s.offset + rowsPerPixel * frameStep);
        else
        {
            const double step = rowsPerPixel * s.velocity;
            if (std::abs(step) > (s.snap ? 0.15 : 0.05))
                s.offset += step;
            s.offset = bounded(s.offset);
            // Looks two steps ahead, so slow motion carries on to the next row: offset 2.4 with
            // step 0.1 aims at round(2.6) = 3 and becomes 2.58.
            if (s.snap && std::abs(step) < 0.167)
                s.offset = 0.7 * s.offset + 0.3 * std::round(s.offset + 2.0 * step);
        }
    }

    if (s.stepOnClick && inside && input.handled == 0 && input.clicked != 0 && input.dragging == 0)
    {
        // One less shows the next item in the same row. The roundings differ on negative halves:
        // -2.5 gives -2 for a list, -3 for a wheel.
        double v = (list ? std::floor(s.offset + 0.5) : std::round(s.offset)) - 1.0;
        if (v < s.minimum)
            v = s.maximum; // past the last item: back to the first
        s.active = false;
        s.velocity = 0.0;
        if (v != s.offset)
        {
            s.settledChanged = true;
            s.offset = s.position = v;
        }
    }
    else if (s.active && input.down == 0)
    {
        const double r = std::round(s.offset);
        const double distance = std::abs(s.offset - r);
        if (list ? distance <= 0.001 : distance < 0.001)
        {
            s.offset = r;
            s.active = false;
            s.velocity = 0.0;
            // Returning to the old row reports nothing.
            if (r != s.position)
            {
                s.settledChanged = true;
                s.position = r;
            }
        }
    }
    s.moved = s.offset != before;
}

} // namespace ambrin
