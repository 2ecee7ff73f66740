/*
 * Checks the arithmetic behind the recorders' panels: the beat strip, the colours of pitch classes
 * and the places on the piano roll. The functions are called directly with plain numbers, without
 * a module, a grid or a transport, so the tests share no state and can run in any order.
 */
#include "modules/control/LiveTrackModule.h"
#include "modules/control/NoteRecorder.h"

#include <gtest/gtest.h>

#include <set>

namespace ambrin {

namespace {

using LiveTracks::BeatStripOf;
using LiveTracks::PitchClassColour;

TEST(NoteRecorderPanel, TheBeatStripCountsRecordedOrLoopBeatsAndLightsThoseSinceTheAnchor)
{
    struct Case
    {
        const char* what;
        bool recording;
        double recorded, loopBeats, since;
        int segments, lit;
    };
    // lit follows the whole beats since the anchor, taken within the loop: 7.5 in a loop of 6
    // leaves 1.5 and so 1. Nothing lit is -1.
    const Case cases[] = {
        {"half a beat recorded", true, 0.5, 0.0, 0.5, 1, 0},
        {"5.2 beats recorded", true, 5.2, 0.0, 5.2, 6, 5},
        {"recording before the anchor", true, -1.0, 0.0, -1.0, 1, -1},
        {"second pass of a 6-beat loop", false, 0.0, 6.0, 7.5, 6, 1},
        {"6.4 beats round to 6", false, 0.0, 6.4, 2.0, 6, 2},
        {"before the anchor nothing is lit", false, 0.0, 6.0, -0.5, 6, -1},
        {"no loop, no segments", false, 0.0, 0.0, 3.0, 0, -1},
    };
    for (const Case& c : cases)
    {
        const LiveTracks::BeatStrip strip = BeatStripOf(c.recording, c.recorded, c.loopBeats, c.since);
        EXPECT_EQ(strip.segments, c.segments) << c.what;
        EXPECT_EQ(strip.lit, c.lit) << c.what;
    }
}

TEST(NoteRecorderPanel, PitchClassesTakeTwelveHuesAFifthApartOnTheWheel)
{
    // Class 0 has hue 4/12 (green): HSV(120 degrees, 0.5, 0.75), red in the low byte.
    EXPECT_EQ(PitchClassColour(0, 0.75f), 0xff60bf60u);
    // Class 7 (a fifth up) has hue 3/12: yellow-green, red below green.
    const std::uint32_t fifth = PitchClassColour(7, 0.75f);
    EXPECT_LT(fifth & 0xffu, (fifth >> 8) & 0xffu);
    EXPECT_GT(fifth & 0xffu, (fifth >> 16) & 0xffu);
    std::set<std::uint32_t> colours;
    for (int c = 0; c < 12; ++c)
        colours.insert(PitchClassColour(c, 0.5f));
    EXPECT_EQ(colours.size(), 12u);
    EXPECT_EQ(PitchClassColour(12, 0.5f), PitchClassColour(0, 0.5f));
    // Classes wrap downwards too; a plain % would leave -1 negative.
    EXPECT_EQ(PitchClassColour(-1, 0.5f), PitchClassColour(11, 0.5f));
    EXPECT_EQ(LiveTracks::PitchClassOf(59.6f), 0);
    EXPECT_EQ(LiveTracks::PitchClassOf(61.4f), 1);
}

// The playing position sits at 0.33, and 0.25 later at a scale of 2 adds 0.5, which makes 0.83.
// Degree 30 is halfway between 10, which lies at 1, and 50, which lies at 0.
TEST(NoteRecorderPanel, ThePianoRollPlaysAtAThirdAndSpansDegreesTenToFifty)
{
    EXPECT_FLOAT_EQ(TrackModule::RollX(0.25, 0.25f, 4.0), 0.33f);
    EXPECT_FLOAT_EQ(TrackModule::RollX(0.5, 0.25f, 2.0), 0.83f);
    EXPECT_FLOAT_EQ(TrackModule::RollY(10.0f), 1.0f);
    EXPECT_FLOAT_EQ(TrackModule::RollY(50.0f), 0.0f);
    EXPECT_FLOAT_EQ(TrackModule::RollY(30.0f), 0.5f);
}

} // namespace

} // namespace ambrin
