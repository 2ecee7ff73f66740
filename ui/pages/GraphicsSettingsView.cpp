/*
 * Turns a wheel choice into the text of a preference file. The constructor reads the main API's
 * style once to set the starting choices; after that the choice lives in the selectors, and
 * nothing is written until APPLY runs Save, which hands StyleText to WritePreferenceFile. Textures
 * come from the page's own API but the style from mainAPI, and each is tested for null before use.
 */
#include "ui/pages/GraphicsSettingsView.h"

#include "engine/api/ModuleAPI.h"
#include "engine/modules/Widgets.h"
#include "render/SecretTexture.h"
#include "ui/MainComponent.h"
#include "ui/pages/WarningViews.h"

#include <cstdio>

namespace ambrin {

namespace {

constexpr char kStyleFileName[] = "style.txt";

} // namespace

GraphicsSettingsView::NamedSelector::NamedSelector(std::initializer_list<const char*> names_)
    : SlotMachineSelector(nullptr, 3)
{
    // Each name is copied into a string, so the caller's pointers need not outlive the
    // constructor.
    for (const char* n : names_)
        names.emplace_back(n);
}

std::string GraphicsSettingsView::NamedSelector::GetItemName(int index)
{
    return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(index)] : "?";
}

GraphicsSettingsView::GraphicsSettingsView(ModuleAPI* mainAPI_, MainComponent* owner_, InterfaceServices* interface_)
    : SettingsPage(mainAPI_, owner_, interface_)
{
    if (ModuleAPI* own = GetAPI())
    {
        wheel = own->NewTexture(SecretTexture::kDrawnTexture);
        apply = own->NewButtonTexture("APPLY");
    }
    if (const HostSettings* style = Style())
    {
        // Any flatStyle but 0 gives index 0, "FLAT", and 0 gives index 1, "DEFAULT"; StyleText
        // relies on the same order.
        depth.chosen = 1 - (style->flatStyle != 0 ? 1 : 0);
        if (style->flatStyle != 0)
        {
            const double v = style->styleLevels[2];
            // The limits lie between the levels StyleText can write, 0.2, 0.25 and 0.35, so an
            // inexact float still finds its entry: 0.25 passes 0.22 but not 0.27 and gives 1.
            brightness.chosen = v > 0.27 ? 2 : v > 0.22 ? 1 : 0;
        }
    }
}

const HostSettings* GraphicsSettingsView::Style() const
{
    return mainAPI != nullptr ? static_cast<const ModuleAPI*>(mainAPI)->GetSkin() : nullptr;
}

std::string GraphicsSettingsView::StyleText() const
{
    double b = 0.2;
    const HostSettings* style = Style();
    if (style != nullptr && style->first == 0 && style->flatStyle == 1 && style->lockedStyle == 0 &&
        style->styleLevels[2] == 0.15f)
        b = brightness.chosen == 2 ? 0.35 : brightness.chosen == 1 ? 0.25 : 0.2;
    char number[32];
    std::snprintf(number, sizeof number, "%f", b);
    std::string text = "style : Style\n{\n   depth : ";
    text += depth.chosen == 0 ? "flat" : "default";
    text += "\n   brightness : ";
    text += number;
    text += "\n}\n";
    return text;
}

std::string GraphicsSettingsView::Save() const { return WritePreferenceFile(kStyleFileName, StyleText()); }

bool GraphicsSettingsView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList&)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;
    SetSpriteColour(0xFF308D60u);
    DrawBackground(parent);

    const SpriteEntry area = Place(parent, 0.1f, 0.2f, 0.8f, 0.3f);
    SpriteEntry wheelRect = area;
    // Starting at 0.55 and taking 0.45 of the height, the wheel ends on the area's bottom edge.
    wheelRect.y = area.y + 0.55f * area.h;
    wheelRect.w = 0.45f * area.w;
    wheelRect.h = 0.45f * area.h;
    DrawSelectorWheel(depth, *api, wheelRect, wheel, input, Style(), -1);

    bool open = true;
    if (DrawButton(Place(parent, 0.4f, 0.6f, 0.2f, 0.1f), apply, input))
    {
        const std::string error = Save();
        if (error.empty())
        {
            if (owner != nullptr)
                owner->RequestPush(new WarningView(mainAPI, owner, kRestartNotice));
            // Only a successful save ends the page; after an error it stays, so that APPLY can be
            // tried again.
            open = false;
        }
        else
            ShowError(error);
    }
    DrawMessage(parent);
    return open;
}

} // namespace ambrin
