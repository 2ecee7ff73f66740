#include "tests/shell/InterfaceTestSupport.h"
#include "tests/shell/ThreadedCommandTestSupport.h"

#include <atomic>

namespace ambrin {

using namespace shelltest;
using ambrin::test::readFile;

namespace {

// Runs until the interface asks it to stop, then notes whether the engine was still there.
class EngineWatchCommand : public ThreadedCommand
{
public:
    EngineWatchCommand(std::atomic<int>& state) : ThreadedCommand("watch"), engineSeen(state) {}
    std::string Invoke() override
    {
        StartWork();
        return {};
    }

protected:
    std::string Work() override
    {
        while (!threadShouldExit())
            juce::Thread::sleep(1);
        engineSeen = vireloInterface->engine != nullptr && vireloInterface->Player() != nullptr ? 1 : 2;
        return {};
    }

private:
    std::atomic<int>& engineSeen;
};

} // namespace

TEST_F(InterfaceTest, ShutDownLogsItsStepsInOrderAndWritesTheInputPreferences)
{
    Make().reset();
    EXPECT_EQ(VireloInterface::Current(), nullptr);
    const TextLines lines = LogFileLines();
    ASSERT_GE(lines.size(), 7u);
    // The engine's own lines (its player's among them) come while it is destroyed.
    EXPECT_EQ(TextLines(lines.end() - 7, lines.end()),
              (TextLines{"Stopping Tidewell Engine", "Destroying audio system", "Destroying Tidewell Engine",
                         "Shutting down TIDEWELL Engine...", "Engine stopped", "Destroying Plugin Managers",
                         "Destroying interface"}));
    EXPECT_EQ(readFile(Data("Preferences/virelo 3.txt")),
              "virelo 3 : Virelo 3\r\n{   \r\n   input gain : 20   \r\n   gate : 0.14   \r\n}\r\n");

    // What the input modules set last is what the next start reads.
    auto vi = Make();
    vi->MainApi().SetInputGain(0.5f);
    vi->MainApi().SetGate(0.3f);
    vi.reset();
    EXPECT_EQ(readFile(Data("Preferences/virelo 3.txt")),
              "virelo 3 : Virelo 3\r\n{   \r\n   input gain : 10   \r\n   gate : 0.30   \r\n}\r\n");
    vi = Make();
    EXPECT_EQ(vi->MainApi().GetInputGain(), 0.5f);
    EXPECT_EQ(vi->MainApi().GetGate(), 0.3f);
}

TEST_F(InterfaceTest, ShutDownDuringAScanAsksItToStopAndWaitsForItsEnd)
{
    std::atomic<bool> askedToStop{false};
    std::atomic<bool> preferencesBeforeTheEnd{true};
    const std::filesystem::path preferences = Data("Preferences/virelo 3.txt");
    auto vi = Make();
    vi->extensions.scanPlugins = [&](PluginScanner& scanner) {
        while (!scanner.ShouldStop())
            juce::Thread::sleep(1);
        askedToStop = true;
        // A scan winds down: the interface waits on, in steps of 100 ms.
        juce::Thread::sleep(150);
        preferencesBeforeTheEnd = std::filesystem::exists(preferences);
    };
    vi->StartPluginScanner(false);
    vi.reset();
    EXPECT_TRUE(askedToStop);
    EXPECT_FALSE(preferencesBeforeTheEnd);
    EXPECT_TRUE(std::filesystem::exists(preferences));
}

TEST_F(InterfaceTest, CommandsEndBeforeTheEngineAndQueuedOnesAreNeverRun)
{
    std::atomic<int> engineSeen{0};
    Journal journal;
    auto vi = Make();
    vi->Queue(std::make_unique<EngineWatchCommand>(engineSeen));
    vi->timerCallback(); // starts it; it runs until asked to stop
    vi->Queue(std::make_unique<StepCommand>(journal, "queued"));
    vi.reset();
    EXPECT_EQ(engineSeen.load(), 1) << "the running command ended while the engine was there";
    EXPECT_EQ(journal.Take(), Events{"destroy queued"});
    for (const std::string& line : LogFileLines())
        EXPECT_EQ(line.find("did not stop"), std::string::npos) << line;
}

TEST_F(InterfaceTest, ReplacedModulesStillKeptAliveGoBeforeThePlayer)
{
    // A second set of default modules replaces the first; no tick releases the old ones, so
    // the engine's keep-alive list still holds them at shut-down, while they point into the
    // player's grid.
    auto vi = Make();
    vi->LoadDefaultModules();
    vi->LoadDefaultModules();
    vi.reset();
}

} // namespace ambrin
