/*
 * Runs a note filter inside its host processor, on a fake main API, and checks how starting notes
 * are divided between the frames passedNotes and failedNotes. A small threshold filter supplies
 * the decision, and the fixture joins its processor to a hand-edited input frame. A test edits the
 * input, calls Process() and reads both output frames. Next() separates one frame from the
 * following one, so a note counts as starting in just one Process() call. The settings matter at
 * that moment; afterwards a copy stays in its output until its input ends or a louder output
 * pushes it out.
 */
#include "modules/notes/NoteFilterModule.h"
#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "formats/ByteBuffer.h"
#include "modules/notes/NoteCopies.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;
using ambrin::test::NoteInputs;

// A filter that passes the notes from a threshold up, and counts the notes it sees.
class HighNotesModule : public NoteFilterModule
{
public:
    // The state is loaded in the constructor body, when the base and the members below are already
    // initialised and virtual calls reach this class's overrides.
    HighNotesModule(ModuleAPI& api_, const LoadData& state) : NoteFilterModule(api_) { LoadModuleState(*this, state); }

    std::int32_t threshold = 60;
    int observed = 0;

protected:
    // Compares the whole MIDI note, not the exact pitch: with the threshold at 60, a start at 64.2
    // passes as note 64 and one at 50.0 fails.
    bool Passes(const NoteRecord& note) override { return note.note >= threshold; }
    // The count runs on across frames and includes held notes: three notes in one frame and four
    // in the next give 7.
    void Observe(const NoteRecord&) override { ++observed; }
};

class HighNotesProcessor : public ModuleHostProcessor
{
public:
    HighNotesProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
        : ModuleHostProcessor(&parent, "High Notes", "High Notes", hostIndex)
    {
        // The module gets this processor's own api rather than parent. It is kept in the inherited
        // pointer, which the tests cast back to HighNotesModule.
        module = new HighNotesModule(api, state);
    }
};

std::vector<std::int32_t> Ids(const TidewellFrame& frame)
{
    std::vector<std::int32_t> ids;
    for (int k = 0; k < frame.noteCount; ++k)
        ids.push_back(frame.notes[k].id);
    return ids;
}

class NoteFilterModuleTest : public ::testing::Test
{
protected:
    static constexpr int kHost = 7;

    // The frame the processor hands on.
    TidewellFrame* Process() { return processor.ProcessFrame(&in.frame); }
    // Tests write this row and process at once without publishing the grid, so they rely on the
    // filter seeing an edit in the very next call.
    ParameterSlot* Row() { return api.grid.GetEditRow(kHost); }

    // Declaration order matters: processor is built from api and state, and filter refers to the
    // module that processor creates. Destruction runs the other way, so api outlives the
    // processor.
    FakeMainAPI api;
    LoadData state;
    HighNotesProcessor processor{api, kHost, state};
    HighNotesModule& filter = *static_cast<HighNotesModule*>(processor.module);
    NoteInputs in;
};

TEST_F(NoteFilterModuleTest, ConstructionEnablesTheFilterAndPublishesBothOutputs)
{
    // Whatever the row held before, slots 8 and 9 become fresh note-output slots.
    ParameterSlot& stale = api.grid.GetEditRow(9)[8];
    // These leftovers differ from the values expected below, so a field that construction fails to
    // reset shows up.
    stale.type = 5;
    stale.a = 0.2f;
    stale.d = 0.9f;
    HighNotesProcessor other(api, 9, state);
    auto& module = *static_cast<HighNotesModule*>(other.module);
    const ParameterSlot* row = api.grid.GetEditRow(9);

    EXPECT_EQ(module.kind, 2);
    EXPECT_EQ(row[0].a, 1.0f);
    EXPECT_EQ(api.controlKinds[9][0], 3);
    // Slot 8 publishes the failed notes and slot 9 the passed ones. The slots must hold the
    // addresses of the module's own frames.
    const TidewellFrame* outputs[] = {&module.failedNotes, &module.passedNotes};
    for (int k = 0; k < 2; ++k)
    {
        const ParameterSlot& s = row[8 + k];
        SCOPED_TRACE(8 + k);
        EXPECT_EQ(s.type, SlotType::NoteOutput);
        EXPECT_EQ(s.noteFrame, outputs[k]);
        EXPECT_EQ(s.a, 1.0f);
        EXPECT_EQ(s.t1, 0.25f);
        EXPECT_EQ(s.b, 0.5f);
        EXPECT_EQ(s.d, 0.15f);
        EXPECT_EQ(s.cableTarget, nullptr);
        EXPECT_EQ(s.modA, nullptr);
    }
    EXPECT_EQ(module.failedNotes.noteCount, 0);

    const PanelStyle style = other.GetPanelStyle(9, 4);
    EXPECT_EQ(style.width, 1.5f);
    EXPECT_EQ(style.colour, 0xff000000u);
    EXPECT_EQ(style.panelKind, 0);

    // The switch is kept; a block-less state reads nothing.
    ByteBuffer buffer;
    StateTextOutput output{&buffer};
    EXPECT_TRUE(module.SaveState(output, nullptr));
    EXPECT_EQ(RenderStateText(buffer), "enabled : 1.00\n");
    EXPECT_FALSE(module.LoadState(state));
}

TEST_F(NoteFilterModuleTest, StartingNotesGoWhereTheTestSendsThemOnlyWhileEnabled)
{
    struct Case
    {
        float enable;
        std::vector<std::int32_t> passed;
        std::vector<std::int32_t> failed;
        bool bypassed;
    };
    const Case cases[] = {
        {1.0f, {1}, {2}, false},
        {0.3f, {1}, {2}, false},
        {0.0f, {1, 2}, {}, true},
        {NAN, {1, 2}, {}, false}, // a NaN is neither enabled nor bypassed
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "enable " << c.enable);
        HighNotesProcessor p(api, 8, state);
        auto& module = *static_cast<HighNotesModule*>(p.module);
        // Set after construction, because construction itself writes 1.0 to this slot. The 0.3
        // case shows that a partly raised switch filters just as 1.0 does.
        api.grid.GetEditRow(8)[0].a = c.enable;
        NoteInputs notes;
        notes.Start(1, 64.2f);
        notes.Start(2, 50.0f);
        TidewellFrame* result = p.ProcessFrame(&notes.frame);
        // The passed frame is handed on even when the filter is bypassed; the input frame is never
        // returned in these cases.
        EXPECT_EQ(result, &module.passedNotes);
        EXPECT_EQ(Ids(module.passedNotes), c.passed);
        EXPECT_EQ(Ids(module.failedNotes), c.failed);
        EXPECT_EQ(module.passedCount.load(), static_cast<int>(c.passed.size()));
        EXPECT_EQ(module.failedCount.load(), static_cast<int>(c.failed.size()));
        EXPECT_EQ(p.IsBypassed(), c.bypassed);
        EXPECT_EQ(module.passedNotes.notes[0].pitchRing.Latest(), 64.2f); // pitch unchanged
    }
}

TEST_F(NoteFilterModuleTest, CopiesFollowTheirInputNotesInTheOutputTheyWerePlacedIn)
{
    in.Start(1, 64.0f);
    in.Start(2, 50.0f);
    in.Start(3, 67.0f);
    in.frame.frameMs = 5.8f;
    Process();
    EXPECT_EQ(filter.observed, 3);

    // Changed settings leave placed notes alone; only starting notes see them.
    filter.threshold = 40;
    in.Next();
    in.Move(1, 64.5f, 0.25f, 0.9f);
    in.Find(1)->harmonics[3].measuredLevel = 7.0f;
    // Note 30 would fail even the lowered threshold, yet copy 1 stays among the passed notes.
    // Likewise note 2, at 50, would now pass but stays among the failed ones.
    in.Find(1)->note = 30;
    in.Find(1)->startLevel = 99.0f;
    in.Find(1)->flag = 9;
    // At 55 this start passes only because the threshold is now 40; the earlier 60 would have
    // failed it.
    in.Start(4, 55.0f);
    Process();
    EXPECT_EQ(Ids(filter.passedNotes), (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_EQ(Ids(filter.failedNotes), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(filter.observed, 7); // every input note, new or not
    EXPECT_EQ(filter.passedNotes.frameMs, 5.8f);
    EXPECT_EQ(filter.failedNotes.frameMs, 5.8f);

    const NoteRecord& held = filter.passedNotes.notes[0];
    EXPECT_EQ(held.age, 2);
    EXPECT_EQ(held.pitchRing.Latest(), 64.5f);
    EXPECT_EQ(held.levelRing.Latest(), 1.0f); // at least 1.0
    EXPECT_EQ(held.brightnessRing.Latest(), 0.9f);
    EXPECT_EQ(held.harmonics[3].measuredLevel, 7.0f);
    // What the copy was made with stays.
    EXPECT_EQ(held.note, 64);
    EXPECT_EQ(held.startLevel, 50.0f);
    EXPECT_EQ(held.flag, 5);
    // The auxiliary ring stays at its prefilled end, while the pitch, level and brightness rings
    // take a new entry each frame.
    EXPECT_EQ(held.auxRing.index, 16);

    // An ended input note leaves its output in the same frame; the others keep their order.
    in.Next();
    in.End(3);
    in.End(2);
    Process();
    EXPECT_EQ(Ids(filter.passedNotes), (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(filter.failedNotes.noteCount, 0);
}

TEST_F(NoteFilterModuleTest, AFullOutputLosesItsQuietestNoteTheFirstOfEqualOnes)
{
    // Ids 1 to 8 fill the output, so the ninth start needs a place. Ids 2 and 4 tie at 20, and the
    // earlier one, 2, goes. All this happens within one call.
    const float pressures[] = {30, 20, 40, 20, 50, 60, 70, 80, 90};
    for (int i = 0; i < 9; ++i)
        in.Start(i + 1, 60.0f + static_cast<float>(i), pressures[i]);
    Process();
    EXPECT_EQ(Ids(filter.passedNotes), (std::vector<std::int32_t>{1, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(NoteFilterModuleTest, NotesOutsideMidi11To127AreNeverCopiedYetCostAFullOutputItsQuietest)
{
    Row()[0].a = 0.0f; // every note to the passed output
    // Pressures rise from 10 to 17 with the id, so the quietest copy is the one with the lowest id
    // still present.
    for (int i = 0; i < 8; ++i)
        in.Start(i + 1, 60.0f + static_cast<float>(i), 10.0f + static_cast<float>(i));
    Process();
    ASSERT_EQ(filter.passedNotes.noteCount, 8);

    in.Next();
    // Note 10 is refused, but room is made before the refusal: id 1 goes and seven copies remain.
    in.Start(20, 10.0f, 90.0f, 0.3f, 10);
    Process();
    EXPECT_EQ(Ids(filter.passedNotes), (std::vector<std::int32_t>{2, 3, 4, 5, 6, 7, 8}));
    in.Next();
    // The order of these two starts matters. Note 11 is allowed and takes the free eighth place,
    // so the output is full again when note 128 arrives; that one is refused but costs id 2.
    in.Start(22, 11.0f, 90.0f, 0.3f, 11);
    in.Start(21, 128.0f, 90.0f, 0.3f, 128);
    Process();
    EXPECT_EQ(Ids(filter.passedNotes), (std::vector<std::int32_t>{3, 4, 5, 6, 7, 8, 22}));
    in.Next();
    Process(); // the refused notes sound on, uncopied
    EXPECT_EQ(Ids(filter.passedNotes), (std::vector<std::int32_t>{3, 4, 5, 6, 7, 8, 22}));
}

TEST_F(NoteFilterModuleTest, ACopyStartsWithItsMidiNoteAndTheInputsNewestValues)
{
    struct Case
    {
        float pressure;
        float strike;
    };
    for (const Case& c : {Case{40.0f, 40.0f}, Case{0.5f, 1.0f}})
    {
        SCOPED_TRACE(c.pressure);
        TidewellFrame target;
        NoteInputs notes;
        NoteRecord& input = notes.Start(77, 61.3f, c.pressure, 0.8f);
        input.harmonics[10].heldLevel = 3.5f;
        AddNoteCopy(target, input);
        ASSERT_EQ(target.noteCount, 1);
        const NoteRecord& copy = target.notes[0];
        EXPECT_EQ(copy.id, 77);
        EXPECT_EQ(copy.age, 1);
        EXPECT_EQ(copy.note, 61);
        EXPECT_EQ(copy.flag, 5);
        EXPECT_EQ(copy.startLevel, c.strike);
        // Entries 1 to 16 are prefilled with the whole note, the strike and a brightness of 0.5.
        // The input's exact values follow at index 17, so a pitch of 61.3 reads as sixteen times
        // 61.0, then 61.3.
        for (int e = 1; e <= 16; ++e)
        {
            EXPECT_EQ(copy.pitchRing.values[e], 61.0f) << e;
            EXPECT_EQ(copy.levelRing.values[e], c.strike) << e;
            EXPECT_EQ(copy.brightnessRing.values[e], 0.5f) << e;
        }
        EXPECT_EQ(copy.pitchRing.values[17], 61.3f);
        EXPECT_EQ(copy.levelRing.values[17], c.strike);
        EXPECT_EQ(copy.brightnessRing.values[17], 0.8f);
        for (int e : {0, 18, 19})
            EXPECT_EQ(copy.pitchRing.values[e], 0.0f) << e;
        EXPECT_EQ(copy.pitchRing.index, 17);
        EXPECT_EQ(copy.auxRing.index, 16);
        EXPECT_EQ(copy.auxRing.Latest(), 0.0f);
        EXPECT_EQ(copy.harmonics[10].heldLevel, 3.5f);
    }
}

TEST_F(NoteFilterModuleTest, FilteringAllocatesNothing)
{
    std::int32_t nextId = 1;
    // Pitches run from 45 to 78 in steps of 3: five fall below the threshold of 60 and seven reach
    // it, so both outputs are in use and neither is full.
    for (int i = 0; i < 12; ++i)
        in.Start(nextId++, 45.0f + 3.0f * static_cast<float>(i), 20.0f + static_cast<float>(i));
    // Processed once before counting starts, so that storage for the controller changes can grow
    // outside the measured span.
    in.frame.controllerChanges.resize(4);
    Process();

    ambrin::test::AllocationCounter counter;
    for (int frame = 0; frame < 500; ++frame)
    {
        in.Next();
        const float pitch = in.frame.notes[0].pitchRing.Latest();
        // The pitch is read before the note is ended. Its successor starts at the same pitch,
        // which keeps the split between the outputs steady over the 500 frames.
        in.End(in.frame.notes[0].id);
        in.Start(nextId++, pitch, 10.0f + static_cast<float>(frame % 50));
        Process();
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_GT(filter.passedNotes.noteCount, 0);
    EXPECT_GT(filter.failedNotes.noteCount, 0);
}

} // namespace

} // namespace ambrin
