/*
 * Shows the tail of the log as character sprites, bottom row first. Each Draw moves waiting log
 * characters into text, queues the background, and then has DrawLines queue the glyphs over it.
 * DrawLines returns the offset of the topmost line it drew, and Draw uses that to drop the text
 * above the screen. The order matters: text must not move until DrawLines has finished with its
 * offsets.
 */
#include "ui/pages/ConsoleView.h"

#include "engine/api/ModuleAPI.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>

namespace ambrin {

namespace {

constexpr std::uint32_t kSpriteColour = 0xFF808080u; // grey 128
// A glyph is 1.2 cells of 0.4 of a row's height wide and 1.2 rows high.
constexpr float kGlyphAspect = 0.4f;

} // namespace

ConsoleView::ConsoleView(ModuleAPI* owner, std::int32_t rows_) : View(owner), rows(rows_)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return;
    api->SetLoggingEnabled(true);
    background = api->NewTexture(SecretTexture::kDrawnTexture);
    if (background != nullptr)
    {
        DrawCommandBuffer& layer = background->GetLayer(kColourLayer);
        layer.SetColour(0xFF000000u);
        layer.FillRect(0, 0, 1, 1, 0);
    }
    glyphs.Build(*api, kGlyphAspect);
}

ConsoleView::~ConsoleView()
{
    if (ModuleAPI* api = GetAPI())
        api->SetLoggingEnabled(false);
}

bool ConsoleView::Draw(const SpriteEntry& placement, InputSnapshot& input, const KeyPressList&)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;

    char c = 0;
    // The room is tested before the read, so a full buffer never takes a character it would have
    // to drop.
    while (length < kMaxText && api->ReadLog(&c))
    {
        text[static_cast<std::size_t>(length++)] = c;
        idleFrames = 0;
    }
    ++idleFrames;

    SpriteEntry back = placement;
    back.texture = background;
    if (back.kind == 0 && background != nullptr)
        background->Resize(back.w, back.h);
    api->AddColouredSprite(back);

    // Only the lines on screen and what follows them stay.
    const int top = DrawLines(placement);
    // An offset of 0 means all lines fit, and -1 that nothing was drawn; neither may shift the
    // text. The copy runs towards the front, so its overlapping ranges are fine for std::copy.
    if (top > 0)
    {
        std::copy(text.begin() + top, text.begin() + length, text.begin());
        length -= top;
    }
    ++frames;
    return !(input.clicked >= 1 && input.handled == 0);
}

int ConsoleView::DrawLines(const SpriteEntry& placement)
{
    SetSpriteColour(kSpriteColour);
    ModuleAPI* api = GetAPI();
    if (api == nullptr || rows < 1 || length == 0)
        return -1;

    const double f = 1.0 / rows;
    // The column step is a fraction of the page's width, so the aspect ratio is divided out. On an
    // 800 by 400 page with 40 rows, f is 0.025 and cell 0.005: columns are 4 apart, rows 10, and a
    // glyph is 4.8 by 12.
    const double cell = kGlyphAspect * f / (static_cast<double>(placement.w) / placement.h);
    const auto glyphW = static_cast<float>(1.2 * cell * placement.w);
    const auto glyphH = static_cast<float>(1.2 * f * placement.h);

    // A final line feed ends the last line; text after the last line feed is a line still
    // arriving.
    int end = length;
    if (text[static_cast<std::size_t>(end - 1)] == '\n')
        --end;
    int start = end;
    for (currentRow = rows - 1;; --currentRow)
    {
        start = end;
        while (start > 0 && text[static_cast<std::size_t>(start - 1)] != '\n')
            --start;
        const float y = static_cast<float>(placement.y + currentRow * f * placement.h);
        for (int k = 0; k < end - start; ++k)
        {
            const auto code = static_cast<std::uint8_t>(text[static_cast<std::size_t>(start + k)]);
            if (code < 32 || code > 122)
                continue; // takes its column, shows nothing
            SpriteEntry s;
            s.x = static_cast<float>(placement.x + k * cell * placement.w);
            s.y = y;
            s.w = glyphW;
            s.h = glyphH;
            api->AddColouredSprite(glyphs.Place(code, s));
        }
        // Stops at the top row or the first line in the buffer. For "a\nb\n" the first pass draws
        // "b" from offset 2, the second "a" from offset 0.
        if (currentRow == 0 || start == 0)
            break;
        end = start - 1; // before the line feed that ends the line above
    }
    return start;
}

} // namespace ambrin
