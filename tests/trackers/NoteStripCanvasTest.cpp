/*
 * Checks that drawing a note strip through the sprite canvas gives the same strokes as a plain
 * recorder. The same DrawNoteStrip call runs against both, and the sprites are then compared pair
 * by pair with the recorded strokes. Both runs share the same point buffers, which makes comparing
 * addresses meaningful.
 */
#include "engine/api/SecretModuleAPI.h"
#include "render/CurveSprite.h"
#include "tests/engine/ModuleTestSupport.h"
#include "trackers/ModuleNoteStripCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ambrin {
namespace {

// The strip's calls as a canvas receives them.
struct Recorder : NoteStripCanvas
{
    struct Stroke
    {
        std::uint32_t colour;
        // Borrowed, not copied: it points into the caller's buffers, which must outlive the
        // recorder's use.
        const float* points;
        int count, flags;
        float width, a, b;
    };
    // The colour is kept and attached to the strokes that follow, until the next call changes it.
    void SetDrawColour(std::uint32_t argb) override { colour = argb; }
    void StrokePolyline(const float* points, int count, int flags, float width, float a, float b) override
    {
        strokes.push_back({colour, points, count, flags, width, a, b});
    }
    std::uint32_t colour = 0;
    std::vector<Stroke> strokes;
};

TEST(ModuleNoteStripCanvas, EveryStrokeBecomesTheBoxAndACurveInItsColour)
{
    test::FakeMainAPI main;
    main.displayHeight = 500;
    SecretModuleAPI api(&main, 1);
    SpriteEntry box;
    box.x = 10, box.y = 20, box.w = 300, box.h = 50;

    const float pitches[2] = {40.0f, 47.0f};
    const float levels[2] = {300.0f, 2000.0f};
    // Room for two notes: 8 floats of fan and 4 of ray for each, plus 4 for the level bar.
    float bar[4], fans[16], rays[8];
    for (const int style : {10, 30})
    {
        api.ClearSprites();
        ModuleNoteStripCanvas canvas(api, box);
        DrawNoteStrip(style, canvas, 28, pitches, levels, 0.01f, 2, bar, fans, rays);
        Recorder recorder;
        DrawNoteStrip(style, recorder, 28, pitches, levels, 0.01f, 2, bar, fans, rays);

        const std::vector<SpriteEntry>& sprites = api.GetSprites();
        ASSERT_EQ(sprites.size(), 2 * recorder.strokes.size());
        for (std::size_t i = 0; i < recorder.strokes.size(); ++i)
        {
            const Recorder::Stroke& s = recorder.strokes[i];
            const SpriteEntry& frame = sprites[2 * i];
            const SpriteEntry& curve = sprites[2 * i + 1];
            EXPECT_EQ(frame.kind, 0);
            EXPECT_EQ(frame.w, 300.0f);
            EXPECT_EQ(frame.colour, s.colour);
            // The lowest flag bit selects between curve kinds 2 and 3.
            EXPECT_EQ(curve.kind, 2 + (s.flags & 1));
            EXPECT_EQ(curve.colour, s.colour);
            const CurveSpriteData d = ReadCurveSprite(curve);
            EXPECT_EQ(d.values, s.points);
            EXPECT_EQ(d.count, s.count);
            // Width is scaled by box height over display height, here 0.1, and capped at 0.5: a
            // width of 0.7 gives 0.07.
            EXPECT_FLOAT_EQ(d.thickness, std::min(s.width * 50.0f / 500.0f, 0.5f));
            EXPECT_EQ(d.b, s.a);
            EXPECT_EQ(d.c, s.b);
        }
    }
}

} // namespace
} // namespace ambrin
