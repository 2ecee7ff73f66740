/*
 * Tests the processor that owns a hosted plug-in and the module that runs it in the chain. The
 * processor tests build one around a fake plug-in and check preparation, naming, module choice and
 * the order of teardown. The module tests use HostedRig and push blocks through it to check
 * mixing, channel limits, the program list, the parameter queue and allocation. The fake plug-in
 * records what it was given, so most checks read it after the call.
 */
#include "midi/ExternalVSTProcessor.h"
#include "midi/RemoteVSTModule.h"

#include "engine/core/SignalValue.h"
#include "tests/midi/HostedModuleFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::Block;
using ambrin::test::FakeMainAPI;
using ambrin::test::FakePlugin;
using ambrin::test::HostedRig;
using ambrin::test::kOutputHost;

// The processor is built on this rig's main API and engine, so the rig must outlive it. The tests
// declare the rig first for that reason.
struct ProcessorRig
{
    std::unique_ptr<ExternalVSTProcessor> Make(std::unique_ptr<FakePlugin> p, const juce::String& name = {})
    {
        return std::make_unique<ExternalVSTProcessor>(main, engine, kOutputHost, std::move(p), name, LoadData{});
    }
    FakeMainAPI main;
    TidewellEngine engine;
};

// The engine's settings count only as a pair: if either the rate or the block size is 0, both fall
// back, so 44100 with block 0 is prepared at 48000 and 256.
TEST(ExternalVSTProcessor, PreparesOnceAtTheEnginesSettingsOrAt48000And256)
{
    struct Case
    {
        int rate, block;
        double preparedRate;
        int preparedBlock;
    };
    for (const Case& c : {Case{44100, 0, 48000, 256}, Case{0, 128, 48000, 256}, Case{44100, 128, 44100, 128}})
    {
        ProcessorRig rig;
        // Stored before Make, because preparation happens while the processor is constructed.
        rig.engine.sampleRate.store(c.rate);
        rig.engine.blockSize.store(c.block);
        auto owned = std::make_unique<FakePlugin>(2, 2);
        // Taken before ownership moves to the processor, so the test can still read what the
        // plug-in recorded.
        FakePlugin* plugin = owned.get();
        auto p = rig.Make(std::move(owned));
        EXPECT_EQ(plugin->preparedRate, c.preparedRate);
        EXPECT_EQ(plugin->preparedBlock, c.preparedBlock);
        EXPECT_EQ(plugin->getSampleRate(), c.preparedRate);
        p->SetSampleRate(96000, 256);
        EXPECT_EQ(plugin->preparedRate, c.preparedRate) << "prepared only at construction";
    }
}

// An empty given name falls back to the plug-in's own. The special module is chosen by exact
// spelling: the same name in lower case gets the ordinary module.
TEST(ExternalVSTProcessor, NamesChannelsAndTheModuleForTheAmpPlugin)
{
    struct Case
    {
        const char* pluginName;
        const char* given;
        const char* expectedName;
        bool remote;
    };
    const Case cases[] = {
        {"Umber AMP", "", "Umber AMP", true},
        {"umber amp", "", "umber amp", false},
        {"Umber Amp", "Amp", "Amp", false},
        {"Fake", "Lead Synth", "Lead Synth", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pluginName);
        ProcessorRig rig;
        auto owned = std::make_unique<FakePlugin>(2, 2, 0, 0, 4);
        owned->name = c.pluginName;
        auto p = rig.Make(std::move(owned), c.given);
        EXPECT_EQ(p->GetName(), c.expectedName);
        auto* hosted = dynamic_cast<ExternalVSTModule*>(p->module);
        ASSERT_NE(hosted, nullptr);
        // The cast above succeeds in the remote case as well, so the special module is also an
        // ExternalVSTModule and the checks that follow hold for both kinds.
        EXPECT_EQ(dynamic_cast<RemoteVSTModule*>(p->module) != nullptr, c.remote);
        EXPECT_EQ(hosted->emptyKnobs, !c.remote);
        EXPECT_EQ(hosted->inputChannels, 2) << "the sidechain bus does not count";
        EXPECT_EQ(hosted->outputChannels, 2);
        EXPECT_EQ(p->GetParameterGroup(), &p->plugin->getParameterTree());
        EXPECT_EQ(p->CreateEditor(), nullptr);
    }
}

// The plug-in's delete hook records the state at that moment: resources released once, and the
// module still present.
TEST(ExternalVSTProcessor, ReleasesAndDeletesThePluginBeforeTheModule)
{
    ProcessorRig rig;
    auto owned = std::make_unique<FakePlugin>(1, 1);
    FakePlugin* plugin = owned.get();
    // Starts at a value no release count can have, so the test fails if the hook never runs.
    int releases = -1;
    bool moduleAlive = false;
    auto p = rig.Make(std::move(owned));
    // The hook needs its own pointer, because unique_ptr clears itself before it deletes the
    // object and p would already be null there.
    ExternalVSTProcessor* raw = p.get();
    plugin->onDelete = [&] {
        releases = plugin->releases;
        moduleAlive = raw->module != nullptr;
    };
    p.reset();
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(moduleAlive);
}

// The result is input * (1 - mix) + plug-in output * mix. With gain 3 and mix 0.5, a left input of
// 0.4 becomes (0.4 + 1.2) / 2 = 0.8.
TEST(ExternalVSTModule, MixesThePluginsOutputByTheEnableSlot)
{
    struct Case
    {
        int inputs, outputs;
        float mix;
        bool stereoIn;
        // The output is mono only for the plug-in with one input and one output. One input with
        // two outputs still gives stereo, with left and right tripled separately.
        SignalKind kind;
        float left, right;
    };
    // The plug-in triples every sample.
    const Case cases[] = {
        {1, 1, 0.5f, true, SignalKind::Mono, 2.4f, 0.0f}, // made mono: 0.4 + 0.8, then (3.6 + 1.2) / 2
        {2, 2, 0.5f, true, SignalKind::Stereo, 0.8f, 1.6f},  {2, 2, 0.0f, true, SignalKind::Stereo, 0.4f, 0.8f},
        {2, 2, 1.0f, false, SignalKind::Stereo, 1.2f, 1.2f}, {1, 2, 1.0f, true, SignalKind::Stereo, 1.2f, 2.4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.inputs << " in, " << c.outputs << " out, mix " << c.mix);
        HostedRig rig(c.inputs, c.outputs);
        rig.plugin.gain = 3.0f;
        rig.Build();
        Block b(rig, c.mix, c.stereoIn);
        EXPECT_EQ(rig.plugin.calls, 1) << "the plug-in runs whatever the mix";
        EXPECT_EQ(rig.plugin.midiSeen, 1);
        ASSERT_EQ(b.audio.kind, c.kind);
        if (c.kind == SignalKind::Mono)
            EXPECT_NEAR(b.audio.AsMono()->samples[100], c.left, 1e-6f);
        else
        {
            // The input is constant, so one sample from inside the block stands for all of it.
            EXPECT_NEAR(b.audio.AsStereo()->left[100], c.left, 1e-6f);
            EXPECT_NEAR(b.audio.AsStereo()->right[100], c.right, 1e-6f);
        }
    }
}

// Channels beyond the stereo pair keep their contents between blocks. Channel 5 enters the first
// block at 0, gains 5 and enters the second at 5.
TEST(ExternalVSTModule, ExtraChannelsKeepWhatThePluginLeftAndNoChannelsMeansNoCall)
{
    HostedRig rig(2, 8);
    rig.plugin.offset = 1.0f; // channel c gains c every block
    rig.Build();
    Block first(rig, 1.0f, true);
    EXPECT_EQ(rig.plugin.channelsSeen, 8);
    for (int c = 2; c < 8; ++c)
        EXPECT_EQ(rig.plugin.firstIn[static_cast<std::size_t>(c)], 0.0f) << c;
    Block second(rig, 1.0f, true);
    for (int c = 2; c < 8; ++c)
        EXPECT_EQ(rig.plugin.firstIn[static_cast<std::size_t>(c)], static_cast<float>(c)) << c;
    // Had channel 1 kept its old contents, it would hold more than 1.8 after the second block.
    EXPECT_NEAR(second.audio.AsStereo()->right[0], 0.8f + 1.0f, 1e-6f) << "channels 0 and 1 come from the chain";

    // Neither 0 channels nor 65 is run, and the audio passes unchanged. 64 is still accepted, as
    // the allocation test shows.
    for (const auto& [inputs, outputs] : {std::pair{0, 0}, std::pair{65, 2}})
    {
        HostedRig none(inputs, outputs);
        none.Build();
        Block b(none, 1.0f, true);
        EXPECT_EQ(none.plugin.calls, 0);
        EXPECT_EQ(b.audio.AsStereo()->left[0], 0.4f);
    }
}

// Also covers the edges: with no programs the list holds one entry for the editor, and a current
// program of -1 selects entry 0.
TEST(ExternalVSTModule, ProgramsListAtMost128)
{
    struct Case
    {
        int programs, current;
        int count;
        const char* first;
        int selected;
    };
    for (const Case& c :
         {Case{300, 5, 128, "Program 0", 5}, Case{0, -1, 1, "SHOW EDITOR", 0}, Case{3, -1, 3, "Program 0", 0}})
    {
        HostedRig rig(2, 2, c.programs);
        rig.plugin.currentProgram = c.current;
        ExternalVSTModule& m = rig.Build();
        EXPECT_EQ(m.programSelector.GetItemCount(), c.count);
        EXPECT_EQ(m.programSelector.GetItemName(0), c.first);
        EXPECT_EQ(m.programSelector.GetCurrent(), c.selected);
        if (c.programs == 300)
        {
            EXPECT_EQ(m.programSelector.GetItemName(127), "Program 127");
            EXPECT_EQ(m.programSelector.GetItemName(128), "");
            // Selecting an entry is passed on to the plug-in at once, with no block in between.
            m.programSelector.Select(7);
            EXPECT_EQ(rig.plugin.currentProgram, 7);
        }
    }
}

// 99 changes fill the ring. Later ones wait outside it, one per parameter, until Flush moves them
// in for the next block.
TEST(ExternalVSTModule, AFullParameterQueueHoldsTheNewestChangeBackCoalescedByParameter)
{
    HostedRig rig(2, 2, 0, 4);
    ExternalVSTModule& m = rig.Build();
    for (int i = 0; i < 99; ++i)
        m.PushParameterChange(0, static_cast<float>(i) / 100.0f);
    EXPECT_EQ(m.parameterQueue.Ready(), 99);
    m.PushParameterChange(1, 0.25f);
    m.PushParameterChange(1, 0.5f); // replaces the waiting change of parameter 1
    m.PushParameterChange(2, 0.75f);
    m.PushParameterChange(17, 0.1f); // no such parameter: skipped on the audio thread
    EXPECT_EQ(m.parameterQueue.Ready(), 99) << "the producer never frees ring slots itself";
    // Four pushes leave three waiting, for parameters 1, 2 and 17, since the second push for
    // parameter 1 replaced the first.
    EXPECT_EQ(m.parameterQueue.Waiting(), 3);

    Block first(rig, 1.0f, true);
    EXPECT_EQ(rig.plugin.ParameterAt(0).sets, 99);
    EXPECT_FLOAT_EQ(rig.plugin.ParameterAt(0).value, 0.98f);
    // The first block empties the ring but does not fetch waiting changes, so parameter 1 is still
    // untouched.
    EXPECT_EQ(rig.plugin.ParameterAt(1).sets, 0);

    m.parameterQueue.Flush(); // the panel's next frame
    Block second(rig, 1.0f, true);
    // A single set shows that the replaced value 0.25 never reached the plug-in.
    EXPECT_EQ(rig.plugin.ParameterAt(1).sets, 1);
    EXPECT_FLOAT_EQ(rig.plugin.ParameterAt(1).value, 0.5f);
    EXPECT_FLOAT_EQ(rig.plugin.ParameterAt(2).value, 0.75f);
    EXPECT_EQ(m.parameterQueue.Waiting(), 0);
}

TEST(ExternalVSTModule, ABlockAllocatesNothingUpTo64Channels)
{
    for (const int channels : {1, 2, 8, 64})
    {
        HostedRig rig(channels, channels);
        rig.Build();
        juce::MidiBuffer in, out;
        // Reserves room up front, so growth of the test's own MIDI buffers is not counted against
        // the module.
        in.ensureSize(1024);
        out.ensureSize(1024);
        SignalValue audio(256);
        audio.ToStereo();
        // One uncounted delivery first, so that only repeated blocks are measured.
        rig.module->DeliverMidi(&audio, nullptr, in, out);
        ambrin::test::AllocationCounter counter;
        for (int i = 0; i < 8; ++i)
        {
            in.clear();
            in.addEvent(juce::MidiMessage::noteOn(1, 60 + i, static_cast<juce::uint8>(90)), i);
            // Cycles through the rig's four default parameters, so the parameter path is part of
            // the measurement too.
            rig.module->PushParameterChange(i % 4, 0.1f * static_cast<float>(i));
            rig.module->DeliverMidi(&audio, nullptr, in, out);
        }
        EXPECT_EQ(counter.count(), 0) << channels;
        EXPECT_EQ(rig.plugin.channelsSeen, channels);
    }
}

} // namespace

} // namespace ambrin
