/*
 * Paints a frame on the CPU in two stages: SoftwareAtlas::Upload gathers the atlas pixels, then
 * DrawSoftwareFrame walks the records in order, later ones over earlier ones. Quad records go to
 * DrawQuads, which recolours texels through FlatTexel or BitmapTexel into a temporary image and
 * only then scales it, so the level test sees unscaled texels. Line records go to DrawLines, which
 * strokes paths in place of the shader's Gaussian profile.
 */
#include "render/SoftwareSprites.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr juce::uint32 kClearColour = 0xFF1A1A1Au; // 0.1 grey, as the GPU frame clears

// Rounds instead of truncating: 0.5 gives 127.5 and becomes 128. The clamp comes first so that a
// value above 1 can't wrap round to a dark byte.
std::uint8_t Byte(float v) noexcept
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Bytes 0, 1, 2 of a tint as red, green and blue.
void TintOf(std::uint32_t colour, float (&rgb)[3]) noexcept
{
    for (int k = 0; k < 3; ++k)
        rgb[k] = static_cast<float>((colour >> (8 * k)) & 0xFFu) / 255.0f;
}

juce::Rectangle<int> TexelRect(float left, float top, float right, float bottom) noexcept
{
    // Atlas coordinates are fractions of a side of 4096 texels. Rounding absorbs float error:
    // 0.2499999 gives 1023.9996 and still lands on texel 1024.
    const auto at = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 4096.0f)); };
    return juce::Rectangle<int>::leftTopRightBottom(at(left), at(top), at(right), at(bottom));
}

// The quads of a record: each one's texels turned into colours, then drawn over its rectangle.
void DrawQuads(juce::Graphics& g, const DrawRecord& record, const QuadBatch& batch, const juce::Image& atlas)
{
    if (atlas.isNull())
        return;
    // A higher value lowers the threshold and lights more: 0.5 gives 0.49, so level bytes from 125
    // up are lit; above 0.99 the threshold stays at 0.
    const float meter = std::clamp(0.99f - record.value, 0.0f, 1.0f);
    float ambient[3];
    TintOf(record.colour, ambient);
    const juce::Image::BitmapData source(atlas, juce::Image::BitmapData::readOnly);
    for (std::int32_t v = record.first; v + 6 <= record.first + record.count; v += 6)
    {
        const float* xy = batch.positions.get() + 2 * v;
        const float* uv = batch.coordinates.get() + 2 * v;
        // Vertex 0 is the far corner (X1, Y1), vertex 4 the near one (X0, Y0).
        const juce::Rectangle<int> texels = TexelRect(uv[8], uv[9], uv[0], uv[1]);
        const auto dest = juce::Rectangle<float>::leftTopRightBottom(xy[8], xy[9], xy[0], xy[1]);
        if (texels.isEmpty() || dest.isEmpty())
            continue;
        juce::Image colours(juce::Image::ARGB, texels.getWidth(), texels.getHeight(), false);
        {
            // This block ends the write access before the image is drawn, since some image types
            // take over the written pixels only when BitmapData is destroyed.
            juce::Image::BitmapData out(colours, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < texels.getHeight(); ++y)
                for (int x = 0; x < texels.getWidth(); ++x)
                {
                    const std::uint8_t* texel = source.getPixelPointer(texels.getX() + x, texels.getY() + y);
                    const juce::PixelARGB c =
                        record.textureClass == kBitmapClass ? BitmapTexel(texel) : FlatTexel(texel, meter, ambient);
                    *reinterpret_cast<juce::PixelARGB*>(out.getPixelPointer(x, y)) = c;
                }
        }
        g.drawImage(colours, dest);
    }
}

void DrawLines(juce::Graphics& g, const DrawRecord& record, const LinePoints& lines, int width, int height)
{
    const LineElements elements = SpriteGeometry::ElementsOf(record);
    // The height spans 2 device units, hence the half: value 0.01 on a target 800 pixels high
    // gives a 4 pixel stroke.
    const float thickness = std::fabs(record.value) * static_cast<float>(height) * 0.5f;
    if (elements.count <= 0 || !(thickness > 0.0f) || !std::isfinite(thickness))
        return;
    const auto pixel = [&](std::int32_t vertex) {
        const float* p = lines.points.get() + 2 * vertex;
        return juce::Point<float>((p[0] + 1.0f) * 0.5f * static_cast<float>(width),
                                  (1.0f - p[1]) * 0.5f * static_cast<float>(height));
    };
    const bool pairs = record.kind == static_cast<std::int32_t>(SpriteKind::SegmentPairs);
    juce::Path path;
    const std::int32_t firstQuad = elements.firstIndex / 6;
    for (std::int32_t q = firstQuad; q < firstQuad + elements.count / 6; ++q)
    {
        // q counts from the start of the shared points, so a pair record has to begin on an even
        // quad for its first segment to be kept.
        if (pairs && q % 2 != 0)
            continue;
        // A quad owns four vertices, and segment q ends at the first vertex after its own: q = 3
        // joins vertices 12 and 16. The points must therefore reach past the last quad.
        const juce::Point<float> a = pixel(4 * q), b = pixel(4 * q + 4);
        // A bad point drops only the segments that touch it; the rest of the line is still drawn.
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) ||
            std::fabs(a.x) > 1.0e6f || std::fabs(a.y) > 1.0e6f || std::fabs(b.x) > 1.0e6f || std::fabs(b.y) > 1.0e6f)
            continue;
        juce::Path segment;
        if (a == b)
            segment.addEllipse(a.x - thickness * 0.5f, a.y - thickness * 0.5f, thickness, thickness);
        else
        {
            segment.startNewSubPath(a);
            segment.lineTo(b);
            juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath(segment, segment);
        }
        // The segments gather in one path that is filled once, so a translucent line doesn't build
        // up colour where they overlap at the joints.
        path.addPath(segment);
    }
    const std::uint32_t c = record.colour;
    g.setColour(juce::Colour::fromRGBA(static_cast<juce::uint8>(c), static_cast<juce::uint8>(c >> 8),
                                       static_cast<juce::uint8>(c >> 16), static_cast<juce::uint8>(c >> 24)));
    g.fillPath(path);
}

} // namespace

void SoftwareAtlas::Upload(int x, int y, const juce::Image& image)
{
    // Assigning a juce::Image shares its pixels instead of copying them, so later partial uploads
    // write into this same image.
    if (x == 0 && y == 0 && image.getWidth() == AtlasPacker::kSize && image.getHeight() == AtlasPacker::kSize &&
        image.getFormat() == juce::Image::ARGB)
    {
        atlas = image; // a fresh whole-atlas image, not written by anyone else
        return;
    }
    if (atlas.isNull())
        atlas = juce::Image(juce::Image::ARGB, AtlasPacker::kSize, AtlasPacker::kSize, true);
    // Clipping keeps the copy inside the atlas: an image 10 wide at x = -3 fills columns 0 to 6,
    // read from its own column 3 on. The copy moves four bytes a pixel, so the image must be ARGB.
    const juce::Rectangle<int> area =
        juce::Rectangle<int>(x, y, image.getWidth(), image.getHeight()).getIntersection(atlas.getBounds());
    if (area.isEmpty())
        return;
    const juce::Image::BitmapData from(image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to(atlas, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                               juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < area.getHeight(); ++row)
        std::copy_n(from.getPixelPointer(area.getX() - x, area.getY() - y + row), 4 * area.getWidth(),
                    to.getLinePointer(row));
}

juce::PixelARGB FlatTexel(const std::uint8_t* texel, float meter, const float (&ambient)[3]) noexcept
{
    const float grey = static_cast<float>(texel[2]) / 255.0f;
    const float level = static_cast<float>(texel[1]) / 255.0f;
    const float a = static_cast<float>(texel[3]) / 255.0f;
    float rgb[3] = {grey, grey, grey};
    if (level > meter)
        for (int k = 0; k < 3; ++k)
            rgb[k] += ambient[k];
    // Capping before the multiplication keeps each channel at or below alpha, as premultiplied
    // pixels require: 1.3 at coverage 128 gives 128, where the uncapped product would give 166.
    return juce::PixelARGB(texel[3], Byte(std::min(rgb[0], 1.0f) * a), Byte(std::min(rgb[1], 1.0f) * a),
                           Byte(std::min(rgb[2], 1.0f) * a));
}

juce::PixelARGB BitmapTexel(const std::uint8_t* texel) noexcept
{
    const float a = static_cast<float>(texel[3]) / 255.0f;
    // The program reads the bytes as red, green, blue and shows (green, blue, red).
    return juce::PixelARGB(texel[3], Byte(static_cast<float>(texel[1]) / 255.0f * a),
                           Byte(static_cast<float>(texel[2]) / 255.0f * a),
                           Byte(static_cast<float>(texel[0]) / 255.0f * a));
}

void DrawSoftwareFrame(const SpriteGeometry& geometry, const SoftwareAtlas& atlas0, const SoftwareAtlas& atlas1,
                       juce::Image& target)
{
    target.clear(target.getBounds(), juce::Colour(kClearColour));
    juce::Graphics g(target);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    for (const DrawRecord& record : geometry.records)
    {
        // Line records need no atlas. For quads, an atlas number other than 1 reads atlas0.
        if (record.textureClass == kLineClass)
            DrawLines(g, record, geometry.lines, target.getWidth(), target.getHeight());
        else
            DrawQuads(g, record, record.textureClass == kBitmapClass ? geometry.bitmap : geometry.lit,
                      (record.atlas == 1 ? atlas1 : atlas0).Pixels());
    }
}

} // namespace ambrin
