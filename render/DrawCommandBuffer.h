#pragma once

#include "formats/ByteBuffer.h"
#include "render/DrawCommandFormat.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ambrin {

// A linear or radial gradient of up to three stops, positions in percent.
struct GradientSpec
{
    std::uint8_t count = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::uint8_t radial = 0;
    std::uint32_t colours[3] = {};
    std::uint8_t positions[3] = {};
};

// A point of a polygon in unit coordinates.
struct DrawPoint
{
    float x = 0, y = 0;
};

// The opaque grey of a level as encoders and painters write it: red, green and blue are the
// low eight bits of round(255 * level), halves away from zero, so a level above 1 wraps.
std::uint32_t GreyColour(float level) noexcept;

// One layer of a texture: a stream of draw commands (format in DrawCommandFormat.h) with the
// layer's dirty flag and mode. The encoders append one command each and set the layer state:
// every drawing command sets dirty (colours, gradients and regions do not), and every command
// whose picture depends on the size it is shown at sets the mode to 0. Only colours,
// gradients, regions, level rectangles and plain filled rectangles leave the mode as it is.
//
// Floats are stored as given (NaN included); only the clamps named per encoder apply.
class DrawCommandBuffer : public ByteBuffer
{
public:
    // Mode bits: bit 0 set, the picture may be stretched horizontally without redrawing; bit 1
    // the same vertically. A layer is stretchable both ways until a size-bound command lands.
    static constexpr std::int32_t kStretchable = 3;
    static constexpr std::int32_t kSizeBound = 0;

    // The layer changed since the sprite server last copied it.
    bool dirty = false;
    std::int32_t mode = kStretchable;

    // Pixel rectangle of an atlas command list; each value clamped to 0..65535.
    void BeginRegion(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    void SetColour(std::uint32_t argb);
    // Writes min(count, 3) as the count byte and that many stops.
    void SetGradient(GradientSpec gradient);
    // outline 0 fills; otherwise an outline of that fraction of the smaller side.
    void FillRect(float x, float y, float w, float h, float outline);
    void DrawLineSegment(float x1, float y1, float x2, float y2, float thickness);
    void DrawEllipse(float x, float y, float w, float h, float thickness);
    // A null text writes nothing at all.
    void DrawText(const char* text, std::uint8_t maxLines, std::uint8_t font, float x, float y, float w, float h);
    void DrawRoundedRect(float x, float y, float w, float h, float corner, float thickness);
    // The path text ends at its first NUL, if it holds one.
    void FillSvgPath(std::string_view path, float x, float y, float w, float h);
    void FillPieSegment(float x, float y, float w, float h, float from, float to, float inner);
    // The colour, then the polygon; at most 65535 points (a longer list is cut).
    void FillPolygon(std::span<const DrawPoint> points, std::uint32_t argb, float thickness);
    void FillTriangle(std::uint32_t argb, float x1, float y1, float x2, float y2, float x3, float y3);
    void DrawKeyOctave(float low, float high);
    void FillShadedBox(float x, float y, float w, float h, float corner, float step, float from, float to);
    void FillShadedBoxVariant(float x, float y, float w, float h, float corner, float xStep, float yStep, float from,
                              float to);
    void FillHatch(float x, float y, float w, float h, float shape, float level);
    void FillLevelArc(std::uint8_t arcMode, float centreX, float centreY, float innerRadius, float outerRadius);
    // The far edges are pulled in so that x + w and y + h stay within 1.
    void FillLevelRect(float x, float y, float w, float h, float level);
    void FillLevelEllipse(float x, float y, float w, float h, float level);

    // Commands that only painters and the module API write.
    void DrawColourPicker(float hue, float markerY, float markerX);
    void FillShadedCapsule(float x, float y, float w, float h, float step, float from, float to);
    void ShadeGroove(float x, float y, float w, float h, float unused);
    // width x height ARGB words, row after row; lineStride is the distance in bytes between the
    // starts of two source rows. Nothing is written for a non-positive size.
    void BlitPixels(std::int32_t width, std::int32_t height, const void* firstRow, std::ptrdiff_t lineStride);

    // Whether the layer holds a DrawText command whose text equals text byte for byte. A null
    // text, and a walk that meets a command cut by the end of the layer, give false.
    bool FindText(const char* text) const noexcept;

private:
    void Touch(bool sizeBound) noexcept
    {
        dirty = true;
        if (sizeBound)
            mode = kSizeBound;
    }
};

} // namespace ambrin
