/*
 * Runs a TidewellPlayer block by block and checks what each block leaves behind: the two input
 * rings, the voice table, the processing loads, the output and the calls its processors received.
 * A 256-sample block, or two joined 128-sample blocks, goes to the processor at the tracker entry,
 * whose recognised notes update the voice table; the chain modules receive the block's signal, and
 * their result becomes the output. State in the player carries over from one Run to the next, so
 * the order of calls within a test matters. The last tests cover teardown and the replacement of
 * processors and stages, including swaps from other threads while blocks run.
 */
#include "engine/player/TidewellPlayer.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Gives every test a fresh player whose tracker is scripted, so voices and ring contents cannot
// leak from one test into the next.
class PlayerTest : public ::testing::Test
{
protected:
    PlayerRig rig;
    // Shared with the player, so a test can change the scripted answers and read the recorded
    // calls after the tracker has been placed.
    std::shared_ptr<FakeTracker> tracker = std::make_shared<FakeTracker>();
    StereoBlock output{};

    // A derived fixture that overrides SetUp has to call this one, or its player has no tracker.
    void SetUp() override { rig.Place(TidewellPlayer::kTrackerEntry, tracker); }

    // One analysis frame through a 256-sample block, the tracker reporting notes.
    void Recognise(const std::vector<Recognised>& notes)
    {
        // The frame must be written before the block runs, because the tracker reports it from
        // inside that block.
        WriteRecognisedFrame(tracker->frame, notes);
        // 256 samples form a complete frame, so the tracker is called in this very block and no
        // half is left waiting. The silence does not matter, as the notes are scripted.
        SignalValue in = ConstantMono(256, 0.0f);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(rig.Run(in, output), 1);
    }

    // Returns a pointer into the live table, so later blocks change what it shows. Look the voice
    // up again after a block, since records move when a voice ends, and copy the record to keep
    // old values.
    const NoteRecord* Voice(std::int32_t id) const
    {
        // Records past noteCount are not live voices, so the search stops there.
        const TidewellFrame& v = rig.player->voiceTable;
        for (int i = 0; i < v.noteCount; ++i)
            if (v.notes[i].id == id)
                return &v.notes[i];
        return nullptr;
    }
};

// A refusal has to come before any change of state. Each case therefore seeds the player and the
// output with values that an accepted block would alter, and a refused block must leave them all
// as they were.
TEST_F(PlayerTest, RefusesSampleRatesAndBlocksItCannotRunAndTouchesNothing)
{
    struct Case
    {
        int rate;
        int count;
        int result;
    };
    // 44099 and 48001 miss an accepted rate by one, so a near match is refused too. The 300-sample
    // case has a good rate and is refused for its count alone.
    const Case cases[] = {{32000, 128, 0}, {44099, 128, 0}, {48001, 128, 0}, {96000, 256, 0},
                          {44100, 300, 0}, {44100, 128, 1}, {48000, 128, 1}};
    for (const Case& c : cases)
    {
        PlayerRig r;
        auto t = std::make_shared<FakeTracker>();
        r.Place(TidewellPlayer::kTrackerEntry, t);
        auto chainModule = PassThrough("chain");
        r.AddChain({r.Place(6, chainModule)});
        r.player->loads[20] = 1.0f;
        // A live voice of age 0: ageing by a refused block would show as age 1.
        r.player->voiceTable.noteCount = 1;
        const std::int32_t takenBefore = r.player->grid.gridTakenAt.load();

        SignalValue in = ConstantMono(128, 0.5f);
        in.count = c.count;
        StereoBlock out{};
        out.count = std::min(c.count, 256);
        std::fill(std::begin(out.left), std::end(out.left), 0.25f);
        EXPECT_EQ(r.player->Process(&in, &out, -1, {}, nullptr, c.rate), c.result) << c.rate << " " << c.count;
        if (c.result == 0)
        {
            EXPECT_EQ(out.left[0], 0.25f);
            EXPECT_EQ(r.player->leftFifo.Ready(), 0);
            EXPECT_EQ(r.player->loads[20].load(), 1.0f);
            EXPECT_EQ(r.player->voiceTable.noteCount, 1);
            EXPECT_EQ(r.player->voiceTable.notes[0].age, 0);
            EXPECT_EQ(r.player->grid.gridTakenAt.load(), takenBefore);
            EXPECT_EQ(chainModule->audioCalls, 0);
            EXPECT_EQ(r.player->outputStage, nullptr); // not even installed
        }
        else
        {
            EXPECT_EQ(r.player->leftFifo.Ready(), 128);
            // Nothing is placed at entry 20, so its load only decays: 1.0 * 0.99 = 0.99.
            EXPECT_NEAR(r.player->loads[20].load(), 0.99f, 1e-6);
            EXPECT_EQ(chainModule->audioCalls, 1);
            // The chain module passes the mono 0.5 on, and it replaces the 0.25 written
            // beforehand.
            EXPECT_EQ(out.left[0], 0.5f);
        }
    }
}

// Each sample's value is its position in the stream, so a lost, repeated or misplaced sample shows
// up as a wrong number. The right channel is negated to reveal swapped channels.
TEST_F(PlayerTest, JoinsHalfBlocksIntoAnalysisFramesOfConsecutiveSamples)
{
    for (const bool stereo : {false, true})
    {
        PlayerRig r;
        auto t = std::make_shared<FakeTracker>();
        r.Place(TidewellPlayer::kTrackerEntry, t);
        std::vector<int> analysedAfterBlock;
        for (int block = 1; block <= 8; ++block)
        {
            // Block 3 starts at (3 - 1) * 128 = 256, which must become sample 0 of frame 1.
            const int first = (block - 1) * 128;
            SignalValue in = stereo ? StereoValue(
                                          128, [&](int i) { return first + i; }, [&](int i) { return -(first + i); })
                                    : MonoValue(128, [&](int i) { return first + i; });
            const std::size_t before = t->calls.size();
            ASSERT_EQ(r.Run(in, output), 1);
            if (t->calls.size() > before)
                analysedAfterBlock.push_back(block);
        }
        // Odd blocks only store a first half; even blocks complete a frame.
        EXPECT_EQ(analysedAfterBlock, (std::vector<int>{2, 4, 6, 8}));
        ASSERT_EQ(t->calls.size(), 4u);
        for (std::size_t k = 0; k < t->calls.size(); ++k)
        {
            const FakeTracker::Call& call = t->calls[k];
            EXPECT_EQ(call.kind, stereo ? SignalKind::Stereo : SignalKind::Mono);
            EXPECT_EQ(call.count, 256);
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_EQ(call.left[i], static_cast<float>(k * 256 + i)) << "frame " << k << " sample " << i;
                if (stereo)
                {
                    ASSERT_EQ(call.right[i], -static_cast<float>(k * 256 + i));
                }
            }
        }
        // One preparation serves all eight blocks, and it names the frame size of 256 rather than
        // the block size of 128.
        EXPECT_EQ(t->prepares, (std::vector<std::pair<int, int>>{{44100, 256}}));
    }
}

TEST_F(PlayerTest, FullBlocksAreAnalysedWholeAndLeaveTheWaitingHalfAlone)
{
    // Every 256-sample block is an analysis frame; the rings stay empty.
    for (int block = 0; block < 3; ++block)
    {
        SignalValue in = MonoValue(256, [&](int i) { return block * 256 + i; });
        ASSERT_EQ(rig.Run(in, output), 1);
        EXPECT_EQ(rig.player->leftFifo.Ready(), 0);
    }
    ASSERT_EQ(tracker->calls.size(), 3u);
    // Last sample of the third block: 2 * 256 + 255 = 767.
    EXPECT_EQ(tracker->calls[2].left[255], 767.0f);

    // 128 (first half), 256, 128: the full block is analysed alone, then the halves join.
    tracker->calls.clear();
    // The two halves carry 0 to 127 and 128 to 255, so joined they must count from 0 to 255
    // without a break. The full block between them starts at 1000 and would stand out if it were
    // mixed in.
    SignalValue a = MonoValue(128, [](int i) { return i; });
    SignalValue b = MonoValue(256, [](int i) { return 1000 + i; });
    SignalValue c = MonoValue(128, [](int i) { return 128 + i; });
    rig.Run(a, output);
    rig.Run(b, output);
    // The full block went past the rings: the 128 samples waiting here are still those of the
    // first half.
    EXPECT_EQ(rig.player->leftFifo.Ready(), 128);
    rig.Run(c, output);
    ASSERT_EQ(tracker->calls.size(), 2u);
    EXPECT_EQ(tracker->calls[0].left[0], 1000.0f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(tracker->calls[1].left[i], static_cast<float>(i));

    // A fill level other than 0 or 128 resets both rings and only ages the voices.
    const float stray[64] = {};
    rig.player->leftFifo.Push(stray, 64);
    rig.player->rightFifo.Push(stray, 64);
    SignalValue d = ConstantMono(128, 1.0f);
    rig.Run(d, output);
    // Zero rather than 128, so the block that triggers the reset is not kept as a new first half
    // either.
    EXPECT_EQ(rig.player->leftFifo.Ready(), 0);
    EXPECT_EQ(rig.player->rightFifo.Ready(), 0);
    EXPECT_EQ(tracker->calls.size(), 2u);
}

TEST_F(PlayerTest, PreparingDropsTheWaitingHalfSoTheNextRunFramesAfresh)
{
    // A run that stops after an odd number of 128-sample blocks leaves a first half waiting;
    // the host prepares again and the new run's first two blocks make its first frame.
    for (const bool stereo : {false, true})
    {
        PlayerRig r;
        auto t = std::make_shared<FakeTracker>();
        r.Place(TidewellPlayer::kTrackerEntry, t);
        const auto block = [&](int first) {
            return stereo ? StereoValue(
                                128, [&](int i) { return first + i; }, [&](int i) { return -(first + i); })
                          : MonoValue(128, [&](int i) { return first + i; });
        };
        // Starts at 5000, so a stale sample that survived Prepare would be recognisable in the
        // next frame.
        SignalValue stale = block(5000);
        r.Run(stale, output);
        ASSERT_EQ(r.player->leftFifo.Ready(), 128);
        r.player->Prepare(44100, 128);
        EXPECT_EQ(r.player->leftFifo.Ready(), 0);
        EXPECT_EQ(r.player->rightFifo.Ready(), 0);

        SignalValue a = block(0);
        SignalValue b = block(128);
        r.Run(a, output);
        // If the stale half were still waiting, this block would complete a frame and the tracker
        // would be called one block early.
        EXPECT_TRUE(t->calls.empty());
        r.Run(b, output);
        ASSERT_EQ(t->calls.size(), 1u);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_EQ(t->calls[0].left[i], static_cast<float>(i)) << i;
            if (stereo)
            {
                ASSERT_EQ(t->calls[0].right[i], -static_cast<float>(i)) << i;
            }
        }
    }
}

TEST_F(PlayerTest, VoiceTableTakesRecognisedNotesWithinRangeAndFollowsThemById)
{
    // Each entry gives id, pitch, level and brightness, with the trailing values optional. The
    // note at pitch 127.5 is the one that must be left out.
    Recognise({{2001, 10.6f, 0.4f}, {2002, 127.5f}, {2003, 60.2f, 3.0f, 0.7f}});
    const TidewellFrame& v = rig.player->voiceTable;
    ASSERT_EQ(v.noteCount, 2);
    // These two fields do not limit which voices are taken: the voice at note 11 is in the table
    // although lowestNote is 28.
    EXPECT_EQ(v.lowestNote, 28);
    EXPECT_EQ(v.highestNote, 76);
    const NoteRecord* low = Voice(2001);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->note, 11);
    EXPECT_EQ(low->age, 1);
    EXPECT_EQ(low->startLevel, 1.0f); // levels are taken at 1.0 at least
    // A new voice has one measured pitch, so this ring stands one step ahead of auxRing, which is
    // still at 16.
    EXPECT_EQ(low->pitchRing.index, 17);
    EXPECT_EQ(low->pitchRing.Latest(), 10.6f);
    // The slot before the first measurement holds the rounded note, 11.0 and not 10.6; for
    // brightness it holds 0.5. Code that looks back in a young voice therefore finds usable
    // values.
    EXPECT_EQ(low->pitchRing.Back(1), 11.0f);
    EXPECT_EQ(low->brightnessRing.Back(1), 0.5f);
    EXPECT_EQ(low->auxRing.index, 16);
    EXPECT_EQ(Voice(2002), nullptr);
    const NoteRecord* mid = Voice(2003);
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->levelRing.Latest(), 3.0f);
    EXPECT_EQ(mid->brightnessRing.Latest(), 0.7f);
    EXPECT_EQ(mid->harmonics[2].measuredLevel, 0.4f);
    EXPECT_EQ(v.notes[0].id, 2001); // recogniser order

    // The note keeps its first rounded pitch while the pitch moves; the age counts frames.
    Recognise({{2003, 61.4f, 0.2f, 0.1f}, {2001, 10.6f}});
    ASSERT_EQ(v.noteCount, 2);
    EXPECT_EQ(v.notes[0].id, 2001); // voice order kept
    mid = Voice(2003);
    // The voice began at 60.2, which rounds to 60. The new pitch 61.4 would round to 61, but it
    // reaches only the pitch ring.
    EXPECT_EQ(mid->note, 60);
    EXPECT_EQ(mid->age, 2);
    EXPECT_EQ(mid->pitchRing.Latest(), 61.4f);
    // The reported 0.2 is below the floor and is stored as 1.0.
    EXPECT_EQ(mid->levelRing.Latest(), 1.0f);

    // A restarted note (id + 10000) ends the old voice and starts a new one in the same frame.
    Recognise({{12003, 61.4f}, {2001, 10.6f}});
    ASSERT_EQ(v.noteCount, 2);
    EXPECT_EQ(Voice(2003), nullptr);
    ASSERT_NE(Voice(12003), nullptr);
    EXPECT_EQ(Voice(12003)->age, 1);
    // The restart counts as a new voice, so its note is rounded afresh from 61.4.
    EXPECT_EQ(Voice(12003)->note, 61);
    // The surviving voice moves up into the freed place and the new one is appended behind it,
    // although the tracker listed 12003 first.
    EXPECT_EQ(v.notes[0].id, 2001);
    EXPECT_EQ(v.notes[1].id, 12003);
    EXPECT_EQ(v.notes[2].id, 0); // the freed record is cleared

    // Without an answer from the tracker the table empties.
    tracker->answers = false;
    Recognise({});
    EXPECT_EQ(v.noteCount, 0);
}

TEST_F(PlayerTest, HoldsAtMostThirtyTwoVoices)
{
    std::vector<Recognised> notes;
    // Pitches run from 40 to 72, well inside the accepted range, so only the table's size can keep
    // note 3032 out.
    for (int i = 0; i < 33; ++i)
        notes.push_back({3000 + i, 40.0f + i});
    Recognise(notes);
    ASSERT_EQ(rig.player->voiceTable.noteCount, 32);
    EXPECT_EQ(Voice(3032), nullptr);

    Recognise(notes); // still full: the 33rd waits
    EXPECT_EQ(Voice(3032), nullptr);

    notes.erase(notes.begin()); // one voice ends: the waiting note is taken, new
    Recognise(notes);
    // The table is full again within the same frame, so ended voices have to be removed before new
    // notes are taken.
    ASSERT_EQ(rig.player->voiceTable.noteCount, 32);
    ASSERT_NE(Voice(3032), nullptr);
    // The two frames spent waiting do not count towards the age.
    EXPECT_EQ(Voice(3032)->age, 1);
    // Present in all three frames, this voice keeps its count although its record moved when voice
    // 3000 ended.
    EXPECT_EQ(Voice(3001)->age, 3);
}

TEST_F(PlayerTest, BlocksWithoutAnalysisAgeTheVoices)
{
    Recognise({{4001, 50.0f, 2.0f, 0.3f}});
    // A copy, because the next block changes the record in place.
    const NoteRecord before = *Voice(4001);

    SignalValue half = ConstantMono(128, 0.0f); // first half: no analysis
    rig.Run(half, output);
    const NoteRecord* aged = Voice(4001);
    ASSERT_NE(aged, nullptr);
    EXPECT_EQ(aged->age, before.age + 1);
    // The rings have 20 slots and the index wraps around; here it goes from 17 to 18. The last
    // measured values are written again, so the history advances by one entry per block even
    // without a measurement.
    EXPECT_EQ(aged->pitchRing.index, (before.pitchRing.index + 1) % 20);
    EXPECT_EQ(aged->pitchRing.Latest(), 50.0f);
    EXPECT_EQ(aged->levelRing.Latest(), 2.0f);
    EXPECT_EQ(aged->brightnessRing.Latest(), 0.3f);

    // A multi-channel input is never analysed either: the voices only age.
    SignalValue hex(256);
    hex.MakeMultiChannel();
    rig.Run(hex, output);
    // Still the single call made by Recognise.
    EXPECT_EQ(tracker->calls.size(), 1u);
    EXPECT_EQ(Voice(4001)->age, before.age + 2);

    // No tracker at all: an analysis frame empties the table.
    rig.player->SetProcessor(TidewellPlayer::kTrackerEntry, nullptr);
    SignalValue full = ConstantMono(256, 0.0f);
    rig.Run(full, output);
    EXPECT_EQ(rig.player->voiceTable.noteCount, 0);
}

TEST_F(PlayerTest, FrameFieldsOfTheBlockReachTheVoiceTable)
{
    SignalValue in = ConstantMono(128, 0.0f);
    TidewellEngine::TidewellPlayHead playHead;
    juce::AudioPlayHead* head = &playHead;
    // Process is called directly here, so the output's count has to be set by hand to match the
    // input.
    output.count = 128;
    rig.player->Process(&in, &output, 7, {{1, 64}, {7, 100}}, head, 48000);
    const TidewellFrame& v = rig.player->voiceTable;
    // 128 samples at 48000 Hz last about 2.667 ms.
    EXPECT_FLOAT_EQ(v.frameMs, 128.0f / 48000.0f * 1000.0f);
    EXPECT_EQ(v.playHead, head);
    EXPECT_EQ(v.programChange, 7);
    ASSERT_EQ(v.controllerChanges.size(), 2u);
    EXPECT_EQ(v.controllerChanges[1].value, 100);
}

// Adds a chain with one pass-through module at entry 6 that records the signal it is given, so a
// test can compare what entered the chains with what left the player.
class PlayerOutputTest : public PlayerTest
{
protected:
    std::shared_ptr<ScriptedTestProcessor> chainModule = PassThrough("chain");
    std::vector<float> received; // the chain module's mono input
    SignalKind receivedKind = SignalKind::Empty;

    void SetUp() override
    {
        PlayerTest::SetUp();
        received.reserve(256);
        // The kind is noted separately because the mix to one channel loses it. Returning nullptr
        // does not stop the module from passing its input on, which the output checks rely on.
        chainModule->onAudio = [this](SignalValue* value, TidewellFrame*) -> TidewellFrame* {
            receivedKind = value->kind;
            received.clear();
            // Sized for the largest block; only the first count samples are kept, so the size of
            // received equals the block length.
            std::vector<float> mixed(256);
            value->MixToBuffer(mixed.data());
            received.assign(mixed.begin(), mixed.begin() + value->count);
            return nullptr;
        };
        rig.AddChain({rig.Place(6, chainModule)});
    }
};

TEST_F(PlayerOutputTest, MultiChannelInputReachesTheChainsAsMonoAtOneThird)
{
    SignalValue hex(256);
    MultiChannelBlock* m = hex.MakeMultiChannel();
    for (int c = 0; c < MultiChannelBlock::kChannels; ++c)
        std::fill(m->Channel(c), m->Channel(c) + 256, 0.125f * (c + 1)); // sum 4.5
    ASSERT_EQ(rig.Run(hex, output), 1);
    EXPECT_EQ(receivedKind, SignalKind::Mono);
    ASSERT_EQ(received.size(), 256u);
    // The channels are summed and scaled by one third, not averaged: 4.5 / 3 = 1.5.
    EXPECT_FLOAT_EQ(received[0], 1.5f);
    EXPECT_FLOAT_EQ(received[255], 1.5f);
    EXPECT_FLOAT_EQ(output.left[10], 1.5f);
    EXPECT_FLOAT_EQ(output.right[10], 1.5f);
    EXPECT_EQ(output.count, 256);
}

TEST_F(PlayerOutputTest, NothingIsOutputBeforeTheHostPreparedOrWithoutAStage)
{
    rig.player->hostPrepared = false;
    SignalValue in = ConstantMono(128, 0.5f);
    // Cleared first, so that a zero afterwards shows that no signal was written.
    output = StereoBlock{};
    rig.Run(in, output);
    EXPECT_EQ(chainModule->audioCalls, 0);
    EXPECT_EQ(output.left[0], 0.0f);

    PlayerRig bare(false);
    bare.AddChain({bare.Place(6, chainModule)});
    // A missing stage is not a refusal: the block still answers 1, but the chains do not run.
    EXPECT_EQ(bare.Run(in, output), 1);
    EXPECT_EQ(chainModule->audioCalls, 0);
}

// The fade is exponential and rises from 1e-4 by a factor of 1e4 over the block. In a 128-sample
// block, sample 64 is at 0.01 and sample 127 at about 0.93, just short of full level.
TEST_F(PlayerOutputTest, FirstBlockAfterALoadFadesTheInputIn)
{
    rig.player->fadeDone = true; // the stage faded out for a load that has ended
    SignalValue in = ConstantMono(128, 1.0f);
    ASSERT_EQ(rig.Run(in, output), 1);
    ASSERT_EQ(received.size(), 128u);
    EXPECT_NEAR(received[0], 1e-4, 1e-9);
    for (int i : {1, 64, 100})
        EXPECT_NEAR(received[i], 1e-4 * std::exp(i * std::log(1e4) / 128), 1e-6 * received[i]) << i;
    EXPECT_NEAR(received[127], 0.93, 0.005);
    EXPECT_FALSE(rig.player->fadeDone.load()); // the stage clears it
    SignalValue next = ConstantMono(128, 1.0f);
    rig.Run(next, output);
    // Full level from the first sample. If the flag stayed set, every block would fade in again.
    EXPECT_EQ(received[0], 1.0f);
}

TEST_F(PlayerOutputTest, ResynthesisModeGathersEngineParametersFromTheToneModules)
{
    auto resynthesis = PassThrough("resynthesis", nullptr);
    std::vector<std::string> order;
    order.reserve(8);
    resynthesis->onAudio = [&](SignalValue* value, TidewellFrame* frame) -> TidewellFrame* {
        order.push_back("entry 3");
        EXPECT_EQ(frame, &rig.player->voiceTable);
        EXPECT_EQ(value->kind, SignalKind::Stereo);
        // The sum 0.5 + 0.25 goes to the left channel and the right one is silent; the value
        // remains stereo in kind.
        EXPECT_EQ(value->AsStereo()->left[3], 0.75f); // mixed to one channel
        EXPECT_EQ(value->AsStereo()->right[3], 0.0f);
        return nullptr;
    };
    chainModule->onFrame = [&](TidewellFrame* f) {
        order.push_back("chain");
        return f;
    };
    rig.Place(TidewellPlayer::kResynthesisEntry, resynthesis);
    auto harmonics = PassThrough("harmonics");
    harmonics->fill = [](EngineParameters& p) {
        p.harmonicGains[2] = 0.5f;
        return true;
    };
    auto silentWriter = PassThrough("writes but answers false");
    silentWriter->fill = [](EngineParameters& p) {
        p.attackMs = 3.0f;
        return false;
    };
    auto whammy = PassThrough("whammy");
    whammy->fill = [](EngineParameters& p) {
        EXPECT_EQ(p.harmonicGains[2], 0.5f); // one record for all six calls
        p.pitchRatio = 2.0f;
        return true;
    };
    // Entry 13 has to be asked before entry 17, because the module at 17 expects the gain written
    // by the one at 13.
    rig.Place(13, harmonics);
    rig.Place(14, silentWriter);
    rig.Place(17, whammy);

    SignalValue in = StereoValue(
        128, [](int) { return 0.5; }, [](int) { return 0.25; });
    ASSERT_EQ(rig.Run(in, output), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"entry 3", "chain"}));
    const EngineParameters& taken = rig.player->voiceTable.engineParameters;
    EXPECT_EQ(taken.harmonicGains[2], 0.5f);
    EXPECT_EQ(taken.pitchRatio, 2.0f);
    // Answering false does not undo a write: the value stays in the shared record, which is taken
    // because other modules answered true.
    EXPECT_EQ(taken.attackMs, 3.0f);
    // Prepared with the block size of 128, unlike the tracker, which is prepared for 256-sample
    // frames.
    EXPECT_EQ(resynthesis->prepares, (std::vector<std::pair<int, int>>{{44100, 128}}));
    // Split: chain 0 takes the left channel of the mixed value.
    EXPECT_EQ(receivedKind, SignalKind::Mono);
    EXPECT_EQ(received[5], 0.75f);
    EXPECT_EQ(output.left[5], 0.75f);
    // The right side is 0.75 as well, although the mixed value's right channel was 0: the chain's
    // mono result goes to both sides.
    EXPECT_EQ(output.right[5], 0.75f);

    // Without entry 3 nothing is gathered and the last parameters stay.
    rig.player->SetProcessor(TidewellPlayer::kResynthesisEntry, nullptr);
    // A different gain, so that any gathering in the next block would replace the 0.5.
    harmonics->fill = [](EngineParameters& p) {
        p.harmonicGains[2] = 0.1f;
        return true;
    };
    rig.Run(in, output);
    EXPECT_EQ(rig.player->voiceTable.engineParameters.harmonicGains[2], 0.5f);
    EXPECT_EQ(receivedKind, SignalKind::Stereo); // the input unchanged, no split
}

TEST_F(PlayerOutputTest, ABlockThatNoToneModuleFillsStartsFromTheDefaultRecord)
{
    rig.Place(TidewellPlayer::kResynthesisEntry, PassThrough("resynthesis", nullptr));
    auto bow = PassThrough("bow tables");
    // Never read here: the player only passes the pointer on.
    WavetableBanks* const tables = reinterpret_cast<WavetableBanks*>(std::uintptr_t{0x1000});
    bow->fill = [tables](EngineParameters& p) {
        p.wavetables = tables;
        p.releaseMs = 500.0f;
        return true;
    };
    rig.Place(15, bow);
    SignalValue in = ConstantMono(128, 0.5f);
    rig.Run(in, output);
    // This block establishes the pointer and the 500 ms release that the following blocks must
    // drop or keep.
    EXPECT_EQ(rig.player->voiceTable.engineParameters.wavetables, tables);

    // The module leaves: its tables may go with it, and the frame no longer points at them.
    rig.player->SetProcessor(15, nullptr);
    SignalValue next = ConstantMono(128, 0.5f);
    rig.Run(next, output);
    // No module fills the record in this block, so the earlier one is not carried over: the
    // pointer is null and the release time is back at its default of 100.
    EXPECT_EQ(rig.player->voiceTable.engineParameters.wavetables, nullptr);
    EXPECT_EQ(rig.player->voiceTable.engineParameters.releaseMs, 100.0f);

    // Without the resynthesis entry nothing is gathered, and the table pointer is dropped too.
    rig.Place(15, bow);
    SignalValue third = ConstantMono(128, 0.5f);
    rig.Run(third, output);
    rig.player->SetProcessor(TidewellPlayer::kResynthesisEntry, nullptr);
    SignalValue fourth = ConstantMono(128, 0.5f);
    rig.Run(fourth, output);
    // Only the pointer is cleared on this path. Plain values such as the release time stay as last
    // gathered, since they cannot dangle when the module goes away.
    EXPECT_EQ(rig.player->voiceTable.engineParameters.wavetables, nullptr);
    EXPECT_EQ(rig.player->voiceTable.engineParameters.releaseMs, 500.0f);
}

TEST_F(PlayerOutputTest, ProcessingLoadsFollowTheBlockShareAndDecay)
{
    testClockTick = 1.0; // every measured call takes 1 ms
    rig.player->loadClock = &TickingClock;
    // No processor stands at entry 50, so this load shows the decay alone: after four blocks
    // 0.99^4, about 0.961.
    rig.player->loads[50] = 1.0f;
    // The block's duration in ms, about 2.90; a call of 1 ms therefore takes a share of about
    // 0.345.
    const double d = 128.0 / 44100.0 * 1000.0;
    double tracker1 = 0.0;
    double chain6 = 0.0;
    for (int block = 0; block < 4; ++block)
    {
        SignalValue in = ConstantMono(128, 0.0f);
        rig.Run(in, output);
        // The new share is blended in at one tenth and the result then decays by 0.99, so the
        // first block gives 0.1 * 0.345 * 0.99, about 0.034. The formula holds for entry 1 in
        // every block, including those that only store a half frame.
        tracker1 = (0.9 * tracker1 + 0.1 * (1.0 / d)) * 0.99;
        chain6 = (0.9 * chain6 + 0.1 * (1.0 / d)) * 0.99;
        EXPECT_NEAR(rig.player->loads[1].load(), tracker1, 1e-6) << block;
        EXPECT_NEAR(rig.player->loads[6].load(), chain6, 1e-6) << block;
    }
    EXPECT_NEAR(rig.player->loads[50].load(), std::pow(0.99, 4), 1e-6);

    // A block of 1 ms or less is not measured; the loads only decay.
    const float before = rig.player->loads[1].load();
    SignalValue shortBlock = ConstantMono(32, 0.0f); // 0.67 ms at 48 kHz
    rig.Run(shortBlock, output, 48000);
    EXPECT_NEAR(rig.player->loads[1].load(), before * 0.99f, 1e-7);
    rig.player->loadClock = &HighResolutionMs;
}

TEST(PlayerLifecycleTest, DestructionTellsTheObserversAndReleasesItsPlace)
{
    // Declared before the engine and so destroyed after it, because the engine holds a plain
    // pointer to this listener.
    struct Listener : TidewellEngineObserver
    {
        std::vector<std::string> texts;
        void Notify(int level, const juce::String& text) override { texts.push_back(text.toStdString()); }
    } listener;
    TidewellEngine engine;
    engine.AddObserver(&listener);
    auto player = std::make_shared<TidewellPlayer>(&engine);
    engine.AddObserver(player.get());
    engine.actors.push_back(player);
    auto tracker = std::make_shared<FakeTracker>();
    std::weak_ptr<Processor2> watch = tracker;
    // Moved in, so the player becomes the only owner and the weak pointer can show when the
    // tracker is released.
    player->SetProcessor(1, std::move(tracker));
    EXPECT_EQ(player->processorTable[7].engine, &engine);
    EXPECT_EQ(player->controlKinds[99][99], 7);

    player.reset();
    // The engine's list held the last reference, so the player is destroyed here and not by the
    // reset before it.
    engine.actors.clear();
    EXPECT_EQ(listener.texts, std::vector<std::string>{"Destroying Plugin Managers"});
    // The player has taken itself off the list; otherwise the engine would keep a pointer to a
    // destroyed observer.
    ASSERT_EQ(engine.observers.size(), 1);
    EXPECT_EQ(engine.observers[0], &listener);
    EXPECT_TRUE(watch.expired());
}

TEST(PlayerLifecycleTest, SuspendReachesEveryProcessorAndPrepareTheStage)
{
    PlayerRig rig;
    auto a = PassThrough("a");
    auto b = PassThrough("b");
    // Neither processor belongs to a chain, so Suspend has to reach them through their entries.
    rig.Place(2, a);
    rig.Place(90, b);
    rig.player->Suspend();
    EXPECT_EQ(a->suspends, 1);
    EXPECT_EQ(b->suspends, 1);

    // The stage is installed by the next block and prepared with its size.
    SignalValue in = ConstantMono(128, 0.0f);
    StereoBlock out{};
    rig.Run(in, out, 48000);
    EXPECT_EQ(rig.player->outputStage, rig.stage);
    EXPECT_EQ(rig.stage->blockSize, 128);
    EXPECT_EQ(rig.stage->sampleRate, 48000.0);
    // A stage that is already installed gets the new size at once, without waiting for another
    // block.
    rig.player->Prepare(48000, 512);
    EXPECT_EQ(rig.stage->blockSize, 512);
}

TEST(PlayerLifecycleTest, ReplacedProcessorsAndStagesAreNeverReleasedOnTheAudioThread)
{
    PlayerRig rig;
    auto tracker = std::make_shared<FakeTracker>();
    std::weak_ptr<Processor2> watch = tracker;
    // A value the test does not expect, so a callback that never ran would fail the check for 1.
    std::size_t retiredDuringBlock = 99;
    // Patch code replaces the tracker while the audio thread is inside its call.
    tracker->onAudio = [&](SignalValue*, TidewellFrame*) -> TidewellFrame* {
        // Joining inside the callback guarantees that the swap falls within the audio call. It
        // also requires SetProcessor to return without waiting for the block to end, or both
        // threads would hang.
        std::thread([&] { rig.player->SetProcessor(1, nullptr); }).join();
        std::thread([&] { rig.player->ReleaseRetiredProcessors(); }).join(); // still in use
        retiredDuringBlock = rig.player->RetiredCount();
        return nullptr;
    };
    rig.Place(1, tracker);
    // Gives up the test's own reference, so only the player can keep the tracker alive.
    tracker.reset();
    SignalValue in = ConstantMono(256, 0.0f);
    StereoBlock out{};
    rig.Run(in, out);
    EXPECT_EQ(retiredDuringBlock, 1u);
    EXPECT_FALSE(watch.expired()); // the audio thread's reference was not the last
    // No block is running now, so the same call that had to keep the tracker earlier may release
    // it.
    rig.player->ReleaseRetiredProcessors();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(rig.player->RetiredCount(), 0u);

    // A stage replaced by a new hand-over stays alive after the block that installs the
    // new one; the next hand-over releases it on its own thread.
    std::weak_ptr<TidewellPlayer::OutputProcessing> first = rig.stage;
    StageAPI services;
    auto second = std::make_shared<UmberAmpWiring>(&services);
    rig.player->SetOutputStage(second);
    // Drops the rig's reference, leaving the player to decide how long the first stage lives.
    rig.stage.reset();
    rig.Run(in, out);
    EXPECT_EQ(rig.player->outputStage, second);
    EXPECT_FALSE(first.expired());
    rig.player->SetOutputStage(nullptr);
    EXPECT_TRUE(first.expired());
}

} // namespace

namespace {

// Patch code swaps processors and the message thread releases retired ones while blocks run:
// no processor is ever destroyed on the audio thread.
TEST(PlayerLifecycleTest, ProcessorsSwappedDuringBlocksAreDestroyedElsewhere)
{
    // These are static because a local struct's member functions cannot use the enclosing
    // function's automatic variables. Until the audio thread stores its id, the default id matches
    // no running thread, so early destructions are not counted against it.
    static std::atomic<std::thread::id> audioThread;
    static std::atomic<int> destroyedOnAudioThread{0};
    static std::atomic<int> destroyed{0};
    struct Watched : ScriptedTestProcessor
    {
        Watched() : ScriptedTestProcessor("watched") {}
        ~Watched() override
        {
            destroyed.fetch_add(1);
            if (std::this_thread::get_id() == audioThread.load())
                destroyedOnAudioThread.fetch_add(1);
        }
    };

    PlayerRig rig;
    rig.AddChain({rig.Place(6, std::make_shared<Watched>())});
    rig.Place(1, std::make_shared<Watched>());
    std::atomic<bool> running{true};
    std::atomic<int> swaps{0};
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        SignalValue in = ConstantMono(128, 0.1f);
        StereoBlock out{};
        // On a loaded machine the loader may start late: keep running blocks until it has
        // swapped a good number of times (bounded, so a stuck loader fails the test).
        for (int b = 0; b < 3000 || (swaps.load() < 200 && b < 2000000); ++b)
            rig.Run(in, out);
        // Ends the loader and message loops, so the audio thread alone decides how long the test
        // runs.
        running = false;
    });
    std::thread loader([&] {
        for (int i = 0; running; ++i)
        {
            // Alternates between the chain module at 6 and the tracker at 1, so both places where
            // a block uses a processor are exercised.
            rig.player->SetProcessor(i % 2 == 0 ? 6 : 1, std::make_shared<Watched>());
            swaps.fetch_add(1);
        }
    });
    std::thread message([&] {
        while (running)
            rig.player->ReleaseRetiredProcessors();
    });
    audio.join();
    loader.join();
    message.join();
    // With all threads joined, this pass collects whatever was retired after the message thread's
    // last one.
    rig.player->ReleaseRetiredProcessors();
    // Without a single destruction, the zero expected next would prove nothing.
    EXPECT_GT(destroyed.load(), 0);
    EXPECT_EQ(destroyedOnAudioThread.load(), 0);
    EXPECT_EQ(rig.player->RetiredCount(), 0u);
}

} // namespace

} // namespace ambrin
