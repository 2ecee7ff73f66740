/*
 * Checks how a sprite list becomes draw calls: CutRuns groups neighbouring entries into runs, and
 * SpriteGeometry turns the runs into vertex batches and draw records. Quads go to the lit or the
 * bitmap batch by the kind of their texture, and lines go to a batch of their own. The records
 * then point into those batches by first vertex and count. The later tests cover the batch limits,
 * the element ranges for lines and the set of textures that need packing.
 */
#include "render/SpriteRuns.h"
#include "render/SpriteGeometry.h"
#include "tests/render/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ambrin {

using rendertest::Lighting;
using rendertest::Line;
using rendertest::Quad;

namespace {

// Begin gets this size and ExpectPoint turns clip coordinates back into pixels with it, so both
// must use the same values.
constexpr int kWidth = 800;
constexpr int kHeight = 500;

struct Built
{
    std::vector<DrawRun> runs;
    SpriteGeometry geometry;
};

// AddView gets the same sprite list the runs were cut from, since a run names its entries by first
// index and count.
void Build(const std::vector<SpriteEntry>& sprites, Built& out, int atlas = 0)
{
    CutRuns(sprites, out.runs);
    out.geometry.Begin(kWidth, kHeight);
    out.geometry.AddView(out.runs, sprites, atlas);
}

// The physical pixel of a line's point j (vertex 4j of the record), with all four copies equal.
void ExpectPoint(const SpriteGeometry& g, const DrawRecord& r, int j, float x, float y)
{
    // A vertex is two floats and a point is four vertices, hence the factors. Clip x from -1 to 1
    // spans the width, while y runs the other way, with 1 at the top of the window.
    const float* p = g.lines.points.get() + 2 * (r.first + 4 * j);
    EXPECT_NEAR((p[0] + 1.0f) * 0.5f * kWidth, x, 1e-3f) << "point " << j;
    EXPECT_NEAR((1.0f - p[1]) * 0.5f * kHeight, y, 1e-3f) << "point " << j;
    for (int copy = 1; copy < 4; ++copy)
    {
        EXPECT_EQ(p[2 * copy], p[0]);
        EXPECT_EQ(p[2 * copy + 1], p[1]);
    }
}

// One texture for each way a quad is shown: drawn goes to the lit batch, image and whole to the
// bitmap batch. The placements are in texels of an atlas 4096 wide.
struct Textures
{
    Textures()
    {
        drawn.placement = {100, 200, 40, 20};
        image.kind = SecretTexture::kImageTexture;
        image.placement = {8, 16, 32, 64};
        whole.kind = 3;
        whole.placement = {8, 16, 32, 64};
    }
    SecretTexture drawn, image, whole;
};

TEST(SpriteRuns, RunsAndGeometry)
{
    Textures tex;
    std::vector<float> values(1000);
    // A value tells its own index, so the check can see which ones were picked: values[40] is
    // 0.04.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i) / 1000.0f;
    // Read as x, y points in fractions of the frame: (0, 0), (1, 1) and (0.5, 0.25).
    const float pairs[] = {0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.25f};
    const float nan = std::numeric_limits<float>::quiet_NaN();

    const struct Case
    {
        std::string name;
        std::vector<SpriteEntry> sprites;
        std::function<void(const Built&)> check;
    } cases[] = {
        {"quads differing only in alpha share a run with the first one's alpha",
         {Quad(0, 0, 10, 10, &tex.drawn, 0.5f, 0x80102030u), Quad(10, 0, 10, 10, &tex.drawn, 0.5f, 0xFF102030u),
          Quad(20, 0, 10, 10, &tex.drawn, 0.5f, 0xFF102031u)},
         [](const Built& b) {
             // The first two colours share their low 24 bits and differ in alpha alone; the third
             // differs in its last bit and so opens a new run.
             ASSERT_EQ(b.runs.size(), 2u);
             EXPECT_EQ(b.runs[0].count, 2);
             EXPECT_EQ(b.runs[0].colour, 0x80102030u);
             EXPECT_EQ(b.runs[1].first, 2);
             ASSERT_EQ(b.geometry.records.size(), 2u);
             // A quad is two triangles, six vertices, so two quads make 12 and the next record
             // starts there.
             EXPECT_EQ(b.geometry.records[0].count, 12);
             EXPECT_EQ(b.geometry.records[1].first, 12);
         }},
        {"a new param starts a run with that meter, at most 0.98",
         {Quad(0, 0, 10, 10, &tex.drawn, 0.5f), Quad(0, 0, 10, 10, &tex.drawn, 1.0f),
          Quad(0, 0, 10, 10, &tex.drawn, 1.0f), Quad(0, 0, 10, 10, &tex.drawn, 0.25f)},
         [](const Built& b) {
             ASSERT_EQ(b.runs.size(), 3u);
             EXPECT_FLOAT_EQ(b.runs[0].meter, 0.5f);
             // A param of 1.0 is capped, and the two equal ones share a run.
             EXPECT_FLOAT_EQ(b.runs[1].meter, 0.98f);
             EXPECT_EQ(b.runs[1].count, 2);
             EXPECT_FLOAT_EQ(b.runs[2].meter, 0.25f);
             EXPECT_FLOAT_EQ(b.geometry.records[1].value, 0.98f);
         }},
        {"a lighting entry starts a run, keeps lightX at x = 0 and lights the quads after it",
         {Quad(0, 0, 10, 10, &tex.drawn), Lighting(0.0f, 0.7f, 0.9f, 3.0f), Quad(0, 0, 10, 10, &tex.drawn),
          Quad(0, 0, 10, 10, &tex.drawn)},
         [](const Built& b) {
             ASSERT_EQ(b.runs.size(), 2u);
             EXPECT_FLOAT_EQ(b.runs[0].lightY, 0.5f);
             const DrawRun& lit = b.runs[1];
             EXPECT_EQ(lit.kind, static_cast<int>(SpriteKind::Lighting));
             // The count takes in the lighting entry itself, while the record below has vertices
             // for the two quads alone, 2 * 6 = 12.
             EXPECT_EQ(lit.count, 3);
             // An x of 0 in the entry does not overwrite the light's x, which stays at 0.5.
             EXPECT_FLOAT_EQ(lit.lightX, 0.5f);
             EXPECT_FLOAT_EQ(lit.lightY, 0.7f);
             EXPECT_FLOAT_EQ(lit.lightIntensity, 0.9f);
             EXPECT_FLOAT_EQ(lit.lightDistance, 3.0f);
             ASSERT_EQ(b.geometry.records.size(), 2u);
             EXPECT_EQ(b.geometry.records[1].count, 12); // drawn like a quad run
             EXPECT_FLOAT_EQ(b.geometry.records[1].lightDistance, 3.0f);
         }},
        {"colour textures (kinds 2 and 3) go to the bitmap batch",
         {Quad(0, 0, 10, 10, &tex.drawn), Quad(0, 0, 10, 10, &tex.image), Quad(0, 0, 10, 10, &tex.whole)},
         [](const Built& b) {
             ASSERT_EQ(b.runs.size(), 2u);
             EXPECT_EQ(b.geometry.lit.triangles, 2);
             EXPECT_EQ(b.geometry.bitmap.triangles, 4);
             EXPECT_EQ(b.geometry.records[1].textureClass, kBitmapClass);
             // The bitmap batch counts its vertices from 0, whatever the lit batch already holds.
             EXPECT_EQ(b.geometry.records[1].first, 0);
         }},
        {"quad corners round half up and map the placement; kind 3 shows the whole texture",
         {Quad(10.5f, 20.49f, 30.5f, 40.4f, &tex.drawn), Quad(1, 2, 3, 4, &tex.whole)},
         [](const Built& b) {
             const float* xy = b.geometry.lit.positions.get();
             const float* uv = b.geometry.lit.coordinates.get();
             const std::vector<float> corners(xy, xy + 12);
             // Position and size are rounded separately and then added: 10.5 gives 11, 30.5 gives
             // 31, and the right edge is 42, not the 41 of the rounded sum. Likewise 20 + 40 = 60
             // at the bottom. The order is bottom right, top right, bottom left, then top right,
             // top left, bottom left.
             EXPECT_EQ(corners, (std::vector<float>{42, 60, 42, 20, 11, 60, 42, 20, 11, 20, 11, 60}));
             const float l = 100 / 4096.0f, t = 200 / 4096.0f, r = 140 / 4096.0f, bo = 220 / 4096.0f;
             EXPECT_EQ(std::vector<float>(uv, uv + 12), (std::vector<float>{r, bo, r, t, l, bo, r, t, l, t, l, bo}));
             const float* wuv = b.geometry.bitmap.coordinates.get();
             // This texture has a placement too, but its coordinates run from 0 to 1 regardless.
             EXPECT_EQ(std::vector<float>(wuv, wuv + 12), (std::vector<float>{1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1}));
             EXPECT_TRUE(b.geometry.lit.coordinatesDirty);
         }},
        {"a quad without texture draws nothing but frames its line",
         {Quad(100, 100, 200, 50, nullptr), Line(SpriteKind::PointLine, pairs, 3, 0.01f, 0xFF00FF00u, 1.0f, 0.0f)},
         [](const Built& b) {
             ASSERT_EQ(b.runs.size(), 1u);
             EXPECT_EQ(b.runs[0].kind, static_cast<int>(SpriteKind::PointLine));
             // The quad without texture is counted in the line's run although it adds no
             // triangles; its rectangle is what the points are scaled to.
             EXPECT_EQ(b.runs[0].count, 2);
             EXPECT_EQ(b.geometry.lit.triangles, 0);
             ASSERT_EQ(b.geometry.records.size(), 1u);
             const DrawRecord& r = b.geometry.records[0];
             EXPECT_EQ(r.count, 12);
             EXPECT_EQ(r.colour, 0xFF00FF00u);
             EXPECT_FLOAT_EQ(r.value, 0.01f);
             ExpectPoint(b.geometry, r, 0, 100, 100);
             ExpectPoint(b.geometry, r, 1, 300, 150);
             // The point (0.5, 0.25) in the frame at 100, 100 of 200 x 50 lands at 100 + 100 and
             // 100 + 12.5.
             ExpectPoint(b.geometry, r, 2, 200, 112.5f);
         }},
        {"a 1000-point value line draws 250 points, every fourth value, scaled and offset",
         {Quad(0, 0, 249, 100, nullptr),
          Line(SpriteKind::ValueLine, values.data(), 1000, -0.01f, 0xFFFFFFFFu, 2.0f, 0.5f)},
         [&values](const Built& b) {
             ASSERT_EQ(b.geometry.records.size(), 1u);
             const DrawRecord& r = b.geometry.records[0];
             // 250 points of four vertices each.
             EXPECT_EQ(r.count, 1000);
             EXPECT_FLOAT_EQ(r.value, -0.01f); // blended with alpha; the size is its magnitude
             // Point 10 is value 40, and 0.04 * 2 + 0.5 = 0.58 puts it at y = 58. The frame is 249
             // wide for 249 segments, so x moves one pixel per point.
             ExpectPoint(b.geometry, r, 10, 10.0f, 100.0f * (values[40] * 2.0f + 0.5f));
             EXPECT_EQ(SpriteGeometry::ElementsOf(r).count, 249 * 6);
         }},
        {"segment pairs start on an even segment after an odd line",
         {Quad(0, 0, 100, 100, nullptr), Line(SpriteKind::PointLine, pairs, 3, 0.01f, 1u),
          Quad(0, 0, 100, 100, nullptr), Line(SpriteKind::SegmentPairs, pairs, 3, 0.01f, 2u)},
         [](const Built& b) {
             ASSERT_EQ(b.geometry.records.size(), 2u);
             EXPECT_EQ(b.geometry.records[0].first, 0);
             // The first line ends at vertex 12, after three points. Pairs need an even start, so
             // one point is skipped and the record begins at 16, which is index 16 / 4 * 6 = 24.
             EXPECT_EQ(b.geometry.records[1].first, 16);
             EXPECT_EQ(b.geometry.records[1].count, 12);
             EXPECT_EQ(SpriteGeometry::ElementsOf(b.geometry.records[1]).firstIndex, 24);
         }},
        {"sprites and frames that are not finite, and lines without points or step, add nothing",
         {Quad(nan, 0, 10, 10, &tex.drawn), Quad(0, 0, std::numeric_limits<float>::infinity(), 10, &tex.drawn),
          Quad(0, 0, 10, 10, nullptr), Line(SpriteKind::PointLine, pairs, 0, 0.01f, 1u), Quad(0, 0, 10, 10, nullptr),
          Line(SpriteKind::ValueLine, values.data(), -5, 0.01f, 2u), Quad(0, 0, 10, 10, nullptr),
          Line(SpriteKind::ValueLine, values.data(), 10, 0.01f, 3u, 1.0f, 0.0f, 0.0f), Quad(0, 0, 10, 10, nullptr),
          Line(SpriteKind::ValueLine, values.data(), 10, 0.01f, 4u, 1.0f, 0.0f, -2.0f), Quad(nan, 0, 10, 10, nullptr),
          Line(SpriteKind::ValueLine, values.data(), 10, 0.01f, 5u)},
         [](const Built& b) {
             // A quad that is not finite also spoils the frame for the line after it: the last
             // line in the list is valid by itself and still draws nothing.
             EXPECT_EQ(b.geometry.lit.triangles, 0);
             EXPECT_EQ(b.geometry.lines.vertices, 0);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Built built;
        Build(c.sprites, built);
        c.check(built);
    }
}

TEST(SpriteRuns, TheBatchAndRecordLimitsCutAView)
{
    SecretTexture t;
    t.placement = {3, 2, 10, 10};
    // Equal quads fall into one run, so the two colours used below decide where the second record
    // begins.
    const auto quads = [&](int n, std::uint32_t colour) {
        return std::vector<SpriteEntry>(static_cast<std::size_t>(n), Quad(0, 0, 1, 1, &t, 0.5f, colour));
    };
    const struct
    {
        int first, second; // quads of two runs (different colours)
        // Triangles and records have separate limits. 3334 quads reach vertex 20,004 and lose
        // their record, yet their 6668 triangles stay in the batch. 9999 quads fail the triangle
        // limit as a whole and add nothing to the batch.
        int records, triangles;
    } cases[] = {
        {3333, 1, 1, 6668},  // 19,998 vertices, then 20,004: the second record is not kept
        {3334, 1, 0, 6668},  // the first record already reaches past vertex 19,999
        {9998, 0, 0, 19996}, // in the batch, without a record
        {9999, 0, 1, 0},     // 19,998 triangles would not stay below the limit: an empty record
    };
    for (const auto& c : cases)
    {
        std::vector<SpriteEntry> sprites = quads(c.first, 0xFF000001u);
        const std::vector<SpriteEntry> more = quads(c.second, 0xFF000002u);
        sprites.insert(sprites.end(), more.begin(), more.end());
        Built built;
        Build(sprites, built);
        EXPECT_EQ(static_cast<int>(built.geometry.records.size()), c.records) << c.first;
        EXPECT_EQ(built.geometry.lit.triangles, c.triangles) << c.first;
    }
}

TEST(SpriteRuns, LineElementsNeverReachPastTheElementList)
{
    const struct
    {
        // A line of count / 4 points has one segment fewer, at six indices each, so 1024 vertices
        // give 255 * 6. From vertex 16000 the range starts at index 16000 / 4 * 6 = 24000 and is
        // cut short at the end of the list.
        int first, count, firstIndex, indices;
    } cases[] = {
        {0, 1024, 0, 255 * 6},
        {16000, 1024, 24000, 96 * 6}, // quads 4000 to 4095 only
        {16384, 1024, 24576, 0},
        {0, 4, 0, 0}, // one point: no segment
        {0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        DrawRecord r;
        r.first = c.first;
        r.count = c.count;
        const LineElements e = SpriteGeometry::ElementsOf(r);
        EXPECT_EQ(e.count, c.indices) << c.first;
        // With no elements to draw, the first index has no meaning and is not compared.
        if (e.count > 0)
        {
            EXPECT_EQ(e.firstIndex, c.firstIndex) << c.first;
            // Turns the end of the range back into vertices: (24000 + 576) / 6 * 4 = 16384.
            EXPECT_LE((e.firstIndex + e.count) / 6 * 4, SpriteGeometry::kDrawableLineVertices);
        }
    }
}

TEST(SpriteRuns, TheTextureSetHoldsEachChangedTextureOnceByAddress)
{
    SecretTexture a, b, c, empty;
    rendertest::PaintPlain(a, 10, 10, 0.5f, 0.5f, 0.5f, true);
    rendertest::PaintPlain(b, 10, 10, 0.5f, 0.5f, 0.5f, true);
    rendertest::PaintPlain(c, 10, 10, 0.5f, 0.5f, 0.5f, true);
    // c has content but no change, and empty has the flag but no content; neither may enter the
    // set of changed textures.
    c.GetLayer(kColourLayer).dirty = false;
    empty.GetLayer(kColourLayer).dirty = true;
    const std::vector<SpriteEntry> sprites = {Quad(0, 0, 1, 1, &b), Quad(0, 0, 1, 1, &a),     Quad(0, 0, 1, 1, &b),
                                              Quad(0, 0, 1, 1, &c), Quad(0, 0, 1, 1, &empty), Quad(0, 0, 1, 1, nullptr),
                                              Lighting(1, 1, 1, 1)};
    std::vector<SecretTexture*> set;
    CollectTextures(sprites, false, set);
    std::vector<SecretTexture*> changed = {&a, &b};
    // The addresses of the locals have no known order, so the expected list is sorted in the same
    // way as the set.
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(set, changed);

    // With true, the unchanged and the empty texture are taken as well. The vector still holds the
    // earlier result, so the exact match shows that it is replaced, not extended.
    CollectTextures(sprites, true, set);
    std::vector<SecretTexture*> all = {&a, &b, &c, &empty};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(set, all);
}

} // namespace

} // namespace ambrin
