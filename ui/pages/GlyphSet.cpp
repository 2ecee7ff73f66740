#include "ui/pages/GlyphSet.h"

#include "engine/api/ModuleAPI.h"
#include "render/SecretTexture.h"

namespace {

constexpr std::uint32_t kGlyphColour = 0xFFE6E6E6u; // grey 230
constexpr std::uint8_t kCentred = 1;
constexpr std::uint8_t kFont = 0;

} // namespace

void GlyphSet::Build(ModuleAPI& context)
{
    for (int i = 0; i < kCount; ++i)
    {
        SecretTexture* t = context.NewTexture(SecretTexture::kDrawnTexture);
        glyphs[static_cast<std::size_t>(i)] = t;
        if (t == nullptr)
            continue;
        const char text[2] = {static_cast<char>(kFirst + i), 0};
        DrawCommandBuffer& layer = t->GetLayer(kColourLayer);
        layer.SetColour(kGlyphColour);
        // No background: the pages' cells overlap their neighbours (the console's by a fifth,
        // the agreement's rows by a tenth), and a cell that painted black would hide strokes.
        // The font fills the cell's height; the widest glyphs, whose advance exceeds the
        // cell, are set smaller by the rasteriser's fitting, so none is cut by the border.
        layer.DrawText(text, kCentred, kFont, kTextBox[0], kTextBox[1], kTextBox[2], kTextBox[3]);
    }
}
