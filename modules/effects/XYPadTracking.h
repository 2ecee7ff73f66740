#pragma once

#include <array>
#include <cstdint>

namespace ambrin {

class TidewellModule;
struct InputSnapshot;
struct ParameterSlot;
struct SpriteEntry;

// Mouse tracking of a rectangular XY area on a module panel: a drag inside the area sets two
// parameter slots to the position (x from the left edge, y from the bottom edge, each 0..1)
// and records the drag's path. Runs on the user-interface thread from the module's DrawPanel,
// once per panel frame.

struct XYPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// One XY area's tracking, kept by its module.
struct XYPadState
{
    static constexpr int kTrailLength = 256;

    TidewellModule* owner = nullptr;           // whose module API draws the trail
    bool engaged = false;                      // a drag that started inside goes on
    std::array<XYPoint, kTrailLength> trail{}; // oldest first, each coordinate 0..1
    float x = 0.0f;                            // the last position, unclamped (a drag can overshoot the edges)
    float y = 0.0f;
    std::int32_t trailCount = 0;
};

// One frame of the area (pixels, left and top edges inside, right and bottom edges outside):
//  - a released button ends the drag; a pointer outside the area ends it and nothing else
//    happens;
//  - a click not yet taken by another control empties the trail;
//  - with the button down, both slots become fresh plain slots (a cable or modulation on
//    either is removed) and the drag is engaged; a new drag empties the trail first;
//  - while engaged: the pointer (position plus drag distance) becomes the position, the
//    newest point of the trail (the oldest is dropped from a full trail) and the values of
//    the slots; the snapshot is marked as taken.
void UpdateXYPadFromMouse(XYPadState& state, const SpriteEntry& area, InputSnapshot& input, ParameterSlot& slotX,
                          ParameterSlot& slotY) noexcept;

} // namespace ambrin
