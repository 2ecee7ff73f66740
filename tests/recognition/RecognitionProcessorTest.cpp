/*
 * Tests the small shared pieces that recognisers build on: the note mask helpers, the 20-frame
 * feature ring, the zeroed starting state of the tracking and result records, and the mode setter
 * and extension slots of the base class. The pieces are checked apart from each other, without any
 * audio.
 */
#include "recognition/RecognitionProcessor.h"

#include <gtest/gtest.h>

#include <array>

namespace ambrin {
namespace {

TEST(NoteMask, BitsCoverMidi28To91)
{
    EXPECT_EQ(NoteBit(28), NoteMask(1));
    EXPECT_EQ(NoteBit(91), NoteMask(1) << 63);
    // Notes just outside the range give an empty mask instead of a shift by -1 or 64.
    EXPECT_EQ(NoteBit(27), NoteMask(0));
    EXPECT_EQ(NoteBit(92), NoteMask(0));
    EXPECT_FALSE(HasNote(~NoteMask(0), 27));
    EXPECT_FALSE(HasNote(~NoteMask(0), 92));
    EXPECT_TRUE(HasNote(~NoteMask(0), 91));

    const NoteMask chord =
        NoteBit(40) | NoteBit(45) | NoteBit(50) | NoteBit(55) | NoteBit(59) | NoteBit(64) | NoteBit(69) | NoteBit(91);
    EXPECT_EQ(LowestNote(chord), 40);
    EXPECT_EQ(HighestNote(chord), 91);
    // An empty mask gives 0, which cannot be mistaken for a note because the lowest is 28.
    EXPECT_EQ(LowestNote(0), 0);
    EXPECT_EQ(HighestNote(0), 0);
    EXPECT_EQ(NoteCount(chord), 8);
    int notes[8];
    ASSERT_EQ(LowestNotes(chord, 6, notes), 6);
    EXPECT_EQ((std::array<int, 6>{notes[0], notes[1], notes[2], notes[3], notes[4], notes[5]}),
              (std::array<int, 6>{40, 45, 50, 55, 59, 64}));
    // The six lowest of the eight notes stay and 69 and 91 are dropped; a mask with fewer notes
    // comes back unchanged.
    EXPECT_EQ(FirstSixNotes(chord), chord & ~(NoteBit(69) | NoteBit(91)));
    EXPECT_EQ(FirstSixNotes(NoteBit(30)), NoteBit(30));
}

TEST(FeatureRing, PushWrapsAfterTwentyFrames)
{
    FeatureRing ring;
    ring.Clear();
    EXPECT_EQ(ring.index, 0);
    float v[64] = {};
    for (int push = 1; push <= 21; ++push)
    {
        // Each value encodes its push and note, so 2105 is push 21, note 5.
        for (int n = 0; n < 64; ++n)
            v[n] = float(push * 100 + n);
        ring.Push(v);
    }
    // Push moves the index on before it writes: the first push lands in slot 1, the 20th in slot
    // 0, and the 21st in slot 1 again.
    EXPECT_EQ(ring.index, 21 % 20);
    EXPECT_EQ(ring.Newest(5), 2105.0f);
    EXPECT_EQ(ring.Back(5, 0), 2105.0f);
    EXPECT_EQ(ring.Back(5, 19), 205.0f); // 19 pushes earlier
    EXPECT_EQ(ring.Back(63, 1), 2063.0f);
    // The first push has been overwritten by the 21st.
    for (int k = 0; k < 20; ++k)
        EXPECT_NE(ring.value[5][k], 105.0f);
    EXPECT_EQ(ring.value[5][1], 2105.0f);
}

TEST(TemporalTracking, StartsWithSixZeroRingsAtIndexZero)
{
    TemporalTracking t;
    for (const FeatureRing* ring :
         {&t.compressedRing, &t.rootRing, &t.magnitudeRing, &t.whitenedRing, &t.minimumRing, &t.onsetRing})
    {
        EXPECT_EQ(ring->index, 0);
        for (const auto& note : ring->value)
            for (float x : note)
                ASSERT_EQ(x, 0.0f);
    }
}

// Fills in the overrides with fixed answers so that the base class can be instantiated. SetModes
// and the extension slots are left alone, so the test reaches the base versions.
class FixedRecogniser final : public RecognitionProcessor
{
public:
    bool Process(const float*, int, int, TidewellFrame*, RecognitionResult*) override { return false; }
    float GetMeter() override { return 0.5f; }
    float GetNoteMeter(int) override { return 0.5f; }
    float GetThreshold() override { return 0.15f; }
    void SetThreshold(float) override {}
    float GetLevel() override { return 0.0f; }
};

TEST(RecognitionProcessor, SharedModesAndExtensionSlots)
{
    FixedRecogniser r;
    RecognitionProcessor& base = r;
    EXPECT_EQ(base.followPitch, 0);
    EXPECT_EQ(base.matchByPitch, 0);
    base.SetModes(2, 2);
    EXPECT_EQ(base.followPitch, 2);
    EXPECT_EQ(base.matchByPitch, 2);
    EXPECT_EQ(base.ExtensionSlot1() + base.ExtensionSlot2() + base.ExtensionSlot3() + base.ExtensionSlot4() +
                  base.ExtensionSlot5() + base.ExtensionSlot6(),
              0);
}

TEST(RecognitionResult, StartsCleared)
{
    // Nothing is set by hand, so these values come from the type's own defaults.
    const RecognitionResult result;
    EXPECT_EQ(result.mask, 0u);
    EXPECT_EQ(result.energy, 0.0f);
    EXPECT_EQ(result.hopMs, 0.0);
    EXPECT_FALSE(result.changed);
    for (float a : result.amplitude)
        EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(result.spectralChange, 0.0f);
    EXPECT_EQ(result.setFit, 0.0f);
}

} // namespace
} // namespace ambrin
