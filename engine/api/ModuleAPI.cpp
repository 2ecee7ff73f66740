#include "engine/api/ModuleAPI.h"

#include "engine/api/ProductInfo.h"
#include "engine/core/RecursivePriorityMutex.h"

#include <mutex>

namespace {

constexpr int kLoadPatchCommandType = 3;

// Calls use with the node of the position, found (and made) under the player lock.
template <typename Use>
void AtPosition(ModuleAPI& api, ChainPosition position, Use use)
{
    ModuleTreeNode* tree = api.GetModuleTree();
    if (tree == nullptr)
        return;
    RecursivePriorityMutex* lock = api.GetPlayerLock();
    std::unique_lock<RecursivePriorityMutex> hold;
    if (lock != nullptr)
        hold = std::unique_lock(*lock);
    if (ModuleTreeNode* node = FindChainPosition(*tree, position, true))
        use(node);
}

} // namespace

void ModuleAPI::LoadPluginAt(ChainPosition position, int type, const std::string& name)
{
    AtPosition(*this, position, [&](ModuleTreeNode* node) { LoadPlugin(node, type, name); });
}

void ModuleAPI::MovePluginTo(int moduleId, ChainPosition position, int type)
{
    if (position.index < 0)
        MovePlugin(moduleId, nullptr, type);
    else
        AtPosition(*this, position, [&](ModuleTreeNode* node) { MovePlugin(moduleId, node, type); });
}

void ModuleAPI::ReloadCurrentPatch() { RunCommand(0, kLoadPatchCommandType, ReloadPatchName()); }

std::string ModuleAPI::ReloadPatchName()
{
    if (const CurrentPatchInfo* current = GetCurrentPatch(); current != nullptr && !current->path.empty())
        return current->path;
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

void FitSpriteToAspect(SpriteEntry& sprite, float aspect) noexcept
{
    if (aspect == 0.0f)
        return;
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
    const auto size = [](float v, float whole) { return v == 0.0f ? 0.0f : (v > 0.0f ? v * whole : -v); };
    SpriteEntry s;
    s.x = parent.x + x * parent.w;
    s.y = parent.y + y * parent.h;
    s.w = size(w, parent.w);
    s.h = size(h, parent.h);
    FitSpriteToAspect(s, aspect);
    return s;
}
