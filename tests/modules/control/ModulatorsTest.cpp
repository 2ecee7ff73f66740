// The Modulators through the processor of the program's factory: the state text of a new
// module and of each kind, the reader's rules, cables into the inputs, kinds chosen from the
// menu, what a cabled knob of another module evaluates to, the wobble table, the loudest note,
// the panel's titles and no allocation on the audio thread.

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/grid/SlotEvaluation.h"
#include "modules/control/ModulatorsModule.h"
#include "tests/midi/OutputModuleFixtures.h"
#include "tests/modules/control/ControlTestSupport.h"
#include "tests/modules/control/StateLines.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

constexpr int kHost = RatedFactory::kModuleHost;
constexpr int kOther = 9; // the host whose knob is cabled to a modulator

// The trimmed lines one modulator takes up in the saved state, with its title made from its index,
// so that tests can compare whole states line by line.
std::vector<std::string> Block(int b, const char* kind, std::vector<std::string> levels)
{
    std::string title = "m";
    title += std::to_string(b);
    title += " : Modulator";
    std::string kindLine = "kind : ";
    kindLine += kind;
    std::vector<std::string> lines = {title, "{", kindLine};
    lines.insert(lines.end(), levels.begin(), levels.end());
    lines.push_back("}");
    return lines;
}

// Holds a Modulators module made by the factory. Slots 0 to 3 are the modulators' outputs and
// slots 4 to 19 their inputs, four to a modulator, so input k of modulator b is slot 4 + 4b + k:
// y1 of m0 is slot 5 and y1 of m1 is slot 9.
class ModulatorsTest : public ::testing::Test
{
protected:
    // May be called again within a test to load another state. The tree is a member because
    // LoadData holds a bare pointer to it, and the publish comes after the creation so that the
    // audio row has the new module's slots.
    void Build(const std::string& entries = {})
    {
        tree = entries.empty() ? nullptr : StateBlock(entries);
        LoadData state;
        state.stateTree = tree.get();
        processor = factory.Create("Modulators", state);
        ASSERT_NE(processor, nullptr) << factory.error;
        host = dynamic_cast<ModuleHostProcessor*>(processor.get());
        module = dynamic_cast<ModulatorsModule*>(host->module);
        ASSERT_NE(module, nullptr);
        factory.Publish();
        processor->SetSampleRate(48000, 256);
    }
    // Edits made here reach the audio row at the next publish, so a test sets its levels before it
    // cables a knob and publishes.
    ParameterSlot& Edit(int slot) { return factory.EditRow()[slot]; }
    std::vector<std::string> Saved() { return TrimmedLines(SavedText(*host)); }

    RatedFactory factory;
    std::unique_ptr<Processor2> processor;
    ModuleHostProcessor* host = nullptr;
    ModulatorsModule* module = nullptr;
    std::unique_ptr<NotationNode> tree;
};

TEST_F(ModulatorsTest, ANewModuleSavesItsFourDefaultModulators)
{
    Build();
    EXPECT_EQ(processor->GetName(), "Modulators");
    std::vector<std::string> expected;
    const char* kinds[] = {"Strike", "Pressure", "Brightness"};
    for (int b = 0; b < 3; ++b)
    {
        const auto block = Block(b, kinds[b], {"y0 : 0.50", "y1 : 0.00", "y2 : 0.50"});
        expected.insert(expected.end(), block.begin(), block.end());
    }
    const auto wobble = Block(3, "Wobble", {"y0 : 0.50", "y1 : 0.50", "y2 : 0.50"});
    expected.insert(expected.end(), wobble.begin(), wobble.end());
    EXPECT_EQ(Saved(), expected);
    for (int slot = 4; slot < 20; ++slot)
    {
        EXPECT_EQ(Edit(slot).type, SlotType::Absent) << slot;
        EXPECT_EQ(factory.api.controlKinds[kHost][slot], 6);
    }
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(factory.api.controlKinds[kHost][slot], 2);
    EXPECT_EQ(Edit(3).wobbleTable, module->WobbleTable());
    EXPECT_EQ(Edit(1).modA, &Edit(8));
    EXPECT_EQ(Edit(1).modD, &Edit(11));
}

// SetKind puts the new kind's default levels in place of the old ones, as the expected lines show,
// so the two levels of the Mux are edited after it. The Ramp is written as ADSR and Plain as Off.
TEST_F(ModulatorsTest, EachKindWritesItsLinesAndReadsBackTheSame)
{
    Build();
    module->SetKind(0, SlotType::Ramp, true);
    module->SetKind(1, SlotType::Mux, true);
    module->SetKind(2, SlotType::Invert, true);
    module->SetKind(3, SlotType::Plain, true);
    Edit(1).a = 0.3f;
    Edit(1).b = 0.7f;
    const std::vector<std::string> saved = Saved();
    std::vector<std::string> expected =
        Block(0, "ADSR", {"y0 : 1.00", "x1 : 0.25", "y1 : 0.50", "x2 : 0.50", "y2 : 1.00", "x3 : 1.00", "y3 : 0.15"});
    for (const auto& block :
         {Block(1, "Mux", {"y0 : 0.30", "y1 : 0.70", "y2 : 1.00"}),
          Block(2, "Invert", {"y0 : 1.00", "y1 : 0.50", "y2 : 1.00"}), Block(3, "Off", {"y0 : 0.00"})})
        expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(saved, expected);

    // The argument is turned into text before Build replaces the processor it comes from, so the
    // second module starts from the first one's complete state.
    Build(SavedText(*host));
    EXPECT_EQ(Edit(0).type, SlotType::Ramp);
    EXPECT_EQ(Edit(1).type, SlotType::Mux);
    EXPECT_FLOAT_EQ(Edit(1).a, 0.3f);
    EXPECT_FLOAT_EQ(Edit(1).b, 0.7f);
    EXPECT_EQ(Saved(), saved);
}

TEST_F(ModulatorsTest, TheReaderTakesFourModulatorsInOrderAndMapsUnknownKindsToOff)
{
    // Blocks are taken by position and their titles play no part: a to d fill modulators 0 to 3,
    // and e and f come too late to change any of them.
    Build("a : Modulator { kind : Mux\n y0 : 0.2 }\n"
          "b : Modulator { y0 : 0.9 }\n"
          "c : Modulator { kind : Sourced }\n"
          "d : Modulator { kind : sine }\n"
          "e : Modulator { kind : Square }\n"
          "f : Modulator { kind : Sawtooth\n y1 : words\n y2 : 3 }\n");
    EXPECT_EQ(Edit(0).type, SlotType::Mux);
    EXPECT_FLOAT_EQ(Edit(0).a, 0.2f);
    EXPECT_EQ(Edit(1).type, SlotType::Pressure); // no kind: unchanged, index used up
    EXPECT_FLOAT_EQ(Edit(1).a, 0.5f);
    EXPECT_EQ(Edit(2).type, SlotType::Plain);
    EXPECT_EQ(Edit(3).type, SlotType::Plain); // names are case-sensitive
    Build("m0 : Modulator { kind : Sawtooth\n y1 : words\n y2 : 3\n x1 : 2 }\n"
          "m1 : Modulator { kind : Staccato }\nm2 : Modulator { kind : Scalar }\n");
    EXPECT_EQ(Edit(0).type, SlotType::Saw);
    EXPECT_FLOAT_EQ(Edit(0).b, 0.0f);
    EXPECT_FLOAT_EQ(Edit(0).c, 3.0f); // stored without clamping
    EXPECT_FLOAT_EQ(Edit(0).t1, 2.0f);
    EXPECT_EQ(Edit(1).type, SlotType::NoteFlag);
    EXPECT_EQ(Edit(2).type, SlotType::Plain);
}

TEST_F(ModulatorsTest, ACableBlockConnectsTheInputAndACabledInputSavesAsOne)
{
    // Both second inputs name host 3, but the one of m1 gives no parameter: its cable is not made,
    // slot 9 stays absent and the level reads 0.
    Build("m0 : Modulator { kind : Strike\n y1 : Cable { host : 3\n parameter : 7 } }\n"
          "m1 : Modulator { kind : Strike\n y1 : Cable { host : 3 } }\n");
    EXPECT_EQ(Edit(5).type, SlotType::Cable);
    const CableSource source = factory.api.FindCableSource(&Edit(5));
    EXPECT_EQ(source.host, 3);
    EXPECT_EQ(source.parameter, 7);
    EXPECT_EQ(Edit(9).type, SlotType::Absent);
    EXPECT_FLOAT_EQ(Edit(1).b, 0.0f);
    const std::vector<std::string> saved = Saved();
    const std::vector<std::string> cable = {"y1 : Cable", "{", "host : 3", "parameter : 7", "}"};
    EXPECT_NE(std::search(saved.begin(), saved.end(), cable.begin(), cable.end()), saved.end());

    // Choosing a kind from the menu drops the cables and restores the defaults.
    Edit(0).c = 0.9f;
    ModulatorsModule::Selector& menu = module->SelectorOf(0);
    EXPECT_EQ(menu.GetItemName(menu.GetCurrent()), "STRIKE");
    menu.Select(7); // SINE
    EXPECT_EQ(Edit(0).type, SlotType::Sine);
    EXPECT_EQ(menu.GetItemName(menu.GetCurrent()), "SINE");
    EXPECT_EQ(Edit(5).type, SlotType::Absent);
    EXPECT_LT(factory.api.FindCableSource(&Edit(5)).host, 0);
    EXPECT_FLOAT_EQ(Edit(0).a, 0.5f);
    EXPECT_FLOAT_EQ(Edit(0).c, 1.0f);
    EXPECT_EQ(menu.lastChosen, 7);
}

// A knob of another module cabled to a modulator's output evaluates to what the kind yields.
class CabledKnob : public ModulatorsTest
{
protected:
    // The publish carries both the cable and the levels edited before it to the audio row, which
    // the two readers below evaluate.
    void CableTo(int modulator)
    {
        ASSERT_TRUE(factory.api.ConnectSlot(kHost, modulator, kOther, 2));
        factory.Publish();
    }
    float AtSample(int sample, const NoteRecord& note)
    {
        // Starts at -1, outside the levels used here, so that an evaluation that writes nothing
        // shows up as a wrong value.
        float v = -1.0f;
        EXPECT_TRUE(EvaluateSlot(&factory.api.grid.GetAudioRow(kOther)[2], &note, &v, 1, sample, 48000.0f, 0.0f));
        return v;
    }
    float AtBeat(float beat) { return ParameterSlot::Evaluate(&factory.api.grid.GetAudioRow(kOther)[2], beat); }
};

// The default times are 0.25, 0.5 and 1 second after the note's start, which at 48000 are samples
// 12000, 24000 and 48000. Sample 6000 lies halfway to the first point: 0 + (0.2 - 0) / 2 = 0.1.
// Past the last point the level stays 0.9.
TEST_F(CabledKnob, AnADSRReachesItsPointsAtTheirTimesAndHoldsTheLast)
{
    Build();
    module->SetKind(0, SlotType::Ramp, true);
    Edit(0).a = 0.0f;
    Edit(0).b = 0.2f;
    Edit(0).c = 0.6f;
    Edit(0).d = 0.9f;
    CableTo(0);
    const NoteRecord note = NoteRecord::Prefilled(1, 60.0f, 100.0f);
    EXPECT_FLOAT_EQ(AtSample(0, note), 0.0f);
    EXPECT_FLOAT_EQ(AtSample(6000, note), 0.1f);
    EXPECT_FLOAT_EQ(AtSample(12000, note), 0.2f);
    EXPECT_FLOAT_EQ(AtSample(24000, note), 0.6f);
    EXPECT_FLOAT_EQ(AtSample(48000, note), 0.9f);
    EXPECT_FLOAT_EQ(AtSample(60000, note), 0.9f);
}

// The frequency is the default level 0.5 and gives one cycle a beat: the sine is at its lowest,
// 0.2, on the beat and at its highest, 0.8, half a beat later.
TEST_F(CabledKnob, ASineAtFrequencyOneHalfIsAtItsMinimumOnEveryBeat)
{
    Build();
    module->SetKind(1, SlotType::Sine, true);
    Edit(1).b = 0.2f; // MIN
    Edit(1).c = 0.8f; // MAX
    CableTo(1);
    for (int beat = 0; beat < 8; ++beat)
    {
        EXPECT_NEAR(AtBeat(static_cast<float>(beat)), 0.2f, 1e-4f) << beat;
        EXPECT_NEAR(AtBeat(beat + 0.5f), 0.8f, 1e-4f) << beat;
    }
}

TEST_F(CabledKnob, StrikeAndInvertFollowTheirInputs)
{
    Build();
    module->SetKind(2, SlotType::Invert, true);
    Edit(2).b = 0.3f;
    CableTo(0); // STRIKE with MIN 0 and MAX 0.5: MIN + (MAX - MIN) 2s / 127, at most 1
    // 0.5 * 2 * 31.75 / 127 is 0.25, and a level of 127 gives 0.5 * 2 = 1, just at the limit.
    EXPECT_FLOAT_EQ(AtSample(0, NoteRecord::Prefilled(1, 60.0f, 31.75f)), 0.25f);
    EXPECT_FLOAT_EQ(AtSample(0, NoteRecord::Prefilled(1, 60.0f, 127.0f)), 1.0f);
    // A second slot of the same host takes the Invert, which leaves the first cable in place. Its
    // level 0.3 comes out as 1 - 0.3 = 0.7 and needs no note.
    ASSERT_TRUE(factory.api.ConnectSlot(kHost, 2, kOther, 3));
    factory.Publish();
    EXPECT_FLOAT_EQ(ParameterSlot::Evaluate(&factory.api.grid.GetAudioRow(kOther)[3], 0.0f), 0.7f);
}

TEST_F(ModulatorsTest, TheWobbleTablePeaksNearItsNormalisedLevel)
{
    Build();
    double peak = 0.0;
    for (int i = 0; i < kWobbleTableSize; ++i)
        peak = std::max(peak, std::abs(module->WobbleTable()[i]));
    EXPECT_NEAR(peak, 0.707, 0.001);
}

TEST_F(ModulatorsTest, TheLoudestNoteAndItsElapsedTimeComeFromTheObservedFrame)
{
    Build();
    TidewellFrame frame;
    WriteRecognisedFrame(frame, {{11, 60.0f, 40.0f}, {12, 64.0f, 90.0f}, {13, 67.0f, 90.0f}});
    // Sets the age of note 12, the expected winner. A note has age 1 in its first frame, so age 11
    // means ten elapsed frames of 256 samples: 2560 / 48000 s, about 53.3 ms.
    frame.notes[1].age = 11;
    module->ObserveFrame(&frame);
    EXPECT_EQ(module->LoudestNote().id, 12); // the first of equals
    EXPECT_NEAR(module->ElapsedMs(), 10 * 256 / 48000.0 * 1000.0, 1e-3);
    TidewellFrame empty;
    module->ObserveFrame(&empty);
    EXPECT_EQ(module->LoudestNote().id, 0);
    EXPECT_EQ(module->ElapsedMs(), 0.0f);
    EXPECT_EQ(module->ValueForLoudestNote(0), 0.0f); // STRIKE of an all-zero note: MIN
}

// The bound depends on the kind as well as on the input: input 1 may go down to 0 in a Strike but
// to 0.01 in a Mux.
TEST_F(ModulatorsTest, DraggedLevelsStayWithinTheirBounds)
{
    struct Case
    {
        std::int32_t code;
        int input;
        float lower;
    } cases[] = {{SlotType::Mux, 0, 0.0f},    {SlotType::Mux, 1, 0.01f},    {SlotType::Sine, 2, 0.01f},
                 {SlotType::Wobble, 1, 0.0f}, {SlotType::Wobble, 2, 0.01f}, {SlotType::Strike, 1, 0.0f},
                 {SlotType::Invert, 1, 0.01f}};
    for (const Case& c : cases)
        EXPECT_EQ(ModulatorsModule::LowerBound(c.code, c.input), c.lower) << c.code << ", " << c.input;
}

TEST_F(ModulatorsTest, ThePanelTitlesItsModulatorsInCapitals)
{
    Build();
    processor->Refresh();
    SpriteEntry area{};
    area.w = 300;
    area.h = 600;
    InputSnapshot mouse;
    // Changed after the refresh, so the fourth title must follow to ADSR instead of staying at
    // WOBBLE.
    module->SetKind(3, SlotType::Ramp, true);
    processor->Paint(area, mouse, {}, nullptr);
    const char* titles[] = {"STRIKE", "PRESSURE", "BRIGHTNESS", "ADSR"};
    for (int b = 0; b < 4; ++b)
        EXPECT_TRUE(Contains(TextsOf(module->TitleTexture(b)), titles[b])) << b;
    // The outputs and the used inputs are slot controls.
    int outputs = 0;
    for (const ControlRegion& r : host->api.GetControlRegions())
        outputs += r.slot < 4;
    EXPECT_EQ(outputs, 4);
}

TEST_F(ModulatorsTest, TheAudioThreadAllocatesNothing)
{
    Build();
    TidewellFrame frame;
    std::vector<Recognised> notes;
    for (int k = 0; k < 8; ++k)
        notes.push_back({100 + k, 50.0f + k, 20.0f + 5.0f * k});
    WriteRecognisedFrame(frame, notes);
    SignalValue signal(256);
    // One block runs before the counter exists, so allocations on first use are not counted.
    processor->ProcessAudio(&signal, &frame);
    AllocationCounter counter;
    for (int b = 0; b < 50; ++b)
    {
        EXPECT_EQ(processor->ProcessAudio(&signal, &frame), &frame);
        // The notes grow older between blocks, as held notes do, in place of repeating the same
        // frame fifty times.
        for (int k = 0; k < frame.noteCount; ++k)
            ++frame.notes[k].age;
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
