#include "engine/api/MotherModuleAPI.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Ten seconds of host blocks through engine, player and output stage with a hand-built
// patch: a fake tracker at host 1 reporting one held note, and one chain of a pass-through
// module that logs a line through the main module API every block. The output is the input,
// the tracker sees every analysis frame, the voice lives through the whole run, every line
// arrives, and no block allocates after the first few.
TEST(PlayerEndToEndTest, TenSecondsThroughEnginePlayerAndOutputStage)
{
    struct Config
    {
        int rate;
        int block;
    };
    for (const Config config : {Config{44100, 128}, Config{44100, 256}, Config{48000, 128}, Config{48000, 256}})
    {
        SCOPED_TRACE(std::to_string(config.rate) + " Hz, " + std::to_string(config.block) + " samples");
        PlayerRig rig(false);
        FakeInterface application;
        application.engine = &rig.engine;
        MotherModuleAPI api(&application, ProductInfo{"Ambrin", "3.0.0", 2, 30, {}});
        rig.player->SetOutputStage(std::make_shared<UmberAmpWiring>(&api));
        auto tracker = std::make_shared<FakeTracker>(0);
        tracker->keepSamples = false;
        WriteRecognisedFrame(tracker->frame, {{5001, 57.0f, 2.0f}});
        rig.player->moduleTree.children.emplace_back(rig.Place(1, tracker));
        auto passThrough = PassThrough("pass");
        passThrough->onAudio = [&api](SignalValue*, TidewellFrame*) -> TidewellFrame* {
            api.Log("pass", true);
            return nullptr;
        };
        rig.AddChain({rig.Place(6, passThrough)});
        rig.engine.Prepare(config.rate, config.block);

        const int blocks = 10 * config.rate / config.block;
        SignalValue input(config.block);
        MonoBlock* in = input.ToMono();
        StereoBlock output{};
        std::int64_t allocations = 0;
        int mismatches = 0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < config.block; ++i)
                in->samples[i] =
                    static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * (b * config.block + i) / config.rate));
            output.count = config.block;
            AllocationCounter counter;
            rig.engine.ProcessBlock(&input, &output, -1, {}, nullptr, -1);
            if (b >= 8)
                allocations += counter.count();
            for (int i = 0; i < config.block; ++i)
                mismatches += output.left[i] != in->samples[i] || output.right[i] != in->samples[i];
        }

        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(tracker->analyses, blocks * config.block / 256);
        EXPECT_EQ(tracker->prepares, (std::vector<std::pair<int, int>>{{config.rate, 256}}));
        EXPECT_EQ(passThrough->audioCalls, blocks);
        EXPECT_EQ(passThrough->prepares, (std::vector<std::pair<int, int>>{{config.rate, config.block}}));
        ASSERT_EQ(rig.player->voiceTable.noteCount, 1);
        const NoteRecord& voice = rig.player->voiceTable.notes[0];
        EXPECT_EQ(voice.id, 5001);
        EXPECT_EQ(voice.note, 57);
        EXPECT_EQ(voice.age, config.block == 128 ? blocks - 1 : blocks); // from the first analysis on
        EXPECT_EQ(rig.engine.GetBlockIndex(), blocks);
        EXPECT_GT(rig.player->loads[6].load(), 0.0f);
        EXPECT_EQ(api.logQueue.Ready(), blocks * 5);
        EXPECT_TRUE(application.requests.empty());
    }
}

} // namespace

} // namespace ambrin
