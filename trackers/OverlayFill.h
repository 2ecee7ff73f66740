#pragma once

// The overlay fill of the trackers' plates and meters: a rectangle on a texture's level
// layer (lit at any threshold), its corners cut when corner > 0.

#include "render/DrawCommandBuffer.h"
#include "render/SecretTexture.h"

namespace ambrin {

inline void FillOverlayRect(SecretTexture& texture, float x, float y, float w, float h, float corner)
{
    DrawCommandBuffer& level = texture.GetLayer(kLevelLayer);
    level.SetColour(0xffffffff);
    if (corner > 0.0f)
        level.DrawRoundedRect(x, y, w, h, corner, 0.0f);
    else
        level.FillRect(x, y, w, h, 0.0f);
}

} // namespace ambrin
