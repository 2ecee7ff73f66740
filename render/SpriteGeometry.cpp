/*
 * Turns the runs of each view into vertices and draw records for one frame. Begin empties the
 * shared batches, then AddView routes each run to AddQuads or AddLines, which append vertices and
 * return a record of the range they wrote. Quads stay in physical pixels, while line points are
 * converted with the size given to Begin, so Begin must come first. ElementsOf turns a finished
 * line record into an index range.
 */
#include "render/SpriteGeometry.h"

#include "render/CurveSprite.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

// Side of the square atlas in texels; dividing a placement by it gives 0..1, so a texel at 1024
// becomes 0.25.
constexpr float kAtlasSize = 4096.0f;
constexpr int kLineCapacity = LinePoints::kFloats / 2; // vertices

bool Finite(const SpriteEntry& s) noexcept
{
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.w) && std::isfinite(s.h);
}

// AddQuads uses this test both to count and to write, so the space it checks for is exactly the
// space it fills.
bool DrawsQuad(const SpriteEntry& s) noexcept
{
    return s.kind == static_cast<std::int32_t>(SpriteKind::Quad) && s.texture != nullptr && Finite(s);
}

// Halves round up.
float RoundHalfUp(float v) noexcept { return std::floor(v + 0.5f); }

// Leaves atlas, first and count at zero: AddView fills the first, AddQuads and AddLines the other
// two.
DrawRecord RecordOf(const DrawRun& run) noexcept
{
    DrawRecord r;
    r.kind = run.kind;
    r.textureClass = ClassOfRun(run);
    r.value = run.meter;
    r.colour = run.colour;
    r.lightX = run.lightX;
    r.lightY = run.lightY;
    r.lightIntensity = run.lightIntensity;
    r.lightDistance = run.lightDistance;
    return r;
}

// The frame of the line entry at index i: the nearest entry before it that is not a line.
const SpriteEntry* FrameOf(std::span<const SpriteEntry> sprites, std::size_t i) noexcept
{
    // Lines in a row share one frame, and the search covers the whole view because a run can start
    // at a line whose frame lies before it.
    while (i > 0)
    {
        --i;
        if (!IsLineSprite(sprites[i]))
            return &sprites[i];
    }
    return nullptr;
}

} // namespace

// The trailing parentheses zero the arrays. They keep this size, so writers check for room first.
QuadBatch::QuadBatch() : positions(new float[kFloats]()), coordinates(new float[kFloats]()) {}

LinePoints::LinePoints() : points(new float[kFloats]()) {}

void SpriteGeometry::Begin(int frameWidth, int frameHeight)
{
    // At least 1, because AddLine divides by both.
    width = static_cast<float>(std::max(frameWidth, 1));
    height = static_cast<float>(std::max(frameHeight, 1));
    lit.triangles = 0;
    bitmap.triangles = 0;
    lines.vertices = 0;
    records.clear();
}

void SpriteGeometry::AddView(std::span<const DrawRun> runs, std::span<const SpriteEntry> sprites, std::int32_t atlas)
{
    for (const DrawRun& run : runs)
    {
        DrawRecord record;
        // A Lighting run holds the quads that follow its entry; the entry itself fails DrawsQuad.
        if (run.kind == static_cast<std::int32_t>(SpriteKind::Quad) ||
            run.kind == static_cast<std::int32_t>(SpriteKind::Lighting))
            record = AddQuads(run, sprites, atlas);
        else if (IsLineKind(run.kind))
            record = AddLines(run, sprites);
        else
            continue;
        record.atlas = atlas;
        // From an empty batch, 3333 quads make 19998 vertices and pass; one quad more reaches
        // 20004 and ends the view. Records with no vertices are still stored.
        if (std::int64_t{record.first} + record.count > kRecordVertexLimit)
            return;
        records.push_back(record);
    }
}

DrawRecord SpriteGeometry::AddQuads(const DrawRun& run, std::span<const SpriteEntry> sprites, std::int32_t)
{
    QuadBatch& batch = ClassOfRun(run) == kBitmapClass ? bitmap : lit;
    DrawRecord record = RecordOf(run);
    record.first = 3 * batch.triangles;
    const std::span<const SpriteEntry> own =
        sprites.subspan(static_cast<std::size_t>(run.first), static_cast<std::size_t>(run.count));
    const auto quads = std::count_if(own.begin(), own.end(), DrawsQuad);
    // A run goes in whole or not at all; without room the record keeps a count of 0.
    if (batch.triangles + 2 * quads < kTriangleLimit)
    {
        for (const SpriteEntry& s : own)
        {
            if (!DrawsQuad(s))
                continue;
            const float x0 = RoundHalfUp(s.x), y0 = RoundHalfUp(s.y);
            // The size is rounded apart from the position, so a quad keeps its size as it moves: x
            // 10.5 and w 20.4 give 11 and 31.
            const float x1 = x0 + RoundHalfUp(s.w), y1 = y0 + RoundHalfUp(s.h);
            float left = 0.0f, top = 0.0f, right = 1.0f, bottom = 1.0f;
            if (s.texture->kind != 3)
            {
                const TexturePlacement& p = s.texture->placement;
                left = static_cast<float>(p.x) / kAtlasSize;
                top = static_cast<float>(p.y) / kAtlasSize;
                right = static_cast<float>(p.x + p.width) / kAtlasSize;
                bottom = static_cast<float>(p.y + p.height) / kAtlasSize;
            }
            const float xy[12] = {x1, y1, x1, y0, x0, y1, x1, y0, x0, y0, x0, y1};
            const float uv[12] = {right, bottom, right, top, left, bottom, right, top, left, top, left, bottom};
            const std::size_t at = static_cast<std::size_t>(batch.triangles) * 6;
            std::copy(std::begin(xy), std::end(xy), batch.positions.get() + at);
            std::copy(std::begin(uv), std::end(uv), batch.coordinates.get() + at);
            batch.triangles += 2;
        }
    }
    if (batch.triangles > 0)
        batch.coordinatesDirty = true;
    record.count = 3 * batch.triangles - record.first;
    return record;
}

DrawRecord SpriteGeometry::AddLines(const DrawRun& run, std::span<const SpriteEntry> sprites)
{
    DrawRecord record = RecordOf(run);
    record.value = 0.0f;
    // Segment pairs drop every second quad of the element list counted from its start, so
    // they start on an even quad whatever the lines before them left.
    if (run.kind == static_cast<std::int32_t>(SpriteKind::SegmentPairs) && lines.vertices % 8 != 0 &&
        lines.vertices + 4 <= kLineCapacity)
    {
        std::fill_n(lines.points.get() + 2 * lines.vertices, 8, 0.0f);
        lines.vertices += 4;
    }
    record.first = lines.vertices;
    bool widthTaken = false;
    const std::size_t end = static_cast<std::size_t>(run.first) + static_cast<std::size_t>(run.count);
    for (std::size_t i = static_cast<std::size_t>(run.first); i < end; ++i)
    {
        if (!IsLineSprite(sprites[i]))
            continue;
        // One record carries one width, that of the first line entry; it replaces the meter
        // RecordOf copied.
        if (!widthTaken)
        {
            record.value = sprites[i].h;
            widthTaken = true;
        }
        if (const SpriteEntry* frame = FrameOf(sprites, i))
            AddLine(*frame, sprites[i]);
    }
    record.count = lines.vertices - record.first;
    return record;
}

void SpriteGeometry::AddLine(const SpriteEntry& frame, const SpriteEntry& line)
{
    const CurveSpriteData data = ReadCurveSprite(line);
    const float stepRounded = std::round(data.s);
    // The negated comparison also rejects a NaN step.
    if (!Finite(frame) || data.values == nullptr || data.count <= 0 || !(stepRounded >= 1.0f))
        return;
    std::int32_t n = data.count;
    double step = stepRounded;
    // 1000 values at step 1 become 250 at step 4, so a value line reads indices 0, 4 and so on up
    // to 996.
    while (n > kMaxLinePoints)
    {
        n /= 2;
        step *= 2.0;
    }
    if (lines.vertices + 4 * n > kLineCapacity)
        return;

    const bool valueLine = line.kind == static_cast<std::int32_t>(SpriteKind::ValueLine);
    float* out = lines.points.get() + 2 * lines.vertices;
    for (std::int32_t j = 0; j < n; ++j)
    {
        float u = 0.0f, v = 0.0f;
        if (valueLine)
        {
            const double index = std::round(j * step);
            // An infinite step makes 0 * step NaN, which fails this test as well; the cast below
            // needs a finite index.
            if (!(index < 9.0e15))
                break;
            u = n > 1 ? static_cast<float>(j) / static_cast<float>(n - 1) : 0.0f;
            v = data.values[static_cast<std::size_t>(index)];
        }
        else
        {
            u = data.values[2 * static_cast<std::size_t>(j)];
            v = data.values[2 * static_cast<std::size_t>(j) + 1];
        }
        const float x = frame.x + u * frame.w;
        const float y = frame.y + frame.h * (v * data.c + data.b);
        // An x of 200 in a width of 800 becomes -0.5; y is flipped, so 0 maps to 1, the top.
        const float ndcX = 2.0f * x / width - 1.0f;
        const float ndcY = 1.0f - 2.0f * y / height;
        for (int copy = 0; copy < 4; ++copy)
        {
            *out++ = ndcX;
            *out++ = ndcY;
        }
        lines.vertices += 4;
    }
}

LineElements SpriteGeometry::ElementsOf(const DrawRecord& line) noexcept
{
    const std::int32_t firstQuad = line.first / 4;
    const std::int32_t drawable = kDrawableLineVertices / 4 - firstQuad;
    // Each point opens a quad but the last starts no segment, hence one less: first 8 and count 40
    // give quad 2, 9 quads and so {12, 54}.
    const std::int32_t quads = std::min(line.count / 4 - 1, drawable);
    if (quads <= 0)
        return {6 * std::max(firstQuad, 0), 0};
    return {6 * firstQuad, 6 * quads};
}

} // namespace ambrin
