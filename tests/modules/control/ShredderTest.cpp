// The Shredder through the processor of the program's factory: pattern scores in C major,
// notes moved by the degrees of the pattern, the eight followed notes, key changes, the
// default pass-through quantised to semitones with re-strikes, the enable slot and no
// allocation per block.

#include "engine/core/SignalValue.h"
#include "modules/control/ShredderModule.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

class ShredderTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests can use processor and
    // module without null checks.
    void SetUp() override
    {
        processor = factory.Create("Shredder");
        ASSERT_NE(processor, nullptr) << factory.error;
        module = dynamic_cast<ShredderModule*>(dynamic_cast<ModuleHostProcessor*>(processor.get())->module);
        ASSERT_NE(module, nullptr);
        factory.Publish();
        processor->SetSampleRate(48000, 256);
    }
    // Only row (degree + 7) set on every step of page 0.
    void Degree(int degree)
    {
        for (auto& row : module->editGrid[0])
            row.fill(0);
        // Degrees run from -7 to 7 and land on rows 0 to 14, so degree 0 sets row 7. A degree
        // outside that range would index past the grid.
        const int row = degree + 7;
        module->editGrid[0][static_cast<std::size_t>(row)].fill(1);
    }
    // Plays one block at the given beat position: the processor works out its frame, then the
    // audio, and only then does the script step on. Notes started or bent before the call are seen
    // by this block.
    TidewellFrame* At(double quarters)
    {
        factory.api.transport.beatPosition = quarters;
        factory.api.transport.playing = true;
        TidewellFrame* out = processor->ProcessFrame(&script.frame);
        processor->ProcessAudio(&signal, out);
        script.Step();
        return out;
    }
    std::vector<int> Notes(const TidewellFrame* f)
    {
        std::vector<int> n;
        for (int k = 0; k < f->noteCount; ++k)
            n.push_back(RoundToWholeNote(f->notes[k].pitchRing.Latest()));
        return n;
    }

    // Declared before the processor, so it is destroyed after the processor it created.
    RatedFactory factory;
    std::unique_ptr<Processor2> processor;
    ShredderModule* module = nullptr;
    FrameScript script;
    SignalValue signal{256};
};

TEST(ShredderScoresTest, ThePatternsScoreAsTheyFitCMajor)
{
    struct Case
    {
        int note;
        std::array<int, 3> scores;
        const ScalePattern* chosen;
    } cases[] = {
        {60, {118, 70, 81}, &kMajorPattern}, {64, {48, 99, 52}, &kMinorPattern}, {61, {33, 51, 52}, &kThirdPattern}};
    // The highest score wins, even by a point: note 61 scores 33, 51 and 52, so the third pattern
    // is chosen.
    for (const Case& c : cases)
    {
        EXPECT_EQ(ShredderModule::PatternScores(c.note, 0, kMajorPattern), c.scores) << c.note;
        EXPECT_EQ(&ShredderModule::ChoosePattern(c.note, 0, kMajorPattern), c.chosen) << c.note;
    }
}

TEST_F(ShredderTest, NotesMoveByTheDegreesOfTheirPatterns)
{
    struct Case
    {
        int degree;
        float played;
        int sounds;
    } cases[] = {{1, 64.0f, 66}, {2, 60.0f, 64}, {-7, 64.0f, 52}, {7, 61.0f, 73}, {0, 62.0f, 62}};
    int id = 100;
    // Seven degrees make an octave, so -7 takes 64 to 52. One degree up from 64 gives 66, because
    // 64 chooses the minor pattern, whose second step lies two semitones up.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.degree);
        Degree(c.degree);
        script.frame.noteCount = 0;
        // A block just before beat 0 lets the next one cross the bar line. The notes were cleared
        // first, so the previous case's note cannot sound here.
        At(-0.1);
        script.Start(id++, c.played, 80.0f);
        EXPECT_EQ(Notes(At(0.01)), std::vector<int>{c.sounds}); // the bar line chooses the rows
        EXPECT_EQ(Notes(At(0.3)), std::vector<int>{c.sounds});
    }
}

TEST_F(ShredderTest, TheDefaultPatternPassesNotesQuantisedAndStrikesAgainPastHalfASemitone)
{
    script.Start(1, 60.3f, 80.0f);
    script.Bend(1, 60.3f);
    TidewellFrame* out = At(0.0);
    ASSERT_EQ(Notes(out), std::vector<int>{60});
    const std::int32_t first = out->notes[0].id;
    // 60.45 still rounds to 60 and keeps the id, while 60.6 rounds to 61 and must come out as a
    // new note.
    script.Bend(1, 60.45f);
    out = At(0.1);
    EXPECT_EQ(out->notes[0].id, first);
    script.Bend(1, 60.6f);
    out = At(0.2);
    ASSERT_EQ(Notes(out), std::vector<int>{61});
    EXPECT_NE(out->notes[0].id, first);
}

TEST_F(ShredderTest, AtMostEightNotesAreFollowedAndAKeyChangeDropsThemAll)
{
    for (int k = 0; k < 9; ++k)
        script.Start(200 + k, 50.0f + k, 70.0f);
    EXPECT_EQ(At(0.0)->noteCount, 8);
    EXPECT_EQ(module->outputFrame.noteCount, 8);
    module->pitchSelector.Select(2);
    EXPECT_EQ(At(0.1)->noteCount, 0);
    EXPECT_EQ(At(0.2)->noteCount, 0); // held notes are not taken again
    // A note with a new id is followed after the key change, although the nine held ones stay
    // dropped.
    script.Start(300, 62.0f, 70.0f);
    EXPECT_EQ(Notes(At(0.3)), std::vector<int>{62});
}

TEST_F(ShredderTest, AtZeroTheEnableSlotPassesTheInputUntouched)
{
    script.Start(400, 60.4f, 70.0f);
    factory.EditRow()[0].StoreValue(0.0f);
    factory.Publish();
    // Comparing addresses shows that the input frame itself comes back, not a copy with equal
    // content.
    EXPECT_EQ(At(0.0), &script.frame);
}

TEST_F(ShredderTest, BlocksAllocateNothingWithEightNotes)
{
    for (int k = 0; k < 8; ++k)
        script.Start(500 + k, 48.0f + 2 * k, 70.0f);
    // The notes are taken up before counting begins. Notes() is left out of the loop because its
    // vector would use the heap.
    At(-0.1);
    AllocationCounter counter;
    for (int f = 0; f < 200; ++f)
        At(f * 0.125);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
