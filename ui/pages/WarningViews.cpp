/*
 * Shows notices in a centred box, with up to three rows of text and one button, and decides in
 * Draw whether the notice stays: true keeps it open, false closes it. Text is painted into
 * textures only when it changes, through SetLines or PaintLines, while a frame merely places those
 * textures. DrawBox must run before a button's click is tested, because it works out the rectangle
 * the test uses. The derived notices reuse these steps with their own proportions, button and
 * closing rule, and one rebuilds its message from the current audio settings.
 */
#include "ui/pages/WarningViews.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/WebAddresses.h"
#include "render/Rasteriser.h"
#include "render/SecretTexture.h"
#include "render/Typefaces.h"
#include "ui/MainComponent.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/SpritePlacing.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ambrin {

namespace {

constexpr std::uint32_t kBackgroundColour = 0xEE111111u;
constexpr std::uint32_t kTextColour = 0xFFCCCCCCu;
constexpr std::uint32_t kPageSpriteColour = 0xFF808080u;
constexpr int kCompared = 21; // texts are compared by their first kCompared - 1 characters
constexpr int kLineLayout = 4;
constexpr int kSpreadLayout = 8; // lines of a message spread over the rows' area
constexpr std::uint8_t kLineFont = 1;

// The message in lines that each fit a row at the row's own size, or nothing when it needs
// more rows than the page has. Text widths scale with the font height, so a row is measured at
// a reference size: its width is aspect times its height (the box keeps its aspect).
std::vector<std::string> Rows(const std::string& message, float rowAspect, int rows)
{
    // The reference height cancels out, since only the proportion of text width to row height
    // matters. With a row aspect of 9 the limit is 0.98 * 9 * 125 = 1102.5 units for a font 100
    // high.
    constexpr float kRowHeight = 125.0f, kMargin = 0.98f; // the rasteriser's font: 0.8 of it
    const juce::Font font = juce::Font(FindEmbeddedTypeface(kBoldTypefaceName)).withHeight(0.8f * kRowHeight);
    juce::StringArray lines;
    if (!WrapWords(juce::String::fromUTF8(message.c_str()), font, kMargin * rowAspect * kRowHeight, lines) ||
        lines.size() > rows)
        return {};
    std::vector<std::string> out;
    for (const juce::String& line : lines)
        out.push_back(line.toStdString());
    return out;
}

} // namespace

// WarningView

WarningView::WarningView(ModuleAPI* api, MainComponent* owner_, const std::string& message)
    : View(api), owner(owner_), first(message)
{
    atlasIndex = 1;
    if (ModuleAPI* own = GetAPI())
    {
        background = own->NewTexture(SecretTexture::kDrawnTexture);
        button = own->NewLabelTexture("OK");
    }
    if (background != nullptr)
    {
        DrawCommandBuffer& layer = background->GetLayer(kColourLayer);
        layer.SetColour(kBackgroundColour);
        layer.FillRect(0, 0, 1, 1, 0);
    }
    SetLines(message, "", "");
}

void WarningView::PaintLines(const std::string& text1, const std::string& text2, const std::string& text3, int layout)
{
    const std::string* texts[3] = {&text1, &text2, &text3};
    for (int i = 0; i < 3; ++i)
        PaintLine(i, *texts[i], layout);
    // Rows are painted singly here, so SetLines has to set the flag to true after this call when
    // it wants the spread form.
    spread = false;
}

void WarningView::PaintLine(int i, const std::string& text, int layout)
{
    ModuleAPI* own = GetAPI();
    // Repainted in place: a page whose text keeps changing never runs out of textures.
    if (lines[i] == nullptr && own != nullptr)
        lines[i] = own->NewTexture(SecretTexture::kDrawnTexture);
    // Recorded before the null check, so PaintedLine answers the requested text even when no
    // texture could be made.
    painted[i] = text;
    if (lines[i] == nullptr)
        return;
    lines[i]->ClearLayers();
    DrawCommandBuffer& layer = lines[i]->GetLayer(kColourLayer);
    layer.SetColour(kTextColour);
    if (!text.empty())
        layer.DrawText(text.c_str(), static_cast<std::uint8_t>(layout), kLineFont, 0, 0, 1, 1);
}

void WarningView::SetLines(const std::string& text1, const std::string& text2, const std::string& text3)
{
    first = text1, second = text2, third = text3;
    // An empty first text, or a second or third one, means the caller has divided the rows itself,
    // so nothing is wrapped.
    if (text1.empty() || !text2.empty() || !text3.empty())
    {
        PaintLines(text1, text2, text3, kLineLayout);
        return;
    }
    // A message alone flows over the rows, a row at a time at the rows' size while it fits
    // them, else whole over the rows' area at the largest size that holds it.
    const std::vector<std::string> rows = Rows(text1, rowAspect, 3);
    if (rows.empty())
    {
        PaintLines(text1, "", "", kSpreadLayout);
        spread = true;
        return;
    }
    // Rows the message doesn't reach are painted with an empty text, which wipes what an earlier,
    // longer message left there.
    for (int i = 0; i < 3; ++i)
        PaintLine(i, i < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(i)] : std::string(),
                  kLineLayout);
    spread = false;
}

// A parent of 1000 by 300 with aspect 2.5 is too wide (3.33), so the box is 750 by 300, moved
// right by 125. A parent of 1000 by 500 is too tall (2.0), so it is 1000 by 400, moved down by 50.
// A parent without height takes the second branch, which avoids dividing by it.
SpriteEntry WarningView::FitBox(const SpriteEntry& parent, float aspect)
{
    SpriteEntry r = parent;
    if (parent.h > 0.0f && parent.w / parent.h > aspect)
    {
        r.w = aspect * parent.h;
        r.h = parent.h;
        r.x = parent.x + (parent.w - r.w) / 2;
        r.y = parent.y;
    }
    else
    {
        r.w = parent.w;
        r.h = parent.w / aspect;
        r.x = parent.x;
        r.y = parent.y + (parent.h - r.h) / 2;
    }
    return r;
}

bool WarningView::ClickedIn(const InputSnapshot& input, const SpriteEntry& r)
{
    return input.clicked >= 1 && input.handled == 0 && PointerInside(input, r.x, r.y, r.w, r.h);
}

void WarningView::DrawBackdrop(const SpriteEntry& parent, const InputSnapshot& input)
{
    ModuleAPI& api = *GetAPI();
    // The sprite colour the program's pages show their textures in.
    api.SetDrawColour(kPageSpriteColour);
    SpriteEntry light = api.MakeDisplaySprite();
    const DisplaySize display = api.GetDisplaySize();
    light.kind = static_cast<std::int32_t>(SpriteKind::Lighting);
    // The light's position is the pointer's share of the whole display, not of the parent; a
    // display size of zero gives 0 instead of a division by zero.
    light.x = display.width > 0 ? static_cast<float>(input.x) / static_cast<float>(display.width) : 0.0f;
    light.y = display.height > 0 ? static_cast<float>(input.y) / static_cast<float>(display.height) : 0.0f;
    light.w = light.h = 0.5f;
    api.AddColouredSprite(light);

    SpriteEntry back = parent;
    back.kind = 0;
    back.param = 0.5f;
    PlaceTexture(api, back, back.param, background);
}

// In a 500 by 200 box with lineW 0.9, rows are 450 by 50 and begin 20, 70 and 120 below the box's
// top. A spread message uses the first texture alone over the rows' area. The rectangles are kept
// in box and buttonRect for the click test and the accessors, and buttonRect is set even when
// there is no button.
void WarningView::DrawBox(const SpriteEntry& parent, float aspect, float lineW, float bx, float by, float bw, float bh)
{
    ModuleAPI& api = *GetAPI();
    box = FitBox(parent, aspect);
    const float W = box.w, H = box.h;
    if (spread)
        PlaceTexture(api, MovedTo(parent, box.x + 0.05f * W, box.y + 0.1f * H, lineW * W, spreadHeight * H),
                     parent.param, lines[0]);
    else
        for (int i = 0; i < 3; ++i)
            PlaceTexture(api, MovedTo(parent, box.x + 0.05f * W, box.y + (0.1f + 0.25f * i) * H, lineW * W, 0.25f * H),
                         parent.param, lines[i]);
    buttonRect = parent;
    buttonRect.x = box.x + bx * W, buttonRect.y = box.y + by * H, buttonRect.w = bw * W, buttonRect.h = bh * H;
    if (button != nullptr)
        PlaceTexture(api, buttonRect, parent.param, button);
}

bool WarningView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList&)
{
    if (GetAPI() == nullptr)
        return true;
    DrawBackdrop(parent, input);
    DrawBox(parent, 2.5f, 0.9f, 0.4f, 0.8f, 0.2f, 0.1f);
    // Tested after DrawBox, so the click is compared with this frame's button, not with the place
    // it had before a resize.
    return !(button != nullptr && ClickedIn(input, buttonRect));
}

// DownloadPluginWarningView

DownloadPluginWarningView::DownloadPluginWarningView(ModuleAPI* api, MainComponent* owner_, const std::string& line1,
                                                     const std::string& line2, const std::string& buttonText,
                                                     const std::string& url_)
    : WarningView(api, owner_, line1), url(url_)
{
    if (ModuleAPI* own = GetAPI())
        button = own->NewButtonTexture(buttonText.c_str());
    // The base constructor has already laid out line1 as a message on its own, perhaps spread over
    // the rows. Painting both lines again with their own layout value replaces that and clears the
    // spread flag.
    first = line1, second = line2, third.clear();
    PaintLines(line1, line2, "", 3);
}

bool DownloadPluginWarningView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList&)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;
    DrawBackdrop(parent, input);
    DrawBox(parent, 2.5f, 0.9f, 0.3f, 0.8f, 0.4f, 0.1f);
    // A click that something else has handled doesn't close the notice; past this point the view
    // closes, whether or not the button was hit.
    if (input.clicked < 1 || input.handled != 0)
        return true;
    // Only the fixed address of the page opens, never text of a message.
    if (PointerInside(input, buttonRect.x, buttonRect.y, buttonRect.w, buttonRect.h))
        api->OpenURL(url);
    return false;
}

// BYODWarningView

BYODWarningView::BYODWarningView(ModuleAPI* api, MainComponent* owner_, const std::string& message)
    : DownloadPluginWarningView(api, owner_, message,
                                "BYOD is an awesome open-source guitar effects package by Kettavi-DSP.",
                                "DOWNLOAD BYOD", kBYODAddress)
{
}

// BufferSizeWarningView

BufferSizeWarningView::BufferSizeWarningView(ModuleAPI* api, MainComponent* owner_, bool standalone_)
    : WarningView(api, owner_, ""), standalone(standalone_)
{
    // Narrower rows beside the button, which stands at the top right: the rows' area reaches
    // the box's last row.
    rowAspect = 0.7f * (5.0f / 3.0f) / 0.25f;
    // Set, like the row aspect above, before the first real message reaches SetLines, because
    // wrapping and the spread area depend on them. The base constructor ran with the base
    // proportions, but on an empty text.
    spreadHeight = 0.75f;
    // Inside a host the button stays null, which replaces the base's "OK": DrawBox then places
    // none, and the notice goes away only when the settings become right.
    button = standalone && GetAPI() != nullptr ? GetAPI()->NewLabelTexture("Audio Settings") : nullptr;
    SetLines("", "", "");
}

// The order of the tests decides which problem is named when several exist. Stand-alone, a wrong
// rate comes before a block of 0; in a host, a block of 0 comes first, so rate 96000 with block 0
// reports missing audio. The backlog counts only once rate and block size are both accepted.
std::string BufferSizeWarningView::Message(bool standalone, int r, int b, int q)
{
    const bool rateOk = r == 44100 || r == 48000;
    const bool blockOk = b == 128 || b == 256;
    if (standalone)
    {
        if (!rateOk)
            return "This BETA version only runs with a samplerate of 44.1KHz or 48Khz.";
        if (blockOk)
            return q == 0 ? std::string()
                          : "It seems like your audio system isn't running smoothly (" + std::to_string(q) +
                                "). Please report if this happens to you.";
        if (b == 0)
            return "Your audio interface isn't running...";
        return "This BETA version only supports 128 or 256 samples buffer size. Your audio interface currently "
               "runs at buffer size " +
               std::to_string(b) + ". Set it to 128.";
    }
    if (b == 0)
        return "Your DAW isn't sending any audio to VIRELO. Enable the guitar input/monitoring for the track.";
    // Whole kilohertz only: 88200 is shown as 88.
    if (!rateOk)
        return "Your DAW runs an unsupported samplerate (" + std::to_string(r / 1000) +
               " KHz). This BETA version only runs with a samplerate of 44.1KHz or 48Khz.";
    if (!blockOk)
        return "Your DAW is running at an unsupported buffer size of " + std::to_string(b) +
               ". Only 128 or 256 is supported in this BETA version. Set your DAW's buffer size to 128.";
    if (q == 0)
        return {};
    return "Your DAW runs at a variable buffer size and there are latency problems (" + std::to_string(q) +
           "). Set your DAW to run fixed size buffers at 128.";
}

bool BufferSizeWarningView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList&)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;
    int rate = 0, blockSize = 0, hostBlock = 0, backlog = 0;
    api->GetAudioSettings(&rate, &blockSize, &hostBlock, &backlog);
    const std::string message = Message(standalone, rate, hostBlock, backlog);
    // Checked before anything is drawn, so a notice whose cause has gone closes without showing
    // one more frame.
    if (message.empty())
        return false;
    // Lengths are capped at 21 and one less is compared, so long texts match on their first 20
    // characters. A backlog count stands further along, so a change from 3 to 4 doesn't wrap and
    // paint the text again. At first shown is empty, so the first message differs and is painted.
    const std::size_t n = std::min<std::size_t>(message.size(), kCompared);
    const std::size_t m = std::min<std::size_t>(shown.size(), kCompared);
    if (message.compare(0, n == 0 ? 0 : n - 1, shown, 0, m == 0 ? 0 : m - 1) != 0)
    {
        SetLines(message, "", "");
        shown = message;
    }
    DrawBackdrop(parent, input);
    DrawBox(parent, 5.0f / 3.0f, 0.7f, 0.8f, 0.15f, 0.2f, 0.1f);
    // The new page goes through the owner as a request, and this view still answers true for the
    // frame.
    if (standalone && button != nullptr && ClickedIn(input, buttonRect) && owner != nullptr)
        owner->RequestPush(owner->CreateView(5, 0));
    return true;
}

} // namespace ambrin
