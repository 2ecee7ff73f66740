/*
 * Holds the parts of the module interface that need no particular implementation: choosing the
 * patch to reload, turning skin settings into the painters' record, and placing sprites.
 * PlaceSprite scales a rectangle into its parent and then passes it to FitSpriteToAspect.
 */
#include "engine/api/ModuleAPI.h"

#include "engine/api/ProductInfo.h"

namespace ambrin {

namespace {

constexpr int kLoadPatchCommandType = 3;

} // namespace

void ModuleAPI::ReloadCurrentPatch() { RunCommand(0, kLoadPatchCommandType, ReloadPatchName()); }

std::string ModuleAPI::ReloadPatchName()
{
    // The loaded patch wins; an empty path falls through to the introduction in the stand-alone
    // application, and otherwise to the edition's default, with code 0 when there is no product.
    if (const CurrentPatchInfo* current = GetCurrentPatch())
        if (std::string path = current->path.Get(); !path.empty())
            return path;
    const ProductInfo* product = GetProductInfo();
    if (product != nullptr && product->hostFormat == ProductInfo::kStandalone)
        return "INTRODUCTION";
    return EditionDefaultPatch(product != nullptr ? product->editionCode : 0);
}

SkinRecord ToSkinRecord(const HostSettings& skin) noexcept
{
    SkinRecord r;
    r.first = skin.first;
    r.light = skin.flatStyle != 0;
    r.barKnobs = skin.lockedStyle != 0;
    r.labelLevel = skin.styleLevels[1];
    r.backgroundLevel = skin.styleLevels[2];
    r.textLevel = skin.styleLevels[3];
    r.pointerLevel = skin.styleLevels[4];
    r.font = skin.styleEnabled;
    return r;
}

const HostSettings& SkinOrDefaults(const HostSettings* skin) noexcept
{
    // Built once and shared, so the returned reference stays valid after the call.
    static const HostSettings defaults;
    return skin != nullptr ? *skin : defaults;
}

SkinRecord PainterSkin(const HostSettings* skin) noexcept
{
    return skin != nullptr ? ToSkinRecord(*skin) : SkinRecord{};
}

void FitSpriteToAspect(SpriteEntry& sprite, float aspect) noexcept
{
    if (aspect == 0.0f)
        return;
    // A 200 by 100 rectangle with aspect 1 is too wide: it becomes 100 wide and x moves right by
    // 50.
    if (sprite.w / sprite.h > aspect)
    {
        const float w = aspect * sprite.h;
        sprite.x += 0.5f * (sprite.w - w);
        sprite.w = w;
    }
    else
    {
        const float h = sprite.w / aspect;
        sprite.y += 0.5f * (sprite.h - h);
        sprite.h = h;
    }
}

SpriteEntry PlaceSprite(float x, float y, float w, float h, float aspect, const SpriteEntry& parent) noexcept
{
    // With a parent 400 wide, 0.25 gives 100 and -30 gives 30 pixels.
    const auto size = [](float v, float whole) { return v == 0.0f ? 0.0f : (v > 0.0f ? v * whole : -v); };
    SpriteEntry s;
    s.x = parent.x + x * parent.w;
    s.y = parent.y + y * parent.h;
    s.w = size(w, parent.w);
    s.h = size(h, parent.h);
    FitSpriteToAspect(s, aspect);
    return s;
}

} // namespace ambrin
