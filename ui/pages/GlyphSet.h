#pragma once

#include <array>
#include <cstdint>

namespace ambrin {

class ModuleAPI;
class SecretTexture;
struct SpriteEntry;

// One small texture per printable character, 32 (blank) to 126 ("~"), for pages that lay out
// text themselves, one sprite per character: light grey (230), all at one size on a common
// baseline, on a transparent cell (the pages draw on black). A character too wide for its cell
// has a wider texture, drawn as wide about the cell's centre: it reaches a little into its
// neighbours' cells, which are transparent, and is neither cut nor narrowed (sprites show
// their textures' nearest texels, so a texture narrowed into its cell would lose columns, and
// with them the thin strokes of an "M"). Painted once; every frame only pushes sprites.
class GlyphSet
{
public:
    static constexpr int kFirst = 32;
    static constexpr int kCount = 95;

    // The text box of the glyphs, x, y, w and h in texture units: larger than the texture,
    // centred on it, the font at 0.8 of its height.
    struct Box
    {
        float x, y, w, h;
    };
    static constexpr Box kTextBox{-0.3f, -0.05f, 1.6f, 1.1f};

    // Makes and paints the 95 textures in the context, in character order, for cells of the
    // aspect (width over height) the page draws them at.
    void Build(ModuleAPI& context, float cellAspect);

    // How much wider than its cell a character's texture and sprite are (1 for most): its ink
    // at the text box's font takes at most 0.9 of the texture's width.
    static float Stretch(std::uint8_t code, float cellAspect);
    // The text box of a character: kTextBox, moved down or up for one whose ink would pass the
    // texture's top or bottom (such as "`"); all others share one baseline.
    static Box TextBox(std::uint8_t code);

    // The texture of a character code, null outside 32..126 or before Build.
    SecretTexture* Glyph(std::uint8_t code) const noexcept
    {
        return code >= kFirst && code < kFirst + kCount ? glyphs[code - kFirst] : nullptr;
    }
    // The stretch of a character in the cells Build was given; 1 outside 32..126.
    float Stretch(std::uint8_t code) const noexcept
    {
        return code >= kFirst && code < kFirst + kCount ? stretches[code - kFirst] : 1.0f;
    }

    // The sprite of a character in the cell: the cell widened by the character's stretch about
    // its centre, with the character's texture (null outside 32..126), sized to the sprite.
    SpriteEntry Place(std::uint8_t code, const SpriteEntry& cell) const;

private:
    std::array<SecretTexture*, kCount> glyphs{};
    std::array<float, kCount> stretches{};
};

} // namespace ambrin
