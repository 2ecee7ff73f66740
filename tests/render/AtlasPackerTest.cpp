/*
 * Checks how textures get rectangles in a 4096 x 4096 atlas, which of them are drawn again, and
 * what reaches the target. Pack assigns placements and appends the changed textures' commands to
 * the atlas's draw lists; Upload rasterises those lists, hands images to the target and empties
 * the lists. Reset drops the placements and makes the next upload cover the whole atlas, so a test
 * of region uploads must first spend that pass. The last test runs two views through SpriteFrame,
 * in the order Pack, Upload, Build.
 */
#include "render/AtlasPacker.h"
#include "render/SpriteFrame.h"
#include "tests/render/AtlasTestSupport.h"
#include "tests/render/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ambrin {

using rendertest::PaintImage;
using rendertest::PaintPlain;
using rendertest::RecordingTarget;
using rendertest::Texel;

namespace {

struct Atlas : ::testing::Test
{
    AtlasPacker atlas;
    TypefaceCache typefaces;
    std::vector<std::unique_ptr<SecretTexture>> textures;

    SecretTexture* Make(int w, int h, bool sizeBound = true)
    {
        // The fixture owns the textures through pointers, so an address handed out stays valid
        // when the vector grows.
        textures.push_back(std::make_unique<SecretTexture>());
        PaintPlain(*textures.back(), w, h, 0.8f, 0.4f, 0.6f, sizeBound);
        return textures.back().get();
    }
    // Packs textures as one view's set would hold them: by address.
    bool Pack(std::vector<SecretTexture*> set, bool redraw = false)
    {
        // The set is a copy, so sorting it leaves the caller's order alone. The result is the
        // atlas's warning signal, true when a texture first fails to fit after a reset.
        std::sort(set.begin(), set.end());
        return atlas.Pack(set, redraw);
    }
    static TexturePlacement At(int x, int y, int w, int h) { return {x, y, w, h}; }
};

void ExpectPlacement(const SecretTexture* t, TexturePlacement p)
{
    EXPECT_EQ(t->placement.x, p.x);
    EXPECT_EQ(t->placement.y, p.y);
    EXPECT_EQ(t->placement.width, p.width);
    EXPECT_EQ(t->placement.height, p.height);
}

TEST_F(Atlas, ShelvesFillFromTheTopLeftWithGapsAroundEachTexture)
{
    SecretTexture* a = Make(100, 50);
    Pack({a});
    ExpectPlacement(a, At(3, 2, 100, 50)); // best fit of the one free rectangle
    // The texture takes a cell of 104 x 52 from (2, 2): one texel free on its left, three on its
    // right and two below. That leaves the shelf's rest from x = 2 + 104 = 106 and the space below
    // from y = 2 + 52 = 54, both reaching the edge at 4096.
    EXPECT_EQ(atlas.freeRects, (std::vector<FreeRect>{{2, 54, 4094, 4042}, {106, 2, 3990, 50}}));

    SecretTexture* b = Make(100, 50);
    Pack({b});
    ExpectPlacement(b, At(107, 2, 100, 50)); // exact fit on the shelf
    EXPECT_EQ(atlas.freeRects[1], (FreeRect{210, 2, 3886, 50}));

    // A texture that would fill the shelf's rest exactly goes below it instead (3882 x 50
    // texels at 4 x 4 tiles).
    SecretTexture* c = Make(15528, 200);
    // The cell would be 3882 + 4 = 3886 wide, equal to the shelf's rest, and the fit there has to
    // be strict. The shelf therefore stays as it was.
    Pack({c});
    ExpectPlacement(c, At(3, 54, 3882, 50));
    EXPECT_EQ(atlas.freeRects[1], (FreeRect{210, 2, 3886, 50}));
}

TEST_F(Atlas, LargeTexturesAreTiledAndStretchableOnesTakeThreeTexels)
{
    // The longer side picks one tile count for both axes: 1 up to 1024, 2 above that and 4 above
    // 2048. Sizes are divided with truncation, so a height of 10 over 4 rows gives 2 texels.
    // Stretchable textures get the same tile counts but a fixed 3 x 3 rectangle.
    const struct
    {
        int w, h;
        bool sizeBound;
        int columns, rows, tw, th;
    } cases[] = {
        {3000, 10, true, 4, 4, 750, 2},    // 3000 / 1 > 2048
        {1500, 600, true, 2, 2, 750, 300}, // above 1024
        {1024, 1024, true, 1, 1, 1024, 1024},
        {3000, 10, false, 4, 4, 3, 3}, // a stretchable colour layer whatever its size
        {40, 700, false, 1, 1, 3, 3},
    };
    for (const auto& c : cases)
    {
        atlas.Reset();
        SecretTexture* t = Make(c.w, c.h, c.sizeBound);
        Pack({t});
        EXPECT_EQ(t->GetTileColumns(), c.columns) << c.w << " x " << c.h;
        EXPECT_EQ(t->GetTileRows(), c.rows) << c.w << " x " << c.h;
        ExpectPlacement(t, At(3, 2, c.tw, c.th));
    }
}

TEST_F(Atlas, TexturesWithoutSizeOrCommandsNeverPack)
{
    SecretTexture* wide = Make(0, 10);
    SecretTexture* high = Make(10, 0);
    SecretTexture* empty = Make(10, 10);
    empty->GetLayer(kColourLayer).Clear(); // depth and level alone do not count
    Pack({wide, high, empty});
    EXPECT_TRUE(atlas.placed.empty());
    EXPECT_EQ(atlas.buffers[AtlasPacker::kColours].length(), 0);
    EXPECT_EQ(atlas.freeRects.size(), 1u);
}

TEST_F(Atlas, OnlyChangedTexturesAreAppendedAgainAndKeepTheirRectangle)
{
    SecretTexture* a = Make(100, 50);
    SecretTexture* b = Make(60, 20);
    Pack({a, b});
    RecordingTarget target;
    // Uploading empties the draw lists, so the lengths checked below show what the next Pack
    // appended and nothing older.
    atlas.Upload(target, false, false, 1.0f, typefaces);
    const TexturePlacement first = a->placement;

    // Unchanged: nothing to draw.
    Pack({a, b});
    EXPECT_EQ(atlas.buffers[AtlasPacker::kColours].length(), 0);

    PaintPlain(*a, 200, 80, 0.2f, 0.1f, 0.3f, true); // grown, but it keeps its rectangle
    Pack({a, b});
    ExpectPlacement(a, first);
    EXPECT_GT(atlas.buffers[AtlasPacker::kColours].length(), 0);
    EXPECT_EQ(atlas.placed.size(), 2u);
    // Pack itself clears the layers' dirty flags once it has taken their commands; otherwise the
    // texture would be appended again on the next Pack.
    EXPECT_FALSE(a->GetLayer(kColourLayer).dirty);
    EXPECT_FALSE(a->GetLayer(kLevelLayer).dirty);
}

TEST_F(Atlas, NoRoomRaisesTheFlagLeavesTheRestAndWarnsOncePerReset)
{
    // Largest first: the 5000-texel texture (too large even at 4 x 4 tiles) fails first and
    // the smaller one behind it waits.
    SecretTexture* huge = Make(20000, 20);
    SecretTexture* small = Make(10, 10);
    EXPECT_TRUE(Pack({huge, small}));
    EXPECT_TRUE(atlas.fullFlag);
    EXPECT_TRUE(atlas.placed.empty());
    EXPECT_EQ(huge->GetTileColumns(), 4);
    EXPECT_EQ(atlas.buffers[AtlasPacker::kColours].length(), 0); // never an oversized region

    EXPECT_FALSE(Pack({huge, small})); // warned already
    EXPECT_TRUE(atlas.fullFlag);

    // Reset clears the full flag and re-arms the warning, so the same texture is reported once
    // more.
    atlas.Reset();
    EXPECT_FALSE(atlas.fullFlag);
    EXPECT_TRUE(Pack({huge}));
}

TEST_F(Atlas, FullAtlasFillsUpShelfByShelf)
{
    std::vector<SecretTexture*> set;
    for (int i = 0; i < 40; ++i)
        set.push_back(Make(1000, 1000));
    // At 1000 texels a side the textures stay untiled, and a cell measures 1004 x 1002. Four cells
    // end at x = 2 + 4 * 1004 = 4018 and y = 2 + 4 * 1002 = 4010; a fifth would pass 4096 either
    // way. So 16 of the 40 are placed.
    EXPECT_TRUE(Pack(set));
    EXPECT_EQ(atlas.placed.size(), 16u); // four shelves of four
    EXPECT_TRUE(atlas.fullFlag);
    for (const FreeRect& r : atlas.freeRects)
    {
        EXPECT_GE(r.x, 2);
        EXPECT_LE(r.x + r.w, 4096);
        EXPECT_LE(r.y + r.h, 4096);
    }
}

// Uploads ------------------------------------------------------------------------------------------

struct AtlasUpload : Atlas
{
    RecordingTarget target;
};

TEST_F(AtlasUpload, DrawnTexelsHoldDepthLevelAndTheColoursBrightnessAndCoverage)
{
    // A flat upload writes 0 in the depth byte; otherwise it holds the painted 0.4 as 0.4 * 255 =
    // 102. The level 0.6 gives 153 and the colour 0.8 gives 204 in both modes.
    const struct
    {
        bool flat;
        bool whole;
        int depth;
    } cases[] = {{false, true, 102}, {true, true, 0}, {false, false, 102}, {true, false, 0}};
    for (const auto& c : cases)
    {
        atlas.Reset();
        SecretTexture* t = Make(40, 20);
        SecretTexture* image = textures.emplace_back(std::make_unique<SecretTexture>()).get();
        PaintImage(*image, 16, 8, 0xFF204080u);
        Pack({t, image});
        // After Reset the next upload is a whole pass whatever the argument says. To reach region
        // uploads, that pass is spent here and both textures are made dirty again.
        if (!c.whole)
        {
            atlas.Upload(target, false, c.flat, 1.0f, typefaces); // the reset's whole pass
            PaintPlain(*t, 40, 20, 0.8f, 0.4f, 0.6f, true);
            image->GetLayer(kColourLayer).dirty = true;
            Pack({t, image});
        }
        target.uploads.clear();
        ASSERT_TRUE(atlas.Upload(target, c.whole, c.flat, 1.0f, typefaces));

        // Whole: the atlas, then the image texture's region; regions: one per texture.
        ASSERT_EQ(target.uploads.size(), 2u) << c.flat << c.whole;
        const auto& drawn = target.uploads[0];
        const auto& colours = target.uploads[1];
        // Coordinates are made relative to the uploaded image. They stay atlas coordinates for the
        // whole pass, whose origin is 0, and become 0, 0 for a region.
        const int x = t->placement.x - drawn.x, y = t->placement.y - drawn.y;
        if (c.whole)
        {
            EXPECT_EQ(drawn.x, 0);
            EXPECT_EQ(drawn.image.getWidth(), 4096);
            EXPECT_EQ(drawn.image.getHeight(), 4096);
        }
        else
        {
            EXPECT_EQ(drawn.x, t->placement.x);
            EXPECT_EQ(drawn.y, t->placement.y);
            EXPECT_EQ(drawn.image.getWidth(), 40);
            EXPECT_EQ(drawn.image.getHeight(), 20);
        }
        EXPECT_EQ(Texel(drawn.image, x + 20, y + 10), (std::vector<int>{c.depth, 153, 204, 255})) << c.flat << c.whole;
        EXPECT_EQ(Texel(drawn.image, x + 39, y + 19), (std::vector<int>{c.depth, 153, 204, 255}));
        if (c.whole)
        {
            EXPECT_EQ(Texel(drawn.image, x - 1, y), (std::vector<int>{0, 0, 0, 0})); // the free texel
        }

        EXPECT_EQ(colours.x, image->placement.x);
        EXPECT_EQ(colours.y, image->placement.y);
        EXPECT_EQ(colours.image.getWidth(), 16);
        // Image texels in the bitmap program's order: blue, red, green, alpha.
        EXPECT_EQ(Texel(colours.image, 8, 4), (std::vector<int>{0x80, 0x20, 0x40, 0xFF}));

        // Consumed: the lists are empty and the next upload has nothing to do.
        for (const DrawCommandBuffer& b : atlas.buffers)
        {
            // Emptied lists still read as dirty, so whether there is work left has to be judged by
            // their length.
            EXPECT_EQ(b.length(), 0);
            EXPECT_TRUE(b.dirty);
            EXPECT_EQ(b.mode, DrawCommandBuffer::kStretchable);
        }
        EXPECT_FALSE(atlas.resetFlag);
        EXPECT_FALSE(atlas.Upload(target, c.whole, c.flat, 1.0f, typefaces));
    }
}

TEST_F(AtlasUpload, ATiledTextureIsRasterisedAtItsRegionsSize)
{
    SecretTexture* t = Make(3000, 400);
    t->GetLayer(kColourLayer).DrawEllipse(0, 0, 1, 1, 0.1f);
    Pack({t});
    atlas.Upload(target, true, false, 1.0f, typefaces);
    PaintPlain(*t, 3000, 400, 0.8f, 0.4f, 0.6f, true);
    Pack({t});
    // The first upload was the whole pass; dropping its record leaves the region upload as the one
    // entry.
    target.uploads.clear();
    atlas.Upload(target, false, false, 1.0f, typefaces);
    ASSERT_EQ(target.uploads.size(), 1u);
    // 3000 is above 2048, so the texture has 4 x 4 tiles and its region is 3000 / 4 by 400 / 4
    // texels.
    EXPECT_EQ(target.uploads[0].image.getWidth(), 750);
    EXPECT_EQ(target.uploads[0].image.getHeight(), 100);
}

// Frames of two views ----------------------------------------------------------------------------

TEST(SpriteFrameAtlases, ARootRedrawRepacksAtlasZeroAndAnOverlayNeverTouchesIt)
{
    SecretTexture rootTexture, pageTexture;
    PaintPlain(rootTexture, 100, 50, 0.5f, 0.5f, 0.5f, true);
    PaintPlain(pageTexture, 30, 30, 0.5f, 0.5f, 0.5f, true);
    const std::vector<SpriteEntry> root = {rendertest::Quad(0, 0, 100, 50, &rootTexture)};
    const std::vector<SpriteEntry> page = {rendertest::Quad(0, 0, 30, 30, &pageTexture)};
    SpriteFrame frame;
    bool warn[2];
    RecordingTarget t0, t1;
    TypefaceCache typefaces;

    // A view names its entries, its atlas index and whether it redraws. The redraw flag resets
    // that atlas before packing, so the root is placed again within the same call.
    const SpriteFrame::View first[] = {{&root, 0, true, false}};
    frame.Pack(first, warn);
    EXPECT_EQ(frame.atlases[0].placed.size(), 1u); // reset and packed in the same frame
    frame.Upload(t0, t1, false, 1.0f, typefaces);
    frame.Build(800, 500);
    EXPECT_TRUE(frame.geometry.records.empty()); // a view that redraws is not drawn that frame
    EXPECT_EQ(t0.uploads.size(), 1u);

    // This copy of atlas 0's free list is compared after the page's redraw, which must reset atlas
    // 1 alone.
    const std::vector<FreeRect> rootSpace = frame.atlases[0].freeRects;
    const SpriteFrame::View both[] = {{&root, 0, false, false}, {&page, 1, true, false}};
    frame.Pack(both, warn);
    frame.Upload(t0, t1, false, 1.0f, typefaces);
    EXPECT_EQ(frame.atlases[0].freeRects, rootSpace);
    EXPECT_FALSE(frame.atlases[0].resetFlag);
    EXPECT_EQ(t0.uploads.size(), 1u); // nothing changed in atlas 0
    EXPECT_EQ(t1.uploads.size(), 1u);
    // x = 3 is where the first texture of an empty atlas goes, so the page was packed into its own
    // atlas and not behind the root.
    EXPECT_EQ(pageTexture.placement.x, 3);

    frame.Build(800, 500);
    ASSERT_EQ(frame.geometry.records.size(), 1u); // the root only: the page redraws
    EXPECT_EQ(frame.geometry.records[0].atlas, 0);
}

} // namespace

} // namespace ambrin
