// The panel link with the maker's amp plug-in: the pointer's place goes out as a SysEx message
// every block, 12-byte SysEx answers come back as dots on the panel.
#include "midi/ExternalVSTProcessor.h"
#include "midi/RemoteVSTModule.h"

#include "render/SecretTexture.h"
#include "tests/midi/HostedModuleFixtures.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;
using ambrin::test::FakePlugin;
using ambrin::test::kOutputHost;
using Bytes = std::vector<juce::uint8>;

Bytes Reply(juce::uint8 a, juce::uint8 b, int length = 12)
{
    Bytes r(static_cast<std::size_t>(length), 0x00);
    r.front() = 0xF0;
    r.back() = 0xF7;
    r[5] = a;
    r[6] = b;
    return r;
}

struct AmpRig
{
    AmpRig()
    {
        plugin.name = "Umber AMP";
        plugin.onMidi = [this](juce::MidiBuffer& midi) {
            received.clear();
            for (const auto event : midi)
                received.push_back({event.samplePosition, Bytes(event.data, event.data + event.numBytes)});
            midi.clear();
            for (const Bytes& r : replies)
                midi.addEvent(r.data(), static_cast<int>(r.size()), 0);
        };
        module = std::make_unique<RemoteVSTModule>(api, kOutputHost, engine, &plugin, 2, 2, true, LoadData{});
        main.grid.PublishGrid();
        main.grid.CopyPendingGrid();
        module->Prepare(0, 48000, 256);
        area.x = 100;
        area.y = 50;
        area.w = 400;
        area.h = 200;
    }

    // The fake answers with the replies and records nothing of what it gets.
    void AnswerOnly()
    {
        plugin.onMidi = [this](juce::MidiBuffer& midi) {
            midi.clear();
            for (const Bytes& r : replies)
                midi.addEvent(r.data(), static_cast<int>(r.size()), 0);
        };
    }

    // One block with a note in the rendered MIDI; returns what the caller got back.
    int Block()
    {
        juce::MidiBuffer in, out;
        in.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(90)), 3);
        out.addEvent(juce::MidiMessage::noteOff(1, 61), 5);
        module->DeliverMidi(&audio, nullptr, in, out);
        return out.getNumEvents();
    }

    // One panel frame with the pointer at (x, y); returns the dots drawn.
    std::vector<SpriteEntry> Draw(int x, int y)
    {
        api.ClearSprites();
        InputSnapshot mouse{.x = x, .y = y};
        module->DrawPanel(area, mouse, nullptr);
        std::vector<SpriteEntry> dots;
        for (const SpriteEntry& s : api.GetSprites())
            if (s.texture == module->dividerTexture && s.w == 0.1f * area.w)
                dots.push_back(s);
        return dots;
    }

    struct Event
    {
        int position;
        Bytes bytes;
    };

    FakeMainAPI main;
    SecretModuleAPI api{&main, kOutputHost};
    TidewellEngine engine;
    FakePlugin plugin{2, 2};
    std::unique_ptr<RemoteVSTModule> module;
    std::vector<Event> received;
    std::vector<Bytes> replies;
    SignalValue audio{256};
    SpriteEntry area;
};

TEST(AmpLink, TheLinkMessageIsThePluginsOnlyMIDIAndNothingIsReturned)
{
    AmpRig rig;
    rig.replies = {Reply(1, 2)};
    EXPECT_EQ(rig.Block(), 0);
    ASSERT_EQ(rig.received.size(), 1u);
    EXPECT_EQ(rig.received[0].position, 0);
    EXPECT_EQ(rig.received[0].bytes, (Bytes{0xF0, 0x47, 0x00, 0x32, 0x14, 0x00, 0x04, 0x41, 0x08, 0x04, 0x01, 0xF7}));

    // Without a plug-in nothing happens.
    RemoteVSTModule bare(rig.api, kOutputHost, rig.engine, nullptr, 2, 2, true, LoadData{});
    juce::MidiBuffer in, out;
    in.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(90)), 3);
    bare.DeliverMidi(&rig.audio, nullptr, in, out);
    EXPECT_TRUE(out.isEmpty());
}

TEST(AmpLink, ThePointerBytesFollowThePointerOverThePanel)
{
    AmpRig rig;
    const struct
    {
        int x, y;
        juce::uint8 px, py;
    } cases[] = {
        {0, 0, 0, 0},         // left of and above the panel
        {900, 600, 127, 127}, // right of and below it
        {300, 150, 64, 64},   // the centre
        {100, 50, 0, 0},      // the top left corner
        {140, 250, 13, 127},  // a tenth across, the bottom edge
    };
    for (const auto& c : cases)
    {
        rig.Draw(c.x, c.y);
        EXPECT_EQ(rig.module->PointerX(), c.px) << c.x;
        EXPECT_EQ(rig.module->PointerY(), c.py) << c.y;
        rig.Block();
        ASSERT_EQ(rig.received.size(), 1u);
        EXPECT_EQ(rig.received[0].bytes[3], c.px) << c.x;
        EXPECT_EQ(rig.received[0].bytes[4], c.py) << c.y;
    }
}

TEST(AmpLink, Only12ByteSysExAnswersBecomeDotsForTheLastBlock)
{
    AmpRig rig;
    const Bytes noteOn{0x90, 0x40, 0x40};
    rig.replies = {Reply(127, 0), Reply(5, 5, 11), Reply(6, 6, 13), noteOn};
    rig.Block();
    std::vector<SpriteEntry> dots = rig.Draw(0, 0);
    ASSERT_EQ(dots.size(), 1u);
    // Centred on the panel's top right corner.
    EXPECT_FLOAT_EQ(dots[0].x, 100 + 0.95f * 400);
    EXPECT_FLOAT_EQ(dots[0].y, 50 - 0.05f * 200);
    EXPECT_FLOAT_EQ(dots[0].w, 0.1f * 400);
    EXPECT_FLOAT_EQ(dots[0].h, 0.1f * 200);

    rig.replies.clear();
    rig.Block();
    EXPECT_TRUE(rig.Draw(0, 0).empty());

    // The list has a fixed room; further answers are dropped.
    rig.replies.assign(RemoteVSTModule::kMaxPoints + 8, Reply(10, 20));
    rig.Block();
    EXPECT_EQ(rig.Draw(0, 0).size(), static_cast<std::size_t>(RemoteVSTModule::kMaxPoints));
}

TEST(AmpLink, ABlockAllocatesNothing)
{
    if (!ambrin::test::AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in this build";
    AmpRig rig;
    rig.replies = {Reply(127, 0), Reply(1, 1), Reply(5, 5, 11)};
    // The fake records what it gets; the answers it adds come from the module's own buffer.
    rig.received.reserve(8);
    rig.AnswerOnly();
    juce::MidiBuffer in, out;
    in.ensureSize(256);
    out.ensureSize(256);
    rig.module->DeliverMidi(&rig.audio, nullptr, in, out);
    ambrin::test::AllocationCounter counter;
    for (int i = 0; i < 16; ++i)
    {
        in.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(90)), 3);
        rig.module->DeliverMidi(&rig.audio, nullptr, in, out);
        in.clear();
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(rig.module->TakePoints().count, 2);
}

// The buffer the plug-in answers into has its room from Prepare: a plug-in answering with
// hundreds of messages in the very first block makes no block allocate.
TEST(AmpLink, ManyAnswersInTheFirstBlockAllocateNothing)
{
    if (!ambrin::test::AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in this build";
    AmpRig rig;
    rig.replies.assign(600, Reply(10, 20));
    rig.AnswerOnly();
    juce::MidiBuffer in, out;
    in.ensureSize(256);
    out.ensureSize(256);
    ambrin::test::AllocationCounter counter;
    for (int i = 0; i < 4; ++i)
        rig.module->DeliverMidi(&rig.audio, nullptr, in, out);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(rig.module->TakePoints().count, RemoteVSTModule::kMaxPoints);
}

TEST(AmpLink, TheAmpFixtureAnswersThroughVST3AndIsGivenTheLinkModule)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, FIXTURE_VST3_UMBER_AMP);
    ASSERT_FALSE(found.isEmpty());
    juce::String error;
    auto instance = format.createInstanceFromDescription(*found[0], 48000.0, 256, error);
    ASSERT_NE(instance, nullptr) << error;
    FakeMainAPI main;
    TidewellEngine engine;
    ExternalVSTProcessor processor(main, engine, kOutputHost, std::move(instance), juce::String(), LoadData{});
    auto* module = dynamic_cast<RemoteVSTModule*>(processor.module);
    ASSERT_NE(module, nullptr);
    main.grid.PublishGrid();
    main.grid.CopyPendingGrid();
    module->Prepare(0, 48000, 256);

    SignalValue audio(256);
    juce::MidiBuffer in, out;
    module->DeliverMidi(&audio, nullptr, in, out);
    EXPECT_TRUE(out.isEmpty());
    // The fixture answers with the pointer bytes (one 12-byte message among an 11- and a 13-byte one).
    RemoteVSTModule::PointList points = module->TakePoints();
    ASSERT_EQ(points.count, 1);
    EXPECT_EQ(points.points[0].a, 50);
    EXPECT_EQ(points.points[0].b, 20);
}

} // namespace

} // namespace ambrin
