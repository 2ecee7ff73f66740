#include "engine/core/ObjectHandOver.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace ambrin {

namespace {

// An object that records where and how often it was destroyed.
struct Built
{
    static inline std::atomic<int> alive{0};
    static inline std::atomic<int> destroyedOnForbidden{0};
    static inline std::atomic<std::thread::id> forbidden{};

    explicit Built(int v) : value(v) { ++alive; }
    ~Built()
    {
        --alive;
        if (std::this_thread::get_id() == forbidden.load())
            ++destroyedOnForbidden;
    }
    int value;
};

class ObjectHandOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Built::alive = 0;
        Built::destroyedOnForbidden = 0;
        Built::forbidden = std::this_thread::get_id(); // this thread plays the audio thread
    }
    void TearDown() override { Built::forbidden = std::thread::id{}; }
};

TEST_F(ObjectHandOverTest, TheAudioSideAdoptsTheNewestAndTheCollectorFreesWhatItReplaced)
{
    // Collected by its owner alone: the service would race the counts below.
    ObjectHandOver<Built> handOver{ObjectHandOver<Built>::Collector::Owner};
    EXPECT_EQ(handOver.Adopt(), nullptr);
    std::thread([&] {
        handOver.Publish(std::make_unique<Built>(1));
        handOver.Publish(std::make_unique<Built>(2)); // 1 was never adopted: freed here
    }).join();
    EXPECT_EQ(Built::alive, 1);
    ASSERT_NE(handOver.Adopt(), nullptr);
    EXPECT_EQ(handOver.Current()->value, 2);

    std::thread([&] { handOver.Publish(std::make_unique<Built>(3)); }).join();
    const ambrin::test::AllocationCounter counter;
    EXPECT_EQ(handOver.Adopt()->value, 3);
    EXPECT_EQ(handOver.Adopt()->value, 3); // nothing new: the same object
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(handOver.RetiredCount(), 1);
    EXPECT_EQ(Built::alive, 2) << "the replaced object waits for the collector";

    std::thread([&] { EXPECT_EQ(handOver.Collect(), 1); }).join();
    EXPECT_EQ(Built::alive, 1);
    EXPECT_EQ(Built::destroyedOnForbidden, 0);
}

TEST_F(ObjectHandOverTest, TheServiceEmptiesTheRetireRingWithoutAnyCaller)
{
    ObjectHandOver<Built> handOver;
    for (int i = 0; i < 5; ++i)
    {
        std::thread([&] { handOver.Publish(std::make_unique<Built>(i)); }).join();
        handOver.Adopt();
    }
    OffAudioService::RunOnce();
    EXPECT_EQ(handOver.RetiredCount(), 0);
    EXPECT_EQ(Built::alive, 1);
    EXPECT_EQ(Built::destroyedOnForbidden, 0);
}

TEST_F(ObjectHandOverTest, AFullRetireRingKeepsTheCurrentObjectUntilItHasRoom)
{
    ObjectHandOver<Built> handOver;
    // More replacements than the ring holds, faster than the service may come by: the audio
    // side never frees one itself, and the newest is adopted once there is room.
    const int last = ObjectHandOver<Built>::kRetirePlaces + 2;
    for (int i = 0; i <= last; ++i)
    {
        std::thread([&] { handOver.Publish(std::make_unique<Built>(i)); }).join();
        handOver.Adopt();
    }
    EXPECT_EQ(Built::destroyedOnForbidden, 0);
    EXPECT_LE(handOver.RetiredCount(), ObjectHandOver<Built>::kRetirePlaces);
    std::thread([&] { handOver.Collect(); }).join();
    EXPECT_EQ(handOver.Adopt()->value, last);
    EXPECT_EQ(Built::destroyedOnForbidden, 0);
}

TEST_F(ObjectHandOverTest, ARefusedObjectStaysWaitingInItsSlot)
{
    ObjectHandOver<Built, 3> handOver;
    std::thread([&] {
        handOver.Publish(std::make_unique<Built>(10), 0);
        handOver.Publish(std::make_unique<Built>(20), 2);
    }).join();
    EXPECT_EQ(handOver.AdoptIf(2, [](const Built& b) { return b.value == 99; }), nullptr);
    EXPECT_TRUE(handOver.HasWaiting(2));
    EXPECT_EQ(handOver.AdoptIf(2, [](const Built& b) { return b.value == 20; })->value, 20);
    EXPECT_FALSE(handOver.HasWaiting(2));
    EXPECT_TRUE(handOver.HasWaiting(0)) << "the other slots keep their spares";
    EXPECT_EQ(handOver.Adopt(0)->value, 10);
    handOver.Inspect([](Built* current, Built* waiting) {
        EXPECT_EQ(current->value, 10);
        EXPECT_EQ(waiting, nullptr);
    });
}

// A builder publishing and an audio thread adopting as fast as they can: every object is
// freed once, never on the audio thread.
TEST_F(ObjectHandOverTest, PublishingWhileTheAudioThreadAdoptsFreesEachObjectOnceOffIt)
{
    Built::forbidden = std::thread::id{};
    {
        ObjectHandOver<Built> handOver;
        std::atomic<bool> stop{false};
        std::atomic<long> seen{0};
        std::thread audio([&] {
            Built::forbidden = std::this_thread::get_id();
            int last = -1;
            while (!stop.load())
                if (const Built* b = handOver.Adopt())
                {
                    EXPECT_GE(b->value, last) << "the newest only";
                    last = b->value;
                    ++seen;
                }
        });
        // Until the audio thread has run alongside for a while, however late it starts.
        for (int i = 0; i < 2000 || seen.load() < 1000; ++i)
        {
            handOver.Publish(std::make_unique<Built>(i));
            if (i % 7 == 0)
                handOver.Collect();
        }
        stop = true;
        audio.join();
        EXPECT_GT(seen.load(), 0);
    }
    EXPECT_EQ(Built::alive, 0);
    EXPECT_EQ(Built::destroyedOnForbidden, 0);
}

} // namespace

} // namespace ambrin
