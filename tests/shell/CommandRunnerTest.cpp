/*
 * Ticks a CommandRunner by hand and checks the exact order in which commands are started, reported
 * and destroyed. The commands and the output write to one Journal, and Take hands back what was
 * written since the previous Take, so an expectation covers just the steps before it. A
 * StepCommand finishes inside Invoke or after a given number of further ticks, while a
 * GatedCommand keeps a thread running until Open or a shut-down ends it.
 */
#include "shell/CommandRunner.h"
#include "tests/shell/ThreadedCommandTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace ambrin {

using namespace shelltest;

namespace {

class RecordingOutput : public CommandRunner::Output
{
public:
    explicit RecordingOutput(Journal& j) : journal(j) {}
    void ShowMessage(const std::string& text) override { journal.Add("show " + text); }
    void ConsoleMessage(const std::string& text) override { journal.Add("console " + text); }
    void LogLine(const std::string& text) override { journal.Add("log " + text); }

private:
    Journal& journal;
};

class CommandRunnerTest : public ::testing::Test
{
protected:
    // The raw pointer lets a test steer the command after the runner has taken ownership. It is
    // good only until the runner destroys the command, which a push after ShutDown does before
    // this method even returns.
    template <typename C, typename... A>
    C* Queue(A&&... args)
    {
        auto command = std::make_unique<C>(journal, std::forward<A>(args)...);
        C* raw = command.get();
        runner.QueueCommand(std::move(command));
        return raw;
    }
    template <typename C, typename... A>
    C* QueueDownload(A&&... args)
    {
        auto command = std::make_unique<C>(journal, std::forward<A>(args)...);
        C* raw = command.get();
        runner.QueueDownload(std::move(command));
        return raw;
    }

    // Members are destroyed in reverse order, so the runner goes before the journal, the output
    // and the lock that it and its commands refer to.
    Journal journal;
    RecordingOutput output{journal};
    RecursivePriorityMutex interfaceLock;
    CommandRunner runner{interfaceLock, output};
};

} // namespace

TEST_F(CommandRunnerTest, CommandsRunOneAtATime)
{
    Queue<StepCommand>("A");
    Queue<StepCommand>("B", "B says");
    Queue<StepCommand>("C", "", 0, "never shown");
    GatedCommand* fourth = Queue<GatedCommand>("D", "D done");
    Queue<StepCommand>("E");
    EXPECT_EQ(journal.Take(), Events{}) << "a queued command waits for the next tick";

    // The three that finish inside Invoke go in one tick; the threaded fourth stays.
    runner.Tick();
    // B's second argument is shown between its start and its end. C's last argument belongs to a
    // later finish, so it does not appear for a command that is done when Invoke returns.
    EXPECT_EQ(journal.Take(), (Events{"invoke A", "destroy A", "invoke B", "show B says", "destroy B", "invoke C",
                                      "destroy C", "invoke D"}));
    EXPECT_FALSE(runner.IsIdle());
    // Only E counts as queued: D has left the queue although it is still running.
    EXPECT_EQ(runner.Commands().GetNumQueued(), 1);

    // The fifth waits while the fourth is not done.
    runner.Tick();
    runner.Tick();
    EXPECT_EQ(journal.Take(), Events{});

    fourth->Open();
    // Opening the gate does not end the thread at once. Without this wait the next tick could
    // still find D busy.
    ASSERT_TRUE(fourth->waitForThreadToExit(5000));
    runner.Tick();
    EXPECT_EQ(journal.Take(), (Events{"show D done", "destroy D", "invoke E", "destroy E"}));
    EXPECT_TRUE(runner.IsIdle());
}

TEST_F(CommandRunnerTest, CommandStillInProgressAfterInvokeEndsTheTick)
{
    // With a count of 2 the first tick starts A, the second finds it still busy, and the third
    // retires it and goes straight on to B.
    Queue<StepCommand>("A", "", 2, "A finished");
    Queue<StepCommand>("B");
    runner.Tick();
    runner.Tick();
    EXPECT_EQ(journal.Take(), Events{"invoke A"});
    runner.Tick();
    EXPECT_EQ(journal.Take(), (Events{"show A finished", "destroy A", "invoke B", "destroy B"}));
}

TEST_F(CommandRunnerTest, NothingRunsWhileAPluginScanIsInProgress)
{
    bool scanning = true;
    int interfaceSteps = 0;
    // Returning false ends the tick before either queue is looked at; the counter shows how many
    // ticks got past this point.
    const auto beforeQueues = [&] {
        if (scanning)
            return false;
        ++interfaceSteps;
        return true;
    };
    StepCommand* inProgress = Queue<StepCommand>("A", "", 1, "A finished");
    runner.Tick(); // A started before the scan
    EXPECT_EQ(journal.Take(), Events{"invoke A"});

    Queue<StepCommand>("B");
    QueueDownload<StepCommand>("file");
    for (int i = 0; i < 3; ++i)
        runner.Tick(beforeQueues);
    EXPECT_EQ(journal.Take(), Events{}) << "neither retired, started nor downloaded during the scan";
    EXPECT_EQ(interfaceSteps, 0);
    static_cast<void>(inProgress);

    scanning = false;
    runner.Tick(beforeQueues);
    EXPECT_EQ(interfaceSteps, 1);
    // Downloads are served first, then the command in progress is retired, and only then does the
    // next one start, all within one tick.
    EXPECT_EQ(journal.Take(),
              (Events{"invoke file", "destroy file", "show A finished", "destroy A", "invoke B", "destroy B"}));
}

TEST_F(CommandRunnerTest, DownloadsRunBesideCommandsAndReportInvokeTextsToTheConsoleOnly)
{
    GatedCommand* command = Queue<GatedCommand>("load", "");
    QueueDownload<StepCommand>("quick", "Starting quick");
    QueueDownload<StepCommand>("slow", "Starting slow", 1, "Prevented from downloading: x");
    QueueDownload<StepCommand>("after");
    runner.Tick();
    // "quick" ends inside Invoke, so "slow" starts in the same tick and then holds back "after".
    // Commands have a slot of their own, so "load" starts although a download is in progress.
    EXPECT_EQ(journal.Take(), (Events{"invoke quick", "console Starting quick", "destroy quick", "invoke slow",
                                      "console Starting slow", "invoke load"}));
    runner.Tick();
    // Unlike the invoke text, the text a download ends with goes to ShowMessage.
    EXPECT_EQ(journal.Take(),
              (Events{"show Prevented from downloading: x", "destroy slow", "invoke after", "destroy after"}));
    EXPECT_EQ(runner.Downloads().GetNumQueued(), 0);
    EXPECT_FALSE(runner.IsIdle()) << "downloads do not count for the editor's idle test";
    command->Open();
}

TEST_F(CommandRunnerTest, FullQueueDestroysTheDroppedCommandInThePush)
{
    for (int n = 1; n <= 99; ++n)
        Queue<StepCommand>(std::to_string(n));
    EXPECT_EQ(journal.Take(), Events{});
    Queue<StepCommand>("100");
    EXPECT_EQ(journal.Take(), Events{"destroy 1"}) << "dropped unrun, not leaked";
    EXPECT_EQ(runner.Commands().GetNumQueued(), 99);

    runner.Tick();
    const Events events = journal.Take();
    // The 99 commands left, 2 to 100, each add an invoke and a destroy, and all of them run in a
    // single tick.
    ASSERT_EQ(events.size(), 198u);
    EXPECT_EQ(events.front(), "invoke 2");
    EXPECT_EQ(events.back(), "destroy 100");
}

TEST_F(CommandRunnerTest, ShutDownStopsTheRunningThreadsAndDestroysQueuedCommandsUnrun)
{
    Queue<GatedCommand>("load", "loaded");
    Queue<StepCommand>("queued");
    QueueDownload<GatedCommand>("fetch", "fetched");
    QueueDownload<StepCommand>("queued download");
    runner.Tick();
    EXPECT_EQ(journal.Take(), (Events{"invoke fetch", "invoke load"}));

    runner.ShutDown();
    // Downloads go before commands, and in each queue the running one before the waiting one.
    // Neither "loaded" nor "fetched" is shown, because a stopped command does not report.
    EXPECT_EQ(journal.Take(), (Events{"destroy fetch", "destroy queued download", "destroy load", "destroy queued"}));

    // Afterwards nothing is queued or run.
    Queue<StepCommand>("late");
    EXPECT_EQ(journal.Take(), Events{"destroy late"});
    runner.Tick();
    runner.ShutDown();
    EXPECT_EQ(journal.Take(), Events{});
    EXPECT_TRUE(runner.IsIdle());
}

// A thread stuck past the bound is given up on: the close returns, the command stays alive
// (its thread still has its object) and the log says so.
TEST_F(CommandRunnerTest, ShutDownGivesUpOnAThreadThatOutlastsTheBoundAndLogsIt)
{
    GatedCommand* stubborn = Queue<GatedCommand>("stubborn", "done", false);
    runner.Tick();
    EXPECT_EQ(journal.Take(), Events{"invoke stubborn"});

    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> returned{false};
    // The close runs on its own thread so that the test can stop waiting for it and report a
    // failure if it never returns.
    std::thread closer([&] {
        runner.ShutDown(50);
        returned = true;
    });
    // Far beyond the bound, so that a loaded machine cannot make the close look slow.
    for (int i = 0; i < 1000 && !returned.load(); ++i)
        juce::Thread::sleep(10);
    const bool closedInTime = returned.load();
    EXPECT_TRUE(closedInTime) << "the close waits for the stuck thread";
    // The lower bound proves that ShutDown really waited its 50 ms before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_TRUE(stubborn->isThreadRunning());
    EXPECT_EQ(journal.Take(),
              (Events{"log Command thread gated did not stop within 50 ms at shut-down; giving up on it"}));
    {
        // The list of abandoned commands is shared by all runners, so it is read under its lock.
        // It now owns the command, which is why the raw pointer may still be used.
        const std::lock_guard guard(CommandRunner::AbandonedLock());
        const auto& abandoned = CommandRunner::AbandonedCommands();
        EXPECT_TRUE(std::any_of(abandoned.begin(), abandoned.end(),
                                [&](const auto& command) { return command.get() == stubborn; }));
    }
    // The thread ends once let go, before the journal it writes to goes.
    stubborn->Open();
    // Joined only after Open: if ShutDown were still waiting for the stuck thread, joining first
    // would hang the test.
    closer.join();
    EXPECT_TRUE(stubborn->waitForThreadToExit(10000));
    EXPECT_EQ(journal.Take(), Events{});
}

TEST_F(CommandRunnerTest, PushesFromSeveralThreadsAreSerialised)
{
    // Two threads push 80 commands in all, below the 99 a queue holds, so none is dropped and the
    // tick yields 160 events.
    constexpr int kPerThread = 40;
    std::vector<std::thread> producers;
    for (int t = 0; t < 2; ++t)
        producers.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i)
                Queue<StepCommand>(std::to_string(t) + "." + std::to_string(i));
        });
    for (auto& p : producers)
        p.join();
    EXPECT_EQ(runner.Commands().GetNumQueued(), 2 * kPerThread);
    runner.Tick();
    EXPECT_EQ(journal.Take().size(), static_cast<std::size_t>(4 * kPerThread));
    EXPECT_TRUE(runner.IsIdle());
}

} // namespace ambrin
