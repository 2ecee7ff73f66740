#pragma once

#include "render/SpriteEntry.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ambrin {

class SecretTexture;

// The sprites of one view cut into runs that the sprite servers draw with one call each:
// consecutive sprites of the same class, tint and meter threshold share a run. A line run is a
// frame rectangle followed by its line entries.
struct DrawRun
{
    std::int32_t kind = 0;        // a SpriteKind, the run's first entry's (a line run: its line's)
    std::int32_t textureKind = 0; // of the first sprite's texture, 0 without one
    std::int32_t first = 0;       // index of the first sprite
    std::int32_t count = 0;
    float meter = 0.0f;       // the sprites' param, at most kMaxMeter
    std::uint32_t colour = 0; // the first sprite's tint (of a line run: the line's)
    float lightX = 0.5f, lightY = 0.5f, lightIntensity = 0.5f, lightDistance = 0.5f;
};

// Sprite classes: how a sprite is drawn.
enum SpriteClass : std::int32_t
{
    kNoClass = 0,
    kLitClass = 1,    // quads of drawn textures (and quads without texture)
    kLineClass = 2,   // line entries
    kBitmapClass = 3, // quads of colour textures (texture kinds 2 and 3)
};

inline constexpr float kMaxMeter = 0.98f;

bool IsLineKind(std::int32_t kind) noexcept;
bool IsLineSprite(const SpriteEntry& sprite) noexcept;
std::int32_t ClassOfSprite(const SpriteEntry& sprite) noexcept;
std::int32_t ClassOfRun(const DrawRun& run) noexcept;

// The textures to pack after a view's frame, ordered by address, each once: with redraw the
// texture of every quad that has one, otherwise those whose colour layer is dirty and not
// empty. The set's storage is reused.
void CollectTextures(std::span<const SpriteEntry> sprites, bool redraw, std::vector<SecretTexture*>& set);

// Replaces runs with the runs of the sprites. A Lighting entry starts a run and changes the
// light values of the runs from it on; quads after it continue its run while they match.
void CutRuns(std::span<const SpriteEntry> sprites, std::vector<DrawRun>& runs);

} // namespace ambrin
