/*
 * Drives the interface's periodic tick by hand and checks what a tick does with plug-in scans,
 * host channel counts, block sizes, kept processors and the engine clock. JUCE delivers timer
 * callbacks through its message loop, which no test here runs, so a tick happens only where a test
 * calls timerCallback or TickUntil. SetUp ticks away the start-up work, empties the console and
 * swaps in a clock over SteppedPlatform. Reading the console also empties it, so each check sees
 * just the lines written since the one before.
 */
#include "shell/InterfaceCommands.h"
#include "tests/shell/InterfaceTestSupport.h"
#include "tests/shell/ThreadedCommandTestSupport.h"

#include <algorithm>

namespace ambrin {

using namespace shelltest;

namespace {

class SteppedPlatform : public Platform
{
public:
    juce::String GetName() const override { return "stepped"; }
    bool IsMessageThread() const override { return true; }
    std::int64_t GetTime() const override { return time; }
    std::int64_t GetTimeUnitsPerSecond() const override { return 1000; }
    std::int64_t time = 0;
};

class TimerTest : public InterfaceTest
{
protected:
    void SetUp() override
    {
        vi = Make();
        // Out of the way: the server-information download.
        ASSERT_TRUE(TickUntil(*vi, [&] { return !vi->Commands().HasDownloadWork(); }));
        // The condition never holds, so this runs exactly five further ticks, which lets work that
        // follows the download settle; the false result is expected and ignored.
        TickUntil(
            *vi, [] { return false; }, 5);
        TakeConsole(*vi);
        // A clock on a platform time the test moves.
        vi->engine->clock = std::make_unique<EngineClock>(&platform);
    }

    int Count(const TextLines& lines, const std::string& line) const
    {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    // Members are destroyed in reverse order, so vi must stay last: its clock holds a pointer to
    // platform, and a command dying with it may still write to journal.
    Journal journal;
    SteppedPlatform platform;
    std::unique_ptr<VireloInterface> vi;
};

} // namespace

TEST_F(TimerTest, RunsEvery200Milliseconds)
{
    EXPECT_TRUE(vi->isTimerRunning());
    EXPECT_EQ(vi->getTimerInterval(), 200);
}

TEST_F(TimerTest, NothingRunsWhileAPluginScanIsInProgress)
{
    juce::WaitableEvent scanDone;
    // The replaced scan blocks until scanDone is signalled, so the test decides how many ticks
    // fall inside the scan.
    vi->extensions.scanPlugins = [&](PluginScanner&) { scanDone.wait(-1); };
    // What the scan left: one description file of a hosted plug-in.
    std::filesystem::create_directories(Data("Plugins/Effects"));
    juce::PluginDescription plugin;
    plugin.name = "Plate";
    plugin.pluginFormatName = "VST3";
    plugin.fileOrIdentifier = "/usr/lib/vst3/Plate.vst3";
    ASSERT_TRUE(
        juce::File(Data("Plugins/Effects/VST3_Plate.txt").string()).replaceWithText(plugin.createXml()->toString()));

    vi->Queue(std::make_unique<VireloInterface::ScanForPluginsCommand>(false));
    vi->timerCallback();
    ASSERT_NE(vi->PluginScanner(), nullptr);

    // Queued during the scan: a command, a channel change, a free processor, time.
    vi->Queue(std::make_unique<StepCommand>(journal, "after"));
    vi->engine->hostInputChannels.store(2);
    vi->engine->hostOutputChannels.store(2);
    // The weak pointer watches the processor without keeping it alive; once the block ends, only
    // the engine's keep-alive holds it.
    std::weak_ptr<Processor2> unused;
    {
        auto processor = std::make_shared<ResourceProcessor>();
        unused = processor;
        vi->engine->KeepProcessorAlive(processor);
    }
    for (int tick = 0; tick < 5; ++tick)
    {
        platform.time += 200;
        vi->timerCallback();
    }
    EXPECT_EQ(journal.Take(), Events{});
    EXPECT_FALSE(unused.expired());
    // Five ticks moved the platform time by 1000 units, yet the clock reads 0 because a tick
    // during a scan does not advance it.
    EXPECT_EQ(vi->engine->clock->Milliseconds(), 0.0);
    EXPECT_EQ(Count(ConsoleLines(*vi), "Number of audio channels: 2/2"), 0);
    EXPECT_EQ(vi->engine->pluginLists[1].getNumTypes(), 0) << "no catalogue yet";

    scanDone.signal();
    // Waits without ticking, so the timerCallback below is the first one to see the scan finished.
    while (!vi->HeldPluginScanner()->IsFinished())
        juce::Thread::sleep(1);
    platform.time += 200;
    vi->timerCallback();
    // The first tick after the scan does it all, the scan command retired and the next run.
    EXPECT_EQ(vi->PluginScanner(), nullptr);
    // The catalogue is rebuilt, the scanned plug-in among the effects and players.
    const juce::Array<juce::PluginDescription> effects = vi->engine->pluginLists[1].getTypes();
    EXPECT_TRUE(std::any_of(effects.begin(), effects.end(), [](const auto& d) { return d.name == "Plate"; }));
    EXPECT_EQ(vi->scanCount.load(), effects.size());
    EXPECT_EQ(journal.Take(), (Events{"invoke after", "destroy after"}));
    EXPECT_TRUE(unused.expired());
    // The time held back is not lost: 5 times 200 during the scan plus 200 after it gives 1200.
    EXPECT_EQ(vi->engine->clock->Milliseconds(), 1200.0);
    EXPECT_EQ(Count(ConsoleLines(*vi), "Number of audio channels: 2/2"), 1);
    EXPECT_TRUE(vi->IsIdle());
}

TEST_F(TimerTest, ChannelCountsAreReportedOncePerChange)
{
    vi->timerCallback();
    EXPECT_EQ(ConsoleLines(*vi), TextLines{}) << "nothing while both are 0";
    struct Step
    {
        int inputs, outputs;
        TextLines lines;
    };
    // Counts are compared with the last ones seen, so going back to 0/0 is reported although the
    // start at 0/0 was not.
    const Step steps[] = {
        {2, 2, {"Number of audio channels: 2/2"}}, {2, 2, {}}, {1, 2, {"Number of audio channels: 1/2"}}, {1, 2, {}},
        {0, 0, {"Number of audio channels: 0/0"}},
    };
    for (const Step& s : steps)
    {
        vi->engine->hostInputChannels.store(s.inputs);
        vi->engine->hostOutputChannels.store(s.outputs);
        vi->timerCallback();
        vi->timerCallback();
        EXPECT_EQ(ConsoleLines(*vi), s.lines) << s.inputs << "/" << s.outputs;
    }
    const TextLines file = LogFileLines();
    EXPECT_EQ(Count(file, "Number of audio channels: 2/2"), 1);
    EXPECT_EQ(Count(file, "Number of audio channels: 1/2"), 1);
}

TEST_F(TimerTest, AHostBlockSizeThatIsNotProcessedIsLoggedOncePerChange)
{
    struct Step
    {
        int size;
        TextLines lines;
    };
    // 512 comes back after 128 and 0, neither of which logs, and is logged anew; that makes the
    // two lines counted in the file at the end.
    const Step steps[] = {
        {256, {}},
        {512, {"Host block size 512: only 128 or 256 samples are processed"}},
        {512, {}},
        {1024, {"Host block size 1024: only 128 or 256 samples are processed"}},
        {128, {}},
        {0, {}},
        {512, {"Host block size 512: only 128 or 256 samples are processed"}},
    };
    for (const Step& s : steps)
    {
        vi->engine->hostBlockSize.store(s.size);
        vi->timerCallback();
        vi->timerCallback();
        EXPECT_EQ(ConsoleLines(*vi), s.lines) << s.size;
    }
    EXPECT_EQ(Count(LogFileLines(), "Host block size 512: only 128 or 256 samples are processed"), 2);
}

TEST_F(TimerTest, KeepAliveReleasesOneUnusedProcessorPerTickFromTheEnd)
{
    TidewellPlayer& player = *vi->Player();
    std::weak_ptr<Processor2> first, last;
    {
        auto a = std::make_shared<ResourceProcessor>("a");
        auto b = std::make_shared<ResourceProcessor>("b");
        first = a;
        last = b;
        vi->engine->KeepProcessorAlive(a);
        vi->engine->KeepProcessorAlive(b);
        player.processorTable[7].Exchange(b); // the player still uses the last one
    }
    // Only the end of the list is looked at: b is still in the player's table, so a stays too,
    // even though nothing else uses it.
    for (int tick = 0; tick < 3; ++tick)
        vi->timerCallback();
    EXPECT_FALSE(first.expired()) << "entries before a used last one wait";
    EXPECT_FALSE(last.expired());

    player.processorTable[7].Exchange(nullptr);
    // One entry goes per tick: b now, and a on the next tick, when it has become the last.
    vi->timerCallback();
    EXPECT_TRUE(last.expired());
    EXPECT_FALSE(first.expired());
    vi->timerCallback();
    EXPECT_TRUE(first.expired());

    // Processors the player retired are released here too, on the message thread.
    player.SetProcessor(5, std::make_shared<ResourceProcessor>("c"));
    player.SetProcessor(5, nullptr);
    // Replacing c by null parks it with the player instead of destroying it at once; the next tick
    // clears it away.
    EXPECT_EQ(player.RetiredCount(), 1u);
    vi->timerCallback();
    EXPECT_EQ(player.RetiredCount(), 0u);
}

TEST_F(TimerTest, TheClockAdvancesByThePlatformTimeBetweenTicks)
{
    vi->timerCallback();
    EXPECT_EQ(vi->engine->clock->Milliseconds(), 0.0);
    platform.time += 200;
    vi->timerCallback();
    platform.time += 250;
    // 200 + 250 gives 450: the clock follows the platform time, not the number of ticks or the
    // nominal interval.
    vi->timerCallback();
    EXPECT_EQ(vi->engine->clock->Milliseconds(), 450.0);
}

} // namespace ambrin
