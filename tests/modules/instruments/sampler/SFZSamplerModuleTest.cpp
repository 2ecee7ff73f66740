// The sample-bank sampler built by the program's factory from generated banks: bank kinds,
// layers and their group choice, region choice, state text, panel texts and the real-time
// path.

#include "modules/instruments/sampler/SFZSamplerModule.h"
#include "modules/instruments/sampler/ConsolidatedBankList.h"

#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/modules/instruments/SynthTestSupport.h"
#include "tests/modules/instruments/banks/ExsTestSupport.h"
#include "tests/modules/instruments/sampler/SamplerTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace ambrin {

using namespace ambrin::test;

namespace {

// A bank of sine samples: group "Sustain" with a region per key centre, group "Legato Forte"
// with one region, both of 1 s at 44.1 kHz.
class SFZSamplerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Equal temperament from A = 440 Hz at key 69: key 60 gives 440 * 2^(-9/12), about 261.63
        // Hz. Each sample therefore sounds at its own key centre's pitch, and a note on that key
        // plays it unshifted.
        for (int key : {48, 60, 72})
            WriteWav(rig.Path("bank/s" + std::to_string(key) + ".wav"),
                     {Sine(44100, 440.0 * std::pow(2.0, (key - 69) / 12.0), 44100.0)}, 44100.0);
        // The one sample here with two channels. It has middle C's pitch, as its region has key
        // centre 60.
        WriteWav(rig.Path("bank/legato.wav"), {Sine(44100, 261.63, 44100.0), Sine(44100, 261.63, 44100.0, 0.25)},
                 44100.0);
        // The order of the groups matters to the tests. Sustain is group 0 and goes into layer 0
        // by default, and the wheels put "-" before the groups, so Sustain is choice 1 and Legato
        // Forte is choice 2.
        WriteBank("bank/strings.sfz", "<group>\ngroup_label=Sustain\n" + Region("s48.wav", 48, 0, 127) +
                                          Region("s60.wav", 60, 0, 127) + Region("s72.wav", 72, 0, 127) +
                                          "<group>\ngroup_label=Legato Forte\n" + Region("legato.wav", 60, 0, 127));
    }

    static std::string Region(const std::string& sample, int key, int lovel, int hivel)
    {
        // No lokey or hikey is written, so the tests steer the choice of region by key centre and
        // velocity range alone. The sample name is relative to the bank's folder.
        return "<region>\nsample=" + sample + "\npitch_keycenter=" + std::to_string(key) +
               "\nlovel=" + std::to_string(lovel) + "\nhivel=" + std::to_string(hivel) + "\n";
    }
    void WriteBank(const std::string& name, const std::string& text) { WriteText(rig.Path(name), text); }
    std::string BankPath(const std::string& name = "bank/strings.sfz") const { return rig.Path(name).string(); }

    std::unique_ptr<Processor2> Create(const std::string& name = "bank/strings.sfz", const std::string& state = {})
    {
        // The type is left empty, so the factory has to recognise the sampler from the bank's
        // path.
        return rig.Create(BankPath(name), {}, state);
    }
    static SFZSamplerModule& Module(const std::unique_ptr<Processor2>& p)
    {
        SFZSamplerModule* m = SamplerRig::ModuleOf<SFZSamplerModule>(p);
        EXPECT_NE(m, nullptr);
        return *m;
    }
    static std::string Saved(Processor2& p)
    {
        // The state is written to a buffer of its own and then rendered as text. The cast needs p
        // to be a module host, which is what the factory builds in these tests.
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        // If nothing is saved, this text takes the place of the state, so a comparison fails with
        // a readable difference.
        if (!static_cast<ModuleHostProcessor&>(p).SaveState(output, nullptr))
            return "<nothing>";
        return RenderStateText(buffer);
    }
    static std::vector<std::string> Lines(const std::string& text)
    {
        // Spaces at both ends are cut and blank lines dropped, so comparisons do not depend on
        // indentation: "  gain : 0.50  " becomes "gain : 0.50".
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
        {
            const auto first = line.find_first_not_of(' ');
            if (first != std::string::npos)
                lines.push_back(line.substr(first, line.find_last_not_of(' ') + 1 - first));
        }
        return lines;
    }

    // One block of the frame through the processor, as the output stage calls it.
    void Block(Processor2& p, FrameScript& script, int n = 256)
    {
        // The count is set again before each block because the processor gets the value by
        // pointer. Step follows the processing, so the notes just started are seen by this block
        // first.
        value.count = n;
        p.ProcessAudio(&value, &script.frame);
        script.Step();
    }
    // The pitch that middle C (note id) plays at over 40 blocks, the groups published first.
    double MiddleCFrequency(Processor2& p, std::int32_t id)
    {
        // Publishing has to come before the first block, or the note would have no groups to play
        // from.
        rig.Publish();
        FrameScript script;
        script.Start(id, 60.0f, 100.0f);
        BlockRenderer renderer(p);
        renderer.Blocks(script, 40);
        return MeasureFrequency(renderer.left, 44100.0, 1024, 261.63);
    }
    // The voice of note id, or null.
    static const SamplerVoice* Voice(SFZSamplerModule& m, std::int32_t id)
    {
        // Look the voice up again after each block instead of keeping the pointer: a block can
        // remove voices, as it does after the choice of a group.
        auto& voices = const_cast<SamplerVoiceTable&>(m.VoiceEngine().voices);
        return voices.Find(id);
    }

    SamplerRig rig;
    // Shared by all calls of Block, which keeps the value itself out of the allocation count.
    SignalValue value{256};
};

TEST_F(SFZSamplerTest, TheFactoryBuildsTheSamplerForQuenplerBankPathsAndTheSFZType)
{
    // The bare name gives the same module without a bank: no groups, and so nothing in layer 0.
    auto quenpler = rig.Create("Quenpler");
    ASSERT_NE(quenpler, nullptr) << rig.error;
    EXPECT_EQ(quenpler->GetName(), "Quenpler");
    EXPECT_TRUE(Module(quenpler).Groups().empty());
    EXPECT_EQ(Module(quenpler).LayerGroup(0), nullptr);

    auto bank = Create();
    ASSERT_NE(bank, nullptr) << rig.error;
    EXPECT_EQ(bank->GetName().toStdString(), BankPath()); // the type name a patch stores
    SFZSamplerModule& m = Module(bank);
    ASSERT_EQ(m.Groups().size(), 2u);
    ASSERT_NE(m.LayerGroup(0), nullptr); // group 0 into layer 0 without saved state
    EXPECT_EQ(m.LayerGroup(0)->name, "Sustain");
    EXPECT_EQ(m.LayerGroup(0)->regions[0].sampleRate, 44100.0f);
    // The default fills layer 0 alone, although the bank has a second group.
    EXPECT_EQ(m.LayerGroup(1), nullptr);
    EXPECT_TRUE(m.CaptionTexture()->HasText(SFZSamplerModule::kCaption));

    // The extension is matched whatever its case. The copy lies in the same folder, so its
    // relative sample names still resolve.
    std::filesystem::copy_file(rig.Path("bank/strings.sfz"), rig.Path("bank/UPPER.SFZ"));
    auto upper = rig.Create(BankPath("bank/UPPER.SFZ"));
    ASSERT_NE(upper, nullptr) << rig.error;
    EXPECT_EQ(Module(upper).Groups().size(), 2u) << Module(upper).BankPath();

    // The same path with the type given outright must lead to the same bank.
    auto typed = rig.Create(BankPath(), "SFZ");
    ASSERT_NE(typed, nullptr) << rig.error;
    EXPECT_EQ(Module(typed).Groups().size(), 2u);

    // An unreadable bank: no groups, the wheels offer only "-", no message.
    auto missing = rig.Create(BankPath("bank/none.sfz"));
    ASSERT_NE(missing, nullptr) << rig.error;
    EXPECT_EQ(Module(missing).LayerAt(0).groupSelector.GetItemCount(), 1);
    EXPECT_EQ(Module(missing).LayerAt(0).groupSelector.GetItemName(0), "-");
    EXPECT_TRUE(rig.api.messages.empty());

    // The audio itself is valid. What is tested is that a CAF with an unlisted name yields a
    // module without groups instead of a failure.
    WriteCaf(rig.Path("bank/Other.caf"), Sine(4096, 440.0, 44100.0), 44100.0);
    auto caf = rig.Create(BankPath("bank/Other.caf"));
    ASSERT_NE(caf, nullptr) << rig.error;
    EXPECT_TRUE(Module(caf).Groups().empty()); // not one of the consolidated banks
}

TEST_F(SFZSamplerTest, SlotDefaultsGainTextsAndTheStrikeItems)
{
    auto p = Create();
    SFZSamplerModule& m = Module(p);
    // The row points into the host's edit row, so it shows the defaults that the module's
    // construction left there.
    const ParameterSlot* row = rig.api.grid.GetEditRow(SamplerRig::kHost);
    EXPECT_EQ(row[2].type, SlotType::Strike);
    EXPECT_EQ(row[3].type, SlotType::Pressure);
    EXPECT_EQ(row[4].type, SlotType::Brightness);
    EXPECT_FLOAT_EQ(row[5].a, 0.5f);
    EXPECT_FLOAT_EQ(row[9].a, 0.5f);
    EXPECT_FLOAT_EQ(row[0].a, 1.0f);
    EXPECT_EQ(rig.api.controlKinds[SamplerRig::kHost][0], 7);
    for (int slot : {2, 3, 4, 5})
        EXPECT_EQ(rig.api.controlKinds[SamplerRig::kHost][slot], 6) << slot;

    // The three texts fit 20 * gain - 10: 0 gives -10, 0.5 gives 0 and 0.75 gives 5.
    for (auto [gain, text] : {std::pair{0.0f, "-10dB"}, std::pair{0.75f, "5dB"}, std::pair{0.5f, "0dB"}})
    {
        // The value goes straight into the slot, and DrawSlot then brings the texture's text up to
        // date. The check has to come after the drawing.
        rig.api.grid.GetEditRow(SamplerRig::kHost)[9].StoreValue(gain);
        m.DrawSlot(9, m.slotTextures[9], false);
        EXPECT_TRUE(m.slotTextures[9]->HasText(text)) << text;
    }

    SFZSamplerModule::StrikeTriggerSelector& strike = m.LayerAt(1).strikeTrigger;
    std::vector<std::string> items;
    items.reserve(10);
    for (int i = 0; i < strike.GetItemCount(); ++i)
        items.push_back(strike.GetItemName(i));
    EXPECT_EQ(items,
              (std::vector<std::string>{"ANY STRIKE", "STRIKE > 10", "STRIKE > 20", "STRIKE > 30", "STRIKE > 40",
                                        "STRIKE > 50", "STRIKE > 60", "STRIKE > 70", "STRIKE > 80", "STRIKE > 90"}));
    // Item i stands for the threshold 10 * i, so item 3 stores 30, and GetCurrent has to lead back
    // from the stored 30 to 3.
    strike.Select(3);
    EXPECT_EQ(m.LayerAt(1).strikeLow.load(), 30);
    EXPECT_EQ(strike.GetCurrent(), 3);
    // "ANY STRIKE" stores 0, while a layer read from state text without a valid strike range has
    // 1.
    strike.Select(0);
    EXPECT_EQ(m.LayerAt(1).strikeLow.load(), 0);
    EXPECT_EQ(m.LayerAt(1).groupSelector.GetItemName(0), "-");
    // Item 0 is "-", so group g is item g + 1: Legato Forte, group 1, is item 2.
    EXPECT_EQ(m.LayerAt(1).groupSelector.GetItemName(2), "Legato Forte");
    // Group 0, loaded by default, shows as item 1.
    EXPECT_EQ(m.LayerAt(0).groupSelector.GetCurrent(), 1);
    EXPECT_EQ(m.LayerAt(0).pitchTrigger.GetItemName(0), "ANY PITCH");
    EXPECT_EQ(m.LayerAt(2).groupSelector.ReservedSelectorQuery(), 1); // the click opens the list
    // Items go in steps of 10 ms, so item 9 reads 90.
    EXPECT_EQ(m.LayerAt(0).fadeOut.GetItemName(9), "FADE-OUT AT 90 MS");
}

TEST_F(SFZSamplerTest, ThePanelShowsTheLayersWheelsTheirRegionsAndTheCaption)
{
    auto p = Create();
    SFZSamplerModule& m = Module(p);
    SpriteEntry area;
    area.w = 400.0f;
    area.h = 300.0f;
    InputSnapshot mouse;
    // Emptied first, so that the counts below cover this one drawing of the panel.
    m.api.GetSprites().clear();
    m.DrawPanel(area, mouse, nullptr);
    const std::vector<SpriteEntry>& sprites = m.api.GetSprites();
    // Counts the sprites that use a given texture, compared by pointer. Two textures with the same
    // text are still told apart.
    auto shown = [&](const SecretTexture* t) {
        return std::count_if(sprites.begin(), sprites.end(), [t](const SpriteEntry& e) { return e.texture == t; });
    };
    EXPECT_EQ(shown(m.CaptionTexture()), 1);
    EXPECT_TRUE(m.LayerAt(0).textures[0]->HasText("Sustain"));
    EXPECT_TRUE(m.LayerAt(1).textures[0]->HasText("-"));
    EXPECT_TRUE(m.LayerAt(0).textures[1]->HasText("ANY STRIKE"));
    // Layer 0's region map: three regions on white keys (C3, C4, C5) use the light texture.
    EXPECT_EQ(shown(m.LayerAt(0).textures[2]), 3);
    // No key centre of layer 0 lies on a black key, so the other region texture must not appear.
    EXPECT_EQ(shown(m.LayerAt(0).textures[3]), 0);
    for (int slot : {2, 3, 4, 5, 9})
        EXPECT_GE(shown(m.slotTextures[slot]), 1) << slot;

    // A click on layer 1's wheel opens its full list at the end of that layer's drawing.
    struct Views : RenderLoop
    {
        // This loop merely collects the views it is handed and never runs them, so it has to
        // destroy them itself.
        ~Views() override
        {
            for (View* v : pushed)
                View::Destroy(v);
        }
        void RequestPush(View* view) override { pushed.push_back(view); }
        std::vector<View*> pushed;
    } views;
    // The query stands for the click. It leaves a request that the next drawing with a render loop
    // carries out.
    EXPECT_EQ(m.LayerAt(1).groupSelector.ReservedSelectorQuery(), 1);
    m.DrawPanel(area, mouse, &views);
    EXPECT_EQ(views.pushed.size(), 1u);
    // The second drawing must not push another view: one click opens the list once.
    m.DrawPanel(area, mouse, &views);
    EXPECT_EQ(views.pushed.size(), 1u);
}

TEST_F(SFZSamplerTest, LayersAreWrittenAndReadBackAsStateText)
{
    // The layers come out of order, 1, 2, 0, so they have to be matched by name and not by
    // position.
    auto p = Create("bank/strings.sfz",
                    "layer1 : { group : \"Legato Forte\"\n strike : 30 .. 128 }\n"
                    "layer2 : { group : \"Missing\" }\nlayer0 : { group : \"Sustain\"\nstrike : 0 .. 128 }");
    ASSERT_NE(p, nullptr) << rig.error;
    SFZSamplerModule& m = Module(p);
    EXPECT_EQ(m.LayerAt(1).strikeLow.load(), 30);
    EXPECT_EQ(m.LayerAt(0).strikeLow.load(), 1); // "0 .. 128" is ignored
    EXPECT_EQ(m.LayerGroup(2), nullptr);         // a group the bank lacks
    const std::vector<std::string> lines = Lines(Saved(*p));
    // What is left out matters as much as what is written. Layer 0 has no strike line because its
    // low end is still the default 1, and layer 2 is missing altogether because it has no group.
    const std::vector<std::string> expected = {"enable : 1.00",
                                               "gain : 0.50",
                                               "glide : 0.50",
                                               "layer0 :",
                                               "{",
                                               "group : \"Sustain\"",
                                               "}",
                                               "layer1 :",
                                               "{",
                                               "group : \"Legato Forte\"",
                                               "strike : 30 .. 128",
                                               "}"};
    EXPECT_EQ(lines, expected);

    // Lines took the line breaks away, so they are put back before the text is read again.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    // Saving, loading and saving again must give the same lines, so nothing drifts or is lost on
    // the way.
    auto again = Create("bank/strings.sfz", text);
    EXPECT_EQ(Lines(Saved(*again)), expected);
    EXPECT_EQ(Module(again).LayerGroup(1)->name, "Legato Forte");
}

TEST_F(SFZSamplerTest, AFirstGroupThatCannotLoadIsReportedAndLeavesNoCaption)
{
    // The only group names a file that does not exist. Layer 0 takes the first group during
    // construction, so the failure happens inside Create.
    WriteBank("bank/broken.sfz", "<group>\ngroup_label=Gone\n" + Region("missing.wav", 60, 0, 127));
    auto p = Create("bank/broken.sfz");
    ASSERT_NE(p, nullptr) << rig.error;
    ASSERT_EQ(rig.api.messages.size(), 1u);
    // The message gives the full path, resolved against the bank's folder, and not the name as the
    // bank writes it.
    EXPECT_EQ(rig.api.messages[0],
              "Error loading sampler: " + rig.Path("bank/missing.wav").string() + ": no such file");
    EXPECT_EQ(Module(p).LayerGroup(0), nullptr);
    EXPECT_FALSE(Module(p).CaptionTexture()->HasText(SFZSamplerModule::kCaption));

    // Without settings even the good bank leaves layer 0 empty, and the caption is missing as
    // well.
    rig.api.hasSettings = false;
    auto unprepared = Create();
    EXPECT_EQ(Module(unprepared).LayerGroup(0), nullptr);
    EXPECT_FALSE(Module(unprepared).CaptionTexture()->HasText(SFZSamplerModule::kCaption));
}

TEST_F(SFZSamplerTest, AGroupWithAnUnusableSampleFailsAndTheLayerKeepsItsGroup)
{
    // A folder with a sample's name: it exists, but cannot be read as audio.
    std::filesystem::create_directories(rig.Path("bank/folder.wav"));
    WriteText(rig.Path("bank/text.wav"), "not audio");
    for (const char* sample : {"missing.wav", "folder.wav", "text.wav", ""})
    {
        SCOPED_TRACE(sample);
        // The good group comes first, so layer 0 loads it by default. The bad one is then choice
        // 2.
        WriteBank("bank/mixed.sfz", "<group>\ngroup_label=Good\n" + Region("s60.wav", 60, 0, 127) +
                                        "<group>\ngroup_label=Bad\n" + Region(sample, 60, 0, 127));
        auto p = Create("bank/mixed.sfz");
        SFZSamplerModule& m = Module(p);
        // The note below needs the groups published to the audio side before the first block.
        rig.Publish();
        FrameScript script;
        script.Start(7, 60.0f, 100.0f);
        Block(*p, script);
        ASSERT_NE(Voice(m, 7), nullptr);
        Block(*p, script);
        // The note is on its region's key centre and moves about one sample per output sample. Two
        // blocks of 256 bring it near 512, which is what the limit of 400 relies on.
        EXPECT_GT(Voice(m, 7)->position, 400.0f);
        m.ChooseGroup(0, 2);
        // The load runs on another thread, so its outcome may be checked only after this wait.
        m.WaitForGroupLoads();
        EXPECT_EQ(m.LayerGroup(0)->name, "Good");
        Block(*p, script);
        // Removed at the choice's start though it failed: the note starts again.
        ASSERT_NE(Voice(m, 7), nullptr);
        // A voice that had gone on would be near 768 after three blocks. A restarted one has
        // played a single block of 256, hence the limit of 300.
        EXPECT_LT(Voice(m, 7)->position, 300.0f);
    }
}

// Libraries often keep their samples beside the bank's folder: such a path is a regular file to
// read like any other.
TEST_F(SFZSamplerTest, SamplesBesideTheBanksFolderLoadAsRegularFiles)
{
    WriteWav(rig.Path("Samples/c4.wav"), {Sine(44100, 261.63, 44100.0)}, 44100.0);
    // The name uses backslashes and climbs out of the bank's folder. It has to lead to
    // Samples/c4.wav beside it, so the loader must treat the backslashes as separators.
    WriteBank("bank/beside.sfz", "<group>\ngroup_label=Beside\n" + Region("..\\Samples\\c4.wav", 60, 0, 127));
    auto p = Create("bank/beside.sfz");
    ASSERT_NE(p, nullptr) << rig.error;
    SFZSamplerModule& m = Module(p);
    // The streamed front() is evaluated only when the expectation fails, and then the list has at
    // least one entry.
    EXPECT_TRUE(rig.api.messages.empty()) << rig.api.messages.front();
    ASSERT_NE(m.LayerGroup(0), nullptr);
    EXPECT_NE(m.LayerGroup(0)->regions[0].leftSamples, nullptr);
    // The pitch shows that the right sample sounds, beyond the fact that some data was loaded.
    EXPECT_NEAR(MiddleCFrequency(*p, 4), 261.63, 0.5);
}

// Whether the first group fails at construction or a chosen one later, the message names the
// sample and says why.
TEST_F(SFZSamplerTest, EveryRefusedSampleIsNamedWithTheReason)
{
    std::filesystem::create_directories(rig.Path("bank/folder.wav"));
    WriteText(rig.Path("bank/text.wav"), "not audio");
    // Opening a named pipe for reading normally blocks until a writer appears. The test would hang
    // here if the loader opened the file before checking its kind.
    ASSERT_EQ(::mkfifo(rig.Path("bank/fifo.wav").c_str(), 0600), 0);
    struct Case
    {
        std::string sample;
        std::string reason;
    };
    // The reason is looked for as a part of the message, so the folder in front of the file name
    // does not matter.
    const Case cases[] = {
        {"missing.wav", "missing.wav: no such file"},
        {"folder.wav", "folder.wav: not a regular file"},
        {"fifo.wav", "fifo.wav: not a regular file"},
        {"text.wav", "text.wav: no audio format reads it"},
        {"", "a region names no sample"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sample);
        // The bad group is first this time, so it fails once in Create and again when it is chosen
        // below as item 1.
        WriteBank("bank/broken.sfz", "<group>\ngroup_label=Bad\n" + Region(c.sample, 60, 0, 127) +
                                         "<group>\ngroup_label=Good\n" + Region("s60.wav", 60, 0, 127));
        // Cleared before Create, because the construction itself must add exactly one message.
        rig.api.messages.clear();
        auto p = Create("bank/broken.sfz");
        ASSERT_NE(p, nullptr) << rig.error;
        SFZSamplerModule& m = Module(p);
        ASSERT_EQ(rig.api.messages.size(), 1u);
        EXPECT_EQ(rig.api.messages[0].rfind("Error loading sampler: ", 0), 0u) << rig.api.messages[0];
        EXPECT_NE(rig.api.messages[0].find(c.reason), std::string::npos) << rig.api.messages[0];
        EXPECT_EQ(m.LayerGroup(0), nullptr);

        // Layer 1 gets the good group first, so that the failed choice below has something to
        // keep.
        m.ChooseGroup(1, 2);
        m.WaitForGroupLoads();
        ASSERT_NE(m.LayerGroup(1), nullptr);
        // Starts a new count for the chosen group, apart from the message of the construction.
        rig.api.messages.clear();
        m.ChooseGroup(1, 1);
        m.WaitForGroupLoads();
        // The failed load leaves the earlier group in place, as nothing is exchanged until a whole
        // group has loaded.
        EXPECT_EQ(m.LayerGroup(1)->name, "Good");
        ASSERT_EQ(rig.api.messages.size(), 1u);
        EXPECT_NE(rig.api.messages[0].find(c.reason), std::string::npos) << rig.api.messages[0];
    }
}

// Saturating would give a region no key can reach, silently.
TEST_F(SFZSamplerTest, NumbersBeyondAnIntAreRefusedWithAMessage)
{
    // 99999999999 is beyond the int maximum of 2147483647. Saturated, lokey would lie far above
    // hikey=50 and the region could never sound. The region stands first, so the check of
    // regions[0] below also shows that the next one moved up.
    WriteBank("bank/huge.sfz", "<group>\ngroup_label=Huge\n<region>\nsample=s48.wav\nlokey=99999999999\n"
                               "hikey=50\npitch_keycenter=48\n" +
                                   Region("s60.wav", 60, 0, 127));
    auto p = Create("bank/huge.sfz");
    ASSERT_NE(p, nullptr) << rig.error;
    SFZSamplerModule& m = Module(p);
    ASSERT_EQ(rig.api.messages.size(), 1u);
    // The message quotes the entry as written in the bank and names the sample, so a user can find
    // the line.
    EXPECT_NE(rig.api.messages[0].find("lokey=99999999999"), std::string::npos) << rig.api.messages[0];
    EXPECT_NE(rig.api.messages[0].find("s48.wav"), std::string::npos) << rig.api.messages[0];
    ASSERT_NE(m.LayerGroup(0), nullptr);
    ASSERT_EQ(m.LayerGroup(0)->regions.size(), 1u) << "the region is refused, the others play";
    EXPECT_EQ(m.LayerGroup(0)->regions[0].keyCenter, 60);
}

TEST_F(SFZSamplerTest, RegionChoiceSkipsKeyCentreZeroAndFallsBackToTheNearestRegion)
{
    // The nearest region is the one with the closest key centre. Note 62 is 2 keys from 60 and 10
    // from 72, and note 70 the reverse. Note 10 is 10 keys from centre 0 and 90 from 100, so the
    // unplayable centre 0 wins and gives silence. Note 90 is 10 keys from 100, which plays. In the
    // first case strike 100 misses every velocity range of 1 to 20, so the ranges have to be
    // dropped.
    struct Case
    {
        std::string regions;
        float note;
        float strike;
        int expected; // key centre played, 0 for none
    } cases[] = {
        // Every region soft-only: a hard note still sounds through the second pass.
        {Region("s60.wav", 60, 1, 20) + Region("s72.wav", 72, 1, 20), 62.0f, 100.0f, 60},
        {Region("s60.wav", 60, 1, 20) + Region("s72.wav", 72, 1, 20), 70.0f, 10.0f, 72},
        // The nearest region has key centre 0: nothing plays, though another region would.
        {Region("s48.wav", 0, 0, 127) + Region("s72.wav", 100, 0, 127), 10.0f, 100.0f, 0},
        {Region("s48.wav", 0, 0, 127) + Region("s72.wav", 100, 0, 127), 90.0f, 100.0f, 100},
    };
    std::int32_t id = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.note) + " at " + std::to_string(c.strike));
        // Each case rewrites the same bank and builds a new processor from it.
        WriteBank("bank/choice.sfz", "<group>\ngroup_label=A\n" + c.regions);
        auto p = Create("bank/choice.sfz");
        SFZSamplerModule& m = Module(p);
        rig.Publish();
        FrameScript script;
        script.Start(id, c.note, c.strike);
        Block(*p, script);
        const SamplerVoice* v = Voice(m, id);
        // A voice exists even when no region was found. Silence shows as an empty region list and
        // not as a missing voice.
        ASSERT_NE(v, nullptr);
        if (c.expected == 0)
            EXPECT_TRUE(v->regions.empty());
        else
        {
            ASSERT_EQ(v->regions.size(), 1u);
            EXPECT_EQ(v->regions[0]->keyCenter, c.expected);
        }
        // A layer kept to harder strikes takes no part.
        m.LayerAt(0).strikeTrigger.Select(9);
        // Item 9 asks for strikes above 90, so a note at 50 finds no layer. It needs a new id,
        // because the first note is still held with its own voice.
        script.Start(++id, c.note, 50.0f);
        Block(*p, script);
        EXPECT_TRUE(Voice(m, id)->regions.empty());
        ++id;
    }
}

TEST_F(SFZSamplerTest, ChoosingAGroupLoadsItOffTheAudioThreadAndRetiresTheOldOne)
{
    auto p = Create();
    SFZSamplerModule& m = Module(p);
    rig.Publish();
    FrameScript script;
    script.Start(5, 60.0f, 100.0f);
    Block(*p, script);
    ASSERT_NE(Voice(m, 5), nullptr);
    // A weak pointer watches the old group without keeping it alive, so expired() tells when its
    // last owner is gone.
    const std::weak_ptr<const SFZSamplerModule::Group> old = m.LayerGroup(0);

    // Choice 2 is Legato Forte, as item 0 of the wheel is "-".
    m.ChooseGroup(0, 2);
    m.WaitForGroupLoads();
    EXPECT_EQ(m.LayerGroup(0)->name, "Legato Forte");
    EXPECT_FALSE(old.expired()); // the audio thread has not seen the exchange yet
    Block(*p, script);
    // Every voice went at the block's start; the note starts again on the new group.
    ASSERT_NE(Voice(m, 5), nullptr);
    // The region keeps the path as the bank writes it, relative to the bank's folder.
    EXPECT_EQ(Voice(m, 5)->regions[0]->path, "legato.wav");
    // One block of 256 since the restart. A voice carried over from the old group would be near
    // 512.
    EXPECT_LT(Voice(m, 5)->position, 300.0f);
    script.Start(6, 60.0f, 100.0f);
    Block(*p, script);
    ASSERT_NE(Voice(m, 6), nullptr);
    EXPECT_EQ(Voice(m, 6)->regions[0]->path, "legato.wav");
    // The retired group may go now, because a block has run since the exchange and no voice uses
    // the old regions.
    m.CollectRetiredGroups();
    EXPECT_TRUE(old.expired());
    // What remains is the group in layer 0.
    EXPECT_EQ(m.HeldGroupCount(), 1);

    // "-" stops future voices from using the layer; the sounding voice keeps its group alive.
    const std::weak_ptr<const SFZSamplerModule::Group> legato = m.LayerGroup(0);
    m.LayerAt(0).groupSelector.Select(0);
    EXPECT_EQ(m.LayerGroup(0), nullptr);
    // A new note finds no layer to play from, while note 6 sounds on in the same block.
    script.Start(8, 62.0f, 100.0f);
    Block(*p, script);
    EXPECT_TRUE(Voice(m, 8)->regions.empty());
    ASSERT_NE(Voice(m, 6), nullptr);
    m.CollectRetiredGroups();
    // Collecting must pass over a group that voices still play, or their region pointers would be
    // left dangling.
    EXPECT_FALSE(legato.expired());
    // Both notes play regions of the legato group, so both have to end before it can be released.
    // Note 8 has no regions and holds nothing.
    script.End(6);
    script.End(5);
    // 200 blocks of 256 are 51200 samples, about 1.16 s at 44.1 kHz: longer than the one-second
    // sample, and time for the release to finish.
    for (int b = 0; b < 200; ++b)
        Block(*p, script);
    EXPECT_EQ(Voice(m, 6), nullptr);
    // With the voices gone, nothing but the list of retired groups still held it.
    m.CollectRetiredGroups();
    EXPECT_TRUE(legato.expired());
}

TEST_F(SFZSamplerTest, ABlockOfTheFactoryBuiltSamplerAllocatesNothing)
{
    // A build that does not count would report zero whatever the block did.
    if (!AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in this build";
    auto p = Create();
    rig.Publish();
    // Done before the counter exists, so preparing for the rate and block size is not measured.
    p->SetSampleRate(44100, 256);
    FrameScript script;
    Block(*p, script); // first block: the frame copies reach their sizes
    AllocationCounter counter;
    for (int b = 0; b < 40; ++b)
    {
        // 32 notes start in every tenth block and end six blocks later, so the counted span holds
        // starts, held notes and releases. The ids are distinct over the whole run: 1 to 32, then
        // 1001 to 1032, and so on.
        if (b % 10 == 0)
            for (int k = 0; k < 32; ++k)
                script.Start(100 * b + k + 1, 40.0f + k, 30.0f + 3.0f * k);
        // End shrinks the frame's note list, so taking the first note each time empties it.
        if (b % 10 == 6)
            while (script.frame.noteCount > 0)
                script.End(script.frame.notes[0].id);
        Block(*p, script);
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST_F(SFZSamplerTest, AnEXSBankOfTypeSFZPlaysItsSamplesInsideAndBesideItsFolder)
{
    // Writes a bank with one group, one sample and one zone. The folder of the sample is stored in
    // the bank file, so the caller decides where the loader has to look.
    auto write = [&](const std::string& name, const std::string& sampleFolder) {
        ExsWriter w;
        w.Group("Pads");
        w.Sample("s60.wav", sampleFolder);
        ExsZone zone;
        zone.keyCenter = 60;
        // The sample's full length: one second at 44.1 kHz.
        zone.end = 44100;
        w.Zone(zone);
        std::ofstream out(rig.Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
    };
    write("bank/pads.exs", rig.Path("bank").string());
    // The type is given because the path does not end in .sfz. The loader still has to see that
    // the content is an EXS bank.
    auto p = rig.Create(BankPath("bank/pads.exs"), "SFZ");
    ASSERT_NE(p, nullptr) << rig.error;
    SFZSamplerModule& m = Module(p);
    ASSERT_EQ(m.Groups().size(), 1u);
    ASSERT_NE(m.LayerGroup(0), nullptr);
    EXPECT_NE(m.LayerGroup(0)->regions[0].leftSamples, nullptr);
    EXPECT_NEAR(MiddleCFrequency(*p, 31), 261.63, 0.5);

    // Samples in a folder beside the bank's, not inside it, load as well.
    WriteWav(rig.Path("elsewhere/s60.wav"), {Sine(44100, 261.63, 44100.0)}, 44100.0);
    // The name s60.wav also exists in the bank's own folder, but the folder stored in this bank is
    // the other one.
    write("bank/outside.exs", rig.Path("elsewhere").string());
    auto outside = rig.Create(BankPath("bank/outside.exs"), "SFZ");
    ASSERT_NE(Module(outside).LayerGroup(0), nullptr);
    EXPECT_NE(Module(outside).LayerGroup(0)->regions[0].leftSamples, nullptr);
    EXPECT_TRUE(rig.api.messages.empty()) << rig.api.messages.front();
}

// ---------------------------------------------------------------------------------------------
// Consolidated CAF banks

// The fingerprint of the 2048 samples from position, by a direct DFT.
Fingerprint DirectFingerprint(const std::vector<float>& x, std::size_t position)
{
    // The 2048 factors e^(-2 pi j i / 2048) are computed once and kept, since the test below calls
    // this function for hundreds of positions.
    static const std::vector<std::complex<double>> turns = [] {
        std::vector<std::complex<double>> t(2048);
        for (int i = 0; i < 2048; ++i)
            t[static_cast<std::size_t>(i)] = std::polar(1.0, -2.0 * std::numbers::pi * i / 2048.0);
        return t;
    }();
    std::vector<double> windowed(2048);
    for (int i = 0; i < 2048; ++i)
    {
        const std::size_t at = position + static_cast<std::size_t>(i);
        // A Hamming window with the exact coefficients 25/46 and 21/46. It rises from 4/46 at i =
        // 0 to 1 at i = 1024.
        const double w = 0.5434782608695652 - 0.4565217391304348 * std::cos(2.0 * std::numbers::pi * i / 2048.0);
        // Past the end of the audio the samples count as zero, so a position near the end is still
        // valid.
        windowed[static_cast<std::size_t>(i)] = (at < x.size() ? x[at] : 0.0) * w;
    }
    // The loop fills bins 0 to 127. The others stay zero, and the tones of the test lie well below
    // bin 128.
    float magnitudes[512] = {};
    for (int k = 0; k < 128; ++k)
    {
        std::complex<double> sum = 0.0;
        // The factors repeat every 2048 steps, so k * i can be reduced to an index of the table.
        // The product is at most 127 * 2047 = 259969, which fits an int.
        for (int i = 0; i < 2048; ++i)
            sum += windowed[static_cast<std::size_t>(i)] * turns[static_cast<std::size_t>((k * i) % 2048)];
        magnitudes[k] = static_cast<float>(std::abs(sum));
    }
    return FingerprintOfMagnitudes(magnitudes);
}

std::string MapLine(const Fingerprint& q, int key)
{
    std::string line;
    // Each level becomes one hex digit from its low four bits.
    for (std::uint8_t v : q)
        line += "0123456789ABCDEF"[v & 15];
    char tail[16];
    // Key 50 gives " 50 00," after the digits: seven characters and the terminator, well within
    // the 16 bytes.
    std::snprintf(tail, sizeof tail, " %02d %02d,", key, 0);
    return line + tail;
}

TEST_F(SFZSamplerTest, AConsolidatedBankFindsItsRegionsByTheirFingerprints)
{
    const double rate = 44100.0;
    // 20480 is 80 * 256, so each tone starts on the grid of 256 that the search below uses.
    const int tone = 20480;
    std::vector<float> audio;
    // Whole bin numbers put a whole number of periods into the 2048-sample window, 20 of them at
    // about 430.7 Hz for the first tone. The magnitudes are then the same wherever the window lies
    // inside a tone, and the three tones differ in their peak bin.
    const double bins[] = {20.0, 33.0, 51.0};
    for (double bin : bins)
    {
        const std::vector<float> s = Sine(tone, bin * rate / 2048.0, rate, 0.4);
        audio.insert(audio.end(), s.begin(), s.end());
    }
    WriteCaf(rig.Path("bank/Studio Violas.caf"), audio, rate);

    std::string list = "Violas:\n[\n";
    std::vector<std::size_t> expected;
    for (int t = 0; t < 3; ++t)
    {
        // Taken 4096 samples into the tone, so the window ends at 6144 and touches neither
        // neighbour.
        const Fingerprint q = DirectFingerprint(audio, static_cast<std::size_t>(t) * tone + 4096);
        list += MapLine(q, 50 + t) + "\n";
        std::size_t last = 0;
        // Many positions inside a tone share its fingerprint, so a rule has to pick one. The last
        // match on the grid of 256 is what the bank is expected to find.
        for (std::size_t pos = 0; pos < audio.size(); pos += 256)
            if (DirectFingerprint(audio, pos) == q)
                last = pos;
        expected.push_back(last);
    }
    list += "]\n";
    const std::filesystem::path regions = rig.dataHome.path() / "Virelo" / "Regions";
    // The map has the bank's name with .txt and lies under the data folder. It has to be there
    // before Create, which reads it while building the module.
    WriteText(regions / "Studio Violas.txt", list);

    auto p = Create("bank/Studio Violas.caf");
    SFZSamplerModule& m = Module(p);
    ASSERT_EQ(m.Groups().size(), 1u);
    EXPECT_EQ(m.Groups()[0].name, "Violas");
    ASSERT_EQ(m.Groups()[0].regions.size(), 3u);
    for (int t = 0; t < 3; ++t)
    {
        const SampleRegion& r = m.Groups()[0].regions[static_cast<std::size_t>(t)];
        EXPECT_EQ(r.keyCenter, 50 + t);
        EXPECT_EQ(r.sampleStart, static_cast<std::int32_t>(expected[static_cast<std::size_t>(t)])) << t;
        // The end lies 132300 samples on, three seconds at 44.1 kHz. It is not cut to the audio,
        // which has 61440 samples in all.
        EXPECT_EQ(r.sampleEnd, r.sampleStart + 132300);
        // Every region reads from the one CAF, at its own start.
        EXPECT_EQ(r.path, BankPath("bank/Studio Violas.caf"));
        EXPECT_EQ(r.hiKey, 127);
    }

    // One changed level: that line finds no position.
    std::string changed = list;
    // Skips the opening bracket's line, finds the end of the first entry and steps to the start of
    // the second.
    const std::size_t second = changed.find('\n', changed.find("[\n") + 2) + 1;
    // One digit within the fingerprint is replaced by a different one whatever it was: F becomes
    // E, and anything else becomes F.
    changed[second + 10] = changed[second + 10] == 'F' ? 'E' : 'F';
    WriteText(regions / "Studio Violas.txt", changed);
    auto q = Create("bank/Studio Violas.caf");
    ASSERT_EQ(Module(q).Groups().size(), 1u);
    const SampleRegion& none = Module(q).Groups()[0].regions[1];
    // The entry keeps its place as an empty region, so the ones after it do not move up. Its key
    // centre 0 is the value that the choice of regions never plays.
    EXPECT_EQ(none.path, "");
    EXPECT_EQ(none.keyCenter, 0);
    // The entry before the changed one is still found, so one bad line does not spoil the map.
    EXPECT_EQ(Module(q).Groups()[0].regions[0].keyCenter, 50);
}

} // namespace

} // namespace ambrin
