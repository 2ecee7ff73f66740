// The voices of the two sampled instruments: notes take voices in turn while fewer than 32
// sound, the 33rd steals the quietest, and silent voices leave the sounding set.

#include "modules/instruments/BuiltInSynths.h"
#include "tests/modules/instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Runs each test once per engine type. Both engines must therefore offer voices, activeVoices, and
// a note and env per voice under the same names.
template <class Engine>
class SampledVoicesTest : public ::testing::Test
{
};

using Engines = ::testing::Types<mdaEPiano, PianoEngine>;
TYPED_TEST_SUITE(SampledVoicesTest, Engines);

TYPED_TEST(SampledVoicesTest, NotesTakeVoicesInTurnAndThe33rdStealsTheQuietest)
{
    TypeParam engine;
    juce::MidiBuffer midi;
    for (int i = 0; i < 32; ++i)
    {
        // Notes 40 to 71 at velocities 50 to 81: differing strikes spread the envelopes, so that
        // the quietest voice stands out.
        const juce::uint8 on[3] = {0x90, static_cast<juce::uint8>(40 + i), static_cast<juce::uint8>(50 + i)};
        midi.addEvent(on, 3, 0);
    }
    RenderEngine(engine, midi);
    ASSERT_EQ(engine.activeVoices, 32);
    EXPECT_EQ(engine.voices[0].note, 40);
    EXPECT_EQ(engine.voices[31].note, 71);
    // Found after the block, from the envelopes the next note-on will compare; on a tie the lowest
    // index wins.
    int quietest = 0;
    for (int i = 1; i < 32; ++i)
        if (engine.voices[i].env < engine.voices[quietest].env)
            quietest = i;
    RenderEngine(engine, Midi({{0x90, 100, 100}}));
    EXPECT_EQ(engine.activeVoices, 32);
    EXPECT_EQ(engine.voices[quietest].note, 100);
}

// The sounding voices stay packed at the front: when voice 0 drops out, note 70 moves from index 2
// to 0 and note 60 stays. A voice's index is therefore not stable from one block to the next.
TYPED_TEST(SampledVoicesTest, ASilentVoiceGivesItsPlaceToTheLastSoundingOne)
{
    TypeParam engine;
    RenderEngine(engine, Midi({{0x90, 50, 100}, {0x90, 60, 100}, {0x90, 70, 100}}));
    ASSERT_EQ(engine.activeVoices, 3);
    // Forces the envelope down to silence; the empty block that follows is enough to remove the
    // voice.
    engine.voices[0].env = 0.00005f;
    RenderEngine(engine, juce::MidiBuffer());
    ASSERT_EQ(engine.activeVoices, 2);
    EXPECT_EQ(engine.voices[0].note, 70);
    EXPECT_EQ(engine.voices[1].note, 60);
}

} // namespace

} // namespace ambrin
