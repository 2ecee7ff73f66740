#pragma once

#include "render/AtlasPacker.h"
#include "render/SpriteGeometry.h"

#include <juce_graphics/juce_graphics.h>

// The display of a sprite frame without a GPU, for drivers that cannot build the sprite
// programs. It draws the records of the GPU frame from CPU copies of the atlases: lit quads in
// the flat look (no relief), bitmap quads in the bitmap program's colours, lines stroked, all
// composited by JUCE's software renderer.

namespace ambrin {

// The CPU copy of one atlas.
class SoftwareAtlas final : public AtlasTarget
{
public:
    void Upload(int x, int y, const juce::Image& image) override;
    const juce::Image& Pixels() const noexcept { return atlas; }

private:
    juce::Image atlas;
};

// Clears the target (ARGB, physical pixels) to the frame's background and draws the records.
void DrawSoftwareFrame(const SpriteGeometry& geometry, const SoftwareAtlas& atlas0, const SoftwareAtlas& atlas1,
                       juce::Image& target);

// The flat program's colour of a drawn texture's texel (bytes depth, level, brightness,
// coverage), premultiplied, in the rasteriser's byte order; meter is the program's threshold.
juce::PixelARGB FlatTexel(const std::uint8_t* texel, float meter, const float (&ambient)[3]) noexcept;
// The bitmap program's colour of a texel of a colour texture, premultiplied.
juce::PixelARGB BitmapTexel(const std::uint8_t* texel) noexcept;

} // namespace ambrin
