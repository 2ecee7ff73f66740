// Feeds arbitrary bytes to the draw-command readers the ways they meet lists from another
// process: the text search over a layer, the region walker (each region its own image, colour
// and level pictures), and a whole layer behind one region of a small atlas.
#include "render/DrawCommandBuffer.h"
#include "render/DrawCommandFormat.h"
#include "render/Rasteriser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ambrin {

namespace {

// Regions of up to an atlas each would make every input cost megabytes of pixels: they are
// held at 64 x 64 here so that the run explores the commands instead.
void ShrinkRegions(std::vector<std::uint8_t>& bytes)
{
    const auto n = static_cast<std::int64_t>(bytes.size());
    std::int64_t p = 0;
    while (p < n)
    {
        const std::int64_t size = drawformat::CommandSize(bytes.data(), n, p);
        if (size < 0)
            return;
        if (bytes[p] == static_cast<std::uint8_t>(DrawOp::BeginRegion))
            for (int field : {5, 7})
                if (drawformat::ReadU16BigEndian(&bytes[p + field]) > 64)
                    bytes[p + field] = 0, bytes[p + field + 1] = 64;
        p += size;
    }
}

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    // Like the sprite server's, one cache lives across all lists.
    static TypefaceCache typefaces;
    std::vector<std::uint8_t> bytes(data, data + size);
    ShrinkRegions(bytes);

    DrawCommandBuffer layer;
    layer.AppendBytes(bytes.data(), bytes.size());
    layer.FindText("");
    layer.FindText("A");

    const bool singleChannel = size % 2 == 0;
    std::vector<juce::Image> images;
    std::vector<juce::Rectangle<int>> rectangles;
    RasteriseRegions(layer, images, rectangles, singleChannel, typefaces, 0.5f);

    DrawCommandBuffer list;
    list.BeginRegion(8, 4, 40, 24);
    list.AppendBytes(data, size);
    juce::Image atlas(singleChannel ? juce::Image::SingleChannel : juce::Image::ARGB, 64, 32, true);
    RasteriseLayer(list, atlas, 1.0f, typefaces);
    return 0;
}
