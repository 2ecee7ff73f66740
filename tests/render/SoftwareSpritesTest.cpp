/*
 * Checks the drawing of sprite frames without a GPU, first for single texels and then for a whole
 * frame. The frame goes through Pack, Upload and Build in that order, since DrawSoftwareFrame
 * needs both the filled atlases and the finished geometry. Sample pixels are then read from the
 * target image.
 */
#include "render/SoftwareSprites.h"
#include "render/SpriteFrame.h"
#include "tests/render/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {

using rendertest::PaintPlain;
using rendertest::Quad;

namespace {

// Alpha is left out, so the expected values below are plain red, green and blue.
std::vector<int> Rgb(const juce::Image& image, int x, int y)
{
    const juce::Colour c = image.getPixelAt(x, y);
    return {c.getRed(), c.getGreen(), c.getBlue()};
}

TEST(SoftwareSprites, TexelsTakeTheProgramsColours)
{
    const float ambient[3] = {0.2f, 0.4f, 0.0f};
    const std::uint8_t texel[4] = {90, 128, 100, 255}; // depth, level 0.502, brightness, coverage
    // The level 128 / 255 = 0.502 lies above 0.49, so the ambient colour is added: 100 + 0.2 * 255
    // = 151 and 100 + 0.4 * 255 = 202. At 0.51 the texel keeps its bare brightness.
    EXPECT_EQ(FlatTexel(texel, 0.49f, ambient).getNativeARGB(), juce::PixelARGB(255, 151, 202, 100).getNativeARGB());
    EXPECT_EQ(FlatTexel(texel, 0.51f, ambient).getNativeARGB(), juce::PixelARGB(255, 100, 100, 100).getNativeARGB());
    const std::uint8_t half[4] = {90, 128, 100, 128};
    // Colours are premultiplied by coverage: 100 * 128 / 255 is about 50.
    EXPECT_EQ(FlatTexel(half, 1.0f, ambient).getNativeARGB(), juce::PixelARGB(128, 50, 50, 50).getNativeARGB());
    // Bitmap texels: the bytes read as red, green, blue and shown as (green, blue, red).
    const std::uint8_t colour[4] = {10, 20, 30, 255};
    EXPECT_EQ(BitmapTexel(colour).getNativeARGB(), juce::PixelARGB(255, 20, 30, 10).getNativeARGB());
}

TEST(SoftwareSprites, AFrameShowsItsQuadsOverTheBackground)
{
    SecretTexture knob, picture;
    PaintPlain(knob, 40, 20, 0.6f, 0.0f, 1.0f, true);
    rendertest::PaintImage(picture, 10, 10, 0xFF336699u);
    const std::vector<SpriteEntry> sprites = {Quad(10, 10, 40, 20, &knob, 0.5f, 0xFF000080u),
                                              Quad(100, 50, 20, 20, &picture)};
    SpriteFrame frame;
    bool warn[2];
    const SpriteFrame::View views[] = {{&sprites, 0, false, true}};
    frame.Pack(views, warn);
    SoftwareAtlas atlas0, atlas1;
    TypefaceCache typefaces;
    ASSERT_TRUE(frame.Upload(atlas0, atlas1, true, 1.0f, typefaces));
    frame.Build(200, 100);
    // The image is created uncleared, so the grey 26 outside the quads must come from the draw
    // call.
    juce::Image target(juce::Image::ARGB, 200, 100, false);
    DrawSoftwareFrame(frame.geometry, atlas0, atlas1, target);

    EXPECT_EQ(Rgb(target, 5, 5), (std::vector<int>{26, 26, 26}));
    // Brightness 0.6 plus the ambient colour (bytes 0, 1, 2: 0x80, 0, 0) where the level is lit.
    EXPECT_EQ(Rgb(target, 30, 20), (std::vector<int>{255, 153, 153}));
    // The picture shows in its own colours.
    EXPECT_EQ(Rgb(target, 110, 60), (std::vector<int>{0x33, 0x66, 0x99}));
    // The picture's quad ends at x = 120, so this pixel just right of it is background again.
    EXPECT_EQ(Rgb(target, 125, 60), (std::vector<int>{26, 26, 26}));
}

} // namespace

} // namespace ambrin
