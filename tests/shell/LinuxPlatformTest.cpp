#include "shell/LinuxPlatform.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ambrin {

namespace {

bool AskFromAnotherThread(const Platform& platform)
{
    bool answer = true;
    std::thread other([&] { answer = platform.IsMessageThread(); });
    other.join();
    return answer;
}

struct Observer : PlatformObserver
{};

} // namespace

TEST(LinuxPlatform, NameClockAndObservers)
{
    LinuxPlatform platform;
    EXPECT_EQ(platform.GetName(), "Linux");
    EXPECT_EQ(platform.GetTimeUnitsPerSecond(), 1000);

    // Milliseconds of the monotonic clock.
    using namespace std::chrono;
    const auto before = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const std::int64_t now = platform.GetTime();
    const auto after = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    EXPECT_LE(now, platform.GetTime());

    // A set: each observer once, removal of an absent one changes nothing.
    Observer a, b;
    platform.AddObserver(&a);
    platform.AddObserver(&a);
    platform.AddObserver(&b);
    EXPECT_EQ(platform.Observers().size(), 2u);
    platform.RemoveObserver(&a);
    platform.RemoveObserver(&a);
    EXPECT_EQ(platform.Observers(), std::set<PlatformObserver*>{&b});
    platform.ClearObservers();
    EXPECT_TRUE(platform.Observers().empty());
}

// Asking before any message manager exists must not create one: made on the asking thread, it
// would make that thread the message thread.
TEST(LinuxPlatform, MessageThreadTestCreatesNoMessageManager)
{
    ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    LinuxPlatform platform;
    EXPECT_FALSE(AskFromAnotherThread(platform));
    EXPECT_FALSE(platform.IsMessageThread());
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
}

TEST(LinuxPlatform, MessageThreadTestIsTrueOnlyOnTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI framework;
    LinuxPlatform platform;
    EXPECT_TRUE(platform.IsMessageThread());
    EXPECT_FALSE(AskFromAnotherThread(platform));

    // A worker thread of the framework, as command threads are.
    struct Worker : juce::Thread
    {
        Worker(const Platform& p) : juce::Thread("worker"), platform(p) {}
        void run() override { answer = platform.IsMessageThread(); }
        const Platform& platform;
        std::atomic<bool> answer{true};
    } worker(platform);
    worker.startThread();
    ASSERT_TRUE(worker.waitForThreadToExit(5000));
    EXPECT_FALSE(worker.answer.load());
}

} // namespace ambrin
