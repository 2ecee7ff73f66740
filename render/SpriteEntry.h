#pragma once

#include <cstdint>

namespace ambrin {

class SecretTexture;

// What a sprite-list entry stands for. Line entries (1 to 3) are drawn in the rectangle of the
// entry before them, their frame.
enum class SpriteKind : std::int32_t
{
    Quad = 0,         // a rectangle showing its texture; without one it only frames
    ValueLine = 1,    // y values spread evenly across the frame
    PointLine = 2,    // (x, y) pairs in frame units, one connected line
    SegmentPairs = 3, // as PointLine, every second segment left out
    Lighting = 4,     // x, y: new light position (each only when not 0); w intensity, h distance
};

// One entry of a sprite list: what the module API records for the sprite servers, and the
// rectangle (in pixels) that views and module panels are framed with.
struct SpriteEntry
{
    std::int32_t kind = 0; // a SpriteKind
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    float param = 0.5f;
    float extra = 0.0f;
    SecretTexture* texture = nullptr;
    std::uint32_t colour = 0;
};

} // namespace ambrin
