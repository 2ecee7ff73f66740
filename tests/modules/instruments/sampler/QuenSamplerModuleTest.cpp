// The Quenpler sampler built by the program's factory from a description over generated banks.

#include "modules/instruments/sampler/QuenSamplerModule.h"

#include "tests/modules/instruments/SynthTestSupport.h"
#include "tests/modules/instruments/sampler/SamplerTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrin {

using namespace ambrin::test;

namespace {

// ---------------------------------------------------------------------------------------------
// The module

class QuenSamplerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One second of sound, at the pitch of the key centre that the bank below gives it.
        WriteWav(rig.Path("inst/banks/a60.wav"), {Sine(44100, 261.63, 44100.0)}, 44100.0);
        WriteWav(rig.Path("inst/banks/a72.wav"), {Sine(44100, 523.25, 44100.0)}, 44100.0);
        // Also one second, but at half the rate of the other two files, so a region made from it
        // shows whether loading converts the rate.
        WriteWav(rig.Path("inst/banks/b60.wav"), {Sine(22050, 261.63, 22050.0, 0.25)}, 22050.0);
        const std::string banks = rig.Path("inst/banks").string();
        // Group A has key centres 60 and 72, group B has 60 alone. The sample paths are absolute,
        // because the Quenpler refuses relative ones.
        WriteText(rig.Path("inst/banks/one.sfz"), "<group>\ngroup_label=A\n<region>\nsample=" + banks +
                                                      "/a60.wav\npitch_keycenter=60\n<region>\nsample=" + banks +
                                                      "/a72.wav\npitch_keycenter=72\n<group>\ngroup_label=B\n"
                                                      "<region>\nsample=" +
                                                      banks + "/b60.wav\npitch_keycenter=60\n");
    }

    std::unique_ptr<Processor2> Create(const std::string& layers)
    {
        // The layers text goes inside the instrument's braces, after the source line. The bank's
        // path there is relative to the folder of inst.txt, and each call overwrites that file.
        WriteText(rig.Path("inst/inst.txt"), "Test : Instrument\n{\n  source : \"banks/one.sfz\"\n" + layers + "\n}\n");
        return rig.Create(rig.Path("inst/inst.txt").string(), "instrument");
    }
    static QuenSamplerModule& Module(const std::unique_ptr<Processor2>& p)
    {
        QuenSamplerModule* m = SamplerRig::ModuleOf<QuenSamplerModule>(p);
        EXPECT_NE(m, nullptr);
        return *m;
    }
    // The regions of the voice that note id got in one block.
    std::vector<int> Play(Processor2& p, QuenSamplerModule& m, std::int32_t id, float note, float strike,
                          std::uint8_t flag = 0)
    {
        // A new script for each call, so the frame holds this one note and notes[0] below is
        // certain to be it.
        FrameScript script;
        script.Start(id, note, strike);
        script.frame.notes[0].flag = flag;
        SignalValue value(256);
        p.ProcessAudio(&value, &script.frame);
        std::vector<int> keys;
        // The table is reached through VoiceEngine() and cast so that Find can be called on it. A
        // note without a voice and a voice without regions both give an empty list.
        auto& voices = const_cast<SamplerVoiceTable&>(m.VoiceEngine().voices);
        if (const SamplerVoice* v = voices.Find(id))
            for (const SampleRegion* r : v->regions)
                keys.push_back(r->keyCenter);
        // End the note: the next block releases it.
        script.End(id);
        return keys;
    }

    SamplerRig rig;
};

TEST_F(QuenSamplerTest, TheFactoryBuildsItForAnInstrumentDescription)
{
    // The range 40 .. 84 takes in both key centres of group A, 60 and 72, hence the two regions
    // expected below.
    auto p = Create("  x : Layer { program : A\n pitch : 40 .. 84\n strike : 1 .. 128 }");
    ASSERT_NE(p, nullptr) << rig.error;
    EXPECT_EQ(p->GetName(), "inst.txt");
    QuenSamplerModule& m = Module(p);
    ASSERT_EQ(m.Layers().size(), 1u);
    ASSERT_EQ(m.Layers()[0].regions.size(), 2u);
    EXPECT_EQ(m.Layers()[0].regions[0].sampleRate, 44100.0f);
    EXPECT_NE(m.Layers()[0].regions[0].leftSamples, nullptr);
    EXPECT_EQ(m.GetPanelStyle().width, 4.0f);
    // The name plate is drawn first, as the check that follows looks at the text in its texture.
    m.DrawNamePlate("");
    EXPECT_TRUE(m.PathTexture()->HasText(m.DescriptionPath().c_str()));
}

TEST_F(QuenSamplerTest, LayersSoundByPitchStrikeAndArticulation)
{
    // Layers a and b differ in strike range, s and l need an articulation, none and short lack a
    // proper pitch range, and high leaves out key centre 60. The notes played below are chosen
    // around the reach of 10 keys: from 61, high's centre 72 is 11 away and adds nothing, and from
    // 83 the nearest centre, again 72, is also 11 away.
    auto p = Create("  a : Layer { program : A\n pitch : 40 .. 84\n strike : 1 .. 128 }\n"
                    "  b : Layer { program : B\n pitch : 40 .. 84\n strike : 60 .. 128 }\n"
                    "  s : Layer { program : A\n pitch : 40 .. 84\n strike : 1 .. 128\n articulation : staccato }\n"
                    "  l : Layer { program : B\n pitch : 40 .. 84\n strike : 1 .. 60\n articulation : legato }\n"
                    "  none : Layer { program : A\n strike : 1 .. 128 }\n"
                    "  short : Layer { program : A\n pitch : 60\n strike : 1 .. 128 }\n"
                    "  high : Layer { program : A\n pitch : 70 .. 84\n strike : 1 .. 128 }");
    QuenSamplerModule& m = Module(p);
    ASSERT_EQ(m.Layers().size(), 7u);
    EXPECT_TRUE(m.Layers()[4].regions.empty()); // no pitch range: 0..0 keeps nothing
    // A single number is not a range: the layer stays empty although group A has a region at
    // exactly 60.
    EXPECT_TRUE(m.Layers()[5].regions.empty());
    ASSERT_EQ(m.Layers()[6].regions.size(), 1u);              // only the key centre 72 lies in 70..84
    EXPECT_EQ(m.Layers()[1].regions[0].sampleRate, 44100.0f); // the 22.05 kHz sample converted

    // Two layers cover note 61 at strike 100: one voice, two regions.
    EXPECT_EQ(Play(*p, m, 1, 61.0f, 100.0f), (std::vector<int>{60, 60}));
    // Strike 30: only layer a, and the legato layer only with the note's flag.
    EXPECT_EQ(Play(*p, m, 2, 61.0f, 30.0f), std::vector<int>{60});
    // Flag 1 lets the legato layer l in beside a. Layer b stays out because strike 30 is below its
    // 60, so the two regions come from a and l.
    EXPECT_EQ(Play(*p, m, 3, 61.0f, 30.0f, 1), (std::vector<int>{60, 60}));
    // Note 75: layer a's nearest region is 72; "high" adds it again.
    EXPECT_EQ(Play(*p, m, 4, 75.0f, 30.0f), (std::vector<int>{72, 72}));
    // Nothing within 10 keys.
    EXPECT_TRUE(Play(*p, m, 5, 83.0f, 30.0f).empty());
}

TEST_F(QuenSamplerTest, TheVoicesPlayBothRegionsFromOnePositionAtTheNotesPitch)
{
    // Group A's sample is stored at 44.1 kHz and group B's at 22.05 kHz, and one voice plays both.
    auto p = Create("  a : Layer { program : A\n pitch : 40 .. 84\n strike : 1 .. 128 }\n"
                    "  b : Layer { program : B\n pitch : 40 .. 84\n strike : 1 .. 128 }");
    rig.Publish();
    FrameScript script;
    script.Start(9, 60.0f, 127.0f);
    BlockRenderer renderer(*p);
    renderer.Blocks(script, 40);
    // Both regions advance by one shared position. Without conversion b's sample would run twice
    // as fast and sound an octave up, near 523 Hz.
    EXPECT_NEAR(MeasureFrequency(renderer.left, 44100.0, 4096, 261.63), 261.63, 0.5);
    // A level check beside the pitch check, so that a nearly silent output cannot pass.
    EXPECT_GT(Rms(renderer.left, 4096, 8192), 0.1);
}

TEST_F(QuenSamplerTest, ABlockOfTheFactoryBuiltQuenplerAllocatesNothing)
{
    // Without counting, the zero expected at the end would prove nothing.
    if (!AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in this build";
    auto p = Create("  a : Layer { program : A\n pitch : 1 .. 128\n strike : 1 .. 128 }\n"
                    "  b : Layer { program : B\n pitch : 1 .. 128\n strike : 1 .. 128 }");
    rig.Publish();
    FrameScript script;
    SignalValue value(256);
    // One block with no notes runs before the counter exists, so what the first block sets up is
    // not counted.
    p->ProcessAudio(&value, &script.frame);
    // Everything from here to the check is counted, the script's own calls included.
    AllocationCounter counter;
    for (int b = 0; b < 40; ++b)
    {
        // Blocks 0, 10, 20 and 30 each start 32 notes with pitches 40 to 71 and strikes 30 to 123.
        // The ids are 1 to 32 in block 0 and 1001 to 1032 in block 10, so none repeats.
        if (b % 10 == 0)
            for (int k = 0; k < 32; ++k)
                script.Start(100 * b + k + 1, 40.0f + k, 30.0f + 3.0f * k);
        // Blocks 6, 16, 26 and 36 end every held note. The loop relies on End taking the note out
        // of the frame, since it takes the first one each time.
        if (b % 10 == 6)
            while (script.frame.noteCount > 0)
                script.End(script.frame.notes[0].id);
        // The value is passed by pointer and may come back changed, so its count is set before
        // each block.
        value.count = 256;
        p->ProcessAudio(&value, &script.frame);
        script.Step();
    }
    EXPECT_EQ(counter.count(), 0);
}

// A layer's sample that is not loaded leaves its region silent, and says which and why.
TEST_F(QuenSamplerTest, ARefusedSampleIsNamedWithTheReason)
{
    const std::string banks = rig.Path("inst/banks").string();
    struct Case
    {
        std::string sample;
        std::string reason;
    };
    // A file that does not exist, a folder, and a relative name. The last one does exist beside
    // the bank, so its refusal is due to the form of the path and not to a missing file.
    const Case cases[] = {
        {banks + "/gone.wav", "gone.wav: no such file"},
        {banks, "banks: not a regular file"},
        {"a72.wav", "a72.wav: a relative sample path, not loaded"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sample);
        // The rig and its messages are shared by the cases, and each case expects exactly one
        // message.
        rig.api.messages.clear();
        // The first region is sound and serves as a control. The second has key centre 62, inside
        // the layer's 40 .. 84, so it is kept even though its sample is refused.
        WriteText(rig.Path("inst/banks/one.sfz"), "<group>\ngroup_label=A\n<region>\nsample=" + banks +
                                                      "/a60.wav\npitch_keycenter=60\n<region>\nsample=" + c.sample +
                                                      "\npitch_keycenter=62\n");
        auto p = Create("  low : Layer { program : A\n pitch : 40 .. 84\n strike : 1 .. 128 }");
        ASSERT_NE(p, nullptr) << rig.error;
        ASSERT_EQ(Module(p).Layers().size(), 1u);
        // The reference points into the module, so p has to stay alive while it is used.
        const std::vector<SampleRegion>& regions = Module(p).Layers()[0].regions;
        ASSERT_EQ(regions.size(), 2u);
        EXPECT_NE(regions[0].leftSamples, nullptr);
        EXPECT_EQ(regions[1].leftSamples, nullptr);
        ASSERT_EQ(rig.api.messages.size(), 1u);
        // A result of 0 from rfind with start 0 means that the message begins with the prefix.
        EXPECT_EQ(rig.api.messages[0].rfind(QuenSamplerModule::kRefused, 0), 0u) << rig.api.messages[0];
        EXPECT_NE(rig.api.messages[0].find(c.reason), std::string::npos) << rig.api.messages[0];
        // The sample that did load must not be blamed.
        EXPECT_EQ(rig.api.messages[0].find("a60.wav"), std::string::npos) << rig.api.messages[0];
    }
}

TEST_F(QuenSamplerTest, AMissingOrMalformedDescriptionGivesASilentModule)
{
    // A description that cannot be read still gives a processor, one whose module has no layers.
    auto missing = rig.Create(rig.Path("inst/none.txt").string(), "instrument");
    ASSERT_NE(missing, nullptr) << rig.error;
    EXPECT_TRUE(Module(missing).Layers().empty());
    // The outer block is a Layer where the other descriptions have an Instrument.
    WriteText(rig.Path("inst/bad.txt"), "Test : Layer { }");
    auto bad = rig.Create(rig.Path("inst/bad.txt").string(), "instrument");
    EXPECT_TRUE(Module(bad).Layers().empty());
    FrameScript script;
    script.Start(3, 60.0f, 100.0f);
    BlockRenderer renderer(*bad);
    renderer.Blocks(script, 2);
    // Compared with exact zero, so even a very faint output fails the test.
    EXPECT_TRUE(std::all_of(renderer.left.begin(), renderer.left.end(), [](float v) { return v == 0.0f; }));
}

} // namespace

} // namespace ambrin
