#pragma once

#include "render/SpriteEntry.h"

namespace ambrin {

class ModuleAPI;
class SecretTexture;

// The entry with its rectangle moved to x, y, w, h.
inline SpriteEntry MovedTo(SpriteEntry s, float x, float y, float w, float h) noexcept
{
    s.x = x, s.y = y, s.w = w, s.h = h;
    return s;
}

// Whether the point lies in the entry's rectangle: left and top edges inside, right and bottom
// edges outside.
inline bool Inside(const SpriteEntry& r, float x, float y) noexcept
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Adds a sprite of the texture at the depth over the entry's rectangle, of the entry's kind; the
// texture of a plain rectangle (kind 0) is sized to it first. Nothing without a texture.
void PlaceTexture(ModuleAPI& api, SpriteEntry sprite, float depth, SecretTexture* texture);

} // namespace ambrin
