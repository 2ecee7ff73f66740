/*
 * Packs the tiles of many textures into one atlas and sends their pixels to a target. Init sets
 * the size; Pack then finds room for new or changed textures and appends their layers to shared
 * draw lists, one region per texture. Upload rasterises those lists, merges colour, depth and
 * level into texels, and empties the lists, so each batch is sent once. Placements outlive an
 * upload and are dropped by Reset, after which the next upload that has content covers the whole
 * atlas.
 */
#include "render/AtlasPacker.h"

#include "render/DrawCommandFormat.h"
#include "render/Rasteriser.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <optional>

namespace ambrin {

namespace {

// The lowest row below every region of the list (0 for a list without regions): nothing is
// drawn outside the regions, so the whole-atlas passes stop there.
int RegionsBottom(const DrawCommandBuffer& list)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.data());
    const std::int64_t length = list.length();
    int bottom = 0;
    for (std::int64_t p = 0; p < length;)
    {
        const std::int64_t size = drawformat::CommandSize(bytes, length, p);
        // A size of 0 or less ends the walk, which would otherwise stand still or run backwards.
        if (size <= 0)
            break;
        // The two big-endian values are the region's top row and height: 100 and 50 give a bottom
        // of 150.
        if (bytes[p] == static_cast<std::uint8_t>(DrawOp::BeginRegion))
            bottom = std::max(bottom, drawformat::ReadU16BigEndian(bytes + p + 3) +
                                          drawformat::ReadU16BigEndian(bytes + p + 7));
        p += size;
    }
    return std::min(bottom, AtlasPacker::kSize);
}

// The region is opened before the layer's bytes are added, and even for an empty layer, which
// keeps region numbers equal across the colour, depth and level lists. Clearing dirty lets Pack
// skip the texture until it is drawn again.
void AppendLayer(DrawCommandBuffer& list, DrawCommandBuffer& layer, const TexturePlacement& at)
{
    layer.dirty = false;
    list.BeginRegion(at.x, at.y, at.width, at.height);
    list.AppendBytes(layer.data(), static_cast<std::size_t>(layer.length()));
}

// Byte 0 of every ARGB pixel of the rows into a single-channel image of the same size.
void CopyBlueBytes(const juce::Image& from, juce::Image& to, int rows)
{
    const juce::Image::BitmapData src(from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(to, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < rows; ++y)
    {
        const std::uint8_t* s = src.getLinePointer(y);
        std::uint8_t* d = dst.getLinePointer(y);
        for (int x = 0; x < src.width; ++x)
            d[x] = s[x * 4];
    }
}

// The drawn texture's texel: byte 0 the depth (the first byte of the depth image's pixels, 0
// without one), byte 1 the level (0 without).
void MergeLayers(juce::Image& colour, const juce::Image* depth, const juce::Image* level, int rows)
{
    juce::Image::BitmapData c(colour, juce::Image::BitmapData::readWrite);
    std::optional<juce::Image::BitmapData> d, l;
    if (depth != nullptr)
        d.emplace(*depth, juce::Image::BitmapData::readOnly);
    if (level != nullptr)
        l.emplace(*level, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < rows; ++y)
    {
        std::uint8_t* p = c.getLinePointer(y);
        const std::uint8_t* dp = d ? d->getLinePointer(y) : nullptr;
        const std::uint8_t* lp = l ? l->getLinePointer(y) : nullptr;
        // The stride comes from the image because depth arrives in one byte per pixel from
        // UploadWhole but in whatever format RasteriseRegions produced from UploadRegions.
        const int dStride = d ? d->pixelStride : 0;
        const int lStride = l ? l->pixelStride : 0;
        for (int x = 0; x < c.width; ++x, p += 4)
        {
            p[0] = dp != nullptr ? dp[x * dStride] : 0;
            p[1] = lp != nullptr ? lp[x * lStride] : 0;
        }
    }
}

// The bitmap program shows a texel's bytes 1, 2 and 0 as red, green and blue: an image
// texture's pixels (the framework's blue, green, red, alpha bytes) are stored that way round.
void ToBitmapTexels(juce::Image& image)
{
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        std::uint8_t* p = data.getLinePointer(y);
        // Bytes B, G, R, A become B, R, G, A, so reading bytes 1, 2, 0 gives red, green, blue.
        for (int x = 0; x < data.width; ++x, p += data.pixelStride)
            std::swap(p[1], p[2]);
    }
}

// The image of region k of a list whose regions match the colour list's, or null.
const juce::Image* Matching(const std::vector<juce::Image>& images, const std::vector<juce::Rectangle<int>>& rects,
                            std::size_t k, const juce::Rectangle<int>& rect)
{
    // The size test comes first, as rects[k] may not exist otherwise. Comparing rectangles keeps a
    // layer from being merged into another texture's region.
    if (k >= images.size() || rects[k] != rect || images[k].isNull())
        return nullptr;
    return &images[k];
}

} // namespace

// The size must be set before Reset, which derives the first free rectangle from it.
void AtlasPacker::Init()
{
    width = kSize;
    height = kSize;
    Reset();
}

// Forgets every placement and pending command. Textures keep their own placement record, which
// Pack clears separately on a redraw.
void AtlasPacker::Reset()
{
    for (DrawCommandBuffer& buffer : buffers)
        buffer = DrawCommandBuffer();
    resetFlag = true;
    fullFlag = false;
    warnedFlag = false;
    freeRects.clear();
    freeRects.reserve(kReservedRects);
    // Leaves a two-pixel margin at the left and top; for a width of 1024 the rectangle starts at 2
    // and ends exactly at the edge.
    freeRects.push_back({2, 2, width - 2, height - 2});
    placed.clear();
}

// Finds room for a tile: first a strip of exactly its height, otherwise the free rectangle that
// leaves the least height over, which is then split. False leaves x and y unset.
bool AtlasPacker::Place(std::int32_t tw, std::int32_t th, std::int32_t& x, std::int32_t& y)
{
    // Four extra columns separate neighbours, one to the left and three to the right. A 64-wide
    // tile in a strip at x 2, width 1022 lands at x 3 and leaves a strip at 70, width 954.
    const std::int64_t g = std::int64_t{tw} + 4;
    for (FreeRect& r : freeRects)
        if (r.h == th && r.w - g > 0)
        {
            x = r.x + 1;
            y = r.y;
            r.x += static_cast<std::int32_t>(g);
            r.w -= static_cast<std::int32_t>(g);
            return true;
        }

    std::size_t best = freeRects.size();
    std::int64_t bestD = height;
    for (std::size_t i = 0; i < freeRects.size(); ++i)
    {
        const FreeRect& r = freeRects[i];
        const std::int64_t d = std::int64_t{r.h} - th;
        if (r.w > g && d > 0 && d < bestD)
        {
            best = i;
            bestD = d;
        }
    }
    if (best == freeRects.size())
        return false;

    // Taken as a copy because push_back may move the list and leave a reference dangling.
    const FreeRect chosen = freeRects[best];
    x = chosen.x + 1;
    y = chosen.y;
    // The space right of the tile becomes a strip of the tile's height, ready for tiles equally
    // high. The rest continues two rows below: from 100 rows, a 32-high tile leaves 66.
    freeRects.push_back(
        {chosen.x + static_cast<std::int32_t>(g), chosen.y, chosen.w - static_cast<std::int32_t>(g), th});
    // By index: the list may have moved while growing.
    freeRects[best].y += th + 2;
    freeRects[best].h -= th + 2;
    return true;
}

// Returns true only when room runs out for the first time since the last Reset, so the caller is
// told once.
bool AtlasPacker::Pack(std::span<SecretTexture* const> set, bool redraw)
{
    if (redraw)
    {
        Reset();
        for (SecretTexture* t : set)
            t->ClearPlacementSize();
    }
    if (set.empty())
        return false;

    work.clear();
    for (SecretTexture* t : set)
    {
        DrawCommandBuffer& colour = t->GetLayer(kColourLayer);
        if (t->width == 0 || t->height == 0 || colour.length() == 0)
            continue;
        // A placed texture that has not been redrawn still has its pixels in the atlas and needs
        // no work.
        if (!redraw && !colour.dirty && placed.count(t) != 0)
            continue;
        const int columns = t->GetTileColumns();
        const int rows = t->GetTileRows();
        // Keeps tiles small enough to pack: a width of 1500 in one column becomes two of 750, and
        // 3000 becomes four of 750.
        if (t->width / columns > 2048 || t->height / rows > 2048)
            t->SetTiles(4, 4);
        else if (t->width / columns > 1024 || t->height / rows > 1024)
            t->SetTiles(2, 2);
        work.push_back(t);
        // Stays set until AppendLayer runs, so a texture left out for lack of room is picked up by
        // a later call.
        colour.dirty = true;
    }
    // Largest area first, as big tiles are hardest to fit once the space is split. The product is
    // 64-bit to avoid overflow.
    std::sort(work.begin(), work.end(), [](const SecretTexture* a, const SecretTexture* b) {
        return std::int64_t{a->width} * a->height > std::int64_t{b->width} * b->height;
    });

    bool noRoom = false;
    for (SecretTexture* t : work)
    {
        std::int32_t tw = 0, th = 0;
        if (std::int64_t{t->width} * t->height >= 1)
        {
            tw = t->width / t->GetTileColumns();
            th = t->height / t->GetTileRows();
        }
        DrawCommandBuffer& colour = t->GetLayer(kColourLayer);
        // Each mode bit shrinks one side of the tile to three pixels, whatever the texture's size.
        if ((colour.mode & 1) != 0)
            tw = 3;
        if ((colour.mode & 2) != 0)
            th = 3;

        if (placed.count(t) == 0 && std::int64_t{tw} * th > 0)
        {
            std::int32_t x = 0, y = 0;
            if (!Place(tw, th, x, y))
            {
                fullFlag = true;
                noRoom = true;
                // Ends the whole pass: smaller textures later in the order are not tried, while
                // those already appended remain in the lists.
                break;
            }
            t->placement = {x, y, tw, th};
            placed.insert(t);
        }

        const TexturePlacement at = t->placement;
        if (std::int64_t{at.width} * at.height <= 0)
            continue;
        if (t->kind == SecretTexture::kImageTexture)
            AppendLayer(buffers[kImageColours], colour, at);
        else if (t->kind == SecretTexture::kDrawnTexture)
        {
            // All three lists receive the same region in the same order, which UploadRegions needs
            // to pair them by index.
            AppendLayer(buffers[kColours], colour, at);
            AppendLayer(buffers[kDepths], t->GetLayer(kDepthLayer), at);
            AppendLayer(buffers[kLevels], t->GetLayer(kLevelLayer), at);
        }
    }

    if (noRoom && !warnedFlag)
    {
        warnedFlag = true;
        return true;
    }
    return false;
}

bool AtlasPacker::Upload(AtlasTarget& target, bool wholeAtlas, bool flat, float pixelSize, TypefaceCache& typefaces)
{
    if (buffers[kColours].length() == 0 && buffers[kImageColours].length() == 0)
        return false;

    // After a Reset the target may still show tiles at old places, so the whole atlas is replaced.
    if (wholeAtlas || resetFlag)
        UploadWhole(target, flat, pixelSize, typefaces);
    else if (buffers[kColours].length() > 0)
        UploadRegions(target, flat, pixelSize, typefaces);

    // Must follow the whole-atlas upload, which would otherwise cover the image textures with
    // empty texels.
    if (buffers[kImageColours].length() > 0)
    {
        colourImages.clear();
        colourRects.clear();
        RasteriseRegions(buffers[kImageColours], colourImages, colourRects, false, typefaces, pixelSize);
        for (std::size_t k = 0; k < colourImages.size(); ++k)
            if (colourImages[k].isValid())
            {
                ToBitmapTexels(colourImages[k]);
                target.Upload(colourRects[k].getX(), colourRects[k].getY(), colourImages[k]);
            }
    }

    resetFlag = false;
    for (DrawCommandBuffer& buffer : buffers)
    {
        buffer.Clear();
        buffer.dirty = true;
        buffer.mode = DrawCommandBuffer::kStretchable;
    }
    colourImages.clear();
    depthImages.clear();
    levelImages.clear();
    return true;
}

// One ARGB image serves twice: the depth list is drawn into it and its first bytes saved, then it
// is cleared for the colours.
void AtlasPacker::UploadWhole(AtlasTarget& target, bool flat, float pixelSize, TypefaceCache& typefaces)
{
    const int rows =
        std::max({RegionsBottom(buffers[kColours]), RegionsBottom(buffers[kDepths]), RegionsBottom(buffers[kLevels])});
    juce::Image colour(juce::Image::ARGB, width, height, true);
    juce::Image depth;
    if (!flat)
    {
        depth = juce::Image(juce::Image::SingleChannel, width, height, true);
        RasteriseLayer(buffers[kDepths], colour, pixelSize, typefaces);
        CopyBlueBytes(colour, depth, rows);
        // Without this the depth drawing would remain beneath the colours. Clearing down to rows
        // is enough, as no region reaches lower.
        colour.clear({0, 0, width, rows});
    }
    juce::Image level(juce::Image::SingleChannel, width, height, true);
    RasteriseLayer(buffers[kLevels], level, pixelSize, typefaces);
    RasteriseLayer(buffers[kColours], colour, pixelSize, typefaces);
    MergeLayers(colour, flat ? nullptr : &depth, &level, rows);
    target.Upload(0, 0, colour);
}

void AtlasPacker::UploadRegions(AtlasTarget& target, bool flat, float pixelSize, TypefaceCache& typefaces)
{
    colourImages.clear();
    colourRects.clear();
    depthImages.clear();
    depthRects.clear();
    levelImages.clear();
    levelRects.clear();
    RasteriseRegions(buffers[kColours], colourImages, colourRects, false, typefaces, pixelSize);
    if (!flat)
        RasteriseRegions(buffers[kDepths], depthImages, depthRects, false, typefaces, pixelSize);
    RasteriseRegions(buffers[kLevels], levelImages, levelRects, true, typefaces, pixelSize);

    for (std::size_t k = 0; k < colourImages.size(); ++k)
    {
        juce::Image& colour = colourImages[k];
        // A region without a colour image is skipped along with its depth and level.
        if (colour.isNull())
            continue;
        const juce::Rectangle<int>& rect = colourRects[k];
        // A missing or mismatched layer becomes null, and MergeLayers then writes 0 for its byte.
        const juce::Image* depth = flat ? nullptr : Matching(depthImages, depthRects, k, rect);
        MergeLayers(colour, depth, Matching(levelImages, levelRects, k, rect), rect.getHeight());
        target.Upload(rect.getX(), rect.getY(), colour);
    }
}

} // namespace ambrin
