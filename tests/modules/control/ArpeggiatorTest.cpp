// The Arpeggiator through the processor of the program's factory: the preset zig-zag over two
// held notes, one held note, ties by id, more than six notes, releasing, the first bar line,
// a held row across columns, the enable slot and no allocation per block.

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "modules/control/ArpeggiatorModule.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

class ArpeggiatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = factory.Create("Arpeggiator");
        ASSERT_NE(processor, nullptr) << factory.error;
        module = dynamic_cast<ArpeggiatorModule*>(dynamic_cast<ModuleHostProcessor*>(processor.get())->module);
        ASSERT_NE(module, nullptr);
        factory.Publish();
        processor->SetSampleRate(48000, 256);
    }
    void Hold(const std::vector<Recognised>& notes) { WriteRecognisedFrame(input, notes); }
    TidewellFrame* At(double quarters)
    {
        factory.api.transport.beatPosition = quarters;
        factory.api.transport.playing = true;
        TidewellFrame* out = processor->ProcessFrame(&input);
        processor->ProcessAudio(&signal, out);
        return out;
    }
    TidewellFrame* Step(int sixteenth) { return At(sixteenth / 4.0 + 0.01); }
    int Playing(const TidewellFrame* f) { return f->noteCount == 1 ? f->notes[0].note : (f->noteCount == 0 ? 0 : -1); }
    // From a first frame before the bar line, the notes of steps first .. last.
    std::vector<int> Play(int first, int last)
    {
        std::vector<int> notes;
        for (int s = first; s <= last; ++s)
            notes.push_back(Playing(Step(s)));
        return notes;
    }

    RatedFactory factory;
    std::unique_ptr<Processor2> processor;
    ArpeggiatorModule* module = nullptr;
    TidewellFrame input;
    SignalValue signal{256};
};

TEST_F(ArpeggiatorTest, TwoHeldNotesFollowThePresetZigZagThroughTheOctaves)
{
    Hold({{11, 60.0f, 80.0f}, {12, 64.0f, 80.0f}});
    At(-0.1);
    EXPECT_EQ(Play(0, 8), (std::vector<int>{60, 64, 72, 76, 84, 76, 72, 64, 60}));
    const TidewellFrame* out = Step(9);
    EXPECT_EQ(out->notes[0].age, 1);
    EXPECT_EQ(out->notes[0].startLevel, 80.0f);
    EXPECT_EQ(At(9 / 4.0 + 0.1)->notes[0].age, 2);
}

TEST_F(ArpeggiatorTest, OneNotePlaysAtItsOwnPitchAndTiesGoByTheLowerId)
{
    Hold({{21, 57.0f, 70.0f}});
    At(-0.1);
    EXPECT_EQ(Play(0, 4), (std::vector<int>{57, 57, 57, 57, 57}));

    // Equal pitches: told apart by the flag byte the arpeggio note takes from its source.
    Hold({{32, 50.0f, 70.0f}, {31, 50.0f, 70.0f}});
    input.notes[0].flag = 2;
    input.notes[1].flag = 1;
    EXPECT_EQ(Step(16)->notes[0].flag, 1); // row 0: the lower id
    EXPECT_EQ(Step(17)->notes[0].flag, 2); // row 1
}

TEST_F(ArpeggiatorTest, MoreThanSixNotesOrNoneGiveSilence)
{
    std::vector<Recognised> seven;
    for (int k = 0; k < 7; ++k)
        seven.push_back({40 + k, 50.0f + k, 60.0f});
    Hold(seven);
    At(-0.1);
    EXPECT_EQ(Play(0, 5), std::vector<int>(6, 0));
    seven.pop_back();
    Hold(seven);
    EXPECT_EQ(Play(6, 8), (std::vector<int>{52, 51, 50})); // rows 2, 1, 0 of six notes
    Hold({});
    EXPECT_EQ(Playing(At(8 / 4.0 + 0.1)), 0); // ends in the frame the notes are released
}

TEST_F(ArpeggiatorTest, NothingPlaysBeforeTheFirstBarLine)
{
    Hold({{51, 60.0f, 80.0f}});
    At(0.3); // mid-bar: the row choice is still 0 everywhere
    EXPECT_EQ(Play(2, 15), std::vector<int>(14, 0));
    EXPECT_EQ(Playing(Step(16)), 60);
}

TEST_F(ArpeggiatorTest, TheSameRowInConsecutiveColumnsHoldsOneNote)
{
    for (auto& row : module->editGrid[0])
        row.fill(0);
    for (int s = 0; s < 4; ++s)
        module->editGrid[0][2][static_cast<std::size_t>(s)] = 1;
    Hold({{61, 48.0f, 80.0f}, {62, 55.0f, 80.0f}, {63, 60.0f, 80.0f}});
    At(-0.1);
    TidewellFrame* out = Step(0);
    ASSERT_EQ(Playing(out), 60);
    const std::int32_t id = out->notes[0].id;
    for (int s = 1; s < 4; ++s)
    {
        out = Step(s);
        ASSERT_EQ(Playing(out), 60);
        EXPECT_EQ(out->notes[0].id, id);
    }
    // An empty column is no change either: the note rings on.
    out = Step(4);
    ASSERT_EQ(out->noteCount, 1);
    EXPECT_EQ(out->notes[0].id, id);
}

TEST_F(ArpeggiatorTest, AtZeroTheSlotPassesTheInputAndTheNoteResumesWhenOn)
{
    Hold({{71, 60.0f, 80.0f}, {72, 67.0f, 80.0f}});
    At(-0.1);
    Step(0);
    const std::int32_t id = Step(1)->notes[0].id;
    factory.EditRow()[0].StoreValue(0.0f);
    factory.Publish();
    EXPECT_EQ(At(1 / 4.0 + 0.1), &input);
    factory.EditRow()[0].StoreValue(1.0f);
    factory.Publish();
    const TidewellFrame* out = At(1 / 4.0 + 0.2);
    ASSERT_EQ(out->noteCount, 1);
    EXPECT_EQ(out->notes[0].id, id);
}

TEST_F(ArpeggiatorTest, BlocksAllocateNothingWithSixHeldNotes)
{
    std::vector<Recognised> six;
    for (int k = 0; k < 6; ++k)
        six.push_back({80 + k, 50.0f + 2 * k, 60.0f});
    Hold(six);
    At(-0.1);
    AllocationCounter counter;
    for (int f = 0; f < 200; ++f)
        At(f * 0.125);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
