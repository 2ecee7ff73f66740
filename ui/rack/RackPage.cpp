/*
 * Runs the root page of the rack, one Draw per frame. A frame first runs any action left by a key
 * press, then places the background and, when it is slid in far enough, the news panel. After that
 * it checks audio settings, patch stepping and messages, frames the modules view and copies its
 * output into the page, and handles the keys last. Other pages are asked for through requests to
 * the main component, whose slide-in scroll state is shared between Draw, which opens the panel,
 * and DrawPanel, which closes it.
 */
#include "ui/rack/RackPage.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/api/WebAddresses.h"
#include "render/SecretTexture.h"
#include "ui/MainComponent.h"
#include "ui/core/InputSnapshot.h"
#include "ui/pages/PatchSelectorView.h"
#include "ui/pages/WarningViews.h"
#include "ui/rack/ModulesView.h"
#include "ui/views/SpritePlacing.h"

#include <string>

namespace ambrin {

namespace {

constexpr int kRows = 4;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// News lines that name one of the maker's sites stand out as links.
bool NamesMakerSite(const std::string& line) { return Contains(line, AMBRIN_SERVICE_HOST); }

} // namespace

std::atomic<bool>& RackPage::PanelOpened() noexcept
{
    static std::atomic<bool> opened{false};
    return opened;
}

RackPage::RackPage(ModuleAPI* owner, MainComponent& main_, PatchStepSource stepRequest_)
    : View(owner), main(main_), stepRequest(std::move(stepRequest_))
{
    // Draw polls the full flag of this same atlas index.
    atlasIndex = 0;
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return;
    if (const ProductInfo* product = api->GetProductInfo())
        standalone = product->hostFormat == ProductInfo::kStandalone;
    for (SecretTexture*& row : rows)
        row = api->NewTexture(SecretTexture::kDrawnTexture);
    okButton = api->NewButtonTexture("OK");
    background = api->NewTexture(SecretTexture::kDrawnTexture);
    if (background != nullptr)
    {
        DrawCommandBuffer& layer = background->GetLayer(kColourLayer);
        layer.SetColour(kBackgroundColour);
        layer.FillRect(0, 0, 1, 1, 0);
    }
}

RackPage::~RackPage() { pendingAction = nullptr; }

void RackPage::DrawPanel(const SpriteEntry& d, InputSnapshot& input)
{
    ModuleAPI& api = *GetAPI();
    const ProductInfo* product = api.GetProductInfo();
    // The lines are copied only while the panel's rows are still to be painted.
    std::vector<std::string> lines;
    // The first row doubles as the sign that all rows are painted: once it has content, neither
    // the copy nor the painting below runs again, so later changes to the lines are not shown.
    if (product != nullptr && rows[0] != nullptr && rows[0]->IsEmpty())
        lines = product->startUpItems.Get();
    if (rows[0] != nullptr && rows[0]->IsEmpty() && !lines.empty())
        for (int i = 0; i < kRows && i < static_cast<int>(lines.size()); ++i)
        {
            if (rows[i] == nullptr)
                continue;
            DrawCommandBuffer& layer = rows[i]->GetLayer(kColourLayer);
            layer.SetColour(0xFF1A1A1A);
            layer.FillRect(0, 0, 1, 1, 0);
            layer.SetColour(0xFF808080);
            layer.DrawText(lines[static_cast<std::size_t>(i)].c_str(), 1, 1, 0, 0, 1, 1);
            if (i > 0 && NamesMakerSite(lines[static_cast<std::size_t>(i)]))
                rows[i]->GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 1, 0.5f);
        }
    SetSpriteColour(kPanelSpriteColour);

    float W, H, x0, y0;
    // Fits an 8:1 box into the display, centred. A display of 1600 by 900 at the origin gives W
    // 1600, H 200 and y0 350, so the rows start at x 400, are 800 wide and 40 high. Testing the
    // height first avoids a division by zero.
    if (d.h > 0.0f && d.w / d.h > 8.0f)
        H = d.h, W = 8.0f * d.h, x0 = d.x + (d.w - 8.0f * d.h) / 2, y0 = d.y;
    else
        W = d.w, H = d.w / 8.0f, x0 = d.x, y0 = d.y + (d.h - H) / 2;
    const float left = x0 + W / 4, c = W / 2, r = 0.2f * H;
    for (int i = 0; i < kRows; ++i)
    {
        const float top = y0 + i * r;
        // The top row keeps the display's depth and does not react to the pointer, unlike the
        // others.
        const float depth = i == 0 ? d.param : (PointerInside(input, left, top, c, r) ? 1.0f : 0.0f);
        PlaceTexture(api, MovedTo(d, left, top, c, r), depth, rows[i]);
    }
    const bool click = input.clicked != 0 && input.handled == 0;
    // Covers the four text rows, 0.8 of the height. The wider test further down includes them too,
    // so a click on the news both opens the page and sends the panel away, while one in the
    // button's row only closes it.
    if (click && PointerInside(input, left, y0, c, 0.8f * H))
        api.OpenURL(kNewsPageAddress);
    const float bx = left + (c - 2 * r) / 2, by = y0 + 0.8f * H;
    PlaceTexture(api, MovedTo(d, bx, by, 2 * r, r), PointerInside(input, bx, by, 2 * r, r) ? 1.0f : 0.0f, okButton);
    if (click && PointerInside(input, left, y0, c, H))
    {
        // The reverse of the velocity with which Draw opens the panel.
        main.slideInScroll.velocity = -0.25 * api.MakeDisplaySprite().h;
        main.slideInScroll.active = true;
    }
}

bool RackPage::WarningShown() const { return dynamic_cast<WarningView*>(main.GetView(1)) != nullptr; }

// Runs every frame and acts on the first condition that holds, in the order audio settings, patch
// step, message. While an earlier one holds, no message is taken.
void RackPage::CheckSystem()
{
    ModuleAPI& api = *GetAPI();
    int rate = 0, blockSize = 0, hostBlock = 0, waiting = 0;
    api.GetAudioSettings(&rate, &blockSize, &hostBlock, &waiting);
    // Rate 48000 with a host block of 128 and nothing waiting passes; a block of 512 does not. The
    // zeros set above count as unsuitable if the call leaves them in place.
    const bool unsuitable = waiting != 0 || (rate != 44100 && rate != 48000) || (hostBlock != 128 && hostBlock != 256);
    if (unsuitable)
    {
        // Counting pending pushes matters because this runs each frame: a page alone on the stack
        // gives 1 and may push, but once a push is waiting the sum is 2 and no second warning is
        // requested.
        if (!WarningShown() && main.GetStackSize() + main.GetPendingPushCount() < 2)
            main.RequestPush(new BufferSizeWarningView(&api, &main, standalone));
        return;
    }
    if (stepRequest && stepRequest() != 0)
    {
        if (dynamic_cast<PatchStepperView*>(main.GetView(1)) == nullptr)
            main.RequestPush(new PatchStepperView(&api, stepRequest));
        return;
    }
    const std::string message = api.TakeMessage();
    if (message.empty())
        return;
    // Tested before the check for a shown warning, so this message takes effect even while a
    // warning is up.
    if (Contains(message, "graphics memory"))
    {
        if (CurrentPatchInfo* patch = api.GetCurrentPatch())
            patch->rows += 1;
        main.RequestRemoveAll();
        return;
    }
    if (WarningShown())
        return; // one warning at a time: the message is dropped
    // The first matching name wins, and the match is case-sensitive; anything else gets the plain
    // warning page.
    if (Contains(message, "Surge XT"))
        main.RequestPush(new DownloadPluginWarningView(&api, &main, message,
                                                       "Surge XT is an awesome open-source synthesizer.",
                                                       "DOWNLOAD SURGE XT", kSurgeDownloadAddress));
    else if (Contains(message, "BYOD"))
        main.RequestPush(new BYODWarningView(&api, &main, message));
    else if (Contains(message, "Podolski"))
        main.RequestPush(new DownloadPluginWarningView(&api, &main, message,
                                                       "Podolski a free lightweight synth by Brumwick.",
                                                       "DOWNLOAD PODOLSKI", kPodolskiAddress));
    else
        main.RequestPush(new WarningView(&api, &main, message));
}

bool RackPage::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;
    if (const ProductInfo* product = api->GetProductInfo(); product != nullptr && !product->startUpItems.Empty())
        if (!PanelOpened().exchange(true))
        {
            main.slideInScroll.velocity = 0.25 * api->MakeDisplaySprite().h;
            main.slideInScroll.active = true;
        }
    if (pendingAction)
    {
        // Moved out and cleared before the call, so an action that queues another one does not
        // have it wiped. Nothing is drawn and no keys are handled in this frame.
        const std::function<void()> action = std::move(pendingAction);
        pendingAction = nullptr;
        action();
        return true;
    }

    const SpriteEntry d = api->MakeDisplaySprite();
    SpriteEntry light = d;
    light.kind = static_cast<std::int32_t>(SpriteKind::Lighting);
    light.x = 0.5f, light.y = 3.0f, light.w = 0.5f, light.h = 1.0f;
    api->AddColouredSprite(light);
    PlaceTexture(*api, parent, parent.param, background);
    // Below this offset DrawPanel does not run, so the panel takes no clicks either.
    if (main.slideInScroll.offset > 0.5)
        DrawPanel(d, input);

    CheckSystem();

    // Built on the first Draw that gets this far, and kept for the later ones.
    if (modules == nullptr)
    {
        const std::string product = api->GetProductName();
        if (product == "Virelo Remote")
            modules.reset(main.CreateView(3, 5));
        else
            modules.reset(new ModulesView(api, main, product == "Virelo Desk"));
    }

    // Logged once each time the first atlas runs full, not every frame it stays full.
    const bool full = main.GetAtlasFlag(0);
    if (full && !atlasFull)
        api->Log("Not Enough GPU memory allocated", true);
    atlasFull = full;

    if (modules != nullptr)
    {
        // A false is passed straight on to the page's own caller; the sprites are not copied and
        // the keys not handled in that frame.
        if (!modules->Frame(parent, input, keys))
            return false;
        // Appended after the background and the panel, which the page has already placed in its
        // own list.
        for (const SpriteEntry& s : modules->GetSprites())
            api->AddSprite(s);
        if (ModuleAPI* modulesAPI = modules->GetAPI())
            for (const ControlRegion& region : modulesAPI->GetControlRegions())
                api->AddControlRegion(region);
    }
    // The modules view has been given these same keys in its Frame call.
    for (const Keys::KeyPress& key : keys)
        Key(key);
    return true;
}

// Each key triggers at most one action. The letters are compared by character, so only lower case
// matches and modifiers are not looked at.
void RackPage::Key(const Keys::KeyPress& key)
{
    ModuleAPI& api = *GetAPI();
    if (key.modifiers == 0 && key.keyCode == Keys::kRight)
    {
        api.SetBlockIndex(api.GetBlockIndex() + 1);
        return;
    }
    if (key.modifiers == 0 && key.keyCode == Keys::kLeft)
    {
        // The index stops at 0 on the way down; the step up has no limit here.
        if (api.GetBlockIndex() > 0)
            api.SetBlockIndex(api.GetBlockIndex() - 1);
        return;
    }
    if (key.character == 'r')
    {
        main.RequestRemove(this);
        return;
    }
    if (key.character == 'p')
    {
        // Left for the start of the next Draw that reaches it. A second press before then changes
        // nothing. The lambda holds this page's pointer, so it must not outlive the page.
        if (!pendingAction)
            pendingAction = [this] { main.RequestPush(main.CreateView(1, 0)); };
        return;
    }
    if (key.modifiers == 0 && key.keyCode == Keys::kDelete)
    {
        // The slot starts at -1 so that a highlight without a slot disconnects nothing.
        int host = 0, slot = -1;
        if (api.GetHighlightedSlot(&host, &slot) && slot >= 0)
            api.DisconnectSlot(host, slot, 0);
        return;
    }
    if (key.modifiers == 0 && key.keyCode == Keys::kEnter)
        main.RequestPush(new PatchSelectorView(&api, &main));
}

} // namespace ambrin
