/*
 * Wraps a page's Draw in the fixed steps of a frame and owns the drawing context it paints
 * through. Frame empties the context's sprite list, Draw refills it, and GetSprites hands out that
 * same list. A view built without an owner has no context, so each use is guarded by a null test.
 */
#include "ui/views/View.h"

#include "engine/api/ModuleAPI.h"
#include "render/SecretTexture.h"
#include "ui/views/SpritePlacing.h"

#include <algorithm>

namespace ambrin {

void PlaceTexture(ModuleAPI& api, SpriteEntry sprite, float depth, SecretTexture* texture)
{
    if (texture == nullptr)
        return;
    // The entry was passed by value, so the caller's copy keeps its own texture and param.
    sprite.texture = texture;
    sprite.param = depth;
    if (sprite.kind == 0)
        texture->Resize(sprite.w, sprite.h);
    api.AddColouredSprite(sprite);
}

View::View(ModuleAPI* owner) : context(owner != nullptr ? owner->CreateChildAPI() : nullptr) {}

View::~View() { delete context; }

void View::Destroy(View* view) noexcept { delete view; }

bool View::TakeRepackFlag() noexcept
{
    // Read before clearing: the flag starts at 1, so a first call returns true and the next false
    // unless it is set again.
    const bool set = repackFlag != 0;
    repackFlag = 0;
    return set;
}

void View::SetSpriteColour(std::uint32_t argb)
{
    if (context != nullptr)
        context->SetDrawColour(argb);
}

bool View::Frame(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys)
{
    // Cleared before the Escape test, so a view closing that way shows no sprites from its
    // previous frame.
    if (context != nullptr)
        context->ClearSprites();
    const bool escape = std::any_of(keys.begin(), keys.end(), [](const Keys::KeyPress& k) {
        return k.keyCode == Keys::kEscape && k.modifiers == 0;
    });
    if (escape)
        return false;
    return Draw(parent, input, keys);
}

std::vector<SpriteEntry>& View::GetSprites() { return context != nullptr ? context->GetSprites() : noSprites; }

} // namespace ambrin
