#include "engine/modules/TidewellModule.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <cmath>

namespace ambrin {

namespace {

// The name of item row in its row of the wheel. The centre row (the one at half the visible
// rows after the scroll offset) is drawn at the full text level; dark selectors dim the other
// rows a little, plain ones to half, and in the flat style both use the bright text level.
void DrawItem(TidewellModule::SlotMachineSelector& selector, int row, SecretTexture* texture, float offset,
              const HostSettings& style, bool dark)
{
    if (texture == nullptr)
        return;
    const int rows = selector.visibleItems > 0 ? selector.visibleItems : 1;
    const bool centre = std::lround(offset) + row == rows / 2;
    const float* L = style.styleLevels;
    float level;
    if (style.flatStyle != 0)
        level = centre ? L[3] : 0.5f * (L[3] + L[2]);
    else if (dark)
        level = centre ? L[1] : L[1] - 0.1f;
    else
        level = centre ? L[1] : 0.5f * L[1];

    const std::string name = selector.GetItemName(row);
    DrawCommandBuffer& l0 = texture->GetLayer(kColourLayer);
    l0.SetColour(GreyColour(level));
    const float h = 1.0f / static_cast<float>(rows);
    l0.DrawText(name.c_str(), 3, static_cast<std::uint8_t>(style.styleEnabled), 0.05f,
                (static_cast<float>(row) + offset) * h, 0.9f, h);
}

} // namespace

TidewellModule::SlotMachineSelector::SlotMachineSelector(TidewellModule* owner_, int visibleItems_) noexcept
    : visibleItems(visibleItems_), owner(owner_)
{
    wheel.stepOnClick = true;
}

void TidewellModule::SlotMachineSelector::DrawWheel(SecretTexture* texture, const HostSettings* style)
{
    if (texture != nullptr)
        texture->PaintPlainButton(ToSkinRecord(SkinOrDefaults(style)), 0);
}

void TidewellModule::SlotMachineSelector::DrawWheelItem(int row, SecretTexture* texture, float offset,
                                                        const HostSettings* style)
{
    DrawItem(*this, row, texture, offset, SkinOrDefaults(style), false);
}

float TidewellModule::SlotMachineSelector::GetHoverLevel(const SpriteEntry& r, const InputSnapshot& mouse)
{
    return PointerInside(mouse, r.x, r.y, r.w, r.h) ? 1.0f : 0.0f;
}

void TidewellModule::DarkSlotMachineSelector::DrawWheelItem(int row, SecretTexture* texture, float offset,
                                                            const HostSettings* style)
{
    DrawItem(*this, row, texture, offset, SkinOrDefaults(style), true);
}

} // namespace ambrin
