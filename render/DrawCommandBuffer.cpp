/*
 * Encodes drawing calls into the byte stream of one texture layer and searches that stream for a
 * text. Most encoders stage opcode and operands in a CommandWriter, whose AppendTo checks the room
 * left before it writes, so a command lands whole or not at all. Polygons and pixel blocks are too
 * large to stage and make the same check themselves before their first byte. Drawing encoders call
 * Touch only once the bytes are in, so a refused command leaves the dirty flag and mode alone.
 * Field order and sizes must agree with drawformat::CommandSize, by which FindText steps from
 * command to command.
 */
#include "render/DrawCommandBuffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace {

// Copies the bit pattern instead of converting the value, so NaN and negative zero reach the
// stream as given.
std::uint32_t FloatBits(float v) noexcept
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// One 32-bit value, least significant byte first.
void AppendWord(ByteBuffer& buffer, std::uint32_t v)
{
    const std::uint8_t le[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    buffer.AppendBytes(le, sizeof le);
}

// Stages one fixed-size command on the stack and appends it in one piece. Appending the whole
// command at once grows the layer exactly as appending it value by value would: both double
// the capacity as soon as the content would reach it.
class CommandWriter
{
public:
    explicit CommandWriter(DrawOp op) { U8(static_cast<std::uint8_t>(op)); }

    CommandWriter& U8(std::uint8_t v)
    {
        bytes[size++] = v;
        return *this;
    }
    CommandWriter& U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[size++] = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }
    CommandWriter& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    CommandWriter& F32(float v) { return U32(FloatBits(v)); }
    // High byte first, unlike the 32-bit values: 258 is stored as 1, 2. CommandSize reads a
    // polygon's point count in this order.
    CommandWriter& U16BigEndian(std::uint16_t v)
    {
        bytes[size++] = static_cast<std::uint8_t>(v >> 8);
        bytes[size++] = static_cast<std::uint8_t>(v);
        return *this;
    }
    CommandWriter& Floats(std::initializer_list<float> values)
    {
        for (float v : values)
            F32(v);
        return *this;
    }

    // Appends the command, and after it tail bytes plus a NUL when a text follows. Writes
    // nothing when the whole would pass the buffer's size limit.
    bool AppendTo(ByteBuffer& buffer, std::string_view tail = {}, bool withNul = false) const
    {
        // Head, text and NUL are counted together before the first append. Were the limit met
        // halfway, a text command would stay without its NUL and a walk would run on into whatever
        // follows it.
        const std::int64_t total = static_cast<std::int64_t>(size + tail.size()) + (withNul ? 1 : 0);
        if (total > ByteBuffer::kMaxLength - std::int64_t{buffer.length()})
            return false;
        buffer.AppendBytes(bytes, size);
        if (!tail.empty())
            buffer.AppendBytes(tail.data(), tail.size());
        if (withNul)
        {
            const char nul = '\0';
            buffer.AppendBytes(&nul, 1);
        }
        return true;
    }

private:
    // The longest staged command is the shaded box, an opcode and nine floats, which makes 37
    // bytes. The value writers do not check the bound, so a longer command needs a larger array.
    std::uint8_t bytes[40];
    std::size_t size = 0;
};

constexpr std::uint16_t ClampU16(std::int64_t v) noexcept
{
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
}

} // namespace

// The multiplication copies the grey byte into red, green and blue; no carry arises because it is
// at most 255. Level 0.5 gives 127.5, rounded to 128, hence 0xff808080. Level 1.01 gives 258,
// which wraps to 2, hence 0xff020202.
std::uint32_t GreyColour(float level) noexcept
{
    const float r = std::round(255.0f * level);
    // Outside the range of long (NaN included) the low eight bits are taken as 0.
    const std::uint32_t g = (std::isfinite(r) && std::fabs(r) < 1.0e15f)
                                ? static_cast<std::uint32_t>(static_cast<std::int64_t>(r) & 0xff)
                                : 0u;
    return 0xff000000u + g * 0x010101u;
}

void DrawCommandBuffer::BeginRegion(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    // Without the clamp a value would wrap in its 16 bits: 70000 would be stored as 4464, whereas
    // now it becomes 65535, and -5 becomes 0.
    CommandWriter(DrawOp::BeginRegion)
        .U16BigEndian(ClampU16(x))
        .U16BigEndian(ClampU16(y))
        .U16BigEndian(ClampU16(w))
        .U16BigEndian(ClampU16(h))
        .AppendTo(*this);
}

void DrawCommandBuffer::SetColour(std::uint32_t argb) { CommandWriter(DrawOp::SetColour).U32(argb).AppendTo(*this); }

void DrawCommandBuffer::SetGradient(GradientSpec g)
{
    // A GradientSpec has room for three stops: a larger count would announce stops that are not
    // there, and the reader would take the next commands for them.
    const std::uint8_t n = std::min<std::uint8_t>(g.count, 3);
    CommandWriter w(DrawOp::SetGradient);
    // The count byte must be the clamped n, not g.count, since CommandSize derives the length from
    // it: 19 bytes of head plus 5 per stop, so 34 for three stops.
    w.U8(n).Floats({g.x1, g.y1, g.x2, g.y2}).U8(g.radial);
    for (int i = 0; i < n; ++i)
        w.U8(g.positions[i]).U32(g.colours[i]);
    w.AppendTo(*this);
}

void DrawCommandBuffer::FillRect(float x, float y, float w, float h, float outline)
{
    // Only an outline makes the rectangle depend on its shown size. Zero, a negative value and NaN
    // all fail the comparison and leave the mode as it is.
    if (CommandWriter(DrawOp::FillRect).Floats({x, y, w, h, outline}).AppendTo(*this))
        Touch(outline > 0);
}

void DrawCommandBuffer::DrawLineSegment(float x1, float y1, float x2, float y2, float thickness)
{
    if (CommandWriter(DrawOp::DrawLineSegment).Floats({x1, y1, x2, y2, thickness}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::DrawEllipse(float x, float y, float w, float h, float thickness)
{
    if (CommandWriter(DrawOp::DrawEllipse).Floats({x, y, w, h, thickness}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::DrawText(const char* text, std::uint8_t maxLines, std::uint8_t font, float x, float y, float w,
                                 float h)
{
    if (text == nullptr)
        return;
    CommandWriter c(DrawOp::DrawText);
    c.Floats({x, y, w, h}).U8(maxLines).U8(font);
    // The text follows the 19 staged bytes directly and its NUL is the only mark of its end; no
    // length is stored. An empty text still gets its NUL and counts as a drawing command.
    if (c.AppendTo(*this, std::string_view(text), true))
        Touch(true);
}

void DrawCommandBuffer::DrawRoundedRect(float x, float y, float w, float h, float corner, float thickness)
{
    if (CommandWriter(DrawOp::DrawRoundedRect).Floats({x, y, w, h, corner, thickness}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::FillSvgPath(std::string_view path, float x, float y, float w, float h)
{
    // The reader ends the path at the first NUL, so bytes after an inner one would be taken for
    // commands. When there is none, find returns npos and min falls back to the full size.
    path = path.substr(0, std::min(path.find('\0'), path.size()));
    CommandWriter c(DrawOp::FillSvgPath);
    c.Floats({x, y, w, h});
    if (c.AppendTo(*this, path, true))
        Touch(true);
}

void DrawCommandBuffer::FillPieSegment(float x, float y, float w, float h, float from, float to, float inner)
{
    if (CommandWriter(DrawOp::FillPieSegment).Floats({x, y, w, h, from, to, inner}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::FillPolygon(std::span<const DrawPoint> points, std::uint32_t argb, float thickness)
{
    const std::uint16_t n = ClampU16(static_cast<std::int64_t>(points.size()));
    // Room for the colour command (5), the polygon head (7) and 8 bytes per point is checked in
    // one sum, so neither a lone colour nor a head without its points can be left behind. Three
    // points need 36 bytes.
    const std::int64_t total = 5 + 7 + 8 * std::int64_t{n};
    if (total > kMaxLength - std::int64_t{length()})
        return;
    SetColour(argb);
    CommandWriter(DrawOp::FillPolygon).U16BigEndian(n).F32(thickness).AppendTo(*this);
    for (std::size_t i = 0; i < n; ++i)
    {
        // The points bypass CommandWriter, whose array could not hold them; the check above
        // already covers these appends.
        AppendWord(*this, FloatBits(points[i].x));
        AppendWord(*this, FloatBits(points[i].y));
    }
    Touch(true);
}

void DrawCommandBuffer::FillTriangle(std::uint32_t argb, float x1, float y1, float x2, float y2, float x3, float y3)
{
    // The first corner is repeated as a fourth point, which closes the outline.
    const DrawPoint points[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x1, y1}};
    FillPolygon(points, argb, 0.0f);
}

void DrawCommandBuffer::DrawKeyOctave(float low, float high)
{
    if (CommandWriter(DrawOp::DrawKeyOctave).I32(40).I32(66).Floats({low, high}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::FillShadedBox(float x, float y, float w, float h, float corner, float step, float from,
                                      float to)
{
    // The box with a single step is the variant with that step on both axes, so both share one
    // opcode and one layout.
    FillShadedBoxVariant(x, y, w, h, corner, step, step, from, to);
}

void DrawCommandBuffer::FillShadedBoxVariant(float x, float y, float w, float h, float corner, float xStep, float yStep,
                                             float from, float to)
{
    if (CommandWriter(DrawOp::FillShadedBox).Floats({x, y, w, h, corner, xStep, yStep, from, to}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::FillHatch(float x, float y, float w, float h, float shape, float level)
{
    if (CommandWriter(DrawOp::FillHatch).Floats({x, y, w, h, shape, level}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::FillLevelArc(std::uint8_t arcMode, float centreX, float centreY, float innerRadius,
                                     float outerRadius)
{
    if (CommandWriter(DrawOp::FillLevelArc)
            .Floats({centreX, centreY, innerRadius, outerRadius})
            .U8(arcMode)
            .AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::FillLevelRect(float x, float y, float w, float h, float level)
{
    // With x 0.75 and w 0.5 the far edge is at 1.25, so w shrinks by 0.25 to 0.25. A rectangle
    // that ends at or before 1 gets 0 added, and so does a NaN sum, because min then returns its
    // first argument.
    w += std::min(0.0f, 1.0f - (x + w));
    h += std::min(0.0f, 1.0f - (y + h));
    if (CommandWriter(DrawOp::FillLevelRect).Floats({x, y, w, h, level}).AppendTo(*this))
        Touch(false);
}

void DrawCommandBuffer::FillLevelEllipse(float x, float y, float w, float h, float level)
{
    w += std::min(0.0f, 1.0f - (x + w));
    h += std::min(0.0f, 1.0f - (y + h));
    // The same operands as the level rectangle, but an ellipse binds the layer to its size while
    // the rectangle leaves it stretchable.
    if (CommandWriter(DrawOp::FillLevelEllipse).Floats({x, y, w, h, level}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::DrawColourPicker(float hue, float markerY, float markerX)
{
    if (CommandWriter(DrawOp::DrawColourPicker).Floats({hue, markerY, markerX}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::FillShadedCapsule(float x, float y, float w, float h, float step, float from, float to)
{
    if (CommandWriter(DrawOp::FillShadedCapsule).Floats({x, y, w, h, step, from, to}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::ShadeGroove(float x, float y, float w, float h, float unused)
{
    if (CommandWriter(DrawOp::ShadeGroove).Floats({x, y, w, h, unused}).AppendTo(*this))
        Touch(true);
}

void DrawCommandBuffer::BlitPixels(std::int32_t width, std::int32_t height, const void* firstRow,
                                   std::ptrdiff_t lineStride)
{
    if (width <= 0 || height <= 0 || firstRow == nullptr)
        return;
    // width * height fits in 64 bits; four times it need not.
    if (std::int64_t{width} * height > (kMaxLength - std::int64_t{length()} - 9) / 4)
        return;
    CommandWriter(DrawOp::BlitPixels).I32(width).I32(height).AppendTo(*this);
    const auto* row = static_cast<const std::uint8_t*>(firstRow);
    // Each row supplies only its 4 * width pixel bytes, so padding at the end of a source row
    // stays out of the stream. The stride is signed, so rows stored bottom-up can be passed with a
    // negative one.
    for (std::int32_t j = 0; j < height; ++j, row += lineStride)
    {
        // The stream wants each ARGB word least significant byte first, which is how a
        // little-endian machine holds it in memory, so whole rows can be copied there. Other
        // machines convert word by word.
        if constexpr (std::endian::native == std::endian::little)
        {
            AppendBytes(row, 4 * static_cast<std::size_t>(width));
        }
        else
        {
            for (std::int32_t i = 0; i < width; ++i)
            {
                std::uint32_t argb;
                std::memcpy(&argb, row + 4 * static_cast<std::ptrdiff_t>(i), sizeof argb);
                AppendWord(*this, argb);
            }
        }
    }
    Touch(true);
}

bool DrawCommandBuffer::FindText(const char* text) const noexcept
{
    if (text == nullptr)
        return false;
    const auto* commands = reinterpret_cast<const std::uint8_t*>(data());
    const std::int64_t n = length();
    std::int64_t p = 0;
    while (p < n)
    {
        // The walk has to start at the first command and go by sizes, because operand bytes can
        // equal the DrawText opcode. Each size is at least 1, so the loop ends.
        const std::int64_t size = drawformat::CommandSize(commands, n, p);
        if (size < 0)
            return false;
        // strcmp cannot run past the layer here: CommandSize returned a size for this command only
        // after finding its NUL within the length.
        if (commands[p] == static_cast<std::uint8_t>(DrawOp::DrawText) &&
            std::strcmp(reinterpret_cast<const char*>(commands + p + drawformat::kTextOffset), text) == 0)
            return true;
        p += size;
    }
    return false;
}

} // namespace ambrin
