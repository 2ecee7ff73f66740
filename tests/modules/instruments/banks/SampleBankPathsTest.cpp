// Sample paths of a bank resolve against its folder, also to files beside it, and
// SampleBankFilesExist reports whether every sample of a bank is there.

#include "modules/instruments/banks/SampleBankPaths.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace ambrin {

using namespace ambrin::test;
namespace fs = std::filesystem;

namespace {

// Checks how sample paths are resolved and tested for presence, on a real folder tree. The
// constructor lays out files, symbolic links and a FIFO in and around a bank folder. Resolution
// needs just the bank's path, so those tests use BankPath and never write the bank, while the
// presence tests write each text to disk through Bank first. Built-in instruments are named by
// path alone and use none of the tree.
class SampleBankPathsTest : public ::testing::Test
{
protected:
    SampleBankPathsTest()
    {
        fs::create_directories(folder / "bank/sub");
        writeFile(folder / "bank/a.wav", "a");
        writeFile(folder / "bank/sub/b.wav", "b");
        writeFile(folder / "outside.wav", "o");
        fs::create_symlink(folder / "bank/sub/b.wav", folder / "bank/inner-link.wav");
        fs::create_symlink(folder / "outside.wav", folder / "bank/outer-link.wav");
        // Points back at the folder that holds the bank, so "up/outside.wav" leaves the bank's
        // folder and "up/bank/a.wav" comes back into it.
        fs::create_symlink(folder.path(), folder / "bank/up");
        ::mkfifo((folder / "bank/fifo.wav").c_str(), 0600);
    }

    std::string Bank(const std::string& text)
    {
        // The same file is overwritten on each call, so a text has to be checked before the next
        // one is written.
        writeFile(folder / "bank/bank.sfz", text);
        return (folder / "bank/bank.sfz").string();
    }

    std::string BankPath() const { return (folder / "bank/bank.sfz").string(); }

    TemporaryFolder folder;
};

TEST_F(SampleBankPathsTest, PathsResolveFromTheBanksFolderWhereverTheyLead)
{
    // Expected paths are built from canonical folders because links are followed in the results; a
    // temporary folder reached through a link would otherwise not compare equal.
    const fs::path inside = fs::canonical(folder / "bank");
    const fs::path above = fs::canonical(folder.path());
    struct Case
    {
        std::string sample;
        fs::path expected; // empty: refused
    };
    // A file that is missing still resolves, so a result says nothing about presence. In
    // "sub/../../outside.wav" the first ".." returns to the bank's folder and the second goes
    // above it.
    const Case cases[] = {
        {"a.wav", inside / "a.wav"},
        {"./sub/../a.wav", inside / "a.wav"},
        {"sub//b.wav", inside / "sub/b.wav"},
        {(folder / "bank/a.wav").string(), inside / "a.wav"},
        {"missing.wav", inside / "missing.wav"},
        {"inner-link.wav", inside / "sub/b.wav"},
        {"../outside.wav", above / "outside.wav"},
        {"sub/../../outside.wav", above / "outside.wav"},
        {"/etc/passwd", "/etc/passwd"},
        {"outer-link.wav", above / "outside.wav"},
        {"up/outside.wav", above / "outside.wav"},
        {"up/bank/a.wav", inside / "a.wav"},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveSampleBankPath(BankPath(), c.sample), c.expected) << c.sample;

    // "~" is the home folder.
    ScopedEnvironment home("HOME", (folder / "bank").string());
    EXPECT_EQ(ResolveSampleBankPath(BankPath(), "~/sub/b.wav"), inside / "sub/b.wav");
    ScopedEnvironment elsewhere("HOME", folder.path().string());
    EXPECT_EQ(ResolveSampleBankPath(BankPath(), "~/outside.wav"), above / "outside.wav");
    // A bank named by a relative path has no folder to resolve its samples from.
    EXPECT_EQ(ResolveSampleBankPath("bank.sfz", "a.wav"), fs::path());
}

TEST_F(SampleBankPathsTest, FilesExistOnlyWhenEverySampleIsARegularFile)
{
    struct Case
    {
        const char* text;
        bool exist;
    };
    // The folder, the FIFO and /dev/null exist but are not regular files, so existence alone is
    // not enough. Texts without regions give true, since no sample is missing.
    const Case cases[] = {
        {"<region> sample=a.wav\n<group>\n<region> sample=sub\\b.wav\n<region> sample=inner-link.wav", true},
        {"<region> sample=a.wav\n<region> sample=missing.wav", false},
        {"<region> sample=sub", false},
        {"<region>", false}, // a region without a sample names no file
        {"<region> sample=../outside.wav\n<region> sample=outer-link.wav", true},
        {"<region> sample=fifo.wav", false},
        {"<region> sample=/dev/null", false},
        {"no groups here", true},
        {"<group> group_label=empty", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleBankFilesExist(Bank(c.text)), c.exist) << c.text;
    // True does not mean that the bank itself exists: a bank file that is not there gives the same
    // answer as one without regions.
    EXPECT_TRUE(SampleBankFilesExist((folder / "bank/missing.sfz").string()));
}

TEST_F(SampleBankPathsTest, BuiltInInstrumentsKeepTheirAbsolutePathsAndLackTheirSamplesHere)
{
    // The ".." is taken out although /Library/x need not exist. A relative sample is refused here,
    // unlike for a bank on disk.
    EXPECT_EQ(ResolveSampleBankPath("/Quenby/Cello.sfz", "/Library/x/../y.wav"), fs::path("/Library/y.wav"));
    EXPECT_EQ(ResolveSampleBankPath("/Quenby/Cello.sfz", "y.wav"), fs::path());
    // Holds on machines where these instruments' samples are not installed.
    for (const char* bank : {"/Quenby/Cello.sfz", "/Quenby/Sax.sfz", "/Quenby/Brass.sfz", "/Quenby/Bassoon.sfz",
                             "/Quenby/Flute.sfz", "/Quenby/Clarinet.sfz"})
        EXPECT_FALSE(SampleBankFilesExist(bank)) << bank;
}

} // namespace

} // namespace ambrin
