/*
 * Checks the log's file name, welcome block, trimming and line handling, together with the
 * shut-down sequence and the writing of user text files. A log line goes to a console queue and,
 * once OpenFile has been called, to a file as well; the tests drain the queue and read the file
 * back to compare the two. The fixture points the user data folder at a temporary one, so paths
 * from GetUserDataPath land there.
 */
#include "shell/InterfaceLog.h"

#include "platform/UserDataFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace ambrin {

using ambrin::test::readFile;
using ambrin::test::writeFile;

namespace {

class InterfaceLogTest : public ::testing::Test
{
protected:
    // Pops single characters until the queue is empty, so a later call sees only newer output.
    std::string TakeConsole()
    {
        std::string text;
        char c = 0;
        while (console.Pop(c))
            text += c;
        return text;
    }
    juce::File LogFile() const
    {
        return juce::File(
            GetUserDataPath(LogFileName("Ambrin", juce::AudioProcessor::wrapperType_VST3).toStdString()).string());
    }

    // Must stay before data, whose initializer reads this folder's path; members are built in the
    // order they are declared.
    ambrin::test::TemporaryFolder home;
    ambrin::test::ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    LogQueue console;
};

// Lines of 99 characters and CR LF, 101 bytes each, numbered.
std::string OldLog(std::size_t bytes)
{
    std::string text;
    for (int line = 0; text.size() < bytes; ++line)
    {
        std::string l = "line " + std::to_string(line) + " ";
        l.resize(99, '.');
        text += l + "\r\n";
    }
    // Cuts to the exact size, which can end in the middle of a line: 200000 bytes are 1980 whole
    // lines and 20 characters of the next.
    text.resize(bytes);
    return text;
}

const std::string kStars(58, '*');

} // namespace

TEST(LogFileName, ProductWrapperAndWelcomeText)
{
    using P = juce::AudioProcessor;
    EXPECT_EQ(LogFileName("Ambrin", P::wrapperType_VST3), "Ambrin Log VST3.txt");
    EXPECT_EQ(LogFileName("Ambrin", P::wrapperType_Standalone), "Ambrin Log Standalone.txt");
    EXPECT_EQ(LogFileName("Ambrin", P::wrapperType_AudioUnit), "Ambrin Log AU.txt");
    EXPECT_EQ(LogFileName("Ambrin", P::wrapperType_Undefined), "Ambrin Log Undefined.txt");
    // A value outside the enumeration has an empty description, and the space before it stays in
    // the name.
    EXPECT_EQ(LogFileName("Ambrin", static_cast<P::WrapperType>(42)), "Ambrin Log .txt");
    EXPECT_EQ(LogWelcomeText("Ambrin", "1.2.0", ""), "Ambrin 1.2.0 -  64-bit");
}

TEST_F(InterfaceLogTest, NewLogFileHoldsTheWelcomeBlockThenOneLinePerMessage)
{
    InterfaceLog log(console);
    log.Log("before the file"); // console only
    log.OpenFile(LogFile(), "Ambrin 1.2.0 -  64-bit");
    EXPECT_EQ(log.LogFile(), LogFile());
    log.Log("Log file: here");
    log.WriteConsoleLine("console only");
    // The literal is split because a hex escape takes as many hex digits as follow: an "e" right
    // after \x9f would be read as part of it.
    log.Log(juce::String::fromUTF8("Gr\xc3\xbc\xc3\x9f"
                                   "e"));

    const std::string text = readFile(LogFile().getFullPathName().toStdString());
    // The comparison stops before the start time, which differs from run to run. The check below
    // picks up at the first line break after it.
    const std::string head = "\r\n" + kStars + "\r\nAmbrin 1.2.0 -  64-bit\r\nLog started: ";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    EXPECT_EQ(text.substr(text.find("\r\n", head.size())), "\r\n\r\nLog file: here\r\nGr\xc3\xbc\xc3\x9f"
                                                           "e\r\n");
    // The console gets LF where the file gets CR LF. It also has the line logged before the file
    // was opened, and not the welcome block.
    EXPECT_EQ(TakeConsole(), "before the file\nLog file: here\nconsole only\nGr\xc3\xbc\xc3\x9f"
                             "e\n");
}

// A log above 131072 bytes (128 KiB) is cut when it is opened, and a log of exactly that size is
// left whole.
TEST_F(InterfaceLogTest, LargeLogIsTrimmedToItsTailFromALineBreak)
{
    struct Case
    {
        std::size_t size;
        bool trimmed;
    };
    for (const Case c : {Case{200000, true}, Case{131072, false}, Case{131073, true}, Case{1000, false}})
    {
        const std::string old = OldLog(c.size);
        writeFile(LogFile().getFullPathName().toStdString(), old);
        {
            InterfaceLog log(console);
            log.OpenFile(LogFile(), "welcome");
        }
        const std::string text = readFile(LogFile().getFullPathName().toStdString());
        // The welcome block is appended after the old content, so the last row of stars marks
        // where the kept part ends.
        const std::size_t welcome = text.rfind("\r\n" + kStars);
        ASSERT_NE(welcome, std::string::npos);
        const std::string kept = text.substr(0, welcome);
        if (!c.trimmed)
        {
            EXPECT_EQ(kept, old) << c.size;
            continue;
        }
        EXPECT_LE(kept.size(), 131072u) << c.size;
        // The tail of the old log from the first line break in its last 128 KiB.
        const std::size_t lineBreak = old.find_first_of("\r\n", old.size() - 131072);
        EXPECT_EQ(kept, old.substr(lineBreak)) << c.size;
        EXPECT_TRUE(kept.front() == '\r' || kept.front() == '\n');
    }

    // No line break in the tail: the file stays whole.
    const std::string unbroken(140000, 'x');
    writeFile(LogFile().getFullPathName().toStdString(), unbroken);
    {
        InterfaceLog log(console);
        log.OpenFile(LogFile(), "welcome");
    }
    EXPECT_EQ(readFile(LogFile().getFullPathName().toStdString()).substr(0, unbroken.size()), unbroken);
}

// Two threads write lines of 40 equal letters each. A mixed line would show both letters or a
// wrong length.
TEST_F(InterfaceLogTest, LinesFromSeveralThreadsNeverMix)
{
    InterfaceLog log(console);
    log.OpenFile(LogFile(), "welcome");
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (const char* text : {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"})
        writers.emplace_back([&log, text] {
            for (int i = 0; i < kLines; ++i)
                log.Log(text);
        });
    for (auto& w : writers)
        w.join();

    int lines = 0;
    std::string taken = TakeConsole();
    for (std::size_t start = 0; start < taken.size();)
    {
        const std::size_t end = taken.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = taken.substr(start, end - start);
        EXPECT_TRUE(line == std::string(40, 'a') || line == std::string(40, 'b')) << line;
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, 2 * kLines);
    const std::string file = readFile(LogFile().getFullPathName().toStdString());
    // The welcome block adds five line breaks: one before the stars, one each after the stars, the
    // text and the start time, and one for the blank line.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2 * kLines + 5);
}

// A step's line is logged before the step runs, so what the last step logs itself falls between
// "Destroying Tidewell Engine" and "Destroying interface".
TEST_F(InterfaceLogTest, ShutDownStepsAreLoggedInOrder)
{
    InterfaceLog log(console);
    std::vector<std::string> order;
    RunShutDownSteps(log, {[&] { order.push_back("stop"); }, [&] { order.push_back("audio"); },
                           [&] {
                               order.push_back("engine");
                               log.Log("Engine stopped");
                           }});
    EXPECT_EQ(order, (std::vector<std::string>{"stop", "audio", "engine"}));
    EXPECT_EQ(TakeConsole(), "Stopping Tidewell Engine\nDestroying audio system\nDestroying Tidewell Engine\n"
                             "Engine stopped\nDestroying interface\n");
}

TEST_F(InterfaceLogTest, UserTextFilesGetCrLfAndReportTheirErrors)
{
    const std::filesystem::path folder = GetUserDataPath("Preferences");
    std::filesystem::create_directories(folder);
    // Longer than the new text, so leftovers would show if the file were overwritten without being
    // cut.
    writeFile(folder / "a.txt", "old content that is longer");
    EXPECT_EQ(WriteUserTextFile("Preferences/a.txt", "one\ntwo\r\n\nend"), "");
    // Each LF becomes CR LF without a look at what precedes it, so "two\r\n" turns into
    // "two\r\r\n".
    EXPECT_EQ(readFile(folder / "a.txt"), "one\r\ntwo\r\r\n\r\nend");
    EXPECT_EQ(WriteUserTextFile("top.txt", ""), "");
    EXPECT_EQ(readFile(GetUserDataPath("top.txt")), "");

    // A folder in the way stays.
    std::filesystem::create_directories(folder / "virelo 3.txt");
    EXPECT_EQ(WriteUserTextFile("Preferences/virelo 3.txt", "x\n"),
              "File: " + (folder / "virelo 3.txt").string() + " already exists!");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "virelo 3.txt"));

    // A write that fails (its folder is missing) leaves nothing behind.
    EXPECT_EQ(WriteUserTextFile("Missing/b.txt", "x"),
              "Could not write file: " + GetUserDataPath("Missing/b.txt").string());
    // The missing folder is not created on the way to the error.
    EXPECT_FALSE(std::filesystem::exists(GetUserDataPath("Missing")));
}

} // namespace ambrin
