/*
 * Turns typeface names and font bytes into JUCE fonts made from font data compiled into the
 * program. Four names share two font files, and each file becomes one typeface that is built on
 * first use and then shared. Font bytes 0 and 1 go through a per-height cache, while the other
 * bytes build a font on each call.
 */
#include "render/Typefaces.h"

#include <cmath>

namespace ambrin {

namespace embeddedfonts {
// Defined in the generated EmbeddedFontData.cpp.
extern const unsigned char kDisplayFace[];
extern const std::size_t kDisplayFaceSize;
extern const unsigned char kBoldSansFace[];
extern const std::size_t kBoldSansFaceSize;
} // namespace embeddedfonts

namespace {

// Bebas Neue stands in for the display face, DejaVu Sans Bold for the bold sans.
juce::Typeface::Ptr DisplayTypeface()
{
    // A function-local static is initialised once even if several threads arrive together. The
    // result is kept, so a null from a failed creation is not retried.
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor(embeddedfonts::kDisplayFace, embeddedfonts::kDisplayFaceSize);
    return face;
}

juce::Typeface::Ptr BoldSansTypeface()
{
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor(embeddedfonts::kBoldSansFace, embeddedfonts::kBoldSansFaceSize);
    return face;
}

juce::Font MakeFont(const juce::Typeface::Ptr& face, float height)
{
    // A null face falls back to JUCE's default typeface at the same height, so callers still get a
    // usable font.
    return face != nullptr ? juce::Font(face).withHeight(height) : juce::Font(height);
}

} // namespace

std::span<const EmbeddedTypeface> EmbeddedTypefaces()
{
    // Static storage keeps the returned span valid after the call.
    static const EmbeddedTypeface faces[] = {
        {kDisplayTypefaceName, embeddedfonts::kDisplayFace, embeddedfonts::kDisplayFaceSize},
        {kBoldTypefaceName, embeddedfonts::kBoldSansFace, embeddedfonts::kBoldSansFaceSize},
        {kBebasTypefaceName, embeddedfonts::kDisplayFace, embeddedfonts::kDisplayFaceSize},
        // A heavy sans for the rounded display face of the same role.
        {kProstoTypefaceName, embeddedfonts::kBoldSansFace, embeddedfonts::kBoldSansFaceSize},
    };
    return faces;
}

juce::Typeface::Ptr FindEmbeddedTypeface(const juce::String& name)
{
    // The comparison is case-sensitive: "bebas" matches, "Bebas" ends in null.
    if (name == kDisplayTypefaceName || name == kBebasTypefaceName)
        return DisplayTypeface();
    if (name == kBoldTypefaceName || name == kProstoTypefaceName)
        return BoldSansTypeface();
    return nullptr;
}

juce::Font TypefaceCache::DisplayFont(int height)
{
    auto it = display.find(height);
    if (it == display.end())
        it = display.emplace(height, MakeFont(DisplayTypeface(), static_cast<float>(height))).first;
    return it->second;
}

juce::Font TypefaceCache::BoldFont(int height)
{
    auto it = bold.find(height);
    if (it == bold.end())
        it = bold.emplace(height, MakeFont(BoldSansTypeface(), static_cast<float>(height))).first;
    return it->second;
}

juce::Font FontForByte(std::uint8_t fontByte, float height, TypefaceCache& cache)
{
    switch (fontByte)
    {
    // The cast drops the fraction, so heights 17.2 and 17.9 share the entry for 17; the uncached
    // cases keep the exact height.
    case 0: return cache.DisplayFont(static_cast<int>(height));
    case 1: return cache.BoldFont(static_cast<int>(height));
    case 2: return MakeFont(FindEmbeddedTypeface(kProstoTypefaceName), height);
    case 255: return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
    default: return MakeFont(FindEmbeddedTypeface(kBebasTypefaceName), height);
    }
}

} // namespace ambrin
