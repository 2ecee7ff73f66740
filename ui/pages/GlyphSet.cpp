#include "ui/pages/GlyphSet.h"

#include "engine/api/ModuleAPI.h"
#include "render/SecretTexture.h"

namespace {

constexpr std::uint32_t kCellColour = 0xFF000000u;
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
        layer.SetColour(kCellColour);
        layer.FillRect(0, 0, 1, 1, 0);
        layer.SetColour(kGlyphColour);
        // Larger than the cell, centred on it: the character sits in the middle of its cell
        // and the border cuts the edges of the widest ones.
        layer.DrawText(text, kCentred, kFont, -0.3f, -0.05f, 1.6f, 1.1f);
    }
}
