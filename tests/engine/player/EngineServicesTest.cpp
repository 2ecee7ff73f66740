// What the engine keeps for the application shell: the clock the shell's timer advances and
// the keep-alive list of processors that left the processor table.
#include "engine/api/ProductInfo.h"
#include "engine/player/EngineClock.h"
#include "engine/player/ShellServices.h"
#include "engine/player/TidewellEngine.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace ambrin {

namespace {

// Time stands still until a test changes it, which makes the clock's readings exact and
// independent of the machine's speed.
class SteppedPlatform : public Platform
{
public:
    juce::String GetName() const override { return "stepped"; }
    bool IsMessageThread() const override { return true; }
    std::int64_t GetTime() const override { return time; }
    std::int64_t GetTimeUnitsPerSecond() const override { return units; }

    // The start is not zero, so a new clock reads 0 only if it takes the platform's time at
    // construction as its base.
    std::int64_t time = 5000;
    std::int64_t units = 1000;
};

std::shared_ptr<Processor2> NewProcessor(const char* name)
{
    return std::make_shared<ambrin::test::ScriptedTestProcessor>(name);
}

} // namespace

TEST(EngineClock, AccumulatesScaledPlatformTimeBetweenTicks)
{
    SteppedPlatform platform;
    platform.units = 48000; // any unit: the clock counts milliseconds
    EngineClock clock(&platform);
    EXPECT_EQ(clock.Milliseconds(), 0.0);

    platform.time += 48000; // one second
    clock.Advance();
    EXPECT_DOUBLE_EQ(clock.Milliseconds(), 1000.0);

    // Factor and offset add up to the speed, 1.5 + 0.5 = 2. The 4800 units are 100 ms, so the
    // clock gains 200 and goes from 1000 to 1200.
    clock.rateFactor = 1.5;
    clock.rateOffset = 0.5;
    platform.time += 4800; // 100 ms at twice the speed
    clock.Advance();
    EXPECT_DOUBLE_EQ(clock.PreviousMilliseconds(), 1000.0);
    EXPECT_DOUBLE_EQ(clock.Milliseconds(), 1200.0);

    // Stopped, time passes without counting; started again, it counts from the last tick.
    clock.stopped = true;
    platform.time += 48000;
    // A stopped clock still has to note the time of this tick. Otherwise the next one would add
    // the stopped second too and read 3220 instead of 1220.
    clock.Advance();
    EXPECT_DOUBLE_EQ(clock.Milliseconds(), 1200.0);
    clock.stopped = false;
    platform.time += 480;
    clock.Advance();
    EXPECT_DOUBLE_EQ(clock.Milliseconds(), 1220.0);
}

TEST(KeepAliveList, ReleasesOnlyTheLastEntryAndOnlyWhenNothingElseHoldsIt)
{
    TidewellEngine engine;
    std::shared_ptr<Processor2> first = NewProcessor("first");
    std::shared_ptr<Processor2> last = NewProcessor("last");
    // Weak pointers show when a processor is destroyed without counting as holders themselves.
    std::weak_ptr<Processor2> firstSeen = first, lastSeen = last;
    engine.KeepProcessorAlive(first);
    engine.KeepProcessorAlive(last);
    engine.KeepProcessorAlive(first); // held once
    engine.KeepProcessorAlive(nullptr);
    ASSERT_EQ(engine.loadedProcessors.size(), 2u);

    // The last one is still in use: nothing goes, not even the free one before it.
    first.reset();
    // Only the end of the list is examined. The local pointer still holds that entry, so the call
    // returns null although the first one is free.
    EXPECT_EQ(engine.TakeUnusedProcessor(), nullptr);
    EXPECT_FALSE(firstSeen.expired());

    last.reset();
    std::shared_ptr<Processor2> taken = engine.TakeUnusedProcessor();
    ASSERT_NE(taken, nullptr);
    // A count of 1 shows that the list gave up its share, so the caller decides when the processor
    // is destroyed.
    EXPECT_EQ(taken.use_count(), 1);
    taken.reset();
    EXPECT_TRUE(lastSeen.expired());
    EXPECT_FALSE(firstSeen.expired()) << "one per call";
    EXPECT_NE(engine.TakeUnusedProcessor(), nullptr);
    EXPECT_TRUE(engine.loadedProcessors.empty());
    EXPECT_EQ(engine.TakeUnusedProcessor(), nullptr);
}

TEST(KeepAliveList, AppendsFromAnotherThreadWhileTheMessageThreadReleases)
{
    TidewellEngine engine;
    constexpr int kProcessors = 200;
    // The engine is captured by reference and must outlive the thread, which the join below
    // ensures. The constexpr count needs no capture.
    std::thread appender([&engine] {
        for (int i = 0; i < kProcessors; ++i)
            engine.KeepProcessorAlive(NewProcessor("p"));
    });
    int released = 0;
    while (released < kProcessors)
        if (engine.TakeUnusedProcessor() != nullptr)
            ++released;
    appender.join();
    EXPECT_TRUE(engine.loadedProcessors.empty());
}

TEST(ProcessProduct, EditionNameAndPatchesFolder)
{
    ambrin::test::TemporaryFolder home;
    // Redirects the user data folder, so the patches folder is created inside the temporary one.
    // It uses the path of home, which therefore has to be declared first.
    ambrin::test::ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    SetProcessProduct(30, "Ambrin");
    EXPECT_EQ(ProcessEditionCode(), 30);
    EXPECT_EQ(ProcessProductName(), "Ambrin");
    // The product name set above is the last part of the path, and the call also creates the
    // folder.
    const std::string patches = GetPatchesFolder();
    EXPECT_EQ(patches, (home / "Virelo" / "Patches" / "Ambrin").string());
    EXPECT_TRUE(std::filesystem::is_directory(patches));

    // The first serial is not fixed, so only its sign and the step of one are checked.
    const std::int32_t serial = NextPatchSerial();
    EXPECT_GT(serial, 0);
    EXPECT_EQ(NextPatchSerial(), serial + 1);
}

} // namespace ambrin
