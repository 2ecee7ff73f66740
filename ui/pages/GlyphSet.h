#pragma once

#include <array>
#include <cstdint>

class ModuleAPI;
class SecretTexture;

// One small texture per printable character, 32 (blank) to 126 ("~"), for pages that lay out
// text themselves, one sprite per character: light grey (230) on black, the character centred
// in its cell with its edges cut by the texture border. Painted once; every frame only pushes
// sprites.
class GlyphSet
{
public:
    static constexpr int kFirst = 32;
    static constexpr int kCount = 95;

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
