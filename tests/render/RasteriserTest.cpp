#include "render/Rasteriser.h"
#include "render/Typefaces.h"
#include "tests/render/CommandTestSupport.h"
#include "tests/render/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using rendertest::Alpha;
using rendertest::ByteAt;
using rendertest::Expect;
using rendertest::InkBounds;
using rendertest::RasteriseAlone;

// Rows holding ink, grouped into runs separated by blank rows.
int InkLineCount(const juce::Image& image)
{
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool ink = false;
        for (int x = 0; x < image.getWidth() && !ink; ++x)
            ink = Alpha(image, x, y) > 60;
        if (ink && !inLine)
            ++lines;
        inLine = ink;
    }
    return lines;
}

TEST(Rasteriser, PlainFillRectSetsAWholeLevelRegionToTwoButOnlyItsBoxInColour)
{
    DrawCommandBuffer layer;
    layer.SetColour(0xFFFFFFFF);
    layer.FillRect(0.25f, 0.25f, 0.5f, 0.5f, 0);

    const juce::Image level = RasteriseAlone(layer, 16, 8, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(ByteAt(level, x, y), 2) << x << ", " << y;

    const juce::Image colour = RasteriseAlone(layer, 16, 8, false);
    EXPECT_EQ(InkBounds(colour), juce::Rectangle<int>(4, 2, 8, 4));
    EXPECT_EQ(ByteAt(colour, 8, 4, 2), 255);
}

TEST(Rasteriser, OutlinedRectDrawsFourInnerStrips)
{
    DrawCommandBuffer layer;
    layer.SetColour(0xFFFFFFFF);
    layer.FillRect(0, 0, 1, 1, 0.25f); // 0.25 of the smaller side of 16: 4 pixels
    const juce::Image colour = RasteriseAlone(layer, 32, 16, false);
    EXPECT_EQ(Alpha(colour, 16, 1), 255);
    EXPECT_EQ(Alpha(colour, 1, 8), 255);
    EXPECT_EQ(Alpha(colour, 30, 8), 255);
    EXPECT_EQ(Alpha(colour, 16, 8), 0);
    EXPECT_EQ(Alpha(colour, 5, 8), 0);
}

TEST(Rasteriser, EllipseShorthandsMakeSquareBoxes)
{
    // w = -1: a circle of diameter h * H whose right edge is at x.
    DrawCommandBuffer right;
    right.SetColour(0xFFFFFFFF);
    right.DrawEllipse(1, 0, -1, 0.5f, 0);
    EXPECT_EQ(InkBounds(RasteriseAlone(right, 200, 100, false)), juce::Rectangle<int>(150, 0, 50, 50));

    // w = 0: the same circle starting at x; h = 0 then makes the height the width.
    DrawCommandBuffer atX;
    atX.SetColour(0xFFFFFFFF);
    atX.DrawEllipse(0.1f, 0.2f, 0, 0.5f, 0);
    EXPECT_EQ(InkBounds(RasteriseAlone(atX, 200, 100, false)), juce::Rectangle<int>(20, 20, 50, 50));

    DrawCommandBuffer round;
    round.SetColour(0xFFFFFFFF);
    round.DrawEllipse(0, 0, 0.2f, 0, 0);
    EXPECT_EQ(InkBounds(RasteriseAlone(round, 200, 100, false)), juce::Rectangle<int>(0, 0, 40, 40));
}

TEST(Rasteriser, NumberAfterTheLastBlankGoesOnASecondLine)
{
    // Too narrow even at half the font height: the word and the number take a line each.
    DrawCommandBuffer number;
    number.SetColour(0xFFFFFFFF);
    number.DrawText("word 12.5", 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(InkLineCount(RasteriseAlone(number, 40, 40, false)), 2);

    // Two words too wide even at half the height are set whole, a line each, inside the box.
    DrawCommandBuffer words;
    words.SetColour(0xFFFFFFFF);
    words.DrawText("word more", 1, 1, 0, 0, 40.0f / 60, 1); // a 40 x 40 box in a wider picture
    const juce::Image two = RasteriseAlone(words, 60, 40, false);
    EXPECT_EQ(InkLineCount(two), 2);
    EXPECT_LE(InkBounds(two, 3, 60).getRight(), 40);

    // A long text that ends in a number is wrapped whole, not cut before the number.
    DrawCommandBuffer sentence;
    sentence.SetColour(0xFFFFFFFF);
    sentence.DrawText("Only 128 or 256 is supported in this version. Set your buffer size to 128.", 8, 1, 0, 0, 1, 1);
    const juce::Image wrapped = RasteriseAlone(sentence, 300, 120, false);
    EXPECT_GE(InkLineCount(wrapped), 3);
    EXPECT_LE(InkBounds(wrapped, 3, 60).getRight(), 300);

    // A text that fits stays whole on one line.
    DrawCommandBuffer fits;
    fits.SetColour(0xFFFFFFFF);
    fits.DrawText("ab", 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(InkLineCount(RasteriseAlone(fits, 40, 40, false)), 1);
}

TEST(Rasteriser, WordsWrapIntoLinesNarrowerThanTheWidthAndLineFeedsEndLines)
{
    const juce::Font font = juce::Font(FindEmbeddedTypeface(kBoldTypefaceName)).withHeight(20.0f);
    juce::StringArray lines;
    const juce::String text = "This BETA version only supports 128 or 256 samples buffer size.";
    ASSERT_TRUE(WrapWords(text, font, 200.0f, lines));
    EXPECT_GT(lines.size(), 2);
    for (const juce::String& line : lines)
        EXPECT_LT(font.getStringWidthFloat(line), 200.0f) << line;
    EXPECT_EQ(lines.joinIntoString(" "), text);

    ASSERT_TRUE(WrapWords("one\ntwo  three", font, 1000.0f, lines));
    EXPECT_EQ(lines, juce::StringArray({"one", "two three"}));
    // A word wider than the width keeps a line of its own and makes the wrap fail.
    EXPECT_FALSE(WrapWords("a incomprehensibilities b", font, 60.0f, lines));
    EXPECT_EQ(lines, juce::StringArray({"a", "incomprehensibilities", "b"}));
}

TEST(Rasteriser, ATextTooLongForOneLineIsSetWholeAtTheLargestSizeItsLinesAllow)
{
    const juce::Font font = juce::Font(FindEmbeddedTypeface(kBoldTypefaceName));
    // Two words on two lines at two lines' size, 0.4 of the box's height.
    const WrappedText button = WrapInBox("MORE OPTIONS", font, 234.0f, 86.0f, 2);
    EXPECT_TRUE(button.whole);
    EXPECT_EQ(button.lines, juce::StringArray({"MORE", "OPTIONS"}));
    EXPECT_FLOAT_EQ(button.fontHeight, 0.4f * 86.0f);
    EXPECT_FLOAT_EQ(button.pitch, 43.0f);

    // Warnings in the boxes of their pages' lines (plug-in and stand-alone sizes).
    const struct
    {
        const char* text;
        float w, h;
    } cases[] = {
        {"This BETA version only runs with a samplerate of 44.1KHz or 48Khz.", 720.0f, 80.0f},
        {"Your DAW isn't sending any audio to VIRELO. Enable the guitar input/monitoring for the track.", 720.0f,
         80.0f},
        {"This BETA version only supports 128 or 256 samples buffer size. Your audio interface currently runs "
         "at buffer size 1024. Set it to 128.",
         560.0f, 120.0f},
        {"This BETA version only supports 128 or 256 samples buffer size. Your audio interface currently runs "
         "at buffer size 1024. Set it to 128.",
         350.0f, 75.0f},
    };
    for (const auto& c : cases)
    {
        const WrappedText wrapped = WrapInBox(c.text, font, c.w, c.h, 4);
        EXPECT_TRUE(wrapped.whole) << c.text;
        EXPECT_GE(wrapped.lines.size(), 2) << c.text;
        EXPECT_LE(wrapped.lines.size(), 4) << c.text;
        EXPECT_EQ(wrapped.lines.joinIntoString(" "), juce::String(c.text)) << c.text;
        EXPECT_LE(wrapped.pitch * static_cast<float>(wrapped.lines.size()), c.h + 1e-3f) << c.text;
        for (const juce::String& line : wrapped.lines)
            EXPECT_LT(font.withHeight(wrapped.fontHeight).getStringWidthFloat(line), c.w) << line;
        // The largest size: one line fewer, at its own size, does not hold the text.
        const int n = static_cast<int>(std::lround(0.8f * c.h / wrapped.fontHeight));
        if (n >= 3 && std::abs(wrapped.fontHeight - 0.8f * c.h / static_cast<float>(n)) < 1e-3f)
        {
            juce::StringArray fewer;
            WrapWords(c.text, font.withHeight(0.8f * c.h / static_cast<float>(n - 1)), c.w, fewer);
            EXPECT_GT(fewer.size(), n - 1) << c.text;
        }
        EXPECT_GE(wrapped.fontHeight, 0.5f * 0.8f * c.h / 4) << c.text;
    }
    // Nothing legible fits: the first lines, marked cut.
    const WrappedText cut = WrapInBox("far too many words for so small a box", font, 20.0f, 8.0f, 2);
    EXPECT_FALSE(cut.whole);
    EXPECT_LE(cut.lines.size(), 2);
}

TEST(Rasteriser, TallBoxSetsTheTextUpwards)
{
    // 10 x 40 pixels: the text is laid out in 40 x 10 (font height 8) and turned anticlockwise,
    // so the upright picture turned back matches the vertical one pixel for pixel.
    DrawCommandBuffer tall, wide;
    tall.SetColour(0xFFFFFFFF);
    tall.DrawText("AB", 1, 0, 0, 0, 1, 1);
    wide.SetColour(0xFFFFFFFF);
    wide.DrawText("AB", 1, 0, 0, 0, 1, 1);
    const juce::Image vertical = RasteriseAlone(tall, 10, 40, false);
    const juce::Image upright = RasteriseAlone(wide, 40, 10, false);

    int inked = 0, differing = 0;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 10; ++j)
        {
            const int a = Alpha(upright, i, j);
            const int b = Alpha(vertical, j, 39 - i);
            inked += a > 100 ? 1 : 0;
            differing += std::abs(a - b) > 64 ? 1 : 0;
        }
    EXPECT_GT(inked, 20);
    EXPECT_LE(differing, inked / 5); // turned glyphs are drawn as paths, upright ones from a cache
    // Upright text at font height 8 is at most 8 pixels tall.
    EXPECT_LE(InkBounds(upright, 3, 100).getHeight(), 8);
}

TEST(Rasteriser, SplitNearMiddle)
{
    struct Case
    {
        const char* text;
        bool splits;
        const char* first;
        const char* second;
    } cases[] = {
        {"ab cd ef", true, "ab cd", "ef"},                               // blanks at 2 and 5, middle 4: 5 is nearer
        {"ab\ncd ef", true, "ab", "cd ef"},                              // a line feed wins at once
        {"abc def", true, "abc", "def"},    {" abcdef", false, "", ""},  // a split point of 0 is no split
        {"abcdef", false, "", ""},          {"a b c", true, "a", "b c"}, // equal distances: the first wins
    };
    for (const Case& c : cases)
    {
        juce::String first, second;
        EXPECT_EQ(SplitNearMiddle(c.text, first, second), c.splits) << c.text;
        if (c.splits)
        {
            EXPECT_EQ(first, juce::String(c.first)) << c.text;
            EXPECT_EQ(second, juce::String(c.second)) << c.text;
        }
    }
}

TEST(Rasteriser, FineHatchIsDrawnOnlyOnDenseDisplays)
{
    DrawCommandBuffer hatch;
    hatch.FillHatch(0, 0, 1, 1, 0, 1);
    EXPECT_FALSE(InkBounds(RasteriseAlone(hatch, 16, 16, false, 0.5f)).isEmpty());
    EXPECT_TRUE(InkBounds(RasteriseAlone(hatch, 16, 16, false, 1.0f)).isEmpty());

    // Rings (shape 0.5) are drawn at any density.
    DrawCommandBuffer rings;
    rings.FillHatch(0, 0, 1, 1, 0.5f, 1);
    EXPECT_FALSE(InkBounds(RasteriseAlone(rings, 16, 16, false, 1.0f)).isEmpty());
}

TEST(Rasteriser, ACutListDrawsWhatCameBeforeTheCut)
{
    DrawCommandBuffer layer;
    layer.SetColour(0xFFFFFFFF);
    layer.FillRect(0, 0, 0.5f, 1, 0);
    layer.FillRect(0.5f, 0, 0.5f, 1, 0);
    DrawCommandBuffer cut;
    cut.AppendBytes(layer.data(), static_cast<std::size_t>(layer.length() - 3));
    const juce::Image image = RasteriseAlone(cut, 8, 8, false);
    EXPECT_EQ(InkBounds(image), juce::Rectangle<int>(0, 0, 4, 8));
}

TEST(Rasteriser, PixelGridAddressesAreNeverFollowed)
{
    // An address that would fault if read, then a command after it that must still be drawn.
    DrawCommandBuffer layer;
    const auto grid = Expect("2A 04 00 00 00 04 00 00 00 08 00 00 00 00 00 00 00");
    layer.AppendBytes(grid.data(), grid.size());
    layer.SetColour(0xFFFFFFFF);
    layer.FillRect(0, 0, 1, 1, 0);
    const juce::Image image = RasteriseAlone(layer, 8, 8, false);
    EXPECT_EQ(InkBounds(image), juce::Rectangle<int>(0, 0, 8, 8));
}

TEST(Rasteriser, UnknownOpcodesAreSkippedOneByteAtATime)
{
    DrawCommandBuffer layer;
    const auto junk = Expect("00 02 03 04 FF");
    layer.AppendBytes(junk.data(), junk.size());
    layer.SetColour(0xFFFFFFFF);
    layer.FillRect(0, 0, 1, 1, 0);
    EXPECT_EQ(Alpha(RasteriseAlone(layer, 4, 4, false), 2, 2), 255);
}

TEST(Rasteriser, BlitPixelsCopiesOnePixelPerPixelAtTheRegionOrigin)
{
    DrawCommandBuffer list;
    list.BeginRegion(10, 20, 100, 100);
    const std::uint32_t pixels[2] = {0xFFFF0000, 0xFF00FF00};
    list.BlitPixels(2, 1, pixels, sizeof pixels);

    juce::Image atlas(juce::Image::ARGB, 200, 200, true);
    TypefaceCache typefaces;
    RasteriseLayer(list, atlas, 0.5f, typefaces);
    EXPECT_EQ(atlas.getPixelAt(10, 20).getARGB(), 0xFFFF0000u);
    EXPECT_EQ(atlas.getPixelAt(11, 20).getARGB(), 0xFF00FF00u);
    EXPECT_EQ(Alpha(atlas, 12, 20), 0);
    EXPECT_EQ(Alpha(atlas, 10, 21), 0);
}

TEST(Rasteriser, RegionsOfALayerAreClearedClippedAndStartFresh)
{
    juce::Image atlas(juce::Image::ARGB, 64, 32, true);
    juce::Graphics(atlas).fillAll(juce::Colours::white);

    DrawCommandBuffer list;
    list.BeginRegion(0, 0, 16, 16);
    list.SetColour(0xFFFF0000);
    list.FillRect(0, 0, 4, 4, 0); // far beyond the region: clipped to it
    const auto pop = Expect("50 50");
    list.AppendBytes(pop.data(), pop.size()); // pops without pushes: the region's start state
    list.FillRect(0, 0, 0.5f, 1, 0);          // in the start state's black, still clipped
    list.BeginRegion(32, 0, 16, 16);
    list.SetColour(0xFF00FF00);
    list.FillRect(0, 0, 0.5f, 0.5f, 0);
    list.BeginRegion(48, 16, 16, 16);
    list.FillRect(0, 0, 1, 1, 0); // the previous region's colour does not carry over

    TypefaceCache typefaces;
    RasteriseLayer(list, atlas, 0.5f, typefaces);
    EXPECT_EQ(atlas.getPixelAt(4, 8).getARGB(), 0xFF000000u);
    EXPECT_EQ(atlas.getPixelAt(12, 8).getARGB(), 0xFFFF0000u);
    EXPECT_EQ(atlas.getPixelAt(20, 8).getARGB(), 0xFFFFFFFFu); // outside every region: untouched
    EXPECT_EQ(atlas.getPixelAt(8, 24).getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ(atlas.getPixelAt(36, 4).getARGB(), 0xFF00FF00u);
    EXPECT_EQ(atlas.getPixelAt(44, 12).getARGB(), 0u); // cleared, then not drawn
    EXPECT_EQ(atlas.getPixelAt(56, 24).getARGB(), 0xFF000000u);
}

TEST(Rasteriser, RegionsBecomeImagesOfTheirOwn)
{
    DrawCommandBuffer list;
    list.SetColour(0xFFFFFFFF);
    list.FillRect(0, 0, 1, 1, 0); // before any region: skipped
    list.BeginRegion(100, 50, 8, 4);
    list.FillRect(0, 0, 1, 1, 0);
    list.BeginRegion(0, 0, 0, 4);    // empty
    list.BeginRegion(7, 9, 5000, 5); // larger than an atlas: skipped with its commands
    list.FillRect(0, 0, 1, 1, 0);
    list.BeginRegion(1, 2, 3, 3);

    std::vector<juce::Image> images;
    std::vector<juce::Rectangle<int>> rectangles;
    TypefaceCache typefaces;
    RasteriseRegions(list, images, rectangles, true, typefaces, 0.5f);
    ASSERT_EQ(images.size(), 3u);
    ASSERT_EQ(rectangles.size(), 3u);
    EXPECT_EQ(rectangles[0], juce::Rectangle<int>(100, 50, 8, 4));
    EXPECT_EQ(images[0].getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ(images[0].getWidth(), 8);
    EXPECT_EQ(ByteAt(images[0], 7, 3), 2);
    EXPECT_FALSE(images[1].isValid());
    EXPECT_EQ(rectangles[2], juce::Rectangle<int>(1, 2, 3, 3));
    EXPECT_EQ(ByteAt(images[2], 1, 1), 0);
}

TEST(Rasteriser, ShadedStacks)
{
    // One step: one rounded rectangle at the from level.
    DrawCommandBuffer one;
    one.FillShadedBox(0, 0, 1, 1, 0, 1.0f / 16, 0.5f, 1);
    const juce::Image single = RasteriseAlone(one, 16, 16, false);
    EXPECT_EQ(ByteAt(single, 8, 8, 2), 128);
    EXPECT_EQ(ByteAt(single, 1, 1, 2), 128);

    // Stepping down with a negative step: a rising ramp follows the square root, so it is
    // brighter halfway in than the same ramp with a positive step, which follows the square.
    auto centreRow = [](float ys) {
        DrawCommandBuffer b;
        b.FillShadedBoxVariant(0, 0, 1, 1, 0, 0, ys, 0, 1);
        return ByteAt(RasteriseAlone(b, 32, 32, false), 16, 8, 2);
    };
    EXPECT_GT(centreRow(-1), centreRow(1) + 40);

    DrawCommandBuffer capsule;
    capsule.FillShadedCapsule(0, 0, 1, 1, 1.0f / 16, 0.25f, 1);
    EXPECT_EQ(ByteAt(RasteriseAlone(capsule, 16, 16, false), 8, 8, 2), 64);
}

TEST(Rasteriser, GradientsAndRotations)
{
    DrawCommandBuffer ramp;
    GradientSpec g;
    g.count = 2;
    g.x1 = 0, g.y1 = 0.5f, g.x2 = 1, g.y2 = 0.5f;
    g.colours[0] = 0xFF000000, g.colours[1] = 0xFFFFFFFF;
    g.positions[0] = 55, g.positions[1] = 200; // the first stop sits at 0, the last is held at 100
    ramp.SetGradient(g);
    ramp.FillRect(0, 0, 1, 1, 0);
    const juce::Image image = RasteriseAlone(ramp, 64, 4, false);
    EXPECT_LT(ByteAt(image, 2, 2, 2), 20);
    EXPECT_NEAR(ByteAt(image, 32, 2, 2), 128, 8);
    EXPECT_GT(ByteAt(image, 61, 2, 2), 235);

    // A quarter turn about the centre stands a thin horizontal bar upright.
    DrawCommandBuffer turned;
    turned.SetColour(0xFFFFFFFF);
    const auto push = Expect("46 f:1.5707964 f:0.5 f:0.5");
    turned.AppendBytes(push.data(), push.size());
    turned.FillRect(0.25f, 0.45f, 0.5f, 0.1f, 0);
    const juce::Rectangle<int> bounds = InkBounds(RasteriseAlone(turned, 40, 40, false), 3, 128);
    EXPECT_GT(bounds.getHeight(), 3 * bounds.getWidth());
}

TEST(Rasteriser, FontBytesChooseTheEmbeddedFaces)
{
    auto ink = [](std::uint8_t font) {
        DrawCommandBuffer b;
        b.SetColour(0xFFFFFFFF);
        b.DrawText("Hg", 1, font, 0, 0, 1, 1);
        return InkBounds(RasteriseAlone(b, 80, 30, false), 3, 100);
    };
    const auto display = ink(0), bold = ink(1), bebas = ink(7);
    EXPECT_FALSE(display.isEmpty());
    EXPECT_FALSE(bold.isEmpty());
    EXPECT_NE(display, bold);  // a condensed face and a wide one
    EXPECT_EQ(display, bebas); // any other byte names the same display face
    EXPECT_EQ(ink(2), bold);   // "Prosto-One" stands on the bold sans
    EXPECT_FALSE(ink(255).isEmpty());

    for (const char* name : {"Bebas Neue Regular", "Optima Bold", "bebas", "Prosto-One"})
        EXPECT_NE(FindEmbeddedTypeface(name), nullptr) << name;
    EXPECT_EQ(FindEmbeddedTypeface("Helvetica"), nullptr);
    EXPECT_EQ(EmbeddedTypefaces().size(), 4u);
}

TEST(Rasteriser, TypefaceCacheKeepsOneFontPerHeight)
{
    TypefaceCache cache;
    cache.DisplayFont(12);
    cache.DisplayFont(12);
    cache.BoldFont(12);
    cache.DisplayFont(13);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.DisplayFont(12).getHeight(), 12.0f);
}

TEST(Rasteriser, PathsPolygonsPiesAndDots)
{
    DrawCommandBuffer svg;
    svg.SetColour(0xFFFFFFFF);
    svg.FillSvgPath("M0 0 L10 0 L10 20 L0 20 Z", 0, 0, 1, 1); // scaled to fit, centred
    EXPECT_EQ(InkBounds(RasteriseAlone(svg, 40, 40, false), 3, 128), juce::Rectangle<int>(10, 0, 20, 40));

    DrawCommandBuffer flipped; // mirrored: the triangle's point moves from the top to the bottom
    flipped.SetColour(0xFFFFFFFF);
    flipped.FillSvgPath("M5 0 L10 10 L0 10 Z", 0, 0, 1, -1);
    const juce::Image f = RasteriseAlone(flipped, 40, 40, false);
    EXPECT_GT(Alpha(f, 2, 2), 200);
    EXPECT_EQ(Alpha(f, 2, 37), 0);
    EXPECT_GT(Alpha(f, 20, 37), 200);

    DrawCommandBuffer triangle;
    triangle.FillTriangle(0xFFFFFFFF, 0, 0, 1, 0, 0, 1);
    const juce::Image t = RasteriseAlone(triangle, 20, 20, false);
    EXPECT_EQ(Alpha(t, 2, 2), 255);
    EXPECT_EQ(Alpha(t, 17, 17), 0);

    DrawCommandBuffer pie; // a quarter from twelve to three o'clock
    pie.SetColour(0xFFFFFFFF);
    pie.FillPieSegment(0, 0, 1, 1, 0, 1.5707964f, 0);
    const juce::Image p = RasteriseAlone(pie, 40, 40, false);
    EXPECT_EQ(Alpha(p, 28, 12), 255);
    EXPECT_EQ(Alpha(p, 12, 12), 0);
    EXPECT_EQ(Alpha(p, 28, 28), 0);

    DrawCommandBuffer dots;
    const auto bytes = Expect("05 FF FF FF FF 12 f:0 f:0 f:1 f:1 f:0.02 02 00 00 00 f:1 f:-1");
    dots.AppendBytes(bytes.data(), bytes.size());
    const juce::Image d = RasteriseAlone(dots, 10, 10, false);
    EXPECT_EQ(Alpha(d, 0, 0), 255); // +1 at the top edge
    EXPECT_EQ(Alpha(d, 5, 9), 0);   // -1 lands on the bottom edge, outside the last row
    EXPECT_EQ(InkBounds(d), juce::Rectangle<int>(0, 0, 1, 1));
}

TEST(Rasteriser, HostileGeometryDrawsNothingAndEnds)
{
    // Endless angles, huge boxes and step counts: each is refused or bounded.
    DrawCommandBuffer layer;
    layer.SetColour(0xFFFFFFFF);
    layer.FillPieSegment(0, 0, 1, 1, 1.0e7f, 3.0e7f, 0.5f);
    layer.FillShadedBox(-1.0e5f, -1.0e5f, 2.0e5f, 2.0e5f, 0.5f, 1.0e3f, 0, 1);
    layer.FillHatch(0, 0, 1, 1.0e5f, 0.5f, 1);
    layer.DrawEllipse(std::nanf(""), 0, 1, 1, 0);
    layer.DrawText("x", 1, 0, 0, 0, 1.0e30f, 1.0e30f);
    const auto dome = Expect("16 00 00 00 00 f:0 f:1 f:1 f:0 FF FF FF 7F");
    layer.AppendBytes(dome.data(), dome.size());
    const juce::Image image = RasteriseAlone(layer, 32, 32, false);
    EXPECT_TRUE(image.isValid());
}

} // namespace

} // namespace ambrin
