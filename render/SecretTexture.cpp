#include "render/SecretTexture.h"

#include <atomic>
#include <cmath>

namespace ambrin {

namespace {

// Ids are unique for the life of the process; textures are made on more than one thread.
std::atomic<std::int32_t> textureCounter{1};

} // namespace

SecretTexture::SecretTexture() : id(textureCounter.fetch_add(1, std::memory_order_relaxed)) {}

void SecretTexture::ClearPlacementSize()
{
    placement.width = 0;
    placement.height = 0;
}

FloatRect SecretTexture::GetPlacement() const
{
    return {static_cast<float>(placement.x), static_cast<float>(placement.y), static_cast<float>(placement.width),
            static_cast<float>(placement.height)};
}

void SecretTexture::SetTiles(std::int32_t columns, std::int32_t rows)
{
    // Tile counts are bytes; a larger count would wrap to a smaller one, or to 0 and a
    // division by zero in FitsPlacement.
    if (columns > 0)
        tileColumns = static_cast<std::uint8_t>(columns > 255 ? 255 : columns);
    if (rows > 0)
        tileRows = static_cast<std::uint8_t>(rows > 255 ? 255 : rows);
}

DrawCommandBuffer& SecretTexture::GetLayer(std::int32_t index)
{
    return layers[index == kLevelLayer || index == kDepthLayer ? index : kColourLayer];
}

const DrawCommandBuffer& SecretTexture::GetLayer(std::int32_t index) const
{
    return layers[index == kLevelLayer || index == kDepthLayer ? index : kColourLayer];
}

void SecretTexture::ClearLayers()
{
    for (DrawCommandBuffer& layer : layers)
    {
        layer.Clear();
        layer.dirty = true;
        layer.mode = DrawCommandBuffer::kStretchable;
    }
}

void SecretTexture::Resize(float w, float h)
{
    // The negated comparisons also turn NaN away.
    if (!(w >= 1) || !(h >= 1))
        return;
    if (kind == kImageTexture && (width != 0 || height != 0))
        return;
    constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
    width = static_cast<std::int32_t>(std::round(std::fmin(w, kLimit)));
    height = static_cast<std::int32_t>(std::round(std::fmin(h, kLimit)));
}

void SecretTexture::CopySizeIfUnset(const Texture& other)
{
    if (width == 0)
        width = other.GetWidth();
    if (height == 0)
        height = other.GetHeight();
}

bool SecretTexture::IsEmpty() const
{
    return layers[0].length() == 0 && layers[1].length() == 0 && layers[2].length() == 0;
}

bool SecretTexture::FitsPlacement() const
{
    const std::int32_t mode = layers[kColourLayer].mode;
    if (mode == DrawCommandBuffer::kStretchable)
        return true;
    if (height / tileRows > placement.height && (mode & 2) == 0)
        return false;
    if (width / tileColumns > placement.width)
        return (mode & 1) != 0;
    return true;
}

} // namespace ambrin
