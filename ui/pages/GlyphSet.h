#pragma once

#include <array>
#include <cstdint>

class ModuleAPI;
class SecretTexture;

// One small texture per printable character, 32 (blank) to 126 ("~"), for pages that lay out
// text themselves, one sprite per character: light grey (230), centred in its cell and whole
// inside it, on a transparent cell (the pages draw on black). Painted once; every frame only
// pushes sprites.
class GlyphSet
{
public:
    static constexpr int kFirst = 32;
    static constexpr int kCount = 95;
    // The text box of every glyph, x, y, w and h in cell units (Build's layout).
    static constexpr float kTextBox[4] = {0.0f, 0.03f, 1.0f, 1.0f};

    // Makes and paints the 95 textures in the context, in character order.
    void Build(ModuleAPI& context);

    // The texture of a character code, null outside 32..126 or before Build.
    SecretTexture* Glyph(std::uint8_t code) const noexcept
    {
        return code >= kFirst && code < kFirst + kCount ? glyphs[code - kFirst] : nullptr;
    }

private:
    std::array<SecretTexture*, kCount> glyphs{};
};
