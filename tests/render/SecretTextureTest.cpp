/*
 * Checks the state a SecretTexture keeps between drawing and packing: its id, pixel size, tile
 * counts, placement and three command layers. Ids come from a counter shared by the instances, so
 * the tests compare ids with one another rather than with fixed numbers. Drawing into a layer
 * changes its length, dirty flag and mode, and ClearLayers takes length and mode back to the
 * start. The placement is set by hand here, and FitsPlacement weighs it against size, tiles and
 * the colour layer's mode.
 */
#include "render/SecretTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ambrin {

namespace {

TEST(SecretTexture, StartsEmptyWithThreeStretchableLayersAndTheNextId)
{
    SecretTexture a;
    SecretTexture b;
    EXPECT_EQ(b.GetId(), a.GetId() + 1);
    // Ids start at 1, which leaves 0 free for the sprite records of the remote display that have
    // no texture.
    EXPECT_GE(a.GetId(), 1);

    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.height, 0);
    EXPECT_EQ(a.kind, SecretTexture::kDrawnTexture);
    EXPECT_EQ(a.GetTileColumns(), 1);
    EXPECT_EQ(a.GetTileRows(), 1);
    EXPECT_TRUE(a.IsEmpty());
    for (int i = 0; i < 3; ++i)
    {
        const DrawCommandBuffer& layer = a.GetLayer(i);
        EXPECT_EQ(layer.length(), 0);
        EXPECT_EQ(layer.capacity(), 64);
        EXPECT_FALSE(layer.dirty);
        EXPECT_EQ(layer.mode, 3);
    }
}

TEST(SecretTexture, LayerIndicesOutsideOneAndTwoGiveTheColourLayer)
{
    SecretTexture t;
    EXPECT_EQ(&t.GetLayer(kDepthLayer), &t.GetLayer(1));
    EXPECT_NE(&t.GetLayer(1), &t.GetLayer(2));
    // Addresses are compared, so the fallback must be the colour layer itself and not an equal
    // one. The negative values would reach outside the layers if used as an index.
    for (int index : {0, 3, 7, -1, std::numeric_limits<int>::min()})
        EXPECT_EQ(&t.GetLayer(index), &t.GetLayer(kColourLayer)) << index;
}

TEST(SecretTexture, ResizeRoundsAndIgnoresSizesBelowOne)
{
    struct Case
    {
        float w, h;
        int width, height;
    } cases[] = {
        {99.5f, 10.2f, 100, 10}, {0.4f, 30, 100, 10}, // unchanged
        {30, 0, 100, 10},        {std::nanf(""), 5, 100, 10}, {1, 1, 1, 1}, {2.5f, 3.49f, 3, 3},
    };
    // One texture goes through the cases in order, so a refused size shows the 100 x 10 of the
    // first case. One bad side refuses both: 0.4 x 30 does not set the height to 30. NaN is
    // refused as well, and 2.5 rounds up to 3.
    SecretTexture t;
    for (const Case& c : cases)
    {
        t.Resize(c.w, c.h);
        EXPECT_EQ(t.width, c.width) << c.w << " x " << c.h;
        EXPECT_EQ(t.height, c.height) << c.w << " x " << c.h;
    }
}

TEST(SecretTexture, AnImageTextureTakesItsSizeOnce)
{
    SecretTexture t;
    // The kind must be set before the first Resize; from then on a size that is set stays, and 128
    // x 128 is ignored.
    t.kind = SecretTexture::kImageTexture;
    t.Resize(64, 32);
    t.Resize(128, 128);
    EXPECT_EQ(t.width, 64);
    EXPECT_EQ(t.height, 32);
}

TEST(SecretTexture, CopySizeIfUnsetFillsOnlyTheMissingSide)
{
    SecretTexture source;
    source.Resize(40, 30);
    SecretTexture t;
    // A side of 0 counts as unset, so the width of 7 is kept and the height comes from the source.
    t.width = 7;
    t.CopySizeIfUnset(source);
    EXPECT_EQ(t.width, 7);
    EXPECT_EQ(t.height, 30);
}

TEST(SecretTexture, SetTilesTakesOnlyPositiveCounts)
{
    SecretTexture t;
    // The two counts are judged separately: 0 columns are refused while 3 rows are taken.
    t.SetTiles(0, 3);
    EXPECT_EQ(t.GetTileColumns(), 1);
    EXPECT_EQ(t.GetTileRows(), 3);
    t.SetTiles(-2, 0);
    EXPECT_EQ(t.GetTileColumns(), 1);
    EXPECT_EQ(t.GetTileRows(), 3);
    // Counts are bytes: 256 must not wrap to 0 tiles.
    t.SetTiles(256, 1000);
    EXPECT_EQ(t.GetTileColumns(), 255);
    // Cut to a byte, 1000 would become 232, so 255 shows that the count is clamped.
    EXPECT_EQ(t.GetTileRows(), 255);
}

TEST(SecretTexture, ClearLayersEmptiesMarksDirtyAndRestoresTheMode)
{
    SecretTexture t;
    // Ten ellipses outgrow the first 64 of capacity and turn the mode from 3 to 0, so there is
    // something for ClearLayers to undo.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 10; ++k)
            t.GetLayer(i).DrawEllipse(0, 0, 1, 1, 0);
    const std::int32_t grown = t.GetLayer(0).capacity();
    ASSERT_GT(grown, 64);
    ASSERT_EQ(t.GetLayer(0).mode, 0);

    t.ClearLayers();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_TRUE(t.IsColourLayerDirty());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(t.GetLayer(i).dirty);
        EXPECT_EQ(t.GetLayer(i).mode, 3);
    }
    // Clearing keeps the grown storage, so the next drawing can reuse it.
    EXPECT_EQ(t.GetLayer(0).capacity(), grown);
}

TEST(SecretTexture, IsEmptyLooksAtAllThreeLayers)
{
    SecretTexture t;
    // Drawing on the level layer alone makes the texture non-empty but leaves the colour layer's
    // dirty flag alone.
    t.GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 1, 0);
    EXPECT_FALSE(t.IsEmpty());
    EXPECT_FALSE(t.IsColourLayerDirty());
}

TEST(SecretTexture, PlacementAccessors)
{
    SecretTexture t;
    t.placement = {10, 20, 30, 40};
    EXPECT_EQ(t.GetPlacementWidth(), 30);
    EXPECT_EQ(t.GetPlacementHeight(), 40);
    const FloatRect r = t.GetPlacement();
    EXPECT_EQ(r.x, 10.0f);
    EXPECT_EQ(r.h, 40.0f);
    // The size goes to zero while the position stays.
    t.ClearPlacementSize();
    EXPECT_EQ(t.placement.x, 10);
    EXPECT_EQ(t.placement.y, 20);
    EXPECT_EQ(t.GetPlacementWidth(), 0);
    EXPECT_EQ(t.GetPlacementHeight(), 0);
}

TEST(SecretTexture, FitsPlacementFollowsTheColourLayersStretchBits)
{
    struct Case
    {
        const char* name;
        int width, height, columns, rows;
        TexturePlacement placement;
        std::int32_t mode;
        // The size is divided by the tile counts first: 300 / 2 = 150 exceeds 140, 280 / 2 = 140
        // just fits, and 50 / 2 = 25 exceeds 20. A side that is too large still fits if its
        // stretch bit is set in the mode, 1 for horizontal and 2 for vertical.
        bool fits;
    } cases[] = {
        {"wider than placement, size-bound", 300, 10, 2, 1, {0, 0, 140, 10}, 0, false},
        {"wider than placement, stretchable", 300, 10, 2, 1, {0, 0, 140, 10}, 3, true},
        {"per-tile width fits", 280, 10, 2, 1, {0, 0, 140, 10}, 0, true},
        {"wider, horizontal bit set", 300, 10, 2, 1, {0, 0, 140, 10}, 1, true},
        {"taller, vertical bit clear", 10, 50, 1, 2, {0, 0, 10, 20}, 1, false},
        {"taller, vertical bit set", 10, 50, 1, 2, {0, 0, 10, 20}, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SecretTexture t;
        t.width = c.width;
        t.height = c.height;
        t.SetTiles(c.columns, c.rows);
        t.placement = c.placement;
        t.GetLayer(kColourLayer).mode = c.mode;
        EXPECT_EQ(t.FitsPlacement(), c.fits);
    }
}

} // namespace

} // namespace ambrin
