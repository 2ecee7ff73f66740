#include "ui/pages/GlyphSet.h"

#include "engine/api/ModuleAPI.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "render/Typefaces.h"

#include <algorithm>

namespace ambrin {

namespace {

constexpr std::uint32_t kGlyphColour = 0xFFE6E6E6u; // grey 230
constexpr std::uint8_t kCentred = 1;
constexpr std::uint8_t kFont = 0;

// The share of the texture's width a glyph's ink may take once the texture is widened, and
// the room kept free at the texture's top and bottom.
constexpr float kInkShare = 0.9f;
constexpr float kEdge = 0.08f;
constexpr float kReference = 100.0f;
// The font is 0.8 of the text box's height (the rasteriser's ratio), in texture heights.
constexpr float kFontShare = 0.8f * GlyphSet::kTextBox.h;

// A character's ink around its pen position on the baseline, and the face's ascent, in font
// heights.
struct Ink
{
    juce::Rectangle<float> box;
    float ascent = 0.0f;
};

Ink InkOf(std::uint8_t code)
{
    const juce::Font font = juce::Font(FindEmbeddedTypeface(kDisplayTypefaceName)).withHeight(kReference);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, juce::String::charToString(static_cast<juce::juce_wchar>(code)), 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath(outline);
    return {outline.getBounds() / kReference, font.getAscent() / kReference};
}

} // namespace

float GlyphSet::Stretch(std::uint8_t code, float cellAspect)
{
    const Ink ink = InkOf(code);
    if (ink.box.isEmpty() || cellAspect <= 0.0f)
        return 1.0f;
    return std::max(1.0f, ink.box.getWidth() * kFontShare / (kInkShare * cellAspect));
}

GlyphSet::Box GlyphSet::TextBox(std::uint8_t code)
{
    Box box = kTextBox;
    const Ink ink = InkOf(code);
    if (ink.box.isEmpty())
        return box;
    // The line is centred in the box: its baseline lies the ascent below the line's top.
    const float baseline = 0.5f - kFontShare / 2 + ink.ascent * kFontShare;
    const float top = baseline + ink.box.getY() * kFontShare, bottom = baseline + ink.box.getBottom() * kFontShare;
    if (top < kEdge)
        box.y += kEdge - top;
    else if (bottom > 1.0f - kEdge)
        box.y -= bottom - (1.0f - kEdge);
    return box;
}

void GlyphSet::Build(ModuleAPI& context, float cellAspect)
{
    for (int i = 0; i < kCount; ++i)
    {
        SecretTexture* t = context.NewTexture(SecretTexture::kDrawnTexture);
        glyphs[static_cast<std::size_t>(i)] = t;
        const auto code = static_cast<std::uint8_t>(kFirst + i);
        stretches[static_cast<std::size_t>(i)] = Stretch(code, cellAspect);
        if (t == nullptr)
            continue;
        const char text[2] = {static_cast<char>(code), 0};
        DrawCommandBuffer& layer = t->GetLayer(kColourLayer);
        layer.SetColour(kGlyphColour);
        // No background: the pages' cells overlap their neighbours (the console's by a fifth,
        // the agreement's rows by a tenth), and a cell that painted black would hide strokes.
        // Drawn twice: the sprites weigh a texel's premultiplied grey by its alpha once more,
        // which on a transparent cell leaves the soft edges of thin strokes (an "I", a dot)
        // faint; the second pass raises an edge's alpha a to 2a - a^2, close to what the
        // square takes away.
        const Box box = TextBox(code);
        for (int pass = 0; pass < 2; ++pass)
            layer.DrawText(text, kCentred, kFont, box.x, box.y, box.w, box.h);
    }
}

SpriteEntry GlyphSet::Place(std::uint8_t code, const SpriteEntry& cell) const
{
    SpriteEntry s = cell;
    const float stretch = Stretch(code);
    s.x = cell.x - 0.5f * (stretch - 1.0f) * cell.w;
    s.w = stretch * cell.w;
    s.texture = Glyph(code);
    if (s.texture != nullptr)
        s.texture->Resize(s.w, s.h);
    return s;
}

} // namespace ambrin
