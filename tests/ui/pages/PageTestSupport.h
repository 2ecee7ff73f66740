#pragma once

// What the page tests share: a main API with a product record and a log queue, and the
// sprites of a page that show one of its glyphs.
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "ui/pages/GlyphSet.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ambrin::test {

class PageAPI : public FakeMainAPI
{
public:
    PageAPI() { product.version = "3.0.0"; }

    // The log queue: characters go in with Queue and leave through ReadLog.
    bool ReadLog(char* out) override
    {
        if (queue.empty())
            return false;
        *out = queue.front();
        queue.pop_front();
        return true;
    }
    void Queue(const std::string& text) { queue.insert(queue.end(), text.begin(), text.end()); }

    std::deque<char> queue;
};

// A glyph sprite of a page: its character and rectangle.
struct GlyphSprite
{
    char character;
    SpriteEntry sprite;
};

inline std::vector<GlyphSprite> GlyphSprites(const std::vector<SpriteEntry>& sprites, const GlyphSet& glyphs)
{
    std::vector<GlyphSprite> found;
    for (const SpriteEntry& s : sprites)
        for (int c = GlyphSet::kFirst; c < GlyphSet::kFirst + GlyphSet::kCount; ++c)
            if (s.texture != nullptr && s.texture == glyphs.Glyph(static_cast<std::uint8_t>(c)))
                found.push_back({static_cast<char>(c), s});
    return found;
}

inline std::string Characters(const std::vector<GlyphSprite>& sprites)
{
    std::string text;
    for (const GlyphSprite& g : sprites)
        text += g.character;
    return text;
}

} // namespace ambrin::test
