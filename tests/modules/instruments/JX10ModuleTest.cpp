// The JX10 module through its processor from the program's factory: programs and slots, the
// wheels, the raw state, the state text, the panel's captions, one channel per note, and no
// allocation while notes start and end.

#include "modules/instruments/JX10Module.h"
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "tests/midi/OutputModuleFixtures.h"
#include "tests/modules/control/ControlTestSupport.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Runs the JX10 module as the program would: the factory creates it, the parameter grid feeds its
// knobs and FrameScript supplies the notes. Choosing a program writes the module's edit row at
// once, while a knob edit reaches the engine only after Publish and then Block, which stores it in
// the current program. Many tests depend on that order, and some leave out a step on purpose.
// Saved states come in as raw bytes or as text through LoadData, which is handed to the factory
// when the module is built. The table below holds the 24 slot values expected of program 0, in
// slot order.
constexpr float kSolidBacking[24] = {1.00f, 0.26f, 0.14f, 0.00f, 0.35f, 0.50f, 0.30f, 0.25f,
                                     0.70f, 0.00f, 0.63f, 0.00f, 0.35f, 0.00f, 0.25f, 0.00f,
                                     0.50f, 1.00f, 0.30f, 0.81f, 0.50f, 0.50f, 0.50f, 0.50f};

// A program's number and the 24 slot values that choosing it must write.
struct GivenRow
{
    int program;
    float values[24];
};

// The order matters: the test that walks these rows ends on program 42 and then relies on its slot
// 6 being 0.08.
constexpr GivenRow kGivenRows[] = {
    {6, {0.00f, 0.25f, 0.50f, 1.00f, 0.46f, 0.50f, 0.51f, 0.00f, 0.50f, 0.00f, 0.00f, 0.00f,
         0.30f, 0.00f, 0.25f, 0.37f, 0.50f, 1.00f, 0.38f, 0.81f, 0.62f, 0.00f, 0.50f, 0.50f}},
    {13, {0.00f, 0.51f, 0.50f, 0.83f, 0.49f, 0.50f, 0.55f, 0.75f, 0.69f, 0.35f, 0.50f, 0.00f,
          0.56f, 0.00f, 0.56f, 0.00f, 0.80f, 1.00f, 0.24f, 0.26f, 0.49f, 0.00f, 0.07f, 0.50f}},
    {36, {1.00f, 0.27f, 0.22f, 0.00f, 0.35f, 0.50f, 0.82f, 0.13f, 0.75f, 0.00f, 0.00f, 0.24f,
          0.30f, 0.88f, 0.34f, 0.00f, 0.50f, 1.00f, 0.48f, 0.71f, 0.37f, 0.00f, 0.35f, 0.50f}},
    {42, {0.00f, 0.25f, 0.50f, 0.00f, 0.35f, 0.50f, 0.08f, 0.36f, 0.69f, 1.00f, 0.50f, 1.00f,
          1.00f, 0.00f, 1.00f, 0.96f, 0.50f, 1.00f, 0.92f, 0.97f, 0.50f, 1.00f, 0.00f, 0.50f}},
};

class JX10ModuleTest : public ::testing::Test
{
protected:
    // May run several times in one test. The grid in factory stays, but the module is new, so host
    // and module, which point into the processor, are fetched again each time. The grid is
    // published before the sample rate is set. A failed assertion here ends only Build, not the
    // test that called it.
    void Build(const LoadData& state = {})
    {
        processor = factory.Create("JX10 AM Synth", state);
        ASSERT_NE(processor, nullptr) << factory.error;
        host = dynamic_cast<ModuleHostProcessor*>(processor.get());
        module = dynamic_cast<JX10SynthModule*>(host->module);
        ASSERT_NE(module, nullptr);
        factory.Publish();
        processor->SetSampleRate(44100, 256);
    }
    // LoadData holds only a plain pointer to the tree, so the tree is kept in a member that
    // outlives the call.
    void BuildFromText(const std::string& entries)
    {
        tree = StateBlock(entries);
        LoadData state;
        state.stateTree = tree.get();
        Build(state);
    }
    // Reads the edit row, not the published grid, so a program choice shows here without Publish.
    float Slot(int i) { return ParameterSlot::Evaluate(&factory.EditRow()[i], 0.0f); }
    // The script steps after the processing, so notes started or bent before the call are in the
    // frame the module reads.
    void Block()
    {
        signal.count = 256;
        processor->ProcessAudio(&signal, &script.frame);
        script.Step();
    }
    // Lays out a raw state: four bytes of program index, then the program record with every value
    // set to fill and the name "Stored". Of the full 124 bytes, 120 are left for the record; a
    // size of 123 cuts its copy to at most 119.
    std::vector<std::uint8_t> RawState(int index, float fill, int size = JX10SynthModule::kBinaryStateSize)
    {
        // At least four bytes, so that the index fits whatever size is asked for; the resize below
        // restores the real size.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(size, 4)), 0);
        std::memcpy(bytes.data(), &index, 4);
        JX10Program record{};
        for (float& v : record.values)
            v = fill;
        std::strcpy(record.name, "Stored");
        std::memcpy(bytes.data() + 4, &record, std::min<std::size_t>(sizeof record, bytes.size() - 4));
        bytes.resize(static_cast<std::size_t>(size));
        return bytes;
    }

    // Declared before the processor and therefore destroyed after it, as the processor is created
    // on the API and engine held in here.
    RatedFactory factory;
    std::unique_ptr<Processor2> processor;
    ModuleHostProcessor* host = nullptr;
    JX10SynthModule* module = nullptr;
    std::unique_ptr<NotationNode> tree;
    FrameScript script;
    SignalValue signal{256};
};

TEST_F(JX10ModuleTest, ANewModuleHoldsSolidBackingAndOffersFortyFivePrograms)
{
    Build();
    EXPECT_EQ(processor->GetName(), "JX10 AM Synth");
    for (int i = 0; i < 24; ++i)
        EXPECT_FLOAT_EQ(Slot(i), kSolidBacking[i]) << i;
    EXPECT_EQ(module->programSelector.GetItemCount(), 45);
    EXPECT_EQ(module->programSelector.GetItemName(0), "Solid Backing");
    EXPECT_EQ(module->programSelector.GetItemName(13), "303 Saw Bass");
    EXPECT_EQ(module->programSelector.GetItemName(44), "Squelchy Frog");
    EXPECT_EQ(module->programSelector.GetItemName(45), "");
    for (int p = 0; p < 45; ++p)
    {
        EXPECT_FALSE(module->programSelector.GetItemName(p).empty());
        for (int i = 0; i < 24; ++i)
        {
            const float v = module->engine.Value(p, i);
            // Every stored value is a whole number of hundredths; the tolerance covers float
            // rounding.
            EXPECT_NEAR(v * 100.0f, std::round(v * 100.0f), 1e-3f) << p << ", " << i;
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
    EXPECT_EQ(module->programSelector.GetCurrent(), 0);
    EXPECT_EQ(module->GetPanelStyle().width, 6.0f);
}

TEST_F(JX10ModuleTest, ChoosingAProgramWritesItsRowAndMovesTheGlideWheel)
{
    Build();
    for (const GivenRow& row : kGivenRows)
    {
        SCOPED_TRACE(row.program);
        module->programSelector.Select(row.program);
        EXPECT_EQ(module->programSelector.GetCurrent(), row.program);
        for (int i = 0; i < 24; ++i)
            EXPECT_FLOAT_EQ(Slot(i), row.values[i]) << i;
        // The wheel rounds to the nearest of its positions 0 to 7: 0.83 gives 5.81 and position 6,
        // and 1.00 gives 7.
        EXPECT_EQ(module->glideSelector.GetCurrent(), static_cast<int>(std::floor(7.0f * row.values[3] + 0.5f)));
    }
    // Outside the table: the current program's values are written again.
    factory.EditRow()[6].StoreValue(0.99f);
    // One past the last program, 44. The 0.99 was neither published nor run through a block, so
    // the engine still holds 0.08 for slot 6 and writes that back.
    module->programSelector.Select(45);
    EXPECT_EQ(module->programSelector.GetCurrent(), 42);
    EXPECT_FLOAT_EQ(Slot(6), 0.08f);
}

TEST_F(JX10ModuleTest, AnEditedKnobSurvivesChoosingItsProgramAgain)
{
    Build();
    module->programSelector.Select(13);
    factory.Publish();
    factory.EditRow()[6].StoreValue(0.9f);
    factory.Publish();
    // The block carries the published 0.9 into the engine's values for program 13. Without it the
    // edit would be lost at the next choice.
    Block();
    EXPECT_FLOAT_EQ(module->engine.Value(13, 6), 0.9f);
    module->programSelector.Select(36);
    // Publishing the new row before the block keeps program 13's knobs from being stored into
    // program 36.
    factory.Publish();
    Block();
    EXPECT_FLOAT_EQ(Slot(6), 0.82f);
    module->programSelector.Select(13);
    EXPECT_FLOAT_EQ(Slot(6), 0.9f);
    // The edit must stay with program 13 and not spill into 36.
    EXPECT_FLOAT_EQ(module->engine.Value(36, 6), 0.82f);
}

TEST_F(JX10ModuleTest, TheWheelAndTheEngineRoundTheGlideSlotDifferently)
{
    Build();
    factory.EditRow()[3].StoreValue(0.22f);
    factory.Publish();
    Block();
    // At 0.22 the wheel computes 7 × 0.22 + 0.5 = 2.04 and shows position 2, while the engine
    // takes mode 1.
    EXPECT_EQ(module->glideSelector.GetCurrent(), 2);
    EXPECT_EQ(module->glideSelector.GetItemName(module->glideSelector.GetCurrent()), "POLY LEGATO");
    EXPECT_EQ(module->engine.mode, 1);
    // For the values the wheel itself writes, both must agree at every position.
    for (int i = 0; i < 8; ++i)
    {
        module->glideSelector.Select(i);
        factory.Publish();
        Block();
        EXPECT_EQ(module->glideSelector.GetCurrent(), i);
        EXPECT_EQ(module->engine.mode, i);
    }
}

TEST_F(JX10ModuleTest, ARawStateOfExactly124BytesWithAKnownIndexIsApplied)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool applied;
    } cases[] = {
        {"124 bytes", RawState(7, 0.42f), true},       {"123 bytes", RawState(7, 0.42f, 123), false},
        {"125 bytes", RawState(7, 0.42f, 125), false}, {"index 45", RawState(45, 0.42f), false},
        {"index -1", RawState(-1, 0.42f), false},
    };
    // Each case builds a new module on the same grid. After the first one slot 6 holds 0.42, so
    // the refused states also show that a new module writes its default row over what was there.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LoadData state;
        state.rawState = c.bytes.data();
        state.rawStateSize = static_cast<std::int32_t>(c.bytes.size());
        Build(state);
        EXPECT_EQ(module->engine.CurrentProgram(), c.applied ? 7 : 0);
        EXPECT_FLOAT_EQ(Slot(6), c.applied ? 0.42f : kSolidBacking[6]);
        EXPECT_EQ(module->engine.ProgramName(7), c.applied ? "Stored" : "Hard Lead");
    }
}

TEST_F(JX10ModuleTest, TheStateTextKeepsTheProgramAndEveryKnob)
{
    Build();
    const std::string fresh = SavedText(*host);
    EXPECT_NE(fresh.find("program : 0\n"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("oscmix : 1.00\n"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("tuning : 0.50\n"), std::string::npos) << fresh;
    for (const char* key : JX10SynthModule::kStateKeys)
        EXPECT_NE(fresh.find(std::string(key) + " : "), std::string::npos) << key;

    module->programSelector.Select(13);
    // Not published before saving: the text must come from the edit row. Slot 8 gets a cable,
    // which is saved as a connection instead of a number.
    factory.EditRow()[7].StoreValue(0.33f);
    ASSERT_TRUE(factory.api.ConnectSlot(3, 5, RatedFactory::kModuleHost, 8));
    const std::string saved = SavedText(*host);
    EXPECT_NE(saved.find("program : 13\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("vcfreso : 0.33\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("vcfenv : Cable"), std::string::npos) << saved;

    BuildFromText(saved);
    EXPECT_EQ(module->engine.CurrentProgram(), 13);
    EXPECT_FLOAT_EQ(Slot(7), 0.33f);
    // No block has run since loading, so the loader itself must have put the knob into the
    // engine's program as well as into the slot.
    EXPECT_FLOAT_EQ(module->engine.Value(13, 7), 0.33f);
    EXPECT_FLOAT_EQ(Slot(6), 0.55f);
    EXPECT_EQ(factory.EditRow()[8].type, SlotType::Cable);
    // Saving what was just loaded must give the same text, cable included.
    EXPECT_EQ(SavedText(*host), saved);
}

TEST_F(JX10ModuleTest, StateTextsClampNumbersReadNonNumbersAsZeroAndIgnoreUnknownKeys)
{
    // 99 is clamped to the last program, 44, and the knobs to the range 0 to 1.
    BuildFromText("program : 99\nvcffreq : 7\nnoise : -3\nmystery : 0.7\n");
    EXPECT_EQ(module->engine.CurrentProgram(), 44);
    EXPECT_FLOAT_EQ(Slot(6), 1.0f);
    EXPECT_FLOAT_EQ(Slot(21), 0.0f);
    // Words count as 0, so vcfreso becomes 0 and not the 0.25 of program 0. Slot 6 has no entry
    // and takes the program's own 0.30, although the build before left it at 1.
    BuildFromText("program : many\nvcfreso : soft\n");
    EXPECT_EQ(module->engine.CurrentProgram(), 0);
    EXPECT_FLOAT_EQ(Slot(7), 0.0f);
    EXPECT_FLOAT_EQ(Slot(6), kSolidBacking[6]);
}

TEST_F(JX10ModuleTest, TheNamePlateCarriesTheThreeCaptionsAndTheSlotsTheirTexts)
{
    Build();
    processor->Refresh();
    EXPECT_TRUE(Contains(TextsOf(module->oscillatorCaption), "OSCILLATORS"));
    EXPECT_TRUE(Contains(TextsOf(module->filterCaption), "FILTER"));
    EXPECT_TRUE(Contains(TextsOf(module->ampCaption), "AMP"));

    // Program 36 supplies the values behind the texts below: slot 20 is 0.37, and 100 − 200 × 0.37
    // = 26.
    module->programSelector.Select(36);
    struct Case
    {
        int slot;
        const char* text;
    } cases[] = {{10, "   OFF  "}, {20, "PWM  26"}, {0, "  50:50"}, {11, "24"}, {15, "0"}};
    for (const Case& c : cases)
    {
        SecretTexture* texture = module->slotTextures[c.slot];
        ASSERT_NE(texture, nullptr);
        // Clears what was drawn earlier, so the text found can only come from the DrawSlot call
        // that follows.
        texture->ClearLayers();
        module->DrawSlot(c.slot, texture, true); // a knob shows its value text while highlighted
        EXPECT_TRUE(Contains(TextsOf(texture), c.text)) << c.slot;
    }
    SecretTexture* slider = module->slotTextures[17];
    slider->ClearLayers();
    // Without the highlight a slider shows its letter.
    module->DrawSlot(17, slider, false);
    EXPECT_TRUE(Contains(TextsOf(slider), "S"));
}

TEST_F(JX10ModuleTest, EachNoteGetsItsOwnChannelAndABendMovesOnlyItsVoice)
{
    Build();
    script.Start(501, 60.0f, 100.0f);
    script.Start(502, 67.0f, 100.0f);
    Block();
    const JX10Voice* voices = module->engine.voices.data();
    int a = -1;
    int b = -1;
    // Searches by note number, since the test does not rely on which voices the engine picks.
    for (int k = 0; k < JX10Engine::kVoices; ++k)
    {
        if (voices[k].note == 60)
            a = k;
        if (voices[k].note == 67)
            b = k;
    }
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(voices[a].channel, voices[b].channel);
    EXPECT_GE(voices[a].channel, 2); // MIDI channels 2..9, stored + 1
    EXPECT_LE(voices[b].channel, 10);
    EXPECT_EQ(module->engine.bend[static_cast<std::size_t>(voices[a].channel)], 1.0f);

    script.Bend(501, 61.0f);
    Block();
    const float bentFactor = module->engine.bend[static_cast<std::size_t>(voices[a].channel)];
    // The bend factor multiplies the period, so one semitone up is 2^(−1/12), about 0.944. The
    // other note's factor must stay at exactly 1.
    EXPECT_NEAR(bentFactor, std::pow(2.0f, -1.0f / 12.0f), 1e-3f); // one semitone of the range of 2
    EXPECT_EQ(module->engine.bend[static_cast<std::size_t>(voices[b].channel)], 1.0f);
    EXPECT_NE(script.frame.sourceFlags & 1, 0);
}

TEST_F(JX10ModuleTest, BlocksAllocateNothingWhileNotesStartAndEnd)
{
    Build();
    script.Start(1, 60.0f, 90.0f);
    Block();
    // Counting starts after the build and a first block with a note, so only the running module is
    // measured.
    AllocationCounter counter;
    for (int round = 0; round < 20; ++round)
    {
        // Only every third note ends, seven of the twenty, so the script asks for more held notes
        // than there are channels and the module has to cope with that without allocating.
        script.Start(100 + round, 48.0f + round, 70.0f);
        Block();
        if (round % 3 == 0)
            script.End(100 + round);
        Block();
    }
    // A change of sample rate and the block after it are counted too.
    processor->SetSampleRate(48000, 256);
    Block();
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
