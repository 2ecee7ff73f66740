#pragma once

#include "engine/core/TransportState.h"
#include "render/SpriteEntry.h"

namespace ambrin {

// Shared by the MIDI output modules' panels: the beat the user interface evaluates slots at,
// and a sprite rectangle.
namespace panel_geometry {

inline float EngineBeat() noexcept { return static_cast<float>(publishedTransport.BeatClock()); }

inline SpriteEntry Box(float x, float y, float w, float h) noexcept
{
    SpriteEntry s;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    return s;
}

} // namespace panel_geometry

} // namespace ambrin
