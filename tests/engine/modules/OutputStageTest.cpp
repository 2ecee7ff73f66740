/*
 * Drives the output stage with short blocks of known samples and compares the frames, values,
 * mixed output and messages that come back with hand-computed numbers. A rig supplies the player
 * and the stage; scripted modules are put at numbered places and joined into chains, and they note
 * their calls in a shared log or keep what they were given. The fixture's Run sizes the output,
 * sets the frame's duration, processes one block and hands back a stereo copy. Tests that need the
 * raw kind of the output pass their own value or call Process directly. Modules must be placed
 * before the block runs, and state such as the fade flag and the resynthesis phases carries over
 * from one block to the next within a test.
 */
#include "engine/modules/UmberAmpWiring.h"
#include "tests/engine/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrin {

using namespace ambrin::test;

namespace {

// The three references point into rig, so rig has to stay the first member: members are
// initialised in the order of their declaration. Modules made with &log write to the one log of
// the fixture, which is how calls to different modules can be compared in time.
class OutputStageTest : public ::testing::Test
{
protected:
    PlayerRig rig{false};
    StageAPI& services = rig.services;
    UmberAmpWiring& stage = *rig.stage;
    TidewellPlayer& player = *rig.player;
    std::vector<std::string> log;

    void SetUp() override { log.reserve(64); }

    // A module at place host that writes value into the samples of its (mono) chain value.
    std::shared_ptr<ScriptedTestProcessor> Writer(float value)
    {
        // The lambda captures value by copy, because it runs later, inside Process, when the
        // parameter of Writer is gone. It fills just the first count samples, and a value that is
        // not mono passes through unchanged.
        auto m = PassThrough("writer", &log);
        m->onAudio = [value](SignalValue* v, TidewellFrame*) -> TidewellFrame* {
            if (MonoBlock* mono = v->AsMono())
                std::fill(mono->samples, mono->samples + v->count, value);
            return nullptr;
        };
        return m;
    }

    // Runs one block; returns the output converted to stereo as the player does.
    StereoBlock Run(SignalValue& input, EngineParameters* parameters = nullptr, bool split = false,
                    SignalValue* keepOutput = nullptr)
    {
        // Without keepOutput the result goes into a local value that ends with this call. Either
        // way its count is set to the input's count before processing, since the stage refuses a
        // block whose two counts differ.
        SignalValue local(input.count);
        SignalValue& out = keepOutput != nullptr ? *keepOutput : local;
        out.count = input.count;
        // Duration of the block in milliseconds at 44100 samples a second: 128 / 44.1 is about
        // 2.9. The loading test checks that this number reaches the chains.
        player.voiceTable.frameMs = static_cast<float>(input.count / 44.1);
        stage.Process(&player, &input, &out, &player.voiceTable, parameters, 44100, split);
        // The conversion works on a copy, so a caller that passed keepOutput can still see the
        // kind the stage left there. Calling ToStereo on out itself would turn a multi-channel
        // result into stereo before the test could check it.
        SignalValue copy;
        copy.count = out.count;
        if (const MultiChannelBlock* m = out.AsMultiChannel())
            *copy.MakeMultiChannel() = *m;
        else if (const StereoBlock* s = out.AsStereo())
            *copy.ToStereo() = *s;
        return *copy.ToStereo();
    }
};

// Checks the whole calling order of a block and the path of the frames. Hosts 32 to 35 each do
// frame then audio, one after another; a chain first runs the frame operations of all its modules
// and then their audio operations. That is why both m1 and m2 get the frame m2 returned when their
// audio runs.
TEST_F(OutputStageTest, FixedHostsRunFirstThenEachChainFramesBeforeAudio)
{
    TidewellFrame hostFrame, firstFrame, secondFrame;
    for (int host = 32; host <= 35; ++host)
    {
        auto h = std::make_shared<ScriptedTestProcessor>("h" + juce::String(host), &log);
        // Of the four hosts just 33 replaces the frame. Both chains are later expected to start
        // from hostFrame, so the replacement has to survive hosts 34 and 35.
        if (host == 33)
            h->onFrame = [&](TidewellFrame*) { return &hostFrame; };
        rig.Place(host, h);
    }
    auto m1 = PassThrough("m1", &log);
    auto m2 = PassThrough("m2", &log);
    auto m3 = PassThrough("m3", &log);
    m1->onFrame = [&](TidewellFrame*) { return &firstFrame; };
    m2->onFrame = [&](TidewellFrame*) { return &secondFrame; };
    const std::int32_t emptyPlace = rig.Place(9, nullptr); // a place whose entry is empty
    // The chain names a place number far out of range and a place with no module between its two
    // real ones. Both must be skipped without breaking the link from m1 to m2.
    rig.AddChain({rig.Place(6, m1), 999999, emptyPlace, rig.Place(7, m2)});
    rig.AddChain({rig.Place(8, m3)});

    SignalValue in = ConstantMono(128, 0.5f);
    const StereoBlock out = Run(in);
    EXPECT_EQ(log, (std::vector<std::string>{"F h32", "A h32", "F h33", "A h33", "F h34", "A h34", "F h35", "A h35",
                                             "F m1", "F m2", "A m1", "A m2", "F m3", "A m3"}));
    EXPECT_EQ(m1->lastFrameIn, &hostFrame);
    EXPECT_EQ(m2->lastFrameIn, &firstFrame);
    EXPECT_EQ(m1->lastAudioFrame, &secondFrame);
    EXPECT_EQ(m2->lastAudioFrame, &secondFrame);
    // The second chain starts again from the frame of the fixed hosts, not from secondFrame, which
    // the first chain ended with.
    EXPECT_EQ(m3->lastFrameIn, &hostFrame);
    EXPECT_EQ(m1->prepares, (std::vector<std::pair<int, int>>{{44100, 128}}));
    // Two pass-through chains over a mono input: the sum of both on both channels.
    EXPECT_EQ(out.count, 128);
    // Each chain passes 0.5 through, so the sum is 0.5 + 0.5 = 1.0. Sample 128 is the first one
    // past the block and must stay zero.
    EXPECT_EQ(out.left[0], 1.0f);
    EXPECT_EQ(out.right[127], 1.0f);
    EXPECT_EQ(out.left[128], 0.0f);

    // A length of 257 is one more than the 256 samples used for the longest valid blocks here, and
    // the range then returns no frame.
    EXPECT_EQ(stage.RunRange(32, 35, &player, &player.voiceTable, 257, 44100), nullptr);
}

// A null frame does not stop the chain: m2 still gets its frame call, with null as its input.
// Since the frame operations end without a frame, the audio operations of both modules get null
// too, including m1, which ran before the frame was lost.
TEST_F(OutputStageTest, AFrameOperationWithoutResultLeavesTheRestOfTheChainWithoutFrame)
{
    auto m1 = PassThrough("m1");
    auto m2 = PassThrough("m2");
    m1->onFrame = [](TidewellFrame*) -> TidewellFrame* { return nullptr; };
    rig.AddChain({rig.Place(6, m1), rig.Place(7, m2)});
    SignalValue in = ConstantMono(128, 0.5f);
    Run(in);
    EXPECT_EQ(m2->frameCalls, 1);
    EXPECT_EQ(m2->lastFrameIn, nullptr);
    EXPECT_EQ(m1->lastAudioFrame, nullptr);
    EXPECT_EQ(m2->lastAudioFrame, nullptr);
}

// Three chains produce signals in parallel, and the fourth receives them side by side as the pairs
// of one multi-channel value. The writers use 1, 2 and 4 so that any missing or doubled chain
// would give a different total.
TEST_F(OutputStageTest, AtMostThreeChainsAndTheFourthProcessesTheirSum)
{
    auto tracker = PassThrough("tracker", &log);
    auto a = Writer(1.0f), b = Writer(2.0f), c = Writer(4.0f);
    auto output = PassThrough("output chain", &log);
    auto fifth = PassThrough("fifth", &log);
    MultiChannelBlock seen{};
    SignalKind seenKind = SignalKind::Empty;
    // The block is copied out during the callback so that the checks after the run see what the
    // fourth chain was given, not what became of it later.
    output->onAudio = [&](SignalValue* v, TidewellFrame*) -> TidewellFrame* {
        seenKind = v->kind;
        if (const MultiChannelBlock* m = v->AsMultiChannel())
            seen = *m;
        return nullptr;
    };
    // A direct child of the tree that names a module is not counted as a chain, even when a module
    // is at that place. With this one in front and another between the chains, the first writer
    // must still land in pair 0 and the second in pair 1.
    player.moduleTree.children.emplace_back(rig.Place(1, tracker)); // not a chain
    rig.AddChain({rig.Place(6, a)});
    player.moduleTree.children.emplace_back(4242); // a module node between chains
    rig.AddChain({rig.Place(7, b)});
    rig.AddChain({rig.Place(8, c)});
    rig.AddChain({rig.Place(10, output)});
    rig.AddChain({rig.Place(11, fifth)});

    SignalValue in = ConstantMono(128, 0.5f);
    SignalValue out;
    // Passing out keeps the unconverted result for the check of its kind below, while mixed holds
    // the stereo version of the same block.
    const StereoBlock mixed = Run(in, nullptr, false, &out);
    EXPECT_EQ(fifth->frameCalls + fifth->audioCalls, 0);
    EXPECT_EQ(tracker->frameCalls + tracker->audioCalls, 0);
    EXPECT_EQ(seenKind, SignalKind::MultiChannel);
    EXPECT_EQ(seen.count, 128);
    // The first three pairs hold the outputs of the chains in tree order, with mono copied to both
    // sides. No chain feeds the fourth pair, so it is silent but still has the count of the block.
    const float expected[4] = {1.0f, 2.0f, 4.0f, 0.0f};
    for (int p = 0; p < 4; ++p)
    {
        EXPECT_EQ(seen.pairs[p].count, 128) << p;
        EXPECT_EQ(seen.pairs[p].left[0], expected[p]) << p;
        EXPECT_EQ(seen.pairs[p].right[127], expected[p]) << p;
    }
    EXPECT_EQ(out.kind, SignalKind::MultiChannel); // the player converts it to stereo
    // The conversion to stereo adds up the pairs: 1 + 2 + 4 + 0 = 7.
    EXPECT_EQ(mixed.left[64], 7.0f);
    EXPECT_EQ(output->prepares, (std::vector<std::pair<int, int>>{{44100, 128}}));
}

// The input is a constant 0.5, so a zero in the output shows that the input is not let through
// when there is nothing to process it. The output still becomes a stereo value of full length.
TEST_F(OutputStageTest, APatchWithoutChainsIsSilent)
{
    SignalValue in = ConstantMono(256, 0.5f);
    SignalValue out(256);
    stage.Process(&player, &in, &out, &player.voiceTable, nullptr, 44100, false);
    ASSERT_EQ(out.kind, SignalKind::Stereo);
    EXPECT_EQ(out.AsStereo()->count, 256);
    EXPECT_EQ(out.AsStereo()->left[17], 0.0f);
}

// With split set, the left channel of the stereo input goes to the first chain and the right
// channel to the second, each as mono. The third chain still runs, on silence.
TEST_F(OutputStageTest, SplitGivesTheFirstTwoChainsOneChannelEach)
{
    // The start value of -1 occurs in neither input channel nor in silence, so a chain that was
    // never called would be noticed.
    std::vector<float> firstSample(3, -1.0f);
    for (int c = 0; c < 3; ++c)
    {
        auto m = PassThrough("chain");
        m->onAudio = [&firstSample, c](SignalValue* v, TidewellFrame*) -> TidewellFrame* {
            EXPECT_EQ(v->kind, SignalKind::Mono);
            EXPECT_EQ(v->count, 128);
            firstSample[c] = v->AsMono()->samples[0];
            return nullptr;
        };
        rig.AddChain({rig.Place(6 + c, m)});
    }
    SignalValue in = StereoValue(
        128, [](int) { return 1.0; }, [](int) { return 0.25; });
    const StereoBlock out = Run(in, nullptr, true);
    EXPECT_EQ(firstSample, (std::vector<float>{1.0f, 0.25f, 0.0f}));
    // The three mono results are added on both sides: 1.0 + 0.25 + 0.0 = 1.25.
    EXPECT_EQ(out.left[0], 1.25f);
    EXPECT_EQ(out.right[127], 1.25f);
}

// Each module doubles its value in place, which would spoil the input for the next chain if the
// two shared it. With separate copies the left side gives 2 * 0.5 from each chain, 2.0 in sum, and
// the right side 2 * -0.25 twice, -1.0. A shared value would have been doubled twice.
TEST_F(OutputStageTest, WithoutSplitEveryChainGetsItsOwnCopyOfTheInput)
{
    for (int c = 0; c < 2; ++c)
    {
        auto doubling = PassThrough("doubling");
        doubling->onAudio = [](SignalValue* v, TidewellFrame*) -> TidewellFrame* {
            v->ApplyGain(2.0f);
            return nullptr;
        };
        rig.AddChain({rig.Place(6 + c, doubling)});
    }
    SignalValue in = StereoValue(
        128, [](int) { return 0.5; }, [](int) { return -0.25; });
    const StereoBlock out = Run(in);
    // The caller's input must also come out of the block unchanged.
    EXPECT_EQ(in.AsStereo()->left[0], 0.5f);
    EXPECT_EQ(out.left[0], 2.0f);
    EXPECT_EQ(out.right[0], -1.0f);
}

// The module replaces the value of its chain with one of a given kind, and the mix shows what is
// taken from it. Mono goes to both sides and stereo keeps its sides; the other three kinds add
// silence here, even where samples of 1.0 were written.
TEST_F(OutputStageTest, WhatAChainContributesFollowsTheKindOfItsFinalValue)
{
    struct Case
    {
        const char* name;
        std::function<void(SignalValue*)> make;
        float left;
        float right;
    };
    const Case cases[] = {
        {"mono", [](SignalValue* v) { std::fill_n(v->ToMono()->samples, 128, 0.5f); }, 0.5f, 0.5f},
        {"stereo",
         [](SignalValue* v) {
             StereoBlock* s = v->ToStereo();
             std::fill_n(s->left, 128, 0.5f);
             std::fill_n(s->right, 128, -0.5f);
         },
         0.5f, -0.5f},
        {"multi-channel", [](SignalValue* v) { std::fill_n(v->MakeMultiChannel()->pairs[0].left, 128, 1.0f); }, 0.0f,
         0.0f},
        {"held vector", [](SignalValue* v) { v->MakeHeldVector(); }, 0.0f, 0.0f},
        {"partials without engine parameters", [](SignalValue* v) { v->MakePartials()->mono[0] = 1.0f; }, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        // Each case builds its own rig, because a chain added for an earlier case would otherwise
        // still add its signal to the sum.
        PlayerRig r(false);
        auto m = PassThrough("kind");
        m->onAudio = [&c](SignalValue* v, TidewellFrame*) -> TidewellFrame* {
            c.make(v);
            return nullptr;
        };
        r.AddChain({r.Place(6, m)});
        // The input of 0.1 differs from all the expected results, so a chain value that was not
        // replaced would be seen.
        SignalValue in = ConstantMono(128, 0.1f);
        SignalValue out(128);
        r.stage->Process(r.player.get(), &in, &out, &r.player->voiceTable, nullptr, 44100, false);
        const StereoBlock* s = out.AsStereo();
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->left[0], c.left) << c.name;
        EXPECT_EQ(s->right[0], c.right) << c.name;
    }
}

// Partial tracks with a few partials sounding.
SignalValue PartialsValue()
{
    SignalValue v(256);
    // Partial 0 is left as MakePartials made it. The companion mono signal is a ramp, with sample
    // 10 at 0.01 * 10 = 0.1, which lets a test tell it from a resynthesised signal; the header 77
    // serves to recognise the block again.
    PartialsBlock* p = v.MakePartials();
    for (int i = 1; i < 6; ++i)
    {
        p->frequency[i] = 220.0f * i;
        p->phase[i] = 0.3f * i;
        p->amplitude[i] = 0.1f / i;
    }
    for (int n = 0; n < 256; ++n)
        p->mono[n] = 0.01f * n;
    p->header = 77;
    return v;
}

std::vector<float> Resynthesised(const PartialsBlock& p, float ratio)
{
    // Resynthesis keeps phases between blocks, so the reference starts from a new state. It
    // therefore matches a chain only in the first block that chain resynthesises.
    ResynthState fresh;
    std::vector<float> out(256);
    ResynthesizePartials(p, fresh, out.data(), ratio);
    return out;
}

TEST_F(OutputStageTest, PartialsAreResynthesisedOnlyWhereTheyMayBe)
{
    // Chains without modules: silence without engine parameters, resynthesis with them
    // (each chain with its own state).
    rig.AddChain({});
    rig.AddChain({});
    SignalValue in = PartialsValue();
    const PartialsBlock& p = *in.AsPartials();
    // Although the partials have a mono ramp beside them, nothing of it is heard at the end of an
    // empty chain without parameters.
    EXPECT_EQ(Run(in).left[10], 0.0f);
    EngineParameters parameters;
    parameters.pitchRatio = 1.5f;
    const std::vector<float> one = Resynthesised(p, 1.5f);
    const StereoBlock out = Run(in, &parameters);
    // Two chains that start from equal states give the same signal, hence twice the reference.
    // This also requires that the silent run before did not advance their states.
    EXPECT_NEAR(out.left[10], 2.0f * one[10], 1e-6);
    EXPECT_NEAR(out.right[200], 2.0f * one[200], 1e-6);
    // After resynthesis a state holds the phases of the input block. The third state stays at zero
    // because no third chain exists.
    EXPECT_EQ(stage.resynthStates[0].lastPhase[2], p.phase[2]);
    EXPECT_EQ(stage.resynthStates[1].lastPhase[2], p.phase[2]);
    EXPECT_EQ(stage.resynthStates[2].lastPhase[2], 0.0f);
}

// What a module is handed depends on its chain's position and on whether it takes engine
// parameters. The first and third chains get the companion mono signal and the second gets a
// resynthesised one; all three see a mono value.
TEST_F(OutputStageTest, ChainModulesReceivePartialsAsTheirChainAllows)
{
    struct Seen
    {
        SignalKind kind = SignalKind::Empty;
        float sample10 = 0.0f;
        std::uint64_t header = 0;
    };
    Seen seen[3];
    std::shared_ptr<ScriptedTestProcessor> modules[3];
    for (int c = 0; c < 3; ++c)
    {
        modules[c] = PassThrough("m");
        modules[c]->onAudio = [&seen, c](SignalValue* v, TidewellFrame*) -> TidewellFrame* {
            seen[c].kind = v->kind;
            if (const MonoBlock* m = v->AsMono())
                seen[c].sample10 = m->samples[10];
            if (const PartialsBlock* p = v->AsPartials())
                seen[c].header = p->header;
            return nullptr;
        };
        rig.AddChain({rig.Place(6 + c, modules[c])});
    }
    SignalValue in = PartialsValue();
    Run(in); // chain 1 resynthesises at pitch ratio 1 without engine parameters
    EXPECT_EQ(seen[0].kind, SignalKind::Mono);
    EXPECT_FLOAT_EQ(seen[0].sample10, 0.1f); // the companion mono signal
    EXPECT_FLOAT_EQ(seen[2].sample10, 0.1f);
    EXPECT_EQ(seen[1].kind, SignalKind::Mono);
    EXPECT_NEAR(seen[1].sample10, Resynthesised(*in.AsPartials(), 1.0f)[10], 1e-7);

    // A module that takes engine parameters gets the partials themselves.
    modules[1]->usesEngineParameters = true;
    // The same rig runs again with just the flag of the second module changed. The resynthesis
    // state has advanced by now, but this no longer matters, since the module receives the block
    // with header 77 itself.
    Run(in);
    EXPECT_EQ(seen[1].kind, SignalKind::Partials);
    EXPECT_EQ(seen[1].header, 77u);
}

// While the player is loading, one more block is processed and faded, and later blocks are silent
// without running any module. The gain falls by the factor 0.96 per sample and is applied from the
// first sample on, so sample n has 0.96 to the power n + 1.
TEST_F(OutputStageTest, LoadingFadesTheFirstBlockOutThenStaysSilent)
{
    auto m = PassThrough("m");
    rig.AddChain({rig.Place(6, m)});
    auto host = PassThrough("h32");
    rig.Place(32, host);
    // A note count other than zero makes the player's own frame distinguishable from the empty one
    // that the chains get while loading.
    player.voiceTable.noteCount = 3;
    player.loading = true;

    SignalValue in = ConstantMono(256, 1.0f);
    StereoBlock out = Run(in);
    EXPECT_NEAR(out.left[0], 0.96f, 1e-6);
    EXPECT_NEAR(out.right[1], 0.96f * 0.96f, 1e-6);
    EXPECT_NEAR(out.left[255], std::pow(0.96, 256), 1e-9);
    EXPECT_TRUE(player.fadeDone.load());
    ASSERT_NE(m->lastFrameIn, nullptr);
    EXPECT_NE(m->lastFrameIn, &player.voiceTable); // chains run on an empty frame
    EXPECT_EQ(m->lastFrameIn->noteCount, 0);
    // The empty frame still carries the block's duration, so modules that depend on time keep the
    // right step.
    EXPECT_FLOAT_EQ(m->lastFrameIn->frameMs, player.voiceTable.frameMs);

    out = Run(in);
    EXPECT_EQ(out.left[0], 0.0f);
    // The counts stay at one from the fading block: after the fade neither the chain nor the fixed
    // host is called.
    EXPECT_EQ(m->audioCalls, 1);
    EXPECT_EQ(host->audioCalls, 1);

    player.loading = false;
    out = Run(in);
    // Once loading ends, the next block is at full level at once, without a fade in. The flag is
    // cleared as well, so that the next loading can fade again.
    EXPECT_EQ(out.left[0], 1.0f);
    EXPECT_EQ(m->lastFrameIn, &player.voiceTable);
    EXPECT_FALSE(player.fadeDone.load());
}

// The fade must begin anew in each stereo pair of a multi-channel output. Were one gain carried on
// from pair to pair, the second pair of a 128-sample block would start at 0.96 to the power 129,
// practically silence, instead of 0.96.
TEST_F(OutputStageTest, LoadingFadeRestartsInEveryBlockOfAMultiChannelOutput)
{
    for (int c = 0; c < 4; ++c)
        rig.AddChain({});
    rig.AddChain({});
    player.loading = true;
    SignalValue in = ConstantMono(128, 0.0f);
    SignalValue out(128);
    stage.Process(&player, &in, &out, &player.voiceTable, nullptr, 44100, false);
    ASSERT_EQ(out.kind, SignalKind::MultiChannel);
    // Silent chains stay silent; fade a known block to see the gains.
    SignalValue probe(128);
    MultiChannelBlock* m = probe.MakeMultiChannel();
    for (StereoBlock& pair : m->pairs)
        std::fill_n(pair.left, 256, 1.0f);
    // The block before has used up the fade, and a further block would just be silent. Clearing
    // the flag makes the next one fade again.
    player.fadeDone = false;
    auto writer = PassThrough("w");
    writer->onAudio = [](SignalValue* v, TidewellFrame*) -> TidewellFrame* {
        for (StereoBlock& pair : v->AsMultiChannel()->pairs)
            std::fill_n(pair.left, 256, 1.0f);
        return nullptr;
    };
    // Child 3 is the fourth chain, the one that gets the multi-channel sum. The writer there fills
    // the left side of its pairs with ones, so the samples after the fade are the gains
    // themselves.
    player.moduleTree.children[3].children.emplace_back(rig.Place(6, writer));
    stage.Process(&player, &in, &probe, &player.voiceTable, nullptr, 44100, false);
    for (const StereoBlock& pair : probe.AsMultiChannel()->pairs)
    {
        EXPECT_NEAR(pair.left[0], 0.96f, 1e-6);
        EXPECT_NEAR(pair.left[9], std::pow(0.96, 10), 1e-6);
    }
}

// Compares the commands sent after a change of format. A reload needs an earlier prepare and a
// different sample rate; a new block size alone sends nothing.
TEST_F(OutputStageTest, PrepareReloadsOnlyForANewSampleRate)
{
    struct Case
    {
        const char* name;
        int hostFormat;
        int edition;
        const char* current;
        int fromSize;
        double fromRate;
        int toSize;
        double toRate;
        std::vector<std::string> commands;
    };
    // With a patch loaded, the command names that patch again. With an empty path a default patch
    // is named, which depends on the host format and the edition: format 1 gives the introduction,
    // while format 3 gives one of three names for the editions 30, 10 and 17.
    const Case cases[] = {
        {"first prepare only stores", 3, 30, "", 0, 0.0, 256, 48000.0, {}},
        {"new block size: no reload", 3, 30, "My Patch", 128, 48000.0, 256, 48000.0, {}},
        {"same values", 3, 30, "My Patch", 128, 48000.0, 128, 48000.0, {}},
        {"new rate: the current patch again", 3, 30, "My Patch", 128, 44100.0, 128, 48000.0, {"0 3 My Patch"}},
        {"new rate, no patch yet", 3, 30, "", 128, 44100.0, 128, 48000.0, {"0 3 AMBRIN MINI"}},
        {"new rate, standalone", 1, 30, "", 128, 44100.0, 256, 48000.0, {"0 3 INTRODUCTION"}},
        {"new rate, guitar edition", 3, 10, "", 128, 44100.0, 128, 48000.0, {"0 3 VIRELO MINI"}},
        {"new rate, hexaphonic edition", 3, 17, "", 128, 44100.0, 128, 48000.0, {"0 3 VIRELO HEX MINI"}},
    };
    for (const Case& c : cases)
    {
        StageAPI s;
        s.product.hostFormat = c.hostFormat;
        s.product.editionCode = c.edition;
        s.current.path = c.current;
        UmberAmpWiring w(&s);
        // A fromSize of 0 stands for a stage that was never prepared. Calling Prepare with it
        // would make the next call look like a change of rate.
        if (c.fromSize != 0)
            w.Prepare(c.fromSize, c.fromRate);
        w.Prepare(c.toSize, c.toRate);
        EXPECT_EQ(s.Commands(), c.commands) << c.name;
        // Size and rate are stored in all cases, whether or not a reload was requested.
        EXPECT_EQ(w.blockSize, c.toSize) << c.name;
        EXPECT_EQ(w.sampleRate, c.toRate) << c.name;
    }
}

// The host prepares the player, which prepares every processor off the audio thread before the
// next block; the blocks themselves prepare nothing.
TEST_F(OutputStageTest, ANewBlockSizeRepreparesTheProcessorsInPlace)
{
    auto m = PassThrough("m");
    auto host = PassThrough("h34");
    rig.AddChain({rig.Place(6, m)});
    rig.Place(34, host);
    player.Prepare(44100, 128);
    SignalValue small = ConstantMono(128, 0.0f);
    Run(small);
    Run(small);
    player.Prepare(44100, 256);
    SignalValue large = ConstantMono(256, 0.0f);
    Run(large);
    Run(large);
    // Four blocks run, but each processor is prepared twice, once for each call to the player's
    // Prepare. The rate stays the same, so no reload command is sent either.
    const std::vector<std::pair<int, int>> expected{{44100, 128}, {44100, 256}};
    EXPECT_EQ(m->prepares, expected);
    EXPECT_EQ(host->prepares, expected);
    EXPECT_TRUE(services.Commands().empty());
}

TEST_F(OutputStageTest, ReportsBlocksItCannotRun)
{
    auto m = PassThrough("m");
    rig.AddChain({rig.Place(6, m)});
    // Messages from setting up the rig would otherwise come before the two that are compared
    // below.
    rig.services.messages.clear();

    SignalValue tooLong = ConstantMono(256, 1.0f);
    // The values are built with 256 samples and only their count is raised, so the stage has to
    // reject the block by its count before it reads or writes that many samples.
    tooLong.count = 300;
    // Filling the output with 0.5 makes it visible that the stage overwrites it with silence.
    SignalValue out = ConstantMono(256, 0.5f);
    out.count = 300;
    stage.Process(&player, &tooLong, &out, &player.voiceTable, nullptr, 44100, false);
    EXPECT_EQ(out.AsMono()->samples[0], 0.0f); // silenced, kind kept
    EXPECT_EQ(out.kind, SignalKind::Mono);

    SignalValue in = ConstantMono(128, 1.0f);
    // 128 samples go in but the output asks for 64, which gives the second message. Neither block
    // may reach the module.
    SignalValue shorter(64);
    stage.Process(&player, &in, &shorter, &player.voiceTable, nullptr, 44100, false);
    EXPECT_EQ(services.messages,
              (std::vector<std::string>{"Error: Too high buffersize!", "Error: buffersize mismatch!"}));
    EXPECT_EQ(m->frameCalls + m->audioCalls, 0);
}

// The two places get the same id with the higher index set first, so finding place 5 shows that
// the index decides and not the order of assignment.
TEST(ModulePlacesTest, FindModuleSlotTakesTheFirstPlaceInIndexOrder)
{
    TidewellEngine engine;
    TidewellPlayer player(&engine);
    player.modulePlaces[9].moduleId = 77;
    player.modulePlaces[5].moduleId = 77;
    EXPECT_EQ(player.FindModuleSlot(77), &player.modulePlaces[5]);
    EXPECT_EQ(player.FindModuleSlot(0), nullptr); // empty places hold id 0
    EXPECT_EQ(player.FindModuleSlot(78), nullptr);
    EXPECT_EQ(player.modulePlaces[0].panelStyle.colour, 0xff000000u);
}

} // namespace

} // namespace ambrin
