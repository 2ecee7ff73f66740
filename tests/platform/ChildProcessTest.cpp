/*
 * Runs small system programs through RunChildProcess and checks the result fields: whether the
 * child started, its exit code, its captured output and which limit ended it. Each limit is
 * provoked on its own, so the flags can be told apart.
 */
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace ambrin {

namespace {

using Clock = std::chrono::steady_clock;

TEST(ChildProcess, RunsAnArgumentVectorWithoutAShell)
{
    // Standard error is captured into the same output as standard output, in the order written.
    const ChildProcessResult r = RunChildProcess({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "out\nerr\n");
    // One argument stays one argument, whatever it holds.
    EXPECT_EQ(RunChildProcess({"echo", "a; rm -rf /nothing $(x)"}).output, "a; rm -rf /nothing $(x)\n");
    // A program that can't be run is reported through started, not as an exit code.
    EXPECT_FALSE(RunChildProcess({"/no/such/program"}).started);
    EXPECT_FALSE(RunChildProcess({}).started);
}

TEST(ChildProcess, LimitsKillAChildThatRunsTooLongWritesTooMuchOrIsCancelled)
{
    ChildProcessLimits time;
    time.timeLimitMilliseconds = 200;
    const auto started = Clock::now();
    const ChildProcessResult slow = RunChildProcess({"sleep", "30"}, time);
    // Ten seconds leaves room for a slow machine while still proving that the 30-second sleep was
    // cut short.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(slow.timedOut);
    // 128 plus the signal number is the shell's convention; 9 is SIGKILL.
    EXPECT_EQ(slow.exitCode, 128 + 9);

    ChildProcessLimits bound;
    bound.outputLimit = 10000;
    const ChildProcessResult chatty = RunChildProcess({"yes"}, bound);
    EXPECT_TRUE(chatty.outputOverLimit);
    // The child writes without end, so the output must be cut at exactly the limit.
    EXPECT_EQ(chatty.output.size(), 10000u);

    std::atomic<int> polls{0};
    ChildProcessLimits cancel;
    // True from the sixth call on, so the test passes only if cancel is polled repeatedly while
    // the child runs.
    cancel.cancel = [&] { return ++polls > 5; };
    const ChildProcessResult cancelled = RunChildProcess({"sleep", "30"}, cancel);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.timedOut);

    // Within its limits a child runs as without them.
    time.timeLimitMilliseconds = 20000;
    time.outputLimit = 100;
    const ChildProcessResult fine = RunChildProcess({"echo", "fine"}, time);
    EXPECT_EQ(fine.exitCode, 0);
    EXPECT_EQ(fine.output, "fine\n");
    EXPECT_FALSE(fine.timedOut || fine.outputOverLimit || fine.cancelled);
}

} // namespace

} // namespace ambrin
