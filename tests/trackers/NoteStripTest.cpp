/*
 * Pins down the sequence, colours and geometry of the calls DrawNoteStrip makes on a canvas. Each
 * note yields a colour, a ray, a second colour and a fan, and the level bar with its own colour
 * comes last. The points are written into buffers supplied by the caller, and a null buffer drops
 * the stroke that would use it. The tests read the recorded calls by position, so a change in call
 * order breaks them.
 */
#include "trackers/NoteStrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace ambrin {
namespace {

// Records the strip's calls as the draw-command encoder will receive them.
struct RecordingCanvas : NoteStripCanvas
{
    struct Call
    {
        bool stroke;
        std::uint32_t colour;
        const float* points;
        // The values at the time of the call, two floats per point; the pointer alone would show
        // whatever the buffer holds later.
        std::vector<float> copied;
        int flags;
        float width, a, b;
    };

    void SetDrawColour(std::uint32_t argb) override { calls.push_back({false, argb, nullptr, {}, 0, 0, 0, 0}); }
    void StrokePolyline(const float* points, int count, int flags, float width, float a, float b) override
    {
        calls.push_back({true, 0, points, std::vector<float>(points, points + 2 * count), flags, width, a, b});
    }

    std::vector<Call> calls;
};

struct Buffers
{
    float levelBar[4] = {};
    float fans[8 * 6] = {};
    float rays[4 * 6] = {};
};

TEST(NoteStrip, DrawsAtMostSixNotesThenTheLevelBar)
{
    const float pitches[9] = {40, 45, 50, 55, 60, 65, 70, 75, 80};
    const float levels[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const int count : {9, 6, 2, 0})
    {
        SCOPED_TRACE(count);
        RecordingCanvas canvas;
        Buffers b;
        DrawNoteStrip(10, canvas, 28, pitches, levels, 0.001f, count, b.levelBar, b.fans, b.rays);
        const int notes = std::min(count, 6);
        // Four calls per note plus two for the bar: nine notes are cut to six and give 26 calls,
        // two give 10, none gives 2.
        ASSERT_EQ(canvas.calls.size(), std::size_t(4 * notes + 2));
        for (int i = 0; i < notes; ++i)
        {
            EXPECT_EQ(canvas.calls[std::size_t(4 * i + 1)].points, b.rays + 4 * i);
            EXPECT_EQ(canvas.calls[std::size_t(4 * i + 3)].points, b.fans + 8 * i);
        }
        const auto& colour = canvas.calls[std::size_t(4 * notes)];
        const auto& bar = canvas.calls[std::size_t(4 * notes + 1)];
        EXPECT_EQ(colour.colour, 0xA0FFFFFFu);
        EXPECT_EQ(bar.copied, (std::vector<float>{0.0f, 0.8f, 0.3f, 0.65f}));
        EXPECT_FLOAT_EQ(bar.width, 0.12f);
    }

    RecordingCanvas canvas;
    // Without a bar buffer and without notes, not even a colour is set.
    DrawNoteStrip(10, canvas, 28, pitches, levels, 0.5f, 0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(canvas.calls.empty());
    Buffers b;
    DrawNoteStrip(10, canvas, 28, pitches, levels, 0.5f, 0, b.levelBar, nullptr, nullptr);
    ASSERT_EQ(canvas.calls.size(), 2u);
    EXPECT_FLOAT_EQ(canvas.calls[1].width, 0.2f); // limited
}

TEST(NoteStrip, ColoursFollowTheCircleOfFifths)
{
    EXPECT_EQ(NoteStripColour(60.0f), 0x80FF80u);
    EXPECT_EQ(NoteStripColour(59.6f), 0x80FF80u); // rounded to the nearest note
    EXPECT_EQ(NoteStripColour(72.0f), NoteStripColour(60.0f));
    // -5 and 67 are 72 apart, six whole octaves, so they share a colour; a plain remainder of a
    // negative note would miss this.
    EXPECT_EQ(NoteStripColour(-5.0f), NoteStripColour(67.0f)); // below 0 still on the wheel
    std::set<std::uint32_t> distinct;
    for (int n = 60; n < 72; ++n)
    {
        const std::uint32_t c = NoteStripColour(float(n));
        distinct.insert(c);
        // Each of the three channels stays in its upper half, so no note gets a dark colour.
        for (const int shift : {0, 8, 16})
            EXPECT_GE((c >> shift) & 0xFFu, 128u) << n;
    }
    EXPECT_EQ(distinct.size(), 12u);

    const float pitch = 60.0f, level = 10.0f;
    RecordingCanvas canvas;
    Buffers b;
    DrawNoteStrip(10, canvas, 28, &pitch, &level, 0.0f, 1, nullptr, b.fans, b.rays);
    ASSERT_EQ(canvas.calls.size(), 4u);
    // The note colour has no alpha of its own; the strip puts it in the top byte, 0x3C for the ray
    // and half that, 0x1E, for the fan.
    EXPECT_EQ(canvas.calls[0].colour, 0x3C80FF80u);
    EXPECT_EQ(canvas.calls[2].colour, 0x1E80FF80u);
}

TEST(NoteStrip, FanAndStraightGeometry)
{
    const float pitch = 40.0f, level = 100.0f;
    // Angles are in turns: 0.05 is 18 degrees, so s is about 0.309 and the ray ends at y = 0.65 +
    // 0.618 = 1.268.
    const double e = double((pitch - 40.0f) / -250.0f) + 0.05; // the reference pitch: base angle
    const float s = float(std::sin(2.0 * std::numbers::pi * e));

    RecordingCanvas fan;
    Buffers b;
    DrawNoteStrip(10, fan, 40, &pitch, &level, 0.0f, 1, nullptr, b.fans, b.rays);
    ASSERT_EQ(fan.calls.size(), 4u);
    EXPECT_EQ(fan.calls[1].copied, (std::vector<float>{0.33f, 0.65f, 1.0f, 0.65f + 2.0f * s}));
    EXPECT_FLOAT_EQ(fan.calls[1].width, 100.0f * 0.0018f * 0.5f);
    EXPECT_EQ(fan.calls[1].flags, 0);
    EXPECT_EQ(fan.calls[1].a, 0.0f);
    EXPECT_EQ(fan.calls[1].b, 1.0f);
    ASSERT_EQ(fan.calls[3].copied.size(), 8u);
    EXPECT_FLOAT_EQ(fan.calls[3].copied[0], 1.0f);
    EXPECT_NEAR(fan.calls[3].copied[1], 0.65 + 2.0 * std::sin(2.0 * std::numbers::pi * (e + 0.001)), 1e-6);
    // The middle points lie on a circle of radius 1/12 around the ray's start (0.33, 0.65), 0.2
    // turns to either side of the ray's angle.
    EXPECT_NEAR(fan.calls[3].copied[2], 0.33 - std::cos(2.0 * std::numbers::pi * (e + 0.2)) / 12.0, 1e-6);
    EXPECT_NEAR(fan.calls[3].copied[5], 0.65 - std::sin(2.0 * std::numbers::pi * (e - 0.2)) / 12.0, 1e-6);
    EXPECT_FLOAT_EQ(fan.calls[3].width, 0.7f);

    // These styles draw ray and fan as the same line across the full width, from about y = 0.495
    // to 0.805, the second stroke twice as wide as the fan's 0.7.
    for (const int style : {30, 100})
    {
        RecordingCanvas straight;
        DrawNoteStrip(style, straight, 40, &pitch, &level, 0.0f, 1, nullptr, b.fans, b.rays);
        const std::vector<float> line{0.0f, 0.65f - 0.5f * s, 1.0f, 0.65f + 0.5f * s};
        EXPECT_EQ(straight.calls[1].copied, line) << style;
        EXPECT_EQ(straight.calls[3].copied, line) << style;
        EXPECT_FLOAT_EQ(straight.calls[3].width, 1.4f) << style;
    }

    // A higher pitch turns the ray the other way from the base angle.
    const float higher = 90.0f;
    // By the formula for e, 90 against a reference of 40 gives -0.2 + 0.05 = -0.15 turns, so the
    // ray ends well below the base position.
    RecordingCanvas turned;
    DrawNoteStrip(10, turned, 40, &higher, &level, 0.0f, 1, nullptr, nullptr, b.rays);
    ASSERT_EQ(turned.calls.size(), 3u); // ray colour, ray, fan colour
    EXPECT_LT(turned.calls[1].copied[3], 0.65f + 2.0f * s);
}

} // namespace
} // namespace ambrin
