/*
 * Checks a tuner that lets audio and notes pass unchanged while it draws a horizontal line per
 * note, placed by pitch, coloured by pitch class and thicker the further the note is off a
 * semitone. A test calls Play to send one block with a frame of notes, then Paint to refresh and
 * draw, and then decodes the drawn sprites with Lines. Play has to come first, since the picture
 * shows the notes of the last block the tuner accepted.
 */
#include "modules/effects/PolyTunerModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "render/CurveSprite.h"
#include "render/PixelRoutines.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/NoteModuleRig.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

class PolyTunerTest : public ::testing::Test
{
protected:
    PolyTunerModule& tuner() { return *static_cast<PolyTunerModule*>(processor.module); }
    // A frame of notes at the pitches (pressure 0.5), through the processor.
    void Play(const std::vector<float>& pitches)
    {
        // The frame belongs to the fixture, so a test can send the same notes again after Play, as
        // the allocation test does.
        frame = TidewellFrame{};
        frame.noteCount = static_cast<int>(pitches.size());
        for (std::size_t k = 0; k < pitches.size(); ++k)
        {
            frame.notes[k] = NoteRecord::Prefilled(static_cast<int>(k) + 1, pitches[k], 0.5f);
            frame.notes[k].pitchRing.Append(pitches[k]); // the prefill holds the whole note
        }
        SignalValue value(256);
        // Sample 9 is a marker: with the returned frame pointer it shows that the tuner listens
        // without altering what passes.
        value.ToMono()->samples[9] = 0.25f;
        EXPECT_EQ(processor.ProcessAudio(&value, &frame), &frame);
        EXPECT_EQ(value.AsMono()->samples[9], 0.25f);
    }
    void Paint()
    {
        processor.Refresh();
        InputSnapshot mouse;
        processor.Paint(area, mouse, {}, nullptr);
    }
    struct Line
    {
        CurveSpriteData curve;
        std::uint32_t colour;
    };
    std::vector<Line> Lines()
    {
        std::vector<Line> lines;
        // Other sprites, such as the caption, are skipped. The lines keep their drawing order,
        // which the tests match against the order of the notes played.
        for (const SpriteEntry& s : processor.api.GetSprites())
            if (s.kind == static_cast<int>(SpriteKind::PointLine))
                lines.push_back({ReadCurveSprite(s), s.colour});
        return lines;
    }

    FakeMainAPI api;
    LoadData state;
    PolyTunerProcessor processor{api, 11, state};
    TidewellFrame frame;
    SpriteEntry area{0, 20.0f, 40.0f, 160.0f, 560.0f};
};

TEST_F(PolyTunerTest, AnEmptyFrameShowsOnlyTheCaption)
{
    EXPECT_EQ(processor.GetName(), "Poly Tuner");
    EXPECT_EQ(processor.GetModuleKind(), 8);
    EXPECT_EQ(tuner().GetPanelStyle().width, 2.0f);
    ASSERT_NE(tuner().captionTexture, nullptr);
    EXPECT_TRUE(FindText(tuner().captionTexture, "UNDER CONSTRUCTION!").has_value());

    Play({});
    Paint();
    EXPECT_TRUE(Lines().empty());
    const SpriteEntry* caption = nullptr;
    for (const SpriteEntry& s : processor.api.GetSprites())
        if (s.texture == tuner().captionTexture)
            caption = &s;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->colour, 0x80226080u);
    // The caption is placed in fractions of the area: with x 20 and w 160 it starts at 28 and is
    // 144 wide.
    EXPECT_FLOAT_EQ(caption->x, area.x + 0.05f * area.w);
    EXPECT_FLOAT_EQ(caption->y, area.y + 0.83f * area.h);
    EXPECT_FLOAT_EQ(caption->w, 0.9f * area.w);
    EXPECT_FLOAT_EQ(caption->h, 0.11f * area.h);
}

TEST_F(PolyTunerTest, NotesLieByPitchAndThickenOffTheSemitone)
{
    struct Case
    {
        float pitch;
        float y;
        float thickness;
    };
    // The y value falls evenly from 0.7 at the lowest note to 0 at 64 semitones above it. The
    // cases at fixed pitches rely on a lowest note of 40: 64 lies 24 semitones up, giving 0.7 −
    // 0.2625 = 0.4375.
    const float low = static_cast<float>(api.GetNoteRange().low);
    // Thickness is 0.005 plus a third of the distance to the nearest semitone: 64.5 gives 0.005 +
    // 0.5 / 3 = 0.1716667.
    const Case cases[] = {{low, 0.7f, 0.005f},
                          {low + 32.0f, 0.35f, 0.005f},
                          {64.0f, 0.7f - 0.7f * 24 / 64, 0.005f},
                          {64.5f, 0.7f - 0.7f * 24.5f / 64, 0.1716667f},
                          {low + 64.0f, 0.0f, 0.005f},
                          {63.75f, 0.7f - 0.7f * 23.75f / 64, 0.0883333f}};
    std::vector<float> pitches;
    for (const Case& c : cases)
        pitches.push_back(c.pitch);
    Play(pitches);
    Paint();
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k)
    {
        SCOPED_TRACE(cases[k].pitch);
        const CurveSpriteData& line = lines[k].curve;
        ASSERT_EQ(line.count, 2);
        // values holds x and y in turn, so these two points make a level line across the full
        // width.
        EXPECT_EQ(line.values[0], 0.0f);
        EXPECT_EQ(line.values[2], 1.0f);
        EXPECT_NEAR(line.values[1], cases[k].y, 1e-5);
        EXPECT_EQ(line.values[3], line.values[1]);
        // The area is 560 high, so thicknesses scale by 560 / 700 = 0.8 and 0.005 becomes 0.004.
        // The cap of 0.5 is not reached by these cases.
        EXPECT_NEAR(line.thickness, std::min(cases[k].thickness * area.h / 700.0f, 0.5f), 1e-6);
    }
}

TEST_F(PolyTunerTest, AtMostSixNotesAreShownAndLevelsAreAtLeastOne)
{
    Play({50, 51, 52, 53, 54, 55, 56, 57});
    PolyTunerModule::Notes notes;
    ASSERT_TRUE(tuner().ReadNotes(notes));
    EXPECT_EQ(notes.count, 8);
    EXPECT_EQ(notes.pitch[5], 55.0f);
    EXPECT_EQ(notes.level[0], 1.0f) << "a pressure of 0.5 reads as 1";
    // Six notes at level 1 are summed although count stays 8, so the sum matches the notes that
    // are drawn.
    EXPECT_EQ(notes.levelSum, 6.0f);
    Paint();
    EXPECT_EQ(Lines().size(), 6u);
    EXPECT_EQ(tuner().shown.count, 8) << "the count is capped where it is drawn";
}

TEST_F(PolyTunerTest, ColoursFollowThePitchClassAroundTheCircleOfFifths)
{
    // Pitch class c lies at 7c mod 12 on the circle; the hue runs backwards from 28.
    const auto hue = [](int pitch) {
        const int c = ((pitch % 12) + 12) % 12;
        // C has c = 0 and gives 28 mod 12 = 4, a hue of 4/12. G has c = 7, where 49 mod 12 is 1,
        // so 27 mod 12 = 3 gives 3/12, one step lower.
        return static_cast<float>(((28 - 7 * c % 12) % 12 + 12) % 12) / 12.0f;
    };
    const std::vector<float> pitches = {48.0f, 60.2f, 72.0f, 67.0f, 61.6f, 65.0f};
    Play(pitches);
    Paint();
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 6u);
    // The pitch is rounded to the nearest semitone first, so 60.2 keeps the colour of C and 61.6
    // takes that of 62.
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(lines[k].colour, HSVToARGB(hue(static_cast<int>(std::lround(pitches[k]))), 0.5f, 1.0f, 1.0f))
            << pitches[k];
    EXPECT_EQ(lines[0].colour, lines[1].colour) << "C and its octaves share one hue";
    EXPECT_EQ(lines[0].colour, lines[2].colour);
    EXPECT_NEAR(PolyTunerModule::HueOf(60.0f) - PolyTunerModule::HueOf(67.0f), 1.0f / 12.0f, 1e-6)
        << "neighbours on the circle";
    EXPECT_NEAR(PolyTunerModule::HueOf(60.5f), PolyTunerModule::HueOf(61.0f), 1e-6) << "halves round away from zero";
}

TEST_F(PolyTunerTest, BlocksAllocateNothingAndOverlongValuesAreIgnored)
{
    Play({60.0f});
    SignalValue overlong(256);
    overlong.ToMono();
    overlong.count = 300; // as a module library could write it
    TidewellFrame crowded;
    crowded.noteCount = 3;
    // The block is refused as a whole: the three notes of crowded must not replace the single note
    // that Play sent.
    processor.ProcessAudio(&overlong, &crowded);
    PolyTunerModule::Notes notes;
    ASSERT_TRUE(tuner().ReadNotes(notes));
    EXPECT_EQ(notes.count, 1);
    overlong.count = 256;

    SignalValue value(256);
    value.ToStereo();
    // Counting starts before SetSampleRate, so preparing the tuner may not allocate either.
    AllocationCounter counter;
    processor.SetSampleRate(48000, 256);
    for (int block = 0; block < 20; ++block)
        processor.ProcessAudio(&value, &frame);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
