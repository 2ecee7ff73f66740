#pragma once

#include <cstdint>

class SecretTexture;

// One entry of a sprite list: what the module API records for the sprite servers, and the
// rectangle (in pixels) that views and module panels are framed with.
struct SpriteEntry
{
    std::int32_t kind = 0; // 0 textured; other kinds are drawn without a texture
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    float param = 0.5f;
    float extra = 0.0f;
    SecretTexture* texture = nullptr;
    std::uint32_t colour = 0;
};
