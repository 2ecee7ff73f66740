#include "ui/pages/GlyphSet.h"

#include "engine/api/ModuleAPI.h"
#include "render/SecretTexture.h"
#include "render/Typefaces.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kGlyphColour = 0xFFE6E6E6u; // grey 230
constexpr std::uint8_t kCentred = 1;
constexpr std::uint8_t kFont = 0;

// The full box: the cell's width, the font at 0.8 of the cell's height (the rasteriser's
// ratio), its line a little below the cell's top so that the face's accents and descenders
// stay inside.
constexpr GlyphSet::Box kFullBox{-0.05f, 0.02f, 1.1f, 1.0f};
// The share of the box's width a narrowed glyph's advance may take, and where the baseline
// lies in a box (the face's ascent is 0.75 of the font, the font 0.8 of the box, centred).
constexpr float kAdvanceShare = 0.9f;
constexpr float kBaseline = 0.7f;

} // namespace

GlyphSet::Box GlyphSet::TextBox(std::uint8_t code, float cellAspect)
{
    constexpr float kReference = 100.0f;
    const juce::Font font = juce::Font(FindEmbeddedTypeface(kDisplayTypefaceName)).withHeight(kReference);
    const char text[2] = {static_cast<char>(code), 0};
    const float advance = font.getStringWidthFloat(text) / kReference; // per pixel of font height
    Box box = kFullBox;
    if (advance <= 0.0f || cellAspect <= 0.0f)
        return box;
    // The font height that fits the advance, in shares of the full box's height.
    const float share = std::min(1.0f, kAdvanceShare * box.w * cellAspect / (0.8f * box.h * advance));
    box.y += kBaseline * box.h * (1.0f - share);
    box.h *= share;
    return box;
}

void GlyphSet::Build(ModuleAPI& context, float cellAspect)
{
    for (int i = 0; i < kCount; ++i)
    {
        SecretTexture* t = context.NewTexture(SecretTexture::kDrawnTexture);
        glyphs[static_cast<std::size_t>(i)] = t;
        if (t == nullptr)
            continue;
        const auto code = static_cast<std::uint8_t>(kFirst + i);
        const char text[2] = {static_cast<char>(code), 0};
        const Box box = TextBox(code, cellAspect);
        DrawCommandBuffer& layer = t->GetLayer(kColourLayer);
        layer.SetColour(kGlyphColour);
        // No background: the pages' cells overlap their neighbours (the console's by a fifth,
        // the agreement's rows by a tenth), and a cell that painted black would hide strokes.
        layer.DrawText(text, kCentred, kFont, box.x, box.y, box.w, box.h);
    }
}
