#pragma once

#include "render/SpriteRuns.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ambrin {

// One draw call of a frame: a run of one view turned into vertices.
struct DrawRecord
{
    std::int32_t kind = 0;         // the run's SpriteKind
    std::int32_t textureClass = 0; // kLitClass, kLineClass or kBitmapClass
    std::int32_t atlas = 0;        // the atlas the quads sample
    std::int32_t first = 0;        // first vertex in the batch (lines: in the point array)
    std::int32_t count = 0;        // vertices
    float value = 0.0f;            // the meter threshold; for lines the width
    std::uint32_t colour = 0;
    float lightX = 0.5f, lightY = 0.5f, lightIntensity = 0.5f, lightDistance = 0.5f;
};

// Triangles of textured quads: x, y in physical pixels and atlas coordinates (0..1), two floats
// per vertex, six vertices per quad in the corner order (X1, Y1), (X1, Y0), (X0, Y1), (X1, Y0),
// (X0, Y0), (X0, Y1).
struct QuadBatch
{
    static constexpr int kMaxTriangles = 20000;
    static constexpr int kFloats = kMaxTriangles * 3 * 2;

    QuadBatch();
    std::unique_ptr<float[]> positions;
    std::unique_ptr<float[]> coordinates;
    std::int32_t triangles = 0;
    bool coordinatesDirty = false;
};

// Points of anti-aliased lines in normalised device coordinates, each written four times (the
// four corners of the segment starting there).
struct LinePoints
{
    static constexpr int kFloats = 1200000;

    LinePoints();
    std::unique_ptr<float[]> points;
    std::int32_t vertices = 0;
};

// The element range of a line record: quads of four vertices drawn through a fixed element
// list of kDrawableLineVertices vertices (six indices per quad).
struct LineElements
{
    std::int32_t firstIndex = 0;
    std::int32_t count = 0;
};

class SpriteGeometry
{
public:
    // A quad run is added only while its batch stays below this many triangles.
    static constexpr std::int32_t kTriangleLimit = 19998;
    // A view's runs stop at the first record that would reach past this vertex.
    static constexpr std::int32_t kRecordVertexLimit = 19999;
    // Line vertices the element list reaches.
    static constexpr std::int32_t kDrawableLineVertices = 16384;
    // Long lines are halved (every second point) until they have at most this many points.
    static constexpr std::int32_t kMaxLinePoints = 256;

    // Empties the batches, the points and the records for a frame of width x height physical
    // pixels.
    void Begin(int width, int height);

    // Appends the geometry and the records of one view's runs over its sprites. Quads without
    // a texture, and sprites or frames that are not finite, add nothing.
    void AddView(std::span<const DrawRun> runs, std::span<const SpriteEntry> sprites, std::int32_t atlas);

    // The elements that draw the record's segments, cut at kDrawableLineVertices.
    static LineElements ElementsOf(const DrawRecord& line) noexcept;

    QuadBatch lit;
    QuadBatch bitmap;
    LinePoints lines;
    std::vector<DrawRecord> records;

private:
    DrawRecord AddQuads(const DrawRun& run, std::span<const SpriteEntry> sprites, std::int32_t atlas);
    DrawRecord AddLines(const DrawRun& run, std::span<const SpriteEntry> sprites);
    void AddLine(const SpriteEntry& frame, const SpriteEntry& line);

    float width = 1.0f;
    float height = 1.0f;
};

} // namespace ambrin
