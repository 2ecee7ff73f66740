#pragma once

#include "render/DrawCommandBuffer.h"
#include "render/Typefaces.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <set>
#include <span>
#include <vector>

namespace ambrin {

class SecretTexture;

// Free space of an atlas, in texels.
struct FreeRect
{
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const FreeRect&) const = default;
};

// Posted once per atlas and reset when a texture finds no room.
inline constexpr const char* kAtlasFullMessage = "Error: Not enough graphics memory allocated!";

// Where the pixels of an atlas go: the GPU texture, or the software display's copy of it.
// Images are ARGB in the rasteriser's byte order (blue, green, red, alpha in memory), each
// written at (x, y) of the atlas with its own size.
class AtlasTarget
{
public:
    virtual ~AtlasTarget() = default;
    virtual void Upload(int x, int y, const juce::Image& image) = 0;
};

// One 4096 x 4096 texture atlas: which textures own a rectangle in it, where the free space
// is, and the draw commands still to be rasterised into it.
//
// Textures are packed in shelves: each texture gets its rectangle with one free texel on its
// left and three on its right, shelves are two texels apart, and the first two rows and
// columns stay free. A texture's rectangle is its size divided by its tiles, or three texels
// along an axis its colour layer does not vary in. Only textures whose colour layer changed
// are packed again, and keep their rectangle; a texture leaves the atlas only by a reset.
//
// Runs on the thread of the user interface's frame, like the textures it reads.
class AtlasPacker
{
public:
    static constexpr std::int32_t kSize = 4096;
    static constexpr std::size_t kReservedRects = 200;

    // Command lists gathered for the next upload.
    enum Buffer
    {
        kImageColours = 0, // colour layers of image textures
        kColours = 1,      // colour layers of drawn textures
        kDepths = 2,       // depth layers of drawn textures
        kLevels = 3,       // level layers of drawn textures
    };

    AtlasPacker() { Init(); }

    void Init();
    // Forgets every texture: fresh command lists, one free rectangle, the next upload
    // rasterises the whole atlas.
    void Reset();

    // Finds room for tw x th texels and takes it from the free space: the rectangle's top-left
    // corner, or false when nothing fits.
    bool Place(std::int32_t tw, std::int32_t th, std::int32_t& x, std::int32_t& y);

    // Packs one view's textures (ordered by address, each once) and appends their layers'
    // commands behind a region command each. redraw resets the atlas first and packs every
    // texture of the set; otherwise only textures not yet placed or whose colour layer is
    // dirty. A texture without room stops the packing of the view and raises fullFlag; the
    // result is true the first time that happens since the reset (post kAtlasFullMessage).
    bool Pack(std::span<SecretTexture* const> set, bool redraw);

    // Rasterises the gathered commands into the target. wholeAtlas (or a reset since the last
    // upload) rasterises and writes the whole atlas, else only the regions. Drawn textures'
    // texels get the depth in byte 0 (0 when flat), the level in byte 1 and the colour's
    // bytes 2 and 3; image textures keep their colour. pixelSize goes to the rasteriser. The
    // command lists are emptied. False, doing nothing, when there is nothing to rasterise.
    bool Upload(AtlasTarget& target, bool wholeAtlas, bool flat, float pixelSize, TypefaceCache& typefaces);

    std::set<const SecretTexture*> placed;
    bool resetFlag = false;
    bool fullFlag = false;
    bool warnedFlag = false;
    std::int32_t width = kSize;
    std::int32_t height = kSize;
    DrawCommandBuffer buffers[4];
    std::vector<FreeRect> freeRects;

private:
    void UploadWhole(AtlasTarget& target, bool flat, float pixelSize, TypefaceCache& typefaces);
    void UploadRegions(AtlasTarget& target, bool flat, float pixelSize, TypefaceCache& typefaces);

    std::vector<SecretTexture*> work;
    std::vector<juce::Image> colourImages, depthImages, levelImages;
    std::vector<juce::Rectangle<int>> colourRects, depthRects, levelRects;
};

} // namespace ambrin
