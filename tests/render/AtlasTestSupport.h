#pragma once

// An atlas target that keeps what it is given, and texel reads.
#include "render/AtlasPacker.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace ambrin {

namespace rendertest {

// Keeps every upload's image (the packer never writes an image again once it is uploaded).
struct RecordingTarget final : AtlasTarget
{
    struct Written
    {
        int x, y;
        juce::Image image;
    };
    void Upload(int x, int y, const juce::Image& image) override { uploads.push_back({x, y, image}); }
    std::vector<Written> uploads;
};

// Bytes 0 to 3 of an ARGB pixel in memory order.
inline std::vector<int> Texel(const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    const std::uint8_t* p = data.getPixelPointer(x, y);
    return {p[0], p[1], p[2], p[3]};
}

} // namespace rendertest

} // namespace ambrin
