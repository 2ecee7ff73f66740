#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

namespace ambrin {

// The typefaces of draw-command texts. Their font files are compiled into the program (from
// Debian's font packages, see cmake/AmbrinEmbed.cmake) and known by the names the drawing code
// asks for: the two faces of font bytes 0 and 1, and the two names that the look-and-feel
// resolves ("bebas" and "Prosto-One"), which it can also pack into the resource archive.
inline constexpr const char* kDisplayTypefaceName = "Bebas Neue Regular"; // font byte 0
inline constexpr const char* kBoldTypefaceName = "Optima Bold";           // font byte 1
inline constexpr const char* kProstoTypefaceName = "Prosto-One";          // font byte 2
inline constexpr const char* kBebasTypefaceName = "bebas";                // other font bytes

// A name and the font file that stands behind it. Several names may share one file.
struct EmbeddedTypeface
{
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

std::span<const EmbeddedTypeface> EmbeddedTypefaces();

// The typeface a name stands for, made on first use (thread-safe) and shared for the life of
// the process; null for a name that is not embedded.
juce::Typeface::Ptr FindEmbeddedTypeface(const juce::String& name);

// Fonts of the two embedded faces of font bytes 0 and 1 by integer pixel height, made the first
// time a height is asked for and kept. One cache belongs to one sprite server and is used on
// its render thread only.
class TypefaceCache
{
public:
    juce::Font DisplayFont(int height);
    juce::Font BoldFont(int height);

    std::size_t size() const noexcept { return display.size() + bold.size(); }

private:
    std::map<int, juce::Font> display;
    std::map<int, juce::Font> bold;
};

// The plain font of a draw-command font byte at a pixel height: bytes 0 and 1 from the cache,
// 2 "Prosto-One", 255 the font system's default sans-serif, any other "bebas".
juce::Font FontForByte(std::uint8_t fontByte, float height, TypefaceCache& cache);

} // namespace ambrin
