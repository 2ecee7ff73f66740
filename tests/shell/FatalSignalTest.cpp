/*
 * Crashes on purpose inside death tests and checks what FatalSignalGuard leaves in the log.
 * EXPECT_EXIT runs the crash in a child process, so the test process lives on and reads the log
 * file that the child wrote. The guard is created before the child starts, which therefore
 * inherits its handlers.
 */
#include "shell/FatalSignalHandler.h"
#include "tests/shell/InterfaceTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::readFile;

// Crashes the way a plug-in does: a write through a null pointer, depth frames down.
[[gnu::noipa]] int CrashAtDepth(int depth)
{
    volatile int level = depth; // read after the call: every level keeps its frame
    if (depth > 0)
        return CrashAtDepth(depth - 1) + level;
    // Through a pointer the compiler cannot see is null, so that the write stays.
    static int* volatile target = nullptr;
    *target = depth;
    return 0;
}

// The report's lines after "Crash:", and whether every line of the report ends in CR LF.
struct Report
{
    bool found = false;
    std::vector<std::string> stack;
    bool crlf = true;
};

// Collects the lines after the first "Crash:" heading with their line ends removed; without a
// heading, found stays false and the stack empty.
Report ReadReport(const std::string& text)
{
    Report report;
    const std::size_t start = text.find("Crash:\r\n");
    if (start == std::string::npos)
        return report;
    report.found = true;
    // The heading is 8 characters long: "Crash:" is 6, then CR and LF.
    std::size_t position = start + 8;
    while (position < text.size())
    {
        const std::size_t end = text.find('\n', position);
        if (end == std::string::npos)
        {
            // Text after the last line feed is an unfinished line: it spoils the line-end check
            // and is not added to the stack.
            report.crlf = false;
            break;
        }
        if (end == position || text[end - 1] != '\r')
            report.crlf = false;
        report.stack.push_back(text.substr(position, end - position - 1));
        position = end + 1;
    }
    return report;
}

class FatalSignal : public ::testing::Test
{
protected:
    // The fast style forks the running process, so the child has the guard that the test has just
    // made. The threadsafe style would start the test program again instead.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }

    ambrin::test::TemporaryFolder folder;
    // Built from the folder, so it has to be declared after it.
    const std::string log = (folder / "Ambrin Log VST3.txt").string();
};

// The host's own handler, which the report hands the crash to.
void HostHandler(int) { _exit(42); }

} // namespace

TEST_F(FatalSignal, ACrashLeavesTheStackInTheLogAndTheDefaultActionEndsTheProcess)
{
    struct Case
    {
        int depth;
        bool full; // deeper than the report goes
    } cases[] = {{0, false}, {300, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        // This line must survive in front of the report, which shows that the log is appended to
        // and not rewritten.
        ambrin::test::writeFile(log, "earlier line\r\n");
        {
            const FatalSignalGuard guard(log);
            // The signal still has to end the child: a handler that swallowed the crash or exited
            // by itself would fail here.
            EXPECT_EXIT(CrashAtDepth(c.depth), ::testing::KilledBySignal(SIGSEGV), "");
        }
        const std::string text = readFile(log);
        EXPECT_EQ(text.rfind("earlier line\r\nCrash:\r\n", 0), 0u) << text;
        const Report report = ReadReport(text);
        ASSERT_TRUE(report.found);
        EXPECT_TRUE(report.crlf);
        ASSERT_FALSE(report.stack.empty());
        EXPECT_LE(report.stack.size(), static_cast<std::size_t>(FatalSignalGuard::kMaxFrames));
        if (c.full)
        {
            // 300 nested calls are meant to exceed the limit, so the report must be cut at exactly
            // kMaxFrames lines.
            EXPECT_EQ(report.stack.size(), static_cast<std::size_t>(FatalSignalGuard::kMaxFrames));
        }
        for (const std::string& line : report.stack)
            EXPECT_FALSE(line.empty());
    }
    EXPECT_FALSE(FatalSignalGuard::Installed());
}

TEST_F(FatalSignal, TheHostsHandlersStillRunAndComeBackWhenTheLastGuardGoes)
{
    struct sigaction host
    {};
    host.sa_handler = &HostHandler;
    sigemptyset(&host.sa_mask);
    // Keeps the actions in force before the test: index 0 for SIGSEGV, index 1 for SIGABRT.
    struct sigaction original[2]{};
    ASSERT_EQ(sigaction(SIGSEGV, &host, &original[0]), 0);
    ASSERT_EQ(sigaction(SIGABRT, &host, &original[1]), 0);
    {
        const FatalSignalGuard guard(log);
        EXPECT_TRUE(FatalSignalGuard::Installed());
        struct sigaction ours
        {};
        sigaction(SIGSEGV, nullptr, &ours);
        EXPECT_EQ(ours.sa_flags & SA_RESTART, 0);
        // Exit code 42 can only come from HostHandler, so the guard wrote its report and then
        // passed the signal on.
        EXPECT_EXIT(CrashAtDepth(3), ::testing::ExitedWithCode(42), "");
        EXPECT_EXIT(abort(), ::testing::ExitedWithCode(42), "");
    }
    const std::string text = readFile(log);
    EXPECT_NE(text.find("Crash:\r\n"), std::string::npos);
    // The search starts one character past the first heading, so it finds only a second one,
    // written by the abort.
    EXPECT_NE(text.find("Crash:\r\n", text.find("Crash:\r\n") + 1), std::string::npos) << "both crashes";

    struct sigaction now
    {};
    sigaction(SIGSEGV, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &HostHandler);
    sigaction(SIGABRT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &HostHandler);
    // Without this HostHandler would stay installed, and later tests that expect death by signal
    // would see exit code 42.
    sigaction(SIGSEGV, &original[0], nullptr);
    sigaction(SIGABRT, &original[1], nullptr);
}

TEST_F(FatalSignal, OnceTheNewestGuardIsGoneACrashWritesNothing)
{
    const std::string older = (folder / "older.txt").string();
    const FatalSignalGuard first(older);
    {
        // The newer guard takes over the log and is gone at once. The older one keeps the handlers
        // installed, but its own log does not come back into use.
        const FatalSignalGuard second(log);
    }
    EXPECT_TRUE(FatalSignalGuard::Installed());
    EXPECT_EXIT(CrashAtDepth(0), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(readFile(older), "");
    EXPECT_EQ(readFile(log), "");
}

using shelltest::InterfaceTest;

TEST_F(InterfaceTest, ACrashWhileAnInterfaceLivesEndsItsLogWithTheStack)
{
    // This test uses another fixture, so the style that FatalSignal sets up has to be chosen here
    // as well.
    GTEST_FLAG_SET(death_test_style, "fast");
    auto vi = Make();
    EXPECT_TRUE(FatalSignalGuard::Installed());
    EXPECT_EXIT(CrashAtDepth(2), ::testing::KilledBySignal(SIGSEGV), "");
    const Report report = ReadReport(readFile(Data("Ambrin Log VST3.txt")));
    EXPECT_TRUE(report.found);
    EXPECT_TRUE(report.crlf);
    EXPECT_FALSE(report.stack.empty());
    // The interface owns the guard, so destroying it must take the handlers away.
    vi.reset();
    EXPECT_FALSE(FatalSignalGuard::Installed());
}

} // namespace ambrin
