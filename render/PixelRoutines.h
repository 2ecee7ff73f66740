#pragma once

#include <cstdint>

// Draw commands that compute every pixel themselves: level ramps, rings, the dome, grooves,
// framed rectangles, the colour picker and the keyboard octave. They write bytes directly,
// without blending, into the pixels of the region that also lie inside the image; they keep no
// state and allocate nothing.

namespace ambrin {

// An image's pixels: ARGB (bytes blue, green, red, alpha per pixel, four per pixel) or single
// channel (one level byte per pixel).
struct PixelTarget
{
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int lineStride = 0;
    int pixelStride = 0;
    bool singleChannel = false;

    std::uint8_t* At(int x, int y) const noexcept { return data + y * lineStride + x * pixelStride; }
};

// The rectangle of the target image that commands are drawn into, in pixels.
struct RasterRegion
{
    int x = 0, y = 0, w = 0, h = 0;
};

// Pixel rectangle of a unit rectangle in a region: left, top, width and height.
struct PixelRect
{
    std::int64_t left = 0, top = 0, width = 0, height = 0;
};

PixelRect PixelRectOf(float x, float y, float w, float h, const RasterRegion& region) noexcept;

// floor(255 * v + 0.5) limited to 0..255; NaN gives 0.
std::uint8_t LevelByte(float v) noexcept;

// Hue in turns, saturation, value and alpha to a packed word alpha << 24 | red << 16 |
// green << 8 | blue, with red and blue exchanged against the usual hue sectors (the word's
// low byte carries the hue's red).
std::uint32_t HSVToARGB(float hue, float saturation, float value, float alpha) noexcept;

namespace pixelroutines {

// Every pixel of the region set to the level byte (a single-channel target only).
void SetRegionLevel(const PixelTarget& t, const RasterRegion& r, std::uint8_t level);

void FillLevelRect(const PixelTarget& t, const RasterRegion& r, float x, float y, float w, float h, float level);
void FillLevelEllipse(const PixelTarget& t, const RasterRegion& r, float x, float y, float w, float h, float level);
void ShadeGroove(const PixelTarget& t, const RasterRegion& r, float x, float y, float w, float h);
void FillFramedRect(const PixelTarget& t, const RasterRegion& r, float x, float y, float w, float h, float level);
void FillValueRing(const PixelTarget& t, const RasterRegion& r, float cx, float cy, float radius, float value,
                   float level);
void FillLevelArc(const PixelTarget& t, const RasterRegion& r, float cx, float cy, float inner, float outer,
                  std::uint8_t mode);
void DrawDimpledDome(const PixelTarget& t, const RasterRegion& r, float a, float b, float c, float d,
                     std::int32_t dimples);
void DrawColourPicker(const PixelTarget& t, const RasterRegion& r, float hue, float markerY, float markerX);
void DrawKeyOctave(const PixelTarget& t, const RasterRegion& r, float low, float high);

// More dimples than this are not drawn: the count comes from the command stream.
inline constexpr std::int32_t kMaxDimples = 64;

} // namespace pixelroutines

} // namespace ambrin
