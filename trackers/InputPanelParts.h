#pragma once

// Small pieces the input modules' panels share: knob boxes made square and the maker line of the name plate.

#include "engine/modules/TidewellModule.h"
#include "midi/PanelGeometry.h"
#include "render/SecretTexture.h"

namespace ambrin {

// The largest square centred in the box.
inline SpriteEntry SquaredBox(SpriteEntry b) noexcept
{
    if (b.w / b.h > 1.0f)
    {
        b.x += (b.w - b.h) * 0.5f;
        b.w = b.h;
    }
    else
    {
        b.y += (b.h - b.w) * 0.5f;
        b.h = b.w;
    }
    return b;
}

// "BY  QUENBY" on the name plate under the module's name, in the skin's text grey.
inline void DrawMakerLine(SecretTexture* namePlate, const HostSettings& skin)
{
    if (namePlate == nullptr)
        return;
    DrawCommandBuffer& l0 = namePlate->GetLayer(kColourLayer);
    l0.SetColour(GreyColour(skin.styleLevels[1]));
    l0.DrawText("BY  QUENBY", 1, 1, 0.0f, 0.44f, 1.0f, 0.25f);
}

} // namespace ambrin
