#include "modules/notes/NotePanels.h"

#include "engine/modules/Widgets.h"
#include "render/SecretTexture.h"

PanelStyle NotePanelStyle() noexcept
{
    PanelStyle style;
    style.width = 1.5f;
    style.colour = 0xff000000;
    return style;
}

void DrawNoteLabel(TidewellModule& module, SecretTexture* texture, const char* label, int layout, float x, float y,
                   float w, float h)
{
    if (texture == nullptr)
        return;
    const HostSettings* skin = module.GetSkin();
    const float level = (skin != nullptr ? *skin : HostSettings{}).styleLevels[1];
    texture->PaintText(label, layout, 1, {x, y, w, h}, level);
}

void DrawNoteWheel(TidewellModule& module, TidewellModule::SlotMachineSelector& selector, SecretTexture* texture,
                   const SpriteEntry& area, float x, float y, float w, float h, InputSnapshot& mouse)
{
    const SpriteEntry wheel = module.api.MakeSprite(x, y, w, h, 0.0f, area);
    DrawSelectorWheel(selector, module.api, wheel, texture, mouse, module.GetSkin(), -1);
}
