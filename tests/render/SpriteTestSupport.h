#pragma once

// Textures and sprite lists for the tests of the sprite servers' CPU side. No framework
// headers: the run and geometry tests also run under AddressSanitizer.
#include "render/CurveSprite.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <cstdint>

namespace ambrin {

namespace rendertest {

// Fills a drawn texture of w x h with one grey per layer: colour (its red byte), depth (its
// blue byte) and level. sizeBound gives the colour layer mode 0, so that the texture packs at
// its own size; otherwise it packs as 3 x 3 texels.
inline void PaintPlain(SecretTexture& t, int w, int h, float colour, float depth, float level, bool sizeBound)
{
    t.width = w;
    t.height = h;
    t.ClearLayers();
    DrawCommandBuffer& c = t.GetLayer(kColourLayer);
    c.SetColour(GreyColour(colour));
    c.FillRect(0, 0, 1, 1, 0);
    if (sizeBound)
        c.mode = DrawCommandBuffer::kSizeBound;
    DrawCommandBuffer& d = t.GetLayer(kDepthLayer);
    d.SetColour(GreyColour(depth));
    d.FillRect(0, 0, 1, 1, 0);
    t.GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 1, level);
}

// An image texture of w x h holding one opaque colour (ARGB).
inline void PaintImage(SecretTexture& t, int w, int h, std::uint32_t argb)
{
    t.kind = SecretTexture::kImageTexture;
    t.width = w;
    t.height = h;
    t.ClearLayers();
    DrawCommandBuffer& c = t.GetLayer(kColourLayer);
    c.SetColour(argb);
    c.FillRect(0, 0, 1, 1, 0);
    c.mode = DrawCommandBuffer::kSizeBound;
}

inline SpriteEntry Quad(float x, float y, float w, float h, SecretTexture* texture, float param = 0.5f,
                        std::uint32_t colour = 0xFFFFFFFFu)
{
    SpriteEntry s;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    s.texture = texture;
    s.param = param;
    s.colour = colour;
    return s;
}

inline SpriteEntry Line(SpriteKind kind, const float* values, int count, float width, std::uint32_t colour,
                        float scale = 1.0f, float offset = 0.0f, float step = 1.0f)
{
    return MakeCurveSprite(static_cast<std::int32_t>(kind), {values, count, width, scale, offset, step}, colour);
}

inline SpriteEntry Lighting(float x, float y, float intensity, float distance, std::uint32_t colour = 0xFFFFFFFFu)
{
    SpriteEntry s;
    s.colour = colour;
    s.kind = static_cast<std::int32_t>(SpriteKind::Lighting);
    s.x = x;
    s.y = y;
    s.w = intensity;
    s.h = distance;
    return s;
}

} // namespace rendertest

} // namespace ambrin
