#include "render/PixelRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace ambrin {

namespace {

// A plain pixel buffer with a guard band around the image: a routine that writes outside the
// image changes the guard.
struct Canvas
{
    static constexpr int kGuard = 64;
    int width, height, bytesPerPixel;
    std::vector<std::uint8_t> memory;

    Canvas(int w, int h, bool singleChannel, std::uint8_t fill = 0)
        : width(w), height(h), bytesPerPixel(singleChannel ? 1 : 4),
          memory(static_cast<std::size_t>(w * h * bytesPerPixel + 2 * kGuard), fill)
    {
        std::fill(memory.begin(), memory.begin() + kGuard, 0xAB);
        std::fill(memory.end() - kGuard, memory.end(), 0xAB);
    }
    PixelTarget Target()
    {
        return {memory.data() + kGuard, width, height, width * bytesPerPixel, bytesPerPixel, bytesPerPixel == 1};
    }
    std::uint8_t At(int x, int y, int k = 0) const
    {
        return memory[static_cast<std::size_t>(kGuard + (y * width + x) * bytesPerPixel + k)];
    }
    std::uint32_t Word(int x, int y) const
    {
        return At(x, y, 0) | (At(x, y, 1) << 8) | (At(x, y, 2) << 16) | (std::uint32_t{At(x, y, 3)} << 24);
    }
    bool GuardsIntact() const
    {
        for (int i = 0; i < kGuard; ++i)
            if (memory[static_cast<std::size_t>(i)] != 0xAB ||
                memory[memory.size() - 1 - static_cast<std::size_t>(i)] != 0xAB)
                return false;
        return true;
    }
};

TEST(HSVToARGB, StandardSectorsWithRedAndBlueExchanged)
{
    struct Case
    {
        float h, s, v, a;
        std::uint32_t argb;
    } cases[] = {
        {0, 1, 1, 1, 0xFF0000FF},        // red lands in the low byte
        {1.0f / 3, 1, 1, 1, 0xFF00FF00}, // green stays
        {2.0f / 3, 1, 1, 1, 0xFFFF0000}, // blue lands in the red field
        {0.3f, 0, 0.5f, 1, 0xFF808080},  // no saturation: grey of the value
        {0.9f, 0, 0.5f, 1, 0xFF808080},
        {1.25f, 0, 1, 0.5f, 0x80FFFFFF}, // alpha rounds half away
        {0, 2, 1, 1, 0xFF0000FF},        // saturation above 1 is held at 1
        {0, 1, 7, -1, 0x000000FF},       // value and alpha are clamped
        {std::numeric_limits<float>::quiet_NaN(), 1, 1, 1, 0xFF0000FF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HSVToARGB(c.h, c.s, c.v, c.a), c.argb) << c.h << " " << c.s << " " << c.v << " " << c.a;
}

TEST(PixelRoutines, PixelRectOfRoundsAndStaysInsideTheRegion)
{
    const RasterRegion r{10, 20, 100, 50};
    const PixelRect a = PixelRectOf(0.25f, 0.125f, 0.5f, 0.5f, r);
    EXPECT_EQ(a.left, 35);   // floor(25 + 10 + 0.5)
    EXPECT_EQ(a.top, 26);    // floor(6.25 + 20 + 0.5)
    EXPECT_EQ(a.width, 50);  // floor(50 + 0.5)
    EXPECT_EQ(a.height, 25); // floor(25 + 0.5)
    // Rounding past the right and bottom edges of the region takes one pixel back.
    const PixelRect b = PixelRectOf(0.25f, 0.125f, 0.76f, 0.9f, r);
    EXPECT_EQ(b.width, 75);
    EXPECT_EQ(b.height, 44);
    EXPECT_EQ(LevelByte(0.5f), 128);
    EXPECT_EQ(LevelByte(std::nanf("")), 0);
    EXPECT_EQ(LevelByte(3), 255);
}

TEST(PixelRoutines, LevelRectWritesWithoutBlendingAndOnlyInside)
{
    Canvas level(8, 8, true, 9);
    pixelroutines::FillLevelRect(level.Target(), {2, 2, 4, 4}, -1, -1, 3, 3, 0.5f);
    EXPECT_EQ(level.At(2, 2), 128);
    EXPECT_EQ(level.At(5, 5), 128);
    EXPECT_EQ(level.At(1, 1), 9); // outside the region
    EXPECT_EQ(level.At(6, 6), 9);

    Canvas colour(4, 4, false, 200);
    pixelroutines::FillLevelRect(colour.Target(), {0, 0, 4, 4}, 0, 0, 0.5f, 1, 0.2f);
    EXPECT_EQ(colour.Word(0, 3), 0x33333333u); // alpha as well
    EXPECT_EQ(colour.Word(2, 0), 0xC8C8C8C8u);

    // Narrower than a pixel: nothing.
    Canvas thin(4, 4, true);
    pixelroutines::FillLevelRect(thin.Target(), {0, 0, 4, 4}, 0, 0, 0.2f, 1, 1);
    EXPECT_EQ(thin.At(0, 0), 0);
}

TEST(PixelRoutines, LevelEllipseOnLevelPicturesOnly)
{
    Canvas level(9, 9, true);
    pixelroutines::FillLevelEllipse(level.Target(), {0, 0, 9, 9}, 0, 0, 1, 1, 1);
    EXPECT_EQ(level.At(4, 4), 255);
    EXPECT_EQ(level.At(4, 1), 255);
    EXPECT_EQ(level.At(0, 0), 0);
    EXPECT_EQ(level.At(4, 0), 0); // u^2 + v^2 = 0.25 is outside

    Canvas colour(9, 9, false);
    pixelroutines::FillLevelEllipse(colour.Target(), {0, 0, 9, 9}, 0, 0, 1, 1, 1);
    EXPECT_EQ(colour.Word(4, 4), 0u);

    Canvas line(9, 1, true);
    pixelroutines::FillLevelEllipse(line.Target(), {0, 0, 9, 1}, 0, 0, 1, 1, 1);
    EXPECT_EQ(line.At(4, 0), 0);
}

TEST(PixelRoutines, GrooveIsARidgeOfZeroToNineAcrossTheRows)
{
    Canvas c(3, 11, false, 77);
    pixelroutines::ShadeGroove(c.Target(), {0, 0, 3, 11}, 0, 0, 1, 1);
    EXPECT_EQ(c.At(1, 0), 0);
    EXPECT_EQ(c.At(1, 5), 9); // s = 1: a = 0.8, b = 0.133
    EXPECT_EQ(c.At(1, 10), 0);
    EXPECT_EQ(c.At(1, 5, 1), 77); // only the first byte changes

    Canvas flat(3, 1, true, 77);
    pixelroutines::ShadeGroove(flat.Target(), {0, 0, 3, 1}, 0, 0, 1, 1);
    EXPECT_EQ(flat.At(1, 0), 0);
}

TEST(PixelRoutines, FramedRectHasATwoColumnOneRowFrame)
{
    Canvas c(8, 5, false, 0x11);
    pixelroutines::FillFramedRect(c.Target(), {0, 0, 8, 5}, 0, 0, 1, 1, 0.5f);
    EXPECT_EQ(c.Word(2, 1), 0xFF808080u);
    EXPECT_EQ(c.Word(5, 3), 0xFF808080u);
    for (int y = 0; y < 5; ++y)
        for (int x : {0, 1, 6, 7})
            EXPECT_EQ(c.Word(x, y), 0u) << x << ", " << y;
    EXPECT_EQ(c.Word(3, 0), 0u);
    EXPECT_EQ(c.Word(3, 4), 0u);

    Canvas level(8, 5, true, 0x11);
    pixelroutines::FillFramedRect(level.Target(), {0, 0, 8, 5}, 0, 0, 1, 1, 0.5f);
    EXPECT_EQ(level.At(3, 2), 0x11);
}

TEST(PixelRoutines, LevelArcModes)
{
    // Mode 1: the constant 128 on the whole ring and nothing else.
    Canvas constant(40, 40, true);
    pixelroutines::FillLevelArc(constant.Target(), {0, 0, 40, 40}, 0.5f, 0.5f, 0.3f, 0.45f, 1);
    std::set<int> values;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const double d = std::hypot(x + 0.5 - 20, y + 0.5 - 20);
            if (d >= 12 && d <= 18)
                values.insert(constant.At(x, y));
            if (d < 11 || d > 19)
            {
                EXPECT_EQ(constant.At(x, y), 0) << x << ", " << y;
            }
        }
    EXPECT_EQ(values, (std::set<int>{128}));

    // Plain ramp: 1 at the bottom (start), falling clockwise, about 0.5 at the top.
    Canvas ramp(40, 40, true);
    pixelroutines::FillLevelArc(ramp.Target(), {0, 0, 40, 40}, 0.5f, 0.5f, 0.3f, 0.45f, 2);
    EXPECT_GT(ramp.At(18, 35), 240); // just left of straight down
    EXPECT_NEAR(ramp.At(20, 4), 128, 8);
    EXPECT_LT(ramp.At(21, 35), 15); // just right of straight down: the end

    // Mode 4 leaves thin gaps at the quarter turns: left of the centre (a quarter into the
    // sweep) a radial line stays empty while its neighbours are lit.
    Canvas gaps(81, 81, true);
    pixelroutines::FillLevelArc(gaps.Target(), {0, 0, 81, 81}, 0.5f, 0.5f, 0.375f, 0.5f, 4);
    EXPECT_EQ(gaps.At(5, 40), 0);
    EXPECT_GT(gaps.At(5, 37), 0);
    EXPECT_GT(gaps.At(5, 43), 0);

    // Knob sweep on a colour target: all four bytes, stretched so that the ends stay empty.
    Canvas knob(40, 40, false);
    pixelroutines::FillLevelArc(knob.Target(), {0, 0, 40, 40}, 0.5f, 0.5f, 0.3f, 0.45f, 0);
    EXPECT_EQ(knob.Word(19, 35), 0u);
    const std::uint8_t top = knob.At(20, 4);
    EXPECT_EQ(knob.Word(20, 4), top * 0x01010101u);
}

TEST(PixelRoutines, ValueRingFillsFromItsStartUpToTheValue)
{
    Canvas c(40, 40, false);
    pixelroutines::FillValueRing(c.Target(), {0, 0, 40, 40}, 0.5f, 0.5f, 0.5f, 0.6f, 1);
    EXPECT_EQ(c.Word(2, 25), 0xFFFFFFFFu); // lower left: early in the sweep
    EXPECT_EQ(c.Word(20, 1), 0xFFFFFFFFu); // top: s about 0.51
    EXPECT_EQ(c.Word(38, 25), 0u);         // lower right: beyond the value
    EXPECT_EQ(c.Word(20, 20), 0u);         // inside the ring
}

TEST(PixelRoutines, ColourPickerHasADarkBorderAndAHueDisc)
{
    Canvas c(64, 64, false);
    pixelroutines::DrawColourPicker(c.Target(), {0, 0, 64, 64}, 0.25f, 0.9f, 0.1f);
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 5; ++k)
        {
            ASSERT_EQ(c.Word(i, k), 0xFF373737u);
            ASSERT_EQ(c.Word(k, i), 0xFF373737u);
            ASSERT_EQ(c.Word(i, 63 - k), 0xFF373737u);
            ASSERT_EQ(c.Word(63 - k, i), 0xFF373737u);
        }
    // The centre of the disc: saturation 0.25, value 0.5 of the hue.
    EXPECT_EQ(c.Word(32, 32), HSVToARGB(0.25f, 0.25f, 0.5f, 1));
    EXPECT_EQ(c.At(20, 32, 3), 255);

    Canvas level(16, 16, true);
    pixelroutines::DrawColourPicker(level.Target(), {0, 0, 16, 16}, 0, 0, 0);
    EXPECT_EQ(level.At(2, 2), 0);
}

TEST(PixelRoutines, KeyOctaveRaisesBytesBetweenItsLevels)
{
    Canvas c(70, 40, false);
    pixelroutines::DrawKeyOctave(c.Target(), {0, 0, 70, 40}, 0.2f, 0.9f);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 70; ++x)
        {
            ASSERT_EQ(c.At(x, y, 3), 255);
            ASSERT_GE(c.At(x, y, 0), LevelByte(0.2f) - 1);
            ASSERT_LE(c.At(x, y, 0), LevelByte(0.9f));
            ASSERT_EQ(c.At(x, y, 0), c.At(x, y, 2));
        }
    // A black key between the first two white keys, none between the third and fourth.
    EXPECT_GT(c.At(10, 8), c.At(30, 8));
}

TEST(PixelRoutines, DomeRaisesTheFirstByteOnlyInsideIt)
{
    Canvas c(40, 40, false, 10);
    pixelroutines::DrawDimpledDome(c.Target(), {0, 0, 40, 40}, 0, 1, 1, 0, 6);
    EXPECT_GT(c.At(20, 20), 10);
    EXPECT_EQ(c.At(20, 20, 1), 10);
    EXPECT_EQ(c.At(0, 0), 10);
}

TEST(PixelRoutines, RegionsHangingOutsideTheImageWriteOnlyInsideIt)
{
    const RasterRegion outside{-20, -10, 60, 50};
    Canvas level(16, 16, true);
    Canvas colour(16, 16, false);
    for (Canvas* c : {&level, &colour})
    {
        const PixelTarget t = c->Target();
        pixelroutines::SetRegionLevel(t, outside, 2);
        pixelroutines::FillLevelRect(t, outside, -1, -1, 3, 3, 1);
        pixelroutines::FillLevelEllipse(t, outside, -1, -1, 3, 3, 1);
        pixelroutines::ShadeGroove(t, outside, -1, -1, 3, 3);
        pixelroutines::FillFramedRect(t, outside, -1, -1, 3, 3, 1);
        pixelroutines::FillValueRing(t, outside, 0.5f, 0.5f, 2, 1, 1);
        pixelroutines::FillLevelArc(t, outside, 0.5f, 0.5f, 0, 2, 0);
        pixelroutines::DrawDimpledDome(t, outside, 0, 1, 1, 0, 1 << 30);
        pixelroutines::DrawColourPicker(t, outside, 0.5f, 0.5f, 0.5f);
        pixelroutines::DrawKeyOctave(t, outside, 0, 1);
        EXPECT_TRUE(c->GuardsIntact());
    }
}

} // namespace

} // namespace ambrin
