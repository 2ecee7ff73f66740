// The hand-over of loaded groups between a loading thread and the audio thread: a group is
// released only once no block and no voice plays it, also while both threads run at once (this
// file also runs under ThreadSanitizer).

#include "modules/instruments/sampler/GroupExchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

// A group whose samples the audio thread reads; it counts the live groups.
struct CountedGroup
{
    explicit CountedGroup(std::uint64_t g, std::atomic<int>& live_) : generation(g), samples(256, 0.25f), live(live_)
    {
        ++live;
    }
    ~CountedGroup() { --live; }
    std::uint64_t generation;
    std::vector<float> samples;
    std::atomic<int>& live;
};

using Exchange = GroupExchange<CountedGroup, 2>;

std::shared_ptr<const CountedGroup> Make(Exchange& exchange, std::atomic<int>& live)
{
    return std::make_shared<const CountedGroup>(exchange.NextGeneration(), live);
}

TEST(GroupExchangeTest, AnExchangedGroupGoesOnlyAfterABlockThatBeganLaterNoLongerPlaysIt)
{
    std::atomic<int> live{0};
    Exchange exchange;
    exchange.Publish(0, Make(exchange, live));
    Exchange::Taken taken{};
    std::uint64_t block = exchange.BeginBlock(taken);
    const CountedGroup* first = taken[0];
    ASSERT_NE(first, nullptr);
    exchange.EndBlock(block, first->generation);

    exchange.Publish(0, Make(exchange, live)); // exchanged after that block began
    EXPECT_EQ(live.load(), 2);
    block = exchange.BeginBlock(taken);
    // A voice still holds the first group at the end of this block.
    exchange.EndBlock(block, first->generation);
    exchange.CollectRetired();
    EXPECT_EQ(live.load(), 2);
    block = exchange.BeginBlock(taken);
    EXPECT_NE(taken[0], first);
    exchange.EndBlock(block, taken[0]->generation);
    exchange.CollectRetired();
    EXPECT_EQ(live.load(), 1);
    EXPECT_EQ(exchange.HeldCount(), 1);

    // Emptied layers: a report of nothing in use releases it, once a later block made it.
    exchange.Publish(0, nullptr);
    EXPECT_EQ(live.load(), 1);
    block = exchange.BeginBlock(taken);
    EXPECT_EQ(taken[0], nullptr);
    exchange.EndBlock(block, Exchange::kNoneInUse);
    exchange.CollectRetired();
    EXPECT_EQ(live.load(), 0);
    EXPECT_EQ(exchange.HeldCount(), 0);
}

TEST(GroupExchangeTest, GroupsStayAliveWhileTheAudioThreadPlaysThem)
{
    std::atomic<int> live{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> voicesEnd{false};
    std::atomic<std::int64_t> blocks{0};
    {
        Exchange exchange;
        exchange.Publish(0, Make(exchange, live));
        std::thread audio([&] {
            Exchange::Taken taken{};
            // Voices keep a group for a while after their layer changed.
            std::vector<const CountedGroup*> voices(8, nullptr);
            std::size_t next = 0;
            double sum = 0.0;
            while (!stop.load())
            {
                const std::uint64_t block = exchange.BeginBlock(taken);
                if (voicesEnd.load())
                    std::fill(voices.begin(), voices.end(), nullptr);
                else if (taken[0] != nullptr)
                    voices[next++ % voices.size()] = taken[0];
                std::uint64_t oldest = Exchange::kNoneInUse;
                for (const CountedGroup* g : taken)
                    if (g != nullptr)
                        oldest = std::min(oldest, g->generation);
                for (const CountedGroup* v : voices)
                    if (v != nullptr)
                    {
                        for (float s : v->samples)
                            sum += s;
                        oldest = std::min(oldest, v->generation);
                    }
                exchange.EndBlock(block, oldest);
                ++blocks;
            }
            EXPECT_GT(sum, 0.0);
        });
        // The audio thread plays the first group before the loader starts: on a loaded machine it
        // could otherwise first run after the loader has emptied layer 0 and play nothing.
        while (blocks.load() == 0)
            std::this_thread::yield();
        std::thread loader([&] {
            for (int i = 0; i < 2000; ++i)
            {
                exchange.Publish(i % 2, i % 7 == 3 ? nullptr : Make(exchange, live));
                if (i % 5 == 0)
                    exchange.CollectRetired();
            }
        });
        loader.join();
        // Once the voices end and the audio thread reports again, only the layers' groups remain.
        voicesEnd.store(true);
        const std::int64_t seen = blocks.load();
        while (blocks.load() < seen + 50)
            std::this_thread::yield();
        stop.store(true);
        audio.join();
        exchange.CollectRetired();
        const int layers = (exchange.Current(0) != nullptr ? 1 : 0) + (exchange.Current(1) != nullptr ? 1 : 0);
        EXPECT_EQ(exchange.HeldCount(), layers);
        EXPECT_EQ(live.load(), layers);
    }
    EXPECT_EQ(live.load(), 0);
}

} // namespace

} // namespace ambrin
