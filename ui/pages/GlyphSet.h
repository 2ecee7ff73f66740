#pragma once

#include <array>
#include <cstdint>

class ModuleAPI;
class SecretTexture;

// One small texture per printable character, 32 (blank) to 126 ("~"), for pages that lay out
// text themselves, one sprite per character: light grey (230), whole inside its cell and
// standing on a common baseline, on a transparent cell (the pages draw on black). Painted once;
// every frame only pushes sprites.
class GlyphSet
{
public:
    static constexpr int kFirst = 32;
    static constexpr int kCount = 95;

    // The text box of a glyph, x, y, w and h in cell units.
    struct Box
    {
        float x, y, w, h;
    };

    // Makes and paints the 95 textures in the context, in character order, for cells of the
    // aspect (width over height) the page draws them at.
    void Build(ModuleAPI& context, float cellAspect);

    // The text box of a character in a cell of the aspect: the cell's width and the font at
    // 0.8 of its height, and for a character too wide for that a smaller font on the same
    // baseline, so that its advance fits the cell.
    static Box TextBox(std::uint8_t code, float cellAspect);

    // The texture of a character code, null outside 32..126 or before Build.
    SecretTexture* Glyph(std::uint8_t code) const noexcept
    {
        return code >= kFirst && code < kFirst + kCount ? glyphs[code - kFirst] : nullptr;
    }

private:
    std::array<SecretTexture*, kCount> glyphs{};
};
