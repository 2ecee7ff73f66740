/*
 * Supplies the drawing and saving steps that settings pages share, on two textures made once in
 * the constructor. Backdrop, buttons and message go through DrawField, which sizes the texture
 * where needed and queues it as a coloured sprite. A failed WritePreferenceFile answers a text for
 * ShowError to paint, and DrawMessage shows it from then on.
 */
#include "ui/pages/SettingsPage.h"

#include "engine/api/ModuleAPI.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

namespace ambrin {

SettingsPage::SettingsPage(ModuleAPI* mainAPI_, MainComponent* owner_, InterfaceServices* interface_)
    : View(mainAPI_), mainAPI(mainAPI_), owner(owner_), interface(interface_)
{
    atlasIndex = 1;
    if (ModuleAPI* own = GetAPI())
    {
        background = own->NewTexture(SecretTexture::kDrawnTexture);
        message = own->NewTexture(SecretTexture::kDrawnTexture);
    }
    if (background != nullptr)
    {
        DrawCommandBuffer& layer = background->GetLayer(kColourLayer);
        layer.SetColour(0xD0000000u);
        layer.FillRect(0, 0, 1, 1, 0);
    }
}

// With a parent at x 100 and 1000 wide, fx 0.05 and fw 0.9 give x 150 and width 900. The copy
// keeps the parent's other fields but drops its texture, so a caller has to set one.
SpriteEntry SettingsPage::Place(const SpriteEntry& parent, float fx, float fy, float fw, float fh)
{
    SpriteEntry r = parent;
    r.x = parent.x + fx * parent.w;
    r.y = parent.y + fy * parent.h;
    r.w = fw * parent.w;
    r.h = fh * parent.h;
    r.texture = nullptr;
    return r;
}

void SettingsPage::DrawLighting()
{
    ModuleAPI* api = GetAPI();
    SpriteEntry light = api->MakeDisplaySprite();
    light.kind = static_cast<std::int32_t>(SpriteKind::Lighting);
    light.x = 0.5f, light.y = 0.1f, light.w = 0.5f, light.h = 0.5f;
    api->AddColouredSprite(light);
}

void SettingsPage::DrawField(SpriteEntry r, SecretTexture* texture)
{
    r.texture = texture;
    if (r.kind == 0 && texture != nullptr)
        texture->Resize(r.w, r.h);
    GetAPI()->AddColouredSprite(r);
}

void SettingsPage::DrawBackground(const SpriteEntry& parent) { DrawField(parent, background); }

bool SettingsPage::DrawButton(SpriteEntry r, SecretTexture* texture, const InputSnapshot& input)
{
    const bool inside = PointerInside(input, r.x, r.y, r.w, r.h);
    // The highlight follows the pointer alone, so a button lights up even when the click was
    // already handled elsewhere.
    r.param = inside ? 1.0f : 0.0f;
    DrawField(r, texture);
    return inside && input.clicked >= 1 && input.handled == 0;
}

std::string SettingsPage::WritePreferenceFile(const char* name, const std::string& text)
{
    ByteBuffer buffer;
    buffer.AppendString(text.c_str());
    std::shared_ptr<FileTree> tree = MakeUserFileTree("Preferences");
    if (tree == nullptr || !tree->WriteFile(name, buffer))
        return "Could not write file: " + (tree != nullptr ? tree->RootPath() + "/" : std::string()) + name;
    return {};
}

void SettingsPage::ShowError(const std::string& error)
{
    if (message == nullptr)
        return;
    // The texture is reused, so an earlier error has to be cleared before the new one is painted.
    message->ClearLayers();
    message->PaintText(error.c_str(), 2, 1, {0, 0, 1, 1}, 0.5f);
}

void SettingsPage::DrawMessage(const SpriteEntry& parent)
{
    if (message != nullptr && !message->IsEmpty())
        DrawField(Place(parent, 0.05f, 0.72f, 0.9f, 0.1f), message);
}

} // namespace ambrin
