// The Test Synth and the expressive instrument base it stands on, through the processor of
// the program's factory: slot defaults, voices per note and their release, re-striking
// glides, envelopes, meters, the pad voice's tables, glide, fade-in and stereo reading, the
// panel's texts and control column, the state text, and no allocation per block.

#include "modules/instruments/StringsModule.h"
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "tests/midi/OutputModuleFixtures.h"
#include "tests/modules/control/ControlTestSupport.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

constexpr int kRate = 48000; // the factory API's rate: the tables are shared with the patch tests

// Drives the module as the program would: Build creates it through the factory, SetSlot edits and
// publishes a parameter, script supplies the note frames and Block renders 256 samples into left
// and right. Tests then read the module's voices directly.
class StringsModuleTest : public ::testing::Test
{
protected:
    // Held for the whole program, so the fixtures share one build of the tables.
    static void SetUpTestSuite()
    {
        keptTables = new std::shared_ptr<const StringNoteTables>(StringNoteTables::Acquire(kRate));
    }
    // A pointer that is never deleted, so no static destructor releases the tables at exit.
    static inline std::shared_ptr<const StringNoteTables>* keptTables = nullptr;

    // May be called again within a test: the new processor replaces the old one, and host and
    // module, which only borrow from it, are set anew. The ASSERT lines leave this method only,
    // not the calling test.
    void Build(const LoadData& state = {})
    {
        // The rate has to be in place before Create, so that the module finds the tables already
        // held for kRate.
        factory.api.rate = kRate;
        processor = factory.Create("Test Synth", state);
        ASSERT_NE(processor, nullptr) << factory.error;
        host = dynamic_cast<ModuleHostProcessor*>(processor.get());
        module = dynamic_cast<StringsModule*>(host->module);
        ASSERT_NE(module, nullptr);
        factory.Publish();
        processor->SetSampleRate(kRate, 256);
    }
    void BuildFromText(const std::string& entries)
    {
        // LoadData takes only a raw pointer, so the fixture owns the parsed tree while Build reads
        // it.
        tree = StateBlock(entries);
        LoadData state;
        state.stateTree = tree.get();
        Build(state);
    }
    ParameterSlot& Edit(int slot) { return factory.EditRow()[slot]; }
    // Starts from a fresh slot, so that a slot that followed the note, such as strike, loses its
    // old type and settings and holds just the plain value.
    void SetSlot(int slot, float value)
    {
        Edit(slot) = ParameterSlot{};
        Edit(slot).StoreValue(value);
        factory.Publish();
    }
    // One block; answers the processor's frame.
    TidewellFrame* Block()
    {
        // Processing leaves the signal stereo, so each block starts by turning it back to mono.
        signal.ToMono();
        signal.count = 256;
        TidewellFrame* out = processor->ProcessAudio(&signal, &script.frame);
        const StereoBlock* s = signal.AsStereo();
        left.assign(s->left, s->left + 256);
        right.assign(s->right, s->right + 256);
        // The script advances after the block, so a Start, Bend or End made before Block is seen
        // by that very block.
        script.Step();
        return out;
    }
    float Peak() const
    {
        float m = 0.0f;
        for (std::size_t i = 0; i < left.size(); ++i)
            m = std::max({m, std::abs(left[i]), std::abs(right[i])});
        return m;
    }
    // Looks a voice up by the id the module gave its note, not by the script's own number.
    // Released voices are found too, and null means the voice has been removed. Look it up again
    // after each block, since voices come and go.
    const BaseMOD::VoiceEntry* EntryFor(std::int32_t outputId)
    {
        for (int i = 0; i < module->VoiceCount(); ++i)
            if (module->Entry(i).noteId == outputId)
                return &module->Entry(i);
        return nullptr;
    }

    // Declared before the processor, so it is destroyed after it.
    RatedFactory factory;
    std::unique_ptr<Processor2> processor;
    ModuleHostProcessor* host = nullptr;
    StringsModule* module = nullptr;
    std::unique_ptr<NotationNode> tree;
    FrameScript script;
    SignalValue signal{256};
    std::vector<float> left;
    std::vector<float> right;
};

TEST_F(StringsModuleTest, SlotsStartAtTheirDefaultsWithControlKindSix)
{
    Build();
    EXPECT_EQ(processor->GetName(), "Test Synth");
    EXPECT_EQ(Edit(0).type, SlotType::Plain);
    EXPECT_FLOAT_EQ(Edit(0).a, 0.5f);
    EXPECT_EQ(Edit(2).type, SlotType::Strike);
    EXPECT_EQ(Edit(3).type, SlotType::Pressure);
    EXPECT_EQ(Edit(4).type, SlotType::Brightness);
    // Following the note must not disturb the rest of the slot: b and c are compared with those of
    // an untouched slot.
    const ParameterSlot fresh;
    EXPECT_EQ(Edit(2).b, fresh.b);
    EXPECT_EQ(Edit(2).c, fresh.c);
    struct Plain
    {
        int slot;
        float value;
    } plains[] = {{5, 0.5f}, {6, 0.0f}, {7, 1.0f}, {9, 0.06f}};
    for (const Plain& p : plains)
    {
        EXPECT_EQ(Edit(p.slot).type, SlotType::Plain) << p.slot;
        EXPECT_FLOAT_EQ(Edit(p.slot).a, p.value) << p.slot;
    }
    // Covers slots 1 and 8 as well, whose values are not checked here.
    for (int slot = 0; slot <= 9; ++slot)
        EXPECT_EQ(factory.api.controlKinds[RatedFactory::kModuleHost][slot], 6) << slot;
    EXPECT_EQ(module->GetPanelStyle().width, 3.0f);
    // The style is worked out on each call, so a change of skin shows without rebuilding the
    // module.
    factory.api.skin.lockedStyle = 1;
    EXPECT_EQ(module->GetPanelStyle().width, 2.0f);
}

TEST_F(StringsModuleTest, InstancesAtOneRateShareTheirTables)
{
    Build();
    RatedFactory other;
    other.api.rate = kRate;
    auto second = other.Create("Test Synth");
    auto* secondModule = dynamic_cast<StringsModule*>(dynamic_cast<ModuleHostProcessor*>(second.get())->module);
    // Compares addresses, not contents: a second copy of equal tables would fail.
    EXPECT_EQ(secondModule->tables, module->tables);
    EXPECT_EQ(module->tables->Rate(), kRate);
    // Below note 28 and above note 91 the edge tables; every table in between has sound.
    EXPECT_EQ(module->tables->Table(27), nullptr);
    EXPECT_EQ(module->tables->Table(92), nullptr);
    for (int note : {28, 57, 91})
    {
        const double* t = module->tables->Table(note);
        double peak = 0.0;
        // Every seventh entry is enough to find the peak within the tolerance of 0.01.
        for (std::size_t i = 0; i < StringNoteTables::kTableSize; i += 7)
            peak = std::max(peak, std::abs(t[i]));
        EXPECT_NEAR(peak, 0.707, 0.01) << note;
    }
}

TEST_F(StringsModuleTest, NoNotesGiveSilenceAndZeroMeters)
{
    Build();
    signal.ToMono();
    // A non-zero input shows that the instrument replaces what it is given instead of adding to
    // it. Block is not used because the fill has to come between ToMono and ProcessAudio.
    std::fill(signal.AsMono()->samples, signal.AsMono()->samples + 256, 0.25f);
    signal.count = 256;
    processor->ProcessAudio(&signal, &script.frame);
    const StereoBlock* s = signal.AsStereo();
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(s->left[i], 0.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(module->Meter(k), 0.0f);
    EXPECT_EQ(module->VoiceCount(), 0);
}

// The distance is measured from the pitch at which the note was struck. 63.9 is 3.9 from 60 and
// keeps the voice; 64.6 is only 0.7 from the last pitch but 4.6 from 60, so a new id starts and
// the old voice goes on in release.
TEST_F(StringsModuleTest, ANoteGlidingBeyondFourSemitonesIsStruckAgain)
{
    Build();
    script.Start(10, 60.0f, 90.0f);
    TidewellFrame* out = Block();
    ASSERT_EQ(out->noteCount, 1);
    const std::int32_t first = out->notes[0].id;
    ASSERT_NE(EntryFor(first), nullptr);
    script.Bend(10, 63.9f);
    out = Block();
    EXPECT_EQ(out->notes[0].id, first);
    script.Bend(10, 64.6f);
    out = Block();
    ASSERT_EQ(out->noteCount, 1);
    const std::int32_t second = out->notes[0].id;
    EXPECT_NE(second, first);
    ASSERT_NE(EntryFor(first), nullptr);
    EXPECT_TRUE(EntryFor(first)->released);
    ASSERT_NE(EntryFor(second), nullptr);
    EXPECT_FALSE(EntryFor(second)->released);
    EXPECT_EQ(module->VoiceCount(), 2);
}

// The level is multiplied once per sample by exp(ln 0.01 / (release * rate + 1)). The + 1 keeps
// release 0 from dividing by zero; the factor is then 0.01 per sample.
TEST_F(StringsModuleTest, AReleasedVoiceDecaysByTheReleaseFactorAndIsRemovedBelowAThousandth)
{
    Build();
    SetSlot(BaseMOD::kReleaseSlot, 0.0f);
    script.Start(20, 57.0f, 100.0f);
    Block();
    Block();
    // Voices are keyed by the ids in the module's noteFrame, so the script's 20 would not find
    // this one.
    const std::int32_t id = processor->ProcessFrame(&script.frame) == &script.frame ? module->noteFrame.notes[0].id : 0;
    const double held = EntryFor(id)->level;
    script.End(20);
    Block();
    const BaseMOD::VoiceEntry* e = EntryFor(id);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->released);
    // 0.01 to the power 256 is 1e-512, below the smallest double, so the expected level is 0 and
    // the tolerance only has to be tiny.
    EXPECT_NEAR(e->level, held * std::pow(std::exp(-4.605170185988091), 256), 1e-300);
    EXPECT_LT(e->level, 0.001);
    // A voice that falls below the threshold during a block is still listed after it; the next
    // block takes it out.
    Block();
    EXPECT_EQ(EntryFor(id), nullptr);

    // RELEASE 0.06: after 0.06 s the level is at 1 %.
    SetSlot(BaseMOD::kReleaseSlot, 0.06f);
    script.Start(21, 57.0f, 100.0f);
    Block();
    const std::int32_t id2 = module->noteFrame.notes[0].id;
    const double start = EntryFor(id2)->level;
    script.End(21);
    const int blocks = static_cast<int>(0.06 * kRate / 256); // 11 blocks, 2816 samples
    for (int b = 0; b < blocks; ++b)
        Block();
    // 0.06 is widened from float because the slot stores a float. The divisor is 2881, so after
    // 2816 samples 0.01^(2816 / 2881) = 0.0111 of the level is left, well above the removal
    // threshold.
    const double q = std::exp(-4.605170185988091 / (static_cast<double>(0.06f) * kRate + 1.0));
    const double expected = std::pow(q, blocks * 256);
    // Dividing by the starting level leaves the decay alone, whatever pressure the note was held
    // at.
    EXPECT_NEAR(EntryFor(id2)->level / start, expected, 1e-6 * expected);
    EXPECT_NEAR(std::pow(q, static_cast<double>(0.06f) * kRate + 1.0), 0.01, 1e-9); // 1 % after 0.06 s
}

// The first block has no ramp from zero: the level is at the pressure of 0.4 straight away. After
// the change to 0.8 the ramp must end exactly on its target within one block, and the brightness
// must hardly move.
TEST_F(StringsModuleTest, ANewNoteStartsAtItsTargetsAndLaterBlocksRamp)
{
    Build();
    SetSlot(BaseMOD::kPressureSlot, 0.4f);
    script.Start(30, 52.0f, 100.0f);
    Block();
    const std::int32_t id = module->noteFrame.notes[0].id;
    EXPECT_DOUBLE_EQ(EntryFor(id)->level, 0.4f);
    EXPECT_FLOAT_EQ(module->Meter(1), 0.4f);
    const float brightness = EntryFor(id)->brightnessMeter;
    SetSlot(BaseMOD::kPressureSlot, 0.8f);
    Block();
    EXPECT_DOUBLE_EQ(EntryFor(id)->level, 0.8f);
    EXPECT_NEAR(EntryFor(id)->brightnessMeter, brightness, 0.05f);
    EXPECT_GT(module->Meter(0), 0.0f); // the strike follows the note
    EXPECT_EQ(module->Meter(3), 0.0f);
}

// The table is the nearest note held to 28..91, and the rate makes up the difference. Pitch 20
// reads table 28 at 2^(-8/12) = 0.630, pitch 100 reads table 91 at 2^(9/12) = 1.682. Glide 0.5 is
// neutral, while 0 and 1 multiply the rate by 0.944 and 1.059.
TEST_F(StringsModuleTest, PadVoicesUseTheEdgeTablesAndGlideASemitoneEitherWay)
{
    Build();
    struct Case
    {
        float pitch;
        float glide;
        int table;
    } cases[] = {{20.0f, 0.5f, 28}, {100.0f, 0.5f, 91}, {57.0f, 0.0f, 57}, {57.0f, 1.0f, 57}, {57.3f, 0.5f, 57}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        StringsModule::PadVoice voice(*module);
        NoteRecord r = NoteRecord::Prefilled(1, c.pitch, 90.0f);
        r.pitchRing.Append(c.pitch);
        voice.Start(r);
        EXPECT_EQ(voice.tableNote, c.table);
        // Each voice starts at the same fixed place in its table, whatever its pitch.
        EXPECT_EQ(voice.phase, 1330.0);
        voice.Update(r, 0, 0, 0.0f, 0.5f, 0.5f, 0.5f, c.glide);
        const double expected = std::exp2((c.pitch - c.table) / 12.0) * std::pow(1.0594631, 2.0 * c.glide - 1.0);
        EXPECT_NEAR(voice.rate, expected, 1e-9);
        const BaseMOD::StereoSample s = voice.GenerateSample(0.01, 0.1f);
        EXPECT_EQ(s.left, 0.0f);
        EXPECT_EQ(s.right, 0.0f);
    }
}

// Two voices through their first block: a record of age 1 fades in over P / 4 samples, one
// of age 2 does not; and a voice started 100,000 samples on plays on its left what the first
// plays on its right.
TEST_F(StringsModuleTest, TheFirstBlockFadesInAndTheRightChannelReadsFurtherOn)
{
    Build();
    for (float pitch : {57.0f, 40.0f, 90.0f})
    {
        SCOPED_TRACE(pitch);
        NoteRecord fresh = NoteRecord::Prefilled(1, pitch, 90.0f);
        NoteRecord older = fresh;
        // Only the age differs between the two records, so any difference between voices a and b
        // comes from the fade.
        older.age = 2;
        StringsModule::PadVoice a(*module);
        StringsModule::PadVoice b(*module);
        StringsModule::PadVoice shifted(*module);
        for (auto* v : {&a, &b, &shifted})
        {
            v->Start(fresh);
            v->Update(fresh, 0, 0, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f);
        }
        // Moved after Start, which sets the phase itself and would undo the shift.
        shifted.phase += StringsModule::kRightOffset;
        // Constant level and cutoff keep every other change out of the compared block.
        std::vector<float> level(256, 0.8f);
        std::vector<float> cutoff(256, 0.02f);
        StereoBlock in{};
        StereoBlock fading{};
        StereoBlock steady{};
        StereoBlock moved{};
        // A first block to fill the decimators, then the block compared.
        a.Render(&older, in, fading, level.data(), cutoff.data(), 256);
        // All three voices get the same unfaded first block, so their filter histories match when
        // only voice a then receives the fresh record.
        b.Render(&older, in, steady, level.data(), cutoff.data(), 256);
        shifted.Render(&older, in, moved, level.data(), cutoff.data(), 256);
        a.Render(&fresh, in, fading, level.data(), cutoff.data(), 256);
        b.Render(&older, in, steady, level.data(), cutoff.data(), 256);
        shifted.Render(&older, in, moved, level.data(), cutoff.data(), 256);
        // Note to frequency with 69 at 440 Hz: pitch 57 gives 6.875 * 2^5 = 220 Hz.
        const double f = 6.875 * std::exp2((pitch + 3.0) / 12.0);
        const long period = std::lround(std::floor(kRate / f + 0.5));
        // A quarter period, at least one sample and at most the block. Pitch 57 has a period of
        // 218 samples and fades over 54, pitch 40 has 582 and fades over 145, pitch 90 has 32 and
        // fades over 8.
        const int m = period < 4 ? 1 : static_cast<int>(std::min<long>(period / 4, 256));
        for (int v = 0; v < 256; ++v)
        {
            // The gain starts at 0 on the first sample and reaches 1 at sample m, with no jump.
            const float w = v < m ? static_cast<float>(v) / static_cast<float>(m) : 1.0f;
            ASSERT_FLOAT_EQ(fading.left[v], steady.left[v] * w) << v;
            ASSERT_FLOAT_EQ(fading.right[v], steady.right[v] * w) << v;
            // Exact equality: both channels must run the same arithmetic, apart from where they
            // read.
            ASSERT_EQ(moved.left[v], steady.right[v]) << v;
        }
        // Without this, two equal or silent channels would pass the comparison above.
        EXPECT_NE(steady.left[100], steady.right[100]);
    }
}

TEST_F(StringsModuleTest, TheNamePlateAndBodyCarryTheTexts)
{
    Build();
    // The texts exist only once the textures have been drawn, which Refresh brings about.
    processor->Refresh();
    EXPECT_TRUE(Contains(TextsOf(module->namePlateTexture), "FOR TESTING YOUR SETUP  "));
    const std::vector<std::string> body = TextsOf(module->bodyTexture);
    for (const char* text :
         {"This synth is a baseline test for how other 3rd party instruments should respond.",
          "All instruments will have these 4 dimensions of MIDI Polyphonic Expression (MPE), on the left side. They "
          "can be wired with MODULATORS.",
          "Every INSTRUMENT will interpret this as it wants, but STRIKE has to do with the note attack, whereas "
          "PRESSURE transmit during the sustain of the note.",
          "BRIGHTNESS is typically a filter. GLIDE is always a pitch/vibrato modulation."})
        EXPECT_TRUE(Contains(body, text)) << text;

    SecretTexture* release = module->slotTextures[BaseMOD::kReleaseSlot];
    // Clears what Refresh drew, so that the texts found next come from this DrawSlot call.
    release->ClearLayers();
    module->DrawSlot(BaseMOD::kReleaseSlot, release, true);
    EXPECT_TRUE(Contains(TextsOf(release), "0.3s"));
    EXPECT_TRUE(Contains(TextsOf(release), "RELEASE"));
    struct Case
    {
        float value;
        const char* text;
    } texts[] = {{0.06f, "0.3s"}, {0.0f, "0.0s"}, {1.0f, "5.0s"}, {0.31f, "1.6s"}};
    for (const Case& c : texts)
        EXPECT_EQ(BaseMOD::ReleaseText(c.value), c.text);
}

// With flag 0 the rows start at 50 + 44 = 94 and are 88 apart, and a cell of 99 by 88 holds a
// square of side 88. With flag 1 the rows start at 130, 80 apart and 300 wide, so the fourth ends
// at 450, the bottom edge of the area.
TEST_F(StringsModuleTest, TheControlColumnFollowsTheSkinsThirdFlag)
{
    Build();
    SpriteEntry area{};
    area.x = 100;
    area.y = 50;
    area.w = 300;
    area.h = 400;
    struct Case
    {
        std::uint8_t flag;
        float x, top, step, w, h; // pixels
    } cases[] = {
        {0, 100.0f, 50.0f + 0.11f * 400.0f, 0.22f * 400.0f, 0.33f * 300.0f, 0.22f * 400.0f},
        {1, 100.0f, 50.0f + 0.2f * 400.0f, 0.2f * 400.0f, 300.0f, 0.2f * 400.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.flag));
        factory.api.skin.lockedStyle = c.flag;
        // DrawPanel adds its regions to the list, so those of the previous case have to go before
        // the count of four.
        host->api.GetControlRegions().clear();
        InputSnapshot mouse;
        RenderLoop* views = nullptr;
        module->DrawPanel(area, mouse, views);
        const std::vector<ControlRegion>& regions = host->api.GetControlRegions();
        ASSERT_EQ(regions.size(), 4u);
        for (int k = 0; k < 4; ++k)
        {
            const SpriteEntry& r = regions[static_cast<std::size_t>(k)].rectangle;
            // The column runs from slot 2 to slot 5: strike, pressure, brightness, glide.
            EXPECT_EQ(regions[static_cast<std::size_t>(k)].slot, 2 + k);
            // Unfitted, the cell itself; fitted (aspect 1), a square centred in the cell.
            const float side = c.flag != 0 ? 0.0f : std::min(c.w, c.h);
            const float cellX = c.x, cellY = c.top + k * c.step;
            if (c.flag != 0)
            {
                EXPECT_NEAR(r.x, cellX, 0.5f);
                EXPECT_NEAR(r.y, cellY, 0.5f);
                EXPECT_NEAR(r.w, c.w, 0.5f);
                EXPECT_NEAR(r.h, c.h, 0.5f);
            }
            else
            {
                EXPECT_NEAR(r.w, side, 0.5f);
                EXPECT_NEAR(r.h, side, 0.5f);
                EXPECT_NEAR(r.x + 0.5f * r.w, cellX + 0.5f * c.w, 0.5f);
                EXPECT_NEAR(r.y + 0.5f * r.h, cellY + 0.5f * c.h, 0.5f);
            }
        }
    }
}

// Neither the 0.3 nor the 40 pixels of the drag survive: the slot goes back to following the
// strike, with its value at the neutral 0.5.
TEST_F(StringsModuleTest, DraggingAPlainStrikeMakesItFollowTheNote)
{
    Build();
    SetSlot(BaseMOD::kStrikeSlot, 0.3f);
    SpriteEntry area{};
    area.w = 300;
    area.h = 400;
    // The module's own layout gives the spot to press, so the test holds if the column moves.
    const SpriteEntry knob = module->ControlRect(area, 0);
    InputSnapshot press;
    press.x = static_cast<int>(knob.x + knob.w / 2);
    press.y = static_cast<int>(knob.y + knob.h / 2);
    press.pressed = 1;
    press.down = 1;
    module->DrawPanel(area, press, nullptr);
    // Press and drag need a DrawPanel call each: the first takes hold of the knob, the second
    // moves it. The copy keeps the button down.
    InputSnapshot drag = press;
    drag.pressed = 0;
    drag.dragging = 1;
    drag.dragX = 40;
    module->DrawPanel(area, drag, nullptr);
    EXPECT_EQ(Edit(BaseMOD::kStrikeSlot).type, SlotType::Strike);
    EXPECT_FLOAT_EQ(Edit(BaseMOD::kStrikeSlot).a, 0.5f);
}

// A slot that follows the note is left out when saving, and a missing entry on loading leaves it
// following. A number in the text makes the slot plain, so strike : 0.25 is saved again.
TEST_F(StringsModuleTest, TheStateTextKeepsTheKnobsThatDoNotFollowTheNote)
{
    Build();
    const std::string fresh = SavedText(*host);
    EXPECT_EQ(fresh.find("strike"), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("pressure"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("glide : 0.50\n"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("morph : 0.00\n"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("amp : 1.00\n"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("release : 0.06\n"), std::string::npos) << fresh;

    // Bad input does not stop the load: release 3 is limited to 1, a word in place of a number
    // reads as 0, and an unknown name is passed over.
    BuildFromText("strike : 0.25\nglide : 0.7\nrelease : 3\namp : loud\nunknown : 1\n");
    EXPECT_EQ(Edit(BaseMOD::kStrikeSlot).type, SlotType::Plain);
    EXPECT_FLOAT_EQ(Edit(BaseMOD::kStrikeSlot).a, 0.25f);
    EXPECT_EQ(Edit(BaseMOD::kPressureSlot).type, SlotType::Pressure);
    EXPECT_FLOAT_EQ(Edit(BaseMOD::kGlideSlot).a, 0.7f);
    EXPECT_FLOAT_EQ(Edit(BaseMOD::kReleaseSlot).a, 1.0f);
    EXPECT_FLOAT_EQ(Edit(BaseMOD::kAmpSlot).a, 0.0f);
    const std::string saved = SavedText(*host);
    EXPECT_NE(saved.find("strike : 0.25\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("pressure"), std::string::npos) << saved;
}

TEST_F(StringsModuleTest, BlocksAllocateNothingWhileNotesStartAndEnd)
{
    Build();
    script.Start(1, 50.0f, 90.0f);
    // A first block before counting lets the one-time buffers, such as left and right, get their
    // memory.
    Block();
    AllocationCounter counter;
    // Only even rounds end their note, so held voices pile up beside released ones. The script's
    // own Start and End are counted too.
    for (int round = 0; round < 40; ++round)
    {
        script.Start(100 + round, 40.0f + round % 30, 70.0f);
        Block();
        if (round % 2 == 0)
            script.End(100 + round);
        Block();
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_LE(module->VoiceCount(), BaseMOD::kPoolSize);
}

// Each of the 80 notes is ended after one block. At release 1.0 a level needs 48001 samples to
// reach 1 %, and the loop runs 160 blocks, 40960 samples, so the oldest voice is still at about 2
// % of its start. Voices therefore fill the pool instead of expiring.
TEST_F(StringsModuleTest, AFullPoolReusesTheQuietestReleasedVoice)
{
    Build();
    SetSlot(BaseMOD::kReleaseSlot, 1.0f); // long releases keep the voices
    int id = 1000;
    for (int round = 0; round < 80; ++round)
    {
        script.Start(id++, 40.0f + round % 40, 80.0f);
        Block();
        // The id was already advanced by Start, so id - 1 is the note just played.
        script.End(id - 1);
        Block();
        ASSERT_LE(module->VoiceCount(), BaseMOD::kPoolSize);
    }
    EXPECT_EQ(module->VoiceCount(), BaseMOD::kPoolSize);
    script.Start(id, 60.0f, 80.0f);
    Block();
    const std::int32_t newest = module->noteFrame.notes[0].id;
    ASSERT_NE(EntryFor(newest), nullptr);
    // The new note must get a voice of its own from the full pool, and not inherit the released
    // state of the voice it replaces.
    EXPECT_FALSE(EntryFor(newest)->released);
}

} // namespace

} // namespace ambrin
