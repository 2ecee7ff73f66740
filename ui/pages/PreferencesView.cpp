/*
 * Draws a column of buttons and opens the page behind the one clicked. Textures are painted once
 * in the constructor; Draw then only places them, lights the one under the pointer and passes a
 * click to RunAction. The button's number ties the steps together: it indexes the texts and
 * textures, RowOf turns it into a row and Cell turns the row into a rectangle. New pages and the
 * closing of this one go through requests to the owner, so Draw itself always returns true.
 */
#include "ui/pages/PreferencesView.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "render/SecretTexture.h"
#include "ui/MainComponent.h"
#include "ui/core/InputSnapshot.h"

namespace ambrin {

namespace {

constexpr std::uint32_t kBackgroundColour = 0xD0000000u;
constexpr std::uint32_t kPageColour = 0xFF208850u;
// Indexed by button number, so the order must follow the button constants. kDrawn below decides
// what appears: a button left out of it has a texture but is neither drawn nor clickable.
constexpr const char* kButtonTexts[PreferencesView::kButtonCount] = {
    "AUDIO DEVICES", "DATA FOLDER", "DIRECTORIES", "LOG / TROUBLESHOOTING", "PLUGINS", "GRAPHICS SETTINGS", "BACK"};
// Drawing order.
constexpr int kDrawn[] = {PreferencesView::kAudioDevices, PreferencesView::kGraphics,   PreferencesView::kDirectories,
                          PreferencesView::kLog,          PreferencesView::kDataFolder, PreferencesView::kBack};

} // namespace

PreferencesView::PreferencesView(ModuleAPI* mainAPI, MainComponent* owner_, PreferencePages pages_)
    : View(mainAPI), owner(owner_), pages(std::move(pages_))
{
    atlasIndex = 1;
    ModuleAPI* own = GetAPI();
    if (own == nullptr)
        return;
    for (int i = 0; i < kButtonCount; ++i)
    {
        SecretTexture* button = own->NewButtonTexture(kButtonTexts[i]);
        // A level over the whole button: the sprite's colour lights it while the pointer is on
        // it (the value 1 lowers the threshold below the level) and never otherwise.
        if (button != nullptr)
            button->GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 1, 0.5f);
        buttons[static_cast<std::size_t>(i)] = button;
    }
    background = own->NewTexture(SecretTexture::kDrawnTexture);
    if (background != nullptr)
    {
        DrawCommandBuffer& layer = background->GetLayer(kColourLayer);
        layer.SetColour(kBackgroundColour);
        layer.FillRect(0, 0, 1, 1, 0);
    }
}

int PreferencesView::RowOf(int button) noexcept
{
    // Row 5 is left free to set BACK apart from the rest. Rows are fixed, so hiding a button
    // leaves its row empty and moves no other.
    switch (button)
    {
    case kAudioDevices: return 0;
    case kGraphics: return 1;
    case kDirectories: return 2;
    case kLog: return 3;
    case kDataFolder: return 4;
    case kBack: return 6;
    default: return -1;
    }
}

SpriteEntry PreferencesView::Cell(const SpriteEntry& parent, int row)
{
    // The rows fill the middle half of the parent, six to its height, so BACK in row 6 starts just
    // below it: for a parent at y 0 with height 1.2, top is 0.3, R is 0.1 and row 6 begins at
    // 0.901.
    const float left = parent.x + parent.w / 4, top = parent.y + parent.h / 4;
    const float W = parent.w / 2, R = parent.h / 2 / 6;
    // Starts as a copy so that the fields not set here, such as the sprite kind that Draw tests,
    // carry over from the parent.
    SpriteEntry cell = parent;
    cell.x = left + 0.01f * W;
    // A margin of a hundredth on each side leaves a gap between neighbouring cells, so the pointer
    // is never in two buttons at once.
    cell.y = top + static_cast<float>(row) * R + 0.01f * R;
    cell.w = 0.98f * W;
    cell.h = 0.98f * R;
    return cell;
}

void PreferencesView::RunAction(int button)
{
    View* page = nullptr;
    // Each callback may be unset, and then its button does nothing.
    switch (button)
    {
    case kAudioDevices: page = pages.audioDevices ? pages.audioDevices() : nullptr; break;
    case kGraphics: page = pages.graphics ? pages.graphics() : nullptr; break;
    case kDirectories: page = pages.directories ? pages.directories() : nullptr; break;
    case kLog: page = pages.console ? pages.console() : nullptr; break;
    case kDataFolder:
        if (pages.revealDataFolder)
            pages.revealDataFolder();
        return;
    case kBack:
        // Draw goes on using this view's members after RunAction returns, so the view must not be
        // destroyed within this call.
        if (owner != nullptr)
            owner->RequestRemove(this);
        return;
    default: return;
    }
    if (page == nullptr)
        return;
    // The page made by the callback is handed to the owner; with no owner nobody would take it, so
    // it is destroyed here.
    if (owner != nullptr)
        owner->RequestPush(page);
    else
        View::Destroy(page);
}

bool PreferencesView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList&)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;
    SpriteEntry light = api->MakeDisplaySprite();
    light.kind = static_cast<std::int32_t>(SpriteKind::Lighting);
    light.x = 0.5f, light.y = 0.1f, light.w = 0.5f, light.h = 0.5f;
    api->AddColouredSprite(light);
    SetSpriteColour(kPageColour);

    SpriteEntry back = parent;
    back.kind = 0;
    back.param = 0.5f;
    back.texture = background;
    if (background != nullptr)
        background->Resize(parent.w, parent.h);
    api->AddColouredSprite(back);

    const ProductInfo* product = api->GetProductInfo();
    // Without product info the page counts as not standalone and the audio devices button is
    // hidden.
    const bool standalone = product != nullptr && product->hostFormat == ProductInfo::kStandalone;
    for (const int button : kDrawn)
    {
        if (button == kAudioDevices && !standalone)
            continue;
        SpriteEntry cell = Cell(parent, RowOf(button));
        // The same rectangle serves for drawing and for the pointer test, so the lit button is the
        // one a click runs.
        const bool inside = PointerInside(input, cell.x, cell.y, cell.w, cell.h);
        SecretTexture* texture = buttons[static_cast<std::size_t>(button)];
        cell.texture = texture;
        cell.param = inside ? 1.0f : 0.0f;
        if (cell.kind == 0 && texture != nullptr)
            texture->Resize(cell.w, cell.h);
        api->AddColouredSprite(cell);
        // A click already marked as handled is ignored, so input taken elsewhere does not also
        // press a button here.
        if (inside && input.clicked >= 1 && input.handled == 0)
            RunAction(button);
    }
    return true;
}

} // namespace ambrin
