/*
 * Supplies the black panel styles of the note modules and draws the parts their panels share.
 * Labels and switch pictures are painted into a texture and skipped when it is null, while a wheel
 * is placed as a sprite inside the panel area and handed the mouse so that it can react.
 */
#include "modules/notes/NotePanels.h"

#include "engine/modules/Widgets.h"
#include "render/SecretTexture.h"

namespace ambrin {

PanelStyle NotePanelStyle() noexcept { return BlackPanelStyle(1.5f); }

PanelStyle BlackPanelStyle(float width, int panelKind) noexcept
{
    PanelStyle style;
    style.width = width;
    style.colour = 0xff000000;
    style.panelKind = panelKind;
    return style;
}

void DrawNoteLabel(TidewellModule& module, SecretTexture* texture, const char* label, int layout, float x, float y,
                   float w, float h)
{
    if (texture == nullptr)
        return;
    const HostSettings* skin = module.GetSkin();
    const float level = SkinOrDefaults(skin).styleLevels[1];
    texture->PaintText(label, layout, 1, {x, y, w, h}, level);
}

void DrawNoteWheel(TidewellModule& module, TidewellModule::SlotMachineSelector& selector, SecretTexture* texture,
                   const SpriteEntry& area, float x, float y, float w, float h, InputSnapshot& mouse)
{
    const SpriteEntry wheel = module.api.MakeSprite(x, y, w, h, 0.0f, area);
    DrawSelectorWheel(selector, module.api, wheel, texture, mouse, module.GetSkin(), -1);
}

SpriteEntry CentredSquare(SpriteEntry r) noexcept
{
    // The shift must come before the side is cut, while the excess is still known. A rectangle 10
    // wide and 4 high at x 0 becomes a square of 4 at x 3.
    if (r.w > r.h)
    {
        r.x += 0.5f * (r.w - r.h);
        r.w = r.h;
    }
    else
    {
        r.y += 0.5f * (r.h - r.w);
        r.h = r.w;
    }
    return r;
}

void DrawSwitchSlot(TidewellModule& module, int slot, SecretTexture* texture, bool highlighted)
{
    // Checks the index against the row length before the row is read below.
    if (texture == nullptr || module.editRow == nullptr || slot < 0 || slot >= TidewellModule::kRowSlots)
        return;
    constexpr char kPlainIcon = 32;
    const SkinRecord record = PainterSkin(module.GetSkin());
    if (module.editRow[slot].type == SlotType::Cable)
        texture->PaintRoundToggle(highlighted, 0, record, nullptr);
    else
        texture->PaintSocket(kPlainIcon, false, highlighted ? 1 : 0, record);
}

} // namespace ambrin
