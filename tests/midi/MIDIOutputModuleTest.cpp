/*
 * Feeds note frames to an output module and checks where the rendered MIDI goes: to a port the
 * module opened or, failing that, to the engine's midiQueue. OutputRig sets the host format, hands
 * the module an opener whose attempts succeed or fail by plan, and runs blocks by passing the
 * result of ProcessFrame to ProcessAudio. What the port logged or the queue holds is then compared
 * with processor->output, the buffer rendered for the same block. The audio passed along has to
 * come out silent.
 */
#include "midi/MIDIOutputModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/processors/ProcessorTable.h"
#include "tests/midi/OutputModuleFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::Contains;
using ambrin::test::FakeMainAPI;
using ambrin::test::FrameBuilder;
using ambrin::test::Hex;
using ambrin::test::kOutputHost;
using ambrin::test::TextsOf;
using ambrin::test::Voice;

// A main API whose module places hold the given type names.
class PlacesAPI : public FakeMainAPI
{
public:
    ModuleSlotRecord* GetModuleSlotRecord(int index) override
    {
        const auto it = places.find(index);
        return it != places.end() ? it->second.get() : nullptr;
    }
    void Place(int index, const char* name)
    {
        places[index] = std::make_unique<ModuleSlotRecord>();
        places[index]->name = name;
    }
    std::map<int, std::unique_ptr<ModuleSlotRecord>> places;
};

// A port that records what it is sent.
struct SentLog
{
    std::vector<std::string> asked;    // names the module tried to open
    std::vector<std::string> messages; // hex bytes
    std::vector<double> stamps;
};

// Holds the log by reference, so the log has to outlive the port.
class FakePort : public MidiPort
{
public:
    FakePort(std::string name_, SentLog& log_) : name(std::move(name_)), log(log_) {}
    std::string Name() const override { return name; }
    void Send(const juce::MidiMessage& m) override
    {
        // Hex reads buffers, not messages, so the message gets a buffer of its own. The time stamp
        // is logged apart because the bytes do not show it.
        juce::MidiBuffer one;
        one.addEvent(m, 0);
        log.messages.push_back(Hex(one));
        log.stamps.push_back(m.getTimeStamp());
    }
    std::string name;
    SentLog& log;
};

// Opens a fake port for the attempts marked true, in order; later attempts fail.
VirtualPortOpener Opener(SentLog& log, std::vector<bool> succeed)
{
    return [&log, succeed](const std::string& name) -> std::unique_ptr<MidiPort> {
        // The log's length before the push is the index of this attempt: with {false, true} the
        // first call sees 0 and gets no port, the second sees 1 and gets one.
        const std::size_t attempt = log.asked.size();
        log.asked.push_back(name);
        if (attempt < succeed.size() && succeed[attempt])
            return std::make_unique<FakePort>(name, log);
        return nullptr;
    };
}

struct OutputRig
{
    explicit OutputRig(int hostFormat, std::vector<bool> succeed = {true})
    {
        main.product.hostFormat = hostFormat;
        build(succeed);
    }
    OutputRig(int hostFormat, const std::vector<std::pair<int, const char*>>& places)
    {
        main.product.hostFormat = hostFormat;
        for (const auto& [i, n] : places)
            main.Place(i, n);
        build({true});
    }
    void build(std::vector<bool> succeed)
    {
        // The module opens its port while it is being constructed, so the host format and the
        // places have to be set before this line. That is why module is an optional and not a
        // plain member.
        module.emplace(api, kOutputHost, engine, LoadData{}, Opener(log, std::move(succeed)));
        main.grid.PublishGrid();
        main.grid.CopyPendingGrid();
        module->Prepare(0, 48000, 256);
    }
    // One block of these notes, the audio filled with 0.5 first; the rendered MIDI as hex.
    std::string Block(const std::vector<Voice>& voices)
    {
        input = frames.Next(voices);
        audio.count = 256;
        StereoBlock* s = audio.ToStereo();
        // Sound that is not zero goes in, so a silent result proves that the module cleared it.
        std::fill(std::begin(s->left), std::end(s->left), 0.5f);
        std::fill(std::begin(s->right), std::end(s->right), 0.5f);
        module->ProcessAudio(&audio, module->ProcessFrame(&input));
        return Hex(module->processor->output);
    }
    std::vector<std::string> Queue()
    {
        std::vector<std::string> out;
        juce::MidiMessage m;
        while (engine.midiQueue.Pop(m) == 1)
        {
            juce::MidiBuffer one;
            one.addEvent(m, 0);
            out.push_back(Hex(one));
        }
        return out;
    }

    // Members are destroyed from last to first, so the module goes before the log, the engine and
    // the main API it was given. Keep it declared after them.
    PlacesAPI main;
    SecretModuleAPI api{&main, kOutputHost};
    TidewellEngine engine;
    SentLog log;
    std::optional<MIDIOutputModule> module;
    FrameBuilder frames;
    TidewellFrame input;
    SignalValue audio{256};
};

// Hex messages of one rendered block, split.
std::vector<std::string> MessageTexts(const juce::MidiBuffer& buffer)
{
    std::vector<std::string> out;
    for (const juce::MidiMessageMetadata m : buffer)
    {
        juce::MidiBuffer one;
        one.addEvent(m.data, m.numBytes, 0);
        out.push_back(Hex(one));
    }
    return out;
}

// An empty signal counts as silent; a signal of another kind without stereo data does not. The
// loop relies on the 256 samples of the rig's audio.
bool Silent(const SignalValue& audio)
{
    const StereoBlock* s = audio.AsStereo();
    if (s == nullptr)
        return audio.kind == SignalKind::Empty;
    for (int i = 0; i < 256; ++i)
        if (s->left[i] != 0.0f || s->right[i] != 0.0f)
            return false;
    return true;
}

TEST(MIDIOutputModule, InAVST3HostNoPortOpensAndTheQueueGetsTheMessagesInRenderOrder)
{
    OutputRig rig(2);
    EXPECT_TRUE(rig.log.asked.empty());
    EXPECT_EQ(rig.module->port, nullptr);
    EXPECT_EQ(rig.module->StatusText(), "SENDING MIDI OUT TO THE TRACK");
    rig.module->DrawNamePlate("MIDI Output");
    EXPECT_TRUE(Contains(TextsOf(rig.module->statusTexture), "SENDING MIDI OUT TO THE TRACK"));

    // Voice 1 keeps its id in the second block, so it sounds on and bends to 60.3 while voice 2
    // starts; the empty third block ends both.
    for (const auto& voices :
         {std::vector<Voice>{{1, 60, 60.0f}}, std::vector<Voice>{{1, 60, 60.3f}, {2, 67, 67.0f}}, std::vector<Voice>{}})
    {
        rig.Block(voices);
        const std::vector<std::string> rendered = MessageTexts(rig.module->processor->output);
        EXPECT_EQ(rig.Queue(), rendered);
        EXPECT_EQ(rig.module->activity.load(), !rendered.empty());
        EXPECT_TRUE(Silent(rig.audio));
    }
    rig.Block({});
    EXPECT_FALSE(rig.module->activity.load()) << "a block without messages";
    EXPECT_TRUE(Silent(rig.audio));
}

TEST(MIDIOutputModule, AFullEngineQueueLosesItsOldestMessages)
{
    OutputRig rig(2);
    const juce::MidiMessage filler = juce::MidiMessage::controllerEvent(1, 7, 1);
    // Push answers 1 while there is room, so the loop stops at a full queue. The block's messages
    // must still get in, at the end, at the cost of the oldest fillers.
    while (rig.engine.midiQueue.Push(filler) == 1)
    {
    }
    rig.Block({{1, 60, 60.0f}});
    const std::vector<std::string> rendered = MessageTexts(rig.module->processor->output);
    ASSERT_FALSE(rendered.empty());
    const std::vector<std::string> queued = rig.Queue();
    // Keeps the iterator subtraction below inside the vector.
    ASSERT_GE(queued.size(), rendered.size());
    EXPECT_EQ(std::vector<std::string>(queued.end() - static_cast<long>(rendered.size()), queued.end()), rendered);
}

TEST(MIDIOutputModule, StandaloneAndAudioUnitHostsSendToTheVirtualPort)
{
    // These formats open the port, and then the queue has to stay empty: a block goes to one
    // destination, not to both.
    for (const int format : {1, 3, 4})
    {
        SCOPED_TRACE(format);
        OutputRig rig(format);
        ASSERT_NE(rig.module->port, nullptr);
        EXPECT_EQ(rig.log.asked, std::vector<std::string>{"VIRELO OUT (1)"});
        EXPECT_EQ(rig.module->StatusText(), "SENDING MIDI TO: VIRELO OUT (1)");

        rig.Block({{1, 60, 60.0f}});
        EXPECT_EQ(rig.log.messages, MessageTexts(rig.module->processor->output));
        for (double stamp : rig.log.stamps)
            EXPECT_GE(stamp, 0.0);
        EXPECT_TRUE(rig.Queue().empty());
        EXPECT_TRUE(Silent(rig.audio));
    }
    OutputRig other(0);
    EXPECT_TRUE(other.log.asked.empty());
    EXPECT_EQ(other.module->StatusText(), "");
}

TEST(MIDIOutputModule, ThePortIsNumberedByTheChainsAfterTheModule)
{
    struct Case
    {
        std::vector<std::pair<int, const char*>> places;
        const char* name;
    };
    // The number is not simply one more than the chains after host 20. Chains at 5, 12, 21 and 27
    // give 4, which equals the chains on both sides together, while those at 5 and 12 alone give
    // 1. Names are compared with their case, so the chain at 26 does not count.
    const Case cases[] = {
        {{}, "VIRELO OUT (1)"},
        {{{5, "Chain"}, {12, "Chain"}}, "VIRELO OUT (1)"}, // both before host 20
        {{{5, "Chain"}, {27, "Chain"}}, "VIRELO OUT (2)"},
        {{{5, "Chain"}, {12, "Chain"}, {21, "Chain"}, {27, "Chain"}}, "VIRELO OUT (4)"},
        {{{5, "Chain"}, {25, "Mixer"}, {26, "chain"}}, "VIRELO OUT (1)"},
    };
    for (const Case& c : cases)
    {
        OutputRig rig(1, c.places);
        EXPECT_EQ(rig.log.asked.front(), c.name);
    }
}

TEST(MIDIOutputModule, AFailedPortIsTriedOnceMoreUnderARandomNumberThenTheQueueServes)
{
    const std::regex fallback(R"(VIRELO OUT \(([0-9]+)\))");
    {
        OutputRig rig(1, {false, true});
        ASSERT_EQ(rig.log.asked.size(), 2u);
        std::smatch m;
        // The match points into this logged name, so the log must not change while m is read.
        ASSERT_TRUE(std::regex_match(rig.log.asked[1], m, fallback));
        const int number = std::stoi(m[1]);
        EXPECT_GE(number, 4);
        EXPECT_LE(number, 99);
        EXPECT_EQ(rig.module->StatusText(), "SENDING MIDI TO: " + rig.log.asked[1]);
    }
    // Two refusals are final: no third name is asked for, and the queue takes the messages
    // although this host format would use a port.
    OutputRig rig(1, {false, false});
    EXPECT_EQ(rig.log.asked.size(), 2u);
    EXPECT_EQ(rig.module->port, nullptr);
    EXPECT_EQ(rig.module->StatusText(), "");
    rig.Block({{1, 60, 60.0f}});
    EXPECT_EQ(rig.Queue(), MessageTexts(rig.module->processor->output));
}

TEST(MIDIOutputModule, WithoutAnAlsaSequencerTheSystemPortFailsAndTheQueueServes)
{
    // The real opener: where the system offers a sequencer the port opens, else the queue.
    ambrin::test::FakeMainAPI main;
    SecretModuleAPI api{&main, kOutputHost};
    TidewellEngine engine;
    MIDIOutputModule module(api, kOutputHost, engine, LoadData{});
    if (module.port != nullptr)
        GTEST_SKIP() << "this machine has a MIDI sequencer";
    juce::MidiBuffer midi;
    // The cast picks the overload with an integer velocity; a plain int would be ambiguous between
    // that one and the float one.
    midi.addEvent(juce::MidiMessage::noteOn(2, 60, static_cast<juce::uint8>(100)), 0);
    juce::MidiBuffer none;
    SignalValue audio{256};
    // Called directly, without Prepare or a rendered frame, since just the choice between port and
    // queue matters here.
    module.DeliverMidi(&audio, nullptr, midi, none);
    juce::MidiMessage out;
    ASSERT_EQ(engine.midiQueue.Pop(out), 1);
    EXPECT_TRUE(out.isNoteOn());
    EXPECT_EQ(out.getChannel(), 2);
}

TEST(MIDIOutputModule, BlocksIntoTheEngineQueueAllocateNothing)
{
    {
        OutputRig rig(2);
        ambrin::test::SteadyNotes notes(4, 50);
        rig.Block({{1, 60, 60.0f}});
        rig.Queue();
        // Counting starts after a first block and a drained queue, so allocations made once at the
        // start stay out. The loop does not use Block and Queue because both build strings.
        ambrin::test::AllocationCounter counter;
        for (int i = 0; i < 8; ++i)
        {
            rig.input = notes.Next();
            rig.module->ProcessAudio(&rig.audio, rig.module->ProcessFrame(&rig.input));
            juce::MidiMessage m;
            while (rig.engine.midiQueue.Pop(m) == 1)
            {
            }
        }
        EXPECT_EQ(counter.count(), 0);
    }
}

} // namespace

} // namespace ambrin
