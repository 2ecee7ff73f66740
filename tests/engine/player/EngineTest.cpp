/*
 * Drives a TidewellEngine block by block and checks what it reports and whom it calls. The fixture
 * hangs recording doubles for the observer, the actor and the audio input on the engine's members,
 * and Block() sends one block through ProcessBlock. A test then reads the engine's atomics, the
 * transport that the block saw and the calls the doubles kept. Prepare comes before the blocks,
 * and a host play head is passed only where a test needs one. publishedTransport belongs to no
 * single engine, so its value outlasts the one that wrote it. The last test builds its own engine,
 * with an actor that empties a block pool.
 */
#include "engine/core/SignalBlockPool.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/PluginDisplayName.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

// Records what the engine tells its observers, in order.
class RecordingObserver : public TidewellEngineObserver
{
public:
    std::vector<std::string> events;

    void TransportStopping() override { events.push_back("stopping"); }
    void TransportStopped() override { events.push_back("stopped"); }
    void TransportStarting() override { events.push_back("starting"); }
    void TransportStarted() override { events.push_back("started"); }
    void Notify(int level, const juce::String& text) override
    {
        events.push_back(std::to_string(level) + " " + text.toStdString());
    }
};

// An actor that records its calls.
class RecordingActor : public TidewellActor
{
public:
    struct Call
    {
        juce::AudioPlayHead* playHead;
        int sampleRate;
        int programChange;
        std::size_t controllers;
    };
    std::vector<std::string> lifecycle;
    std::vector<Call> calls;

    // Room for 64 calls up front keeps push_back in Process from allocating, which the allocation
    // test relies on for its 1 + 8 blocks.
    RecordingActor() { calls.reserve(64); }
    void Prepare(int rate, int block) override
    {
        lifecycle.push_back("prepare " + std::to_string(rate) + " " + std::to_string(block));
    }
    void Suspend() override { lifecycle.push_back("suspend"); }
    // Leaves the output block alone, so whatever a test finds in it after a block was put there by
    // the engine or by the test itself.
    int Process(SignalValue*, StereoBlock*, int programChange, const ControllerChangeList& controllers,
                juce::AudioPlayHead* playHead, int sampleRate) override
    {
        calls.push_back({playHead, sampleRate, programChange, controllers.size()});
        return 1;
    }
};

class RecordingAudioInput : public ExternalAudioSystem
{
public:
    std::vector<std::string> files;
    bool SetInputFile(const juce::String& path) override
    {
        files.push_back(path.toStdString());
        return true;
    }
};

class HostPlayHead : public juce::AudioPlayHead
{
public:
    bool valid = true;
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override
    {
        // With valid off the host is present but gives no position, which is a different case from
        // passing no play head at all.
        if (!valid)
            return {};
        return info;
    }
};

class EngineTest : public ::testing::Test
{
protected:
    std::unique_ptr<TidewellEngine> engine = std::make_unique<TidewellEngine>();
    std::shared_ptr<RecordingActor> actor = std::make_shared<RecordingActor>();
    RecordingObserver observer;
    RecordingAudioInput audioInput;
    SignalValue input{256};
    StereoBlock output{};

    // Everything is wired before Prepare, so the first lifecycle messages are recorded too. ToMono
    // gives the input its mono block, which SetBlockSize later reaches through AsMono.
    void SetUp() override
    {
        engine->actors.push_back(actor);
        engine->AddObserver(&observer);
        engine->audioInput = &audioInput;
        input.ToMono();
        output.count = 256;
    }

    // The engine's destructor still notifies its observers and the audio input. As the first
    // member it would be destroyed last, after both of them, so it has to go here. A test that has
    // already reset it loses nothing, since resetting an empty pointer does nothing.
    void TearDown() override { engine.reset(); }

    // With the default samplePosition of -1 the engine numbers the block by its own count; the
    // audio-file test passes a real position instead.
    int Block(juce::AudioPlayHead* host = nullptr, std::int64_t samplePosition = -1)
    {
        return engine->ProcessBlock(&input, &output, -1, {}, host, samplePosition);
    }

    // The size stands in three places that must agree for a block to run. Only the counts change,
    // not the storage, so a test wanting a mismatch overwrites output.count afterwards.
    void SetBlockSize(int count)
    {
        input.count = count;
        input.AsMono()->count = count;
        output.count = count;
    }
};

TEST_F(EngineTest, LifecycleTellsTheObserversAndCountsBlocks)
{
    // The counter reads -1 while the engine is not prepared, both before the first Prepare and
    // after Suspend. Prepare sets it to 0 and each block adds one.
    EXPECT_EQ(engine->blockCounter.load(), -1);
    engine->Prepare(48000, 256);
    EXPECT_EQ(engine->blockCounter.load(), 0);
    EXPECT_EQ(engine->sampleRate.load(), 48000);
    EXPECT_EQ(engine->blockSize.load(), 256);
    Block();
    EXPECT_EQ(engine->blockCounter.load(), 1);
    EXPECT_EQ(engine->GetBlockIndex(), 1);
    engine->Suspend();
    EXPECT_EQ(engine->blockCounter.load(), -1);
    engine->Prepare(44100, 128);
    EXPECT_EQ(engine->blockCounter.load(), 0);
    // The suspending text carries the rate and size of the Prepare that it ends, 48000 and 256,
    // not those of the next one.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"0 Tidewell Engine processing 48000 256",
                                                         "0 Tidewell Engine suspending 48000 256",
                                                         "0 Tidewell Engine processing 44100 128"}));
    EXPECT_EQ(actor->lifecycle, (std::vector<std::string>{"prepare 48000 256", "suspend", "prepare 44100 128"}));

    // Shutting down: texts, the stop of the transport, audio-file input ended, the platform's
    // observers cleared before the platform goes, the actor released.
    struct CheckingPlatform : Platform
    {
        // Points to a bool in the test, because the answer is written in the destructor and read
        // once the platform is gone. It has to be set before the platform is destroyed.
        bool* emptyAtDestruction;
        ~CheckingPlatform() override { *emptyAtDestruction = Observers().empty(); }
        juce::String GetName() const override { return "Test"; }
        bool IsMessageThread() const override { return false; }
        std::int64_t GetTime() const override { return 0; }
        std::int64_t GetTimeUnitsPerSecond() const override { return 1000; }
    };
    bool platformObserversCleared = false;
    auto platform = std::make_unique<CheckingPlatform>();
    platform->emptyAtDestruction = &platformObserversCleared;
    platform->AddObserver(engine.get());
    engine->platform = std::move(platform);
    observer.events.clear();
    // Once the fixture gives up its own pointer, the engine's list holds the last one. The weak
    // pointer can then tell whether destroying the engine released the actor.
    std::weak_ptr<RecordingActor> released = actor;
    actor.reset();
    engine.reset();
    EXPECT_EQ(observer.events, (std::vector<std::string>{"0 Shutting down TIDEWELL Engine...", "stopping", "stopped",
                                                         "0 Engine stopped"}));
    EXPECT_EQ(audioInput.files, std::vector<std::string>{""});
    EXPECT_TRUE(platformObserversCleared);
    EXPECT_TRUE(released.expired());
}

// The transport is started first, so a block that runs shows up in the position as well. A refused
// block still counts, still updates blockSize and still clears the output, but it reaches neither
// the actor nor the position.
TEST_F(EngineTest, OnlyBlocksOf128Or256SamplesRun)
{
    engine->Prepare(44100, 256);
    engine->StartTransport();
    struct Case
    {
        int inputCount, outputCount;
        bool runs;
    };
    // The position ends at 128 + 256 = 384 from the two cases that run. In the fifth case both
    // sizes are allowed ones, but input and output differ, and that alone is enough to refuse it.
    const Case cases[] = {{64, 64, false},  {128, 128, true},  {200, 200, false},
                          {256, 256, true}, {128, 256, false}, {0, 0, false}};
    std::int64_t expectedPosition = 0;
    int blocks = 0;
    for (const Case& tc : cases)
    {
        SetBlockSize(tc.inputCount);
        output.count = tc.outputCount;
        // Ones in all 256 samples make the clearing visible, also past the end of a shorter block.
        std::fill(std::begin(output.left), std::end(output.left), 1.0f);
        std::fill(std::begin(output.right), std::end(output.right), 1.0f);
        const std::size_t callsBefore = actor->calls.size();
        EXPECT_EQ(Block(), 0);
        ++blocks;
        if (tc.runs)
            expectedPosition += tc.inputCount;
        EXPECT_EQ(actor->calls.size() - callsBefore, tc.runs ? 1u : 0u) << tc.inputCount;
        EXPECT_EQ(engine->position.load(), expectedPosition) << tc.inputCount;
        EXPECT_EQ(engine->blockCounter.load(), blocks) << tc.inputCount;
        EXPECT_EQ(engine->blockSize.load(), tc.inputCount);
        for (int i = 0; i < 256; ++i)
            if (output.left[i] != 0.0f || output.right[i] != 0.0f)
            {
                ADD_FAILURE() << "output not cleared for " << tc.inputCount << " at " << i;
                break;
            }
    }
    // The block index of a block that ran counts the refused calls before it.
    SetBlockSize(128);
    Block();
    // Six cases went before, so this block has index 7 although it is only the third that ran.
    EXPECT_EQ(engine->GetBlockIndex(), blocks + 1);
}

// 120 BPM is two beats a second, so a block of 256 samples at 44100 Hz lasts 0.0058 s and moves
// the transport by about 0.0116 beats.
TEST_F(EngineTest, InternalTransportAt120BpmWorkedCase)
{
    engine->Prepare(44100, 256);
    engine->StartTransport();
    EXPECT_EQ(observer.events.back(), "started");
    for (int j = 1; j <= 10; ++j)
    {
        Block();
        const TransportState t = engine->GetTransport();
        // A block reports the position at its own start, hence j - 1: the first block is at 0, the
        // second at 256 samples.
        const double q = (j - 1) * 256.0 / 44100.0 * 2.0;
        EXPECT_NEAR(t.beatPosition, q, 1e-12) << j;
        // While the internal transport plays, the beat clock runs four beats ahead of the beat
        // position. Under a playing host the two are equal.
        EXPECT_NEAR(t.beatClock, q + 4.0, 1e-12) << j;
        EXPECT_TRUE(t.playing);
        EXPECT_EQ(t.tempo, 120);
        EXPECT_EQ(t.numerator, 4);
        ASSERT_EQ(actor->calls.back().playHead, &engine->playHead);
        EXPECT_EQ(actor->calls.back().sampleRate, 44100);
        const auto info = engine->playHead.getPosition();
        ASSERT_TRUE(info.hasValue());
        EXPECT_EQ(*info->getTimeInSamples(), (j - 1) * 256);
        EXPECT_NEAR(*info->getPpqPosition(), q, 1e-12);
        EXPECT_NEAR(*info->getTimeInSeconds(), (j - 1) * 256.0 / 44100.0, 1e-12);
        EXPECT_EQ(*info->getBpm(), 120.0);
        EXPECT_TRUE(info->getIsPlaying());
        EXPECT_FALSE(info->getTimeSignature().hasValue());
    }
    // The stored position is already that of the next block: 10 * 256 = 2560, while the tenth
    // block reported 2304.
    EXPECT_EQ(engine->position.load(), 2560);

    // Stopped, the beat clock runs on by the tempo and the block duration.
    engine->StopTransport();
    // The first block after the stop only supplies a reference value. The two after it each add
    // about 0.0116 beats, while the position has gone back to 0.
    Block();
    const double clock = engine->GetTransport().beatClock;
    Block();
    Block();
    EXPECT_NEAR(engine->GetTransport().beatClock, clock + 2 * 2.0 * 256.0 / 44100.0, 1e-12);
    EXPECT_EQ(engine->GetTransport().beatPosition, 0.0);
    EXPECT_EQ(engine->position.load(), 0);
}

// A request is carried out at the end of ProcessBlock. The block that picks it up therefore still
// reports the old transport, though the playing flag has changed by the time the call returns.
TEST_F(EngineTest, RequestsTakeEffectAfterTheBlock)
{
    engine->Prepare(48000, 256);
    engine->RequestTransport(1);
    Block();
    EXPECT_FALSE(engine->GetTransport().playing);
    EXPECT_TRUE(engine->playing.load());
    EXPECT_EQ(observer.events.back(), "started");
    Block();
    EXPECT_TRUE(engine->GetTransport().playing);

    // A start and then a stop before the next block: only the later code is seen.
    observer.events.clear();
    engine->RequestTransport(1);
    // There is one slot for requests, so 3 overwrites 1 before a block has looked at it. The start
    // leaves no event, and the stop reaches the audio input as well.
    engine->RequestTransport(3);
    Block();
    EXPECT_EQ(observer.events, (std::vector<std::string>{"stopping", "stopped"}));
    EXPECT_FALSE(engine->playing.load());
    EXPECT_EQ(audioInput.files, std::vector<std::string>{""});

    observer.events.clear();
    // A code that the engine does not know has no effect but is still taken out of the slot, so it
    // is not looked at again in the next block.
    engine->RequestTransport(7);
    Block();
    EXPECT_TRUE(observer.events.empty());
    EXPECT_EQ(engine->transportRequest.load(), 0);
}

// A seek stays switched on until the next Seek call, and each block applies its step once. This
// works with the transport stopped, as it is throughout this test.
TEST_F(EngineTest, SeekStepsMoveThePositionEveryBlock)
{
    engine->Prepare(44100, 256);
    engine->position = 1000;
    engine->Seek(false, 5.0);
    Block();
    EXPECT_EQ(engine->position.load(), 1000);
    // One second back is 44100 samples, far more than the 1000 there are, so the position stops at
    // 0 instead of going negative.
    engine->Seek(true, -1.0);
    Block();
    EXPECT_EQ(engine->position.load(), 0);
    // 0.01 s at 44100 Hz is 441 samples, so two blocks give 882, and the engine's play head
    // follows.
    engine->Seek(true, 0.01);
    Block();
    Block();
    EXPECT_EQ(engine->position.load(), 882);
    EXPECT_EQ(engine->playHead.position, 882);
}

// A host takes over when it is playing or recording. The actor then gets the host's play head,
// otherwise the engine's own. Whenever a host play head is passed, the transport is published.
TEST_F(EngineTest, APlayingHostReplacesTheInternalTransport)
{
    engine->Prepare(44100, 256);
    HostPlayHead host;
    host.info.setIsPlaying(true);
    host.info.setPpqPosition(8.0);
    Block(&host);
    TransportState t = engine->GetTransport();
    EXPECT_EQ(t.beatPosition, 8.0);
    EXPECT_EQ(t.beatClock, 8.0);
    EXPECT_TRUE(t.playing);
    EXPECT_EQ(actor->calls.back().playHead, &host);
    EXPECT_EQ(publishedTransport.BeatClock(), 8.0);

    // Time signature, truncated tempo, and a position from the time in samples.
    host.info = {};
    // Recording alone is enough to make the host count, though playing stays false in the
    // transport.
    host.info.setIsRecording(true);
    host.info.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 8});
    host.info.setBpm(90.7);
    host.info.setTimeInSamples(44100);
    Block(&host);
    t = engine->GetTransport();
    EXPECT_EQ(t.numerator, 3);
    EXPECT_EQ(t.denominator, 8);
    EXPECT_EQ(t.tempo, 90);
    // No beat position is given here, so it is worked out: 44100 samples are 1 s, and 90 / 60
    // makes 1.5 beats. The truncated tempo is used; 90.7 would give about 1.512.
    EXPECT_DOUBLE_EQ(t.beatPosition, 1.5);
    EXPECT_FALSE(t.playing);
    EXPECT_EQ(t.recording, 1);
    EXPECT_EQ(publishedTransport.Load().tempo, 90);

    // A stopped or silent host: the engine's own play head, published all the same.
    host.info = {};
    Block(&host);
    EXPECT_EQ(actor->calls.back().playHead, &engine->playHead);
    EXPECT_EQ(publishedTransport.Load().tempo, 120);
    host.valid = false;
    Block(&host);
    EXPECT_EQ(actor->calls.back().playHead, &engine->playHead);

    // Without a host play head the published copy stays as it was.
    const std::int32_t published = publishedTransport.BlockIndex();
    // The four host blocks before this were all published, the one without a position included, so
    // the published index equals the engine's until the next block moves only the engine's.
    Block();
    EXPECT_EQ(publishedTransport.BlockIndex(), published);
    EXPECT_EQ(engine->GetBlockIndex(), published + 1);
}

TEST_F(EngineTest, AudioFileInputSetsTheBlockIndexFromItsPosition)
{
    engine->Prepare(48000, 256);
    // 40 whole blocks of 256 samples and 17 over: the division drops the rest and gives index 40.
    Block(nullptr, 256 * 40 + 17);
    EXPECT_EQ(engine->GetBlockIndex(), 40);
    engine->SetBlockIndex(3);
    EXPECT_EQ(engine->GetBlockIndex(), 3);
    // Without a sample position the index comes from the block counter again. This is the second
    // block, so the 3 set by hand is replaced by 2.
    Block();
    EXPECT_EQ(engine->GetBlockIndex(), 2);
}

TEST_F(EngineTest, ObserversAndActors)
{
    RecordingObserver second;
    engine->AddObserver(&second);
    engine->AddObserver(&observer);
    // The observer was added in SetUp and again just above, yet one removal leaves no trace of it:
    // adding twice does not need removing twice.
    engine->RemoveObserver(&observer);
    ASSERT_EQ(engine->observers.size(), 1);
    EXPECT_EQ(engine->observers[0], &second);
    {
        RecordingObserver leaving;
        // With observedEngine set, an observer takes itself off the engine's list when it is
        // destroyed, so the list is back to one entry after the scope.
        leaving.observedEngine = engine.get();
        engine->AddObserver(&leaving);
    }
    EXPECT_EQ(engine->observers.size(), 1);

    EXPECT_EQ(engine->PlayerAt(0), nullptr); // an actor of another class
    // Constructing a player with an engine does not put it in the list; the test does that itself.
    // Indices past the end or below zero give null.
    auto player = std::make_shared<TidewellPlayer>(engine.get());
    engine->actors.push_back(player);
    EXPECT_EQ(engine->PlayerAt(1), player.get());
    EXPECT_EQ(engine->PlayerAt(2), nullptr);
    EXPECT_EQ(engine->PlayerAt(-1), nullptr);

    // Two actors: neither runs.
    engine->Prepare(48000, 256);
    Block();
    EXPECT_TRUE(actor->calls.empty());

    EXPECT_EQ(engine->GetName(), "actor");
    EXPECT_EQ(engine->GetNumPrograms(), 1);
    EXPECT_EQ(engine->GetProgramName(0), "default");
    EXPECT_EQ(engine->GetNumParameters(), 0);
    EXPECT_EQ(engine->GetParameter(0), 0.0);
    EXPECT_FALSE(engine->ReservedFlagA());
    EXPECT_FALSE(engine->ReservedFlagB());
    EXPECT_EQ(engine->ActorValueA(), 1.0);
    EXPECT_EQ(engine->ActorPointerB(), nullptr);
    // The engine answers the calls of an actor with plain defaults, and its own Process refuses
    // with -1 without needing a signal or an output.
    EXPECT_EQ(engine->Process(nullptr, nullptr, -1, {}, nullptr, 48000), -1);
    EXPECT_TRUE(player->ReservedFlagA());
    EXPECT_EQ(player->ActorValueA(), 1.0);
    EXPECT_EQ(player->ActorQueryB(), 0);
    EXPECT_EQ(player->GetName(), "actor");
    // This observer lives on the test's stack while the engine lasts until TearDown, where its
    // destructor would still notify it. It has to be taken off the list first.
    engine->RemoveObserver(&second);
}

// A name matches exactly, case included, either as the plain name or as the text from
// PluginDisplayName. The search stays within the chosen list, so list 0 does not find what is in
// list 2.
TEST_F(EngineTest, FindPluginDescriptionByNameOrDisplayName)
{
    juce::PluginDescription synth;
    synth.name = "Bright Synth";
    synth.pluginFormatName = "VST3";
    synth.fileOrIdentifier = "/plugins/bright.vst3";
    synth.manufacturerName = "Maker";
    synth.uniqueId = 42;
    engine->pluginLists[2].addType(synth);
    juce::PluginDescription other = synth;
    other.name = "Other";
    other.fileOrIdentifier = "/plugins/other.vst3";
    engine->pluginLists[0].addType(other);

    juce::PluginDescription found;
    ASSERT_TRUE(engine->FindPluginDescription(2, "Bright Synth", found));
    EXPECT_EQ(found.manufacturerName, "Maker");
    EXPECT_EQ(found.fileOrIdentifier, "/plugins/bright.vst3");
    EXPECT_EQ(found.uniqueId, 42);
    ASSERT_TRUE(engine->FindPluginDescription(2, PluginDisplayName(synth), found));
    EXPECT_EQ(found.name, "Bright Synth");
    EXPECT_FALSE(engine->FindPluginDescription(2, "bright synth", found));
    EXPECT_FALSE(engine->FindPluginDescription(0, "Bright Synth", found));
    // "Other" is only in list 0, so finding it under 12 and -1 shows that such indices fall back
    // to that list.
    EXPECT_TRUE(engine->FindPluginDescription(12, "Other", found));
    EXPECT_TRUE(engine->FindPluginDescription(-1, "Other", found));
}

// The time stamp serves as a serial number, since the controller value repeats after 128 messages.
TEST_F(EngineTest, MidiQueueHoldsItsCapacityAndDropsTheOldestForTheNewest)
{
    EXPECT_EQ(MidiMessageFifo::capacity, 1000);
    const auto message = [](int i) {
        juce::MidiMessage m = juce::MidiMessage::controllerEvent(1, 7, i % 128);
        m.setTimeStamp(i);
        return m;
    };
    int stored = 0;
    // Messages 0 to 998 fit, one fewer than the capacity. Number 999 is refused, which leaves
    // stored at 999.
    while (engine->midiQueue.Push(message(stored)) == 1)
        ++stored;
    EXPECT_EQ(stored, MidiMessageFifo::capacity - 1);
    // The refused message now goes in at the cost of number 0, so the queue runs from 1 to 999.
    EXPECT_EQ(engine->midiQueue.PushDroppingOldest(message(stored)), 1);
    juce::MidiMessage out;
    ASSERT_EQ(engine->midiQueue.Pop(out), 1);
    EXPECT_EQ(out.getTimeStamp(), 1.0);
    int last = 1;
    while (engine->midiQueue.Pop(out) == 1)
        last = static_cast<int>(out.getTimeStamp());
    EXPECT_EQ(last, stored);
}

TEST_F(EngineTest, BlocksAllocateNothing)
{
    // Observers and an audio input that count without storing.
    struct CountingObserver : TidewellEngineObserver
    {
        int calls = 0;
        void TransportStarted() override { ++calls; }
        void TransportStopped() override { ++calls; }
    } counting;
    struct CountingInput : ExternalAudioSystem
    {
        int calls = 0;
        bool SetInputFile(const juce::String&) override
        {
            ++calls;
            return true;
        }
    } countingInput;
    // The recording observer builds strings for each event, and those allocations would be counted
    // against the engine.
    engine->RemoveObserver(&observer);
    engine->AddObserver(&counting);
    engine->audioInput = &countingInput;
    engine->Prepare(48000, 256);
    HostPlayHead host;
    host.info.setIsPlaying(true);
    host.info.setBpm(100.0);
    Block(&host); // the actor's call list reserved its room already
    ambrin::test::AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
    {
        // Even rounds start and odd rounds stop the transport: four of each make eight observer
        // calls, and the four stops reach the audio input. The host is present in rounds 0, 3 and
        // 6, so both kinds of block are covered.
        engine->RequestTransport(i % 2 == 0 ? 1 : 2);
        Block(i % 3 == 0 ? &host : nullptr);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(counting.calls, 8);
    EXPECT_EQ(countingInput.calls, 4);
    // The observer and the input are locals of this test and end before TearDown, but the engine's
    // destructor still calls them.
    engine.reset();
}

} // namespace

// Writes its output, holding more mono values than the pool has while it does.
class ExhaustingActor : public TidewellActor
{
public:
    bool exhaust = false;
    std::vector<SignalValue> held;

    // Reserved in full, so that growing the vector is not mistaken for a heap allocation made by
    // the pool.
    ExhaustingActor() { held.reserve(SignalBlockPool<MonoBlock>::kSlots + 1); }
    void Prepare(int, int) override {}
    void Suspend() override {}
    // Asks for one mono block more than the pool has slots, then writes 0.5 and returns 1 as in a
    // normal block. The engine cannot learn of the shortage from the return value or the output.
    int Process(SignalValue*, StereoBlock* output, int, const ControllerChangeList&, juce::AudioPlayHead*, int) override
    {
        for (std::uint32_t i = 0; exhaust && i < SignalBlockPool<MonoBlock>::kSlots + 1; ++i)
            held.emplace_back(256).ToMono();
        // Ends the held values within the same call, so the shortage does not carry over into the
        // next block.
        held.clear();
        std::fill(std::begin(output->left), std::end(output->left), 0.5f);
        std::fill(std::begin(output->right), std::end(output->right), 0.5f);
        return 1;
    }
};

TEST(EngineBlockPools, ABlockInWhichAPoolRanDryIsSilencedAndAllocatesNothing)
{
    TidewellEngine engine;
    auto actor = std::make_shared<ExhaustingActor>();
    engine.actors.push_back(actor);
    engine.Prepare(48000, 256);
    SignalValue input(256);
    input.ToMono();
    StereoBlock output{};
    output.count = 256;

    // A normal block first: it proves that the actor's 0.5 gets through, so the zeros after the
    // next one come from the silencing.
    engine.ProcessBlock(&input, &output, -1, {}, nullptr, -1);
    EXPECT_EQ(output.left[10], 0.5f);
    actor->exhaust = true;
    ambrin::test::AllocationCounter counter;
    engine.ProcessBlock(&input, &output, -1, {}, nullptr, -1);
    EXPECT_EQ(counter.count(), 0) << "an exhausted pool never falls back to the heap on the audio thread";
    EXPECT_EQ(output.left[10], 0.0f);
    EXPECT_EQ(output.right[255], 0.0f);
    actor->exhaust = false;
    engine.ProcessBlock(&input, &output, -1, {}, nullptr, -1);
    EXPECT_EQ(output.left[10], 0.5f) << "the next block sounds again";
}

} // namespace ambrin
