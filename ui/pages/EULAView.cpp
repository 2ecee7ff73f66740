/*
 * Lays out the agreement text character by character, reveals the accept button at the end and
 * records the acceptance in a marker file. The position is scroll, a line offset that Draw keeps
 * between kScrollEnd and 0; the text is walked from its first byte every frame, with line starting
 * at the rounded offset, so lines already scrolled past have negative numbers. Draw and CountLines
 * share BreaksLine and Drawn and must wrap alike. A click on the button runs WriteMarker, whose
 * result decides whether the page closes.
 */
#include "ui/pages/EULAView.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "platform/FileBytes.h"
#include "platform/UserDataFolder.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace ambrin {

namespace {

constexpr std::size_t kTextRoom = 10000;
constexpr std::uint32_t kSpriteColour = 0xFF808080u; // grey 128
constexpr std::uint32_t kThumbColour = 0xFFB3B3B3u;  // grey 179

// Character cells and line pitch as fractions of the text area's inner height.
constexpr float kCellWidth = 0.011666667f;
// Less than a cell's height of 1/30, so neighbouring rows overlap by a tenth; 30 rows span 29 *
// 0.03 + 0.033, about 0.90 of the inner height.
constexpr float kLinePitch = 0.03f;

// level must lie in 0 to 255, or its upper bits spill into the next channel.
std::uint32_t OpaqueGrey(int level) noexcept
{
    const auto g = static_cast<std::uint32_t>(level);
    return 0xFF000000u | (g << 16) | (g << 8) | g;
}

// The texture is resized to the sprite's size. It may be null, as for the text cells, where
// GlyphSet::Place supplies the glyph's own.
SpriteEntry Rect(float x, float y, float w, float h, float depth, SecretTexture* texture)
{
    SpriteEntry s;
    s.x = x, s.y = y, s.w = w, s.h = h;
    s.param = depth;
    s.texture = texture;
    if (texture != nullptr)
        texture->Resize(w, h);
    return s;
}

// Whether a byte starts a new line: a line feed, or a blank past the wrap column.
bool BreaksLine(unsigned char c, int column) noexcept
{
    // column counts the characters already on the line, so the first blank after at least 71 of
    // them breaks it and is itself swallowed. Words are never split: one that ends at column 76 is
    // finished before the line breaks.
    return c == '\n' || (c == ' ' && column > EULAView::kWrapColumn);
}

bool Drawn(unsigned char c) noexcept { return c >= 32 && c <= 122; }

} // namespace

std::string AgreementMarkerPath(ModuleAPI& api)
{
    const ProductInfo* product = api.GetProductInfo();
    if (product == nullptr)
        return {};
    const std::string folder = GetUserDataFolder("EULA/" + api.GetProductName());
    // Without this test the path would become relative and name a file in the working directory.
    if (folder.empty())
        return {};
    return (std::filesystem::path(folder) / (product->version + ".txt")).string();
}

EULAView::EULAView(ModuleAPI* owner, MainComponent* main_, std::string_view stored) : View(owner), main(main_)
{
    atlasIndex = 0;
    text.assign(stored.substr(0, kTextRoom));

    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return;
    background = api->NewTexture(SecretTexture::kDrawnTexture);
    if (background != nullptr)
    {
        DrawCommandBuffer& layer = background->GetLayer(kColourLayer);
        layer.SetColour(OpaqueGrey(0));
        layer.FillRect(0, 0, 1, 1, 0);
    }
    // Comes to 0.35 and must equal cellW / cellH in Draw, since the glyphs are stretched for that
    // shape.
    glyphs.Build(*api, kCellWidth * static_cast<float>(kVisibleLines)); // a cell's width over its height
    acceptButton = api->NewButtonTexture("I ACCEPT");
    thumb = api->NewTexture(SecretTexture::kDrawnTexture);
    if (thumb != nullptr)
    {
        DrawCommandBuffer& layer = thumb->GetLayer(kColourLayer);
        layer.SetColour(kThumbColour);
        layer.DrawRoundedRect(0, 0, 1, 1, 0.1f, 0);
    }
}

int EULAView::CountLines(std::string_view text) noexcept
{
    int col = 0, lines = 0;
    for (const char ch : text)
    {
        const auto c = static_cast<unsigned char>(ch);
        if (BreaksLine(c, col))
        {
            col = 0;
            ++lines;
        }
        else if (Drawn(c))
            ++col;
    }
    // "a\n" has one line and "a\nb" two; an empty text has none.
    return text.empty() || text.back() == '\n' ? lines : lines + 1;
}

bool EULAView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList&)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;
    const float px = parent.x, py = parent.y, pw = parent.w, ph = parent.h;

    // The background light.
    SpriteEntry light = api->MakeDisplaySprite();
    light.kind = 4;
    light.x = 0.5f, light.y = -0.11f, light.w = 0.5f, light.h = 0.5f;
    api->AddColouredSprite(light);

    // The pointer resting in the top quarter scrolls towards the start, in the bottom quarter
    // towards the end.
    if (PointerInside(input, px, py, pw, 0.25f * ph))
        scroll += 1.0f;
    if (PointerInside(input, px, py + 0.75f * ph, pw, 0.25f * ph))
        scroll -= 1.0f;

    SpriteEntry back = Rect(px, py, pw, ph, parent.param, background);
    api->AddColouredSprite(back);

    // The clamp yields exactly kScrollEnd at the end, which the button test below relies on.
    scroll = std::clamp(scroll + 4.0f * input.wheelY, kScrollEnd, 0.0f);
    column = 0;
    // Rounds to whole lines: at -2.6 line starts at -3, so the fourth line is the first one shown.
    line = static_cast<std::int32_t>(std::floor(scroll + 0.5f));
    SetSpriteColour(kSpriteColour);

    const float left = px + 0.15f * pw, top = py, aw = 0.7f * pw, ah = ph;
    const float ox = left + 0.025f * aw, oy = top + 0.025f * ah, h = 0.95f * ah;
    const float cellW = kCellWidth * h, cellH = h / kVisibleLines, pitch = kLinePitch * h;
    for (const char ch : text)
    {
        const auto c = static_cast<unsigned char>(ch);
        if (BreaksLine(c, column))
        {
            column = 0;
            ++line;
            continue;
        }
        if (!Drawn(c))
            continue;
        if (line >= 0 && line < kVisibleLines)
        {
            api->AddColouredSprite(
                glyphs.Place(c, Rect(ox + static_cast<float>(column) * cellW, oy + static_cast<float>(line) * pitch,
                                     cellW, cellH, 0.5f, nullptr)));
        }
        // Characters on lines off the page count too, because the wrapping of every later line
        // depends on them.
        ++column;
    }

    // At the end of the text the thumb's top is at 63 / 77, about 0.82 of the height.
    api->AddColouredSprite(Rect(px + 0.9f * pw, py + scroll / kThumbDivisor * ph, 0.05f * pw, 0.05f * ph, 0.5f, thumb));

    // The button shows only once the end of the text has been reached.
    if (scroll > kScrollEnd)
        return true;
    // The button lies in the bottom quarter, so a pointer resting on it scrolls towards the end
    // and the clamp keeps the button in view.
    const float bx = px + 0.4f * pw, by = py + 0.89f * ph, bw = 0.2f * pw, bh = 0.1f * ph;
    const bool over = PointerInside(input, bx, by, bw, bh);
    api->AddColouredSprite(Rect(bx, by, bw, bh, over ? 1.0f : 0.0f, acceptButton));
    if (over && input.handled == 0 && input.clicked >= 1)
        return !WriteMarker();
    return true;
}

bool EULAView::WriteMarker()
{
    ModuleAPI* api = GetAPI();
    // Needs a non-null api; Draw has already returned when there is none.
    const std::string path = AgreementMarkerPath(*api);
    const std::string content =
        "EULA accepted " + juce::Time::getCurrentTime().toString(true, true, true, true).toStdString() + "\n";
    // Both branches yield an error text, which is empty only when the marker was written.
    const std::string failure =
        path.empty() ? "Could not write file: EULA" : ReplaceFile(path, content.data(), content.size());
    if (failure.empty())
        return true;
    api->SetMessage(failure);
    return false;
}

} // namespace ambrin
