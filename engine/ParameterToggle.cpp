/*
 * Submits the slot's texture over the whole rectangle, skipping a null one, and reports no change
 * to the caller.
 */
#include "engine/ParameterToggle.h"

#include "engine/TidewellModule.h"

bool DrawParameterToggle(TidewellModule& module, const SpriteEntry& rectangle, SecretTexture* texture, int, std::uint8_t,
                         InputSnapshot&, float depth)
{
    if (texture != nullptr)
        module.api.AddHighlightedTextureSprite(0, 0, 1, 1, 1.0f, depth, rectangle, texture);
    return false;
}
