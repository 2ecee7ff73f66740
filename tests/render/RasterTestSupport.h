#pragma once

// Rasterising helpers for tests: one layer drawn alone as one region, pixel reads, and the
// three layers of a texture side by side as one opaque picture for golden images.
#include "render/Rasteriser.h"
#include "render/SecretTexture.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace ambrin {

namespace rendertest {

// A list holding one region of w x h followed by the layer's commands.
inline DrawCommandBuffer AsRegion(const DrawCommandBuffer& layer, int w, int h)
{
    DrawCommandBuffer list;
    list.BeginRegion(0, 0, w, h);
    list.AppendBytes(layer.data(), static_cast<std::size_t>(layer.length()));
    return list;
}

inline juce::Image RasteriseAlone(const DrawCommandBuffer& layer, int w, int h, bool singleChannel,
                                  float pixelSize = 0.5f)
{
    static TypefaceCache typefaces;
    std::vector<juce::Image> images;
    std::vector<juce::Rectangle<int>> rectangles;
    RasteriseRegions(AsRegion(layer, w, h), images, rectangles, singleChannel, typefaces, pixelSize);
    return images.empty() ? juce::Image() : images.front();
}

// Byte k (0 blue, 1 green, 2 red, 3 alpha; 0 for a single-channel image) of a pixel.
inline int ByteAt(const juce::Image& image, int x, int y, int k = 0)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    return data.getPixelPointer(x, y)[image.getFormat() == juce::Image::SingleChannel ? 0 : k];
}

inline int Alpha(const juce::Image& image, int x, int y) { return ByteAt(image, x, y, 3); }

// The bounds of the pixels whose byte k is above threshold.
inline juce::Rectangle<int> InkBounds(const juce::Image& image, int k = 3, int threshold = 0)
{
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (ByteAt(image, x, y, k) > threshold)
            {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Colour layer over black, the depth layer's blue byte as grey, and the level layer as grey,
// each w x h, side by side with a gap of 2 pixels.
inline juce::Image TexturePanels(const SecretTexture& texture, int w, int h)
{
    juce::Image out(juce::Image::RGB, 3 * w + 4, h, true);
    juce::Graphics g(out);
    g.fillAll(juce::Colour(0xFF1A2A3A));

    const juce::Image colour = RasteriseAlone(texture.GetLayer(kColourLayer), w, h, false);
    const juce::Image depth = RasteriseAlone(texture.GetLayer(kDepthLayer), w, h, false);
    const juce::Image level = RasteriseAlone(texture.GetLayer(kLevelLayer), w, h, true);
    g.setColour(juce::Colours::black);
    g.fillRect(0, 0, w, h);
    g.drawImageAt(colour, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto d = static_cast<std::uint8_t>(ByteAt(depth, x, y, 0));
            const auto l = static_cast<std::uint8_t>(ByteAt(level, x, y, 0));
            out.setPixelAt(w + 2 + x, y, juce::Colour(d, d, d));
            out.setPixelAt(2 * w + 4 + x, y, juce::Colour(l, l, l));
        }
    return out;
}

} // namespace rendertest

} // namespace ambrin
