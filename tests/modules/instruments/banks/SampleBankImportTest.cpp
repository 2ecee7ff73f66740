// ImportSampleBankWithLua: the importer is found by the bank's extension in the user data
// folder's "Lua" folder, and every failure adds exactly one message and nothing else.

#include "modules/instruments/banks/SampleBankImport.h"
#include "platform/UserDataFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ambrin {

using namespace ambrin::test;
namespace fs = std::filesystem;

namespace {

// Runs real Lua importers on small bank files inside a temporary folder. The fixture points
// XDG_DATA_HOME at that folder, so GetUserDataPath leads there and the user's own importers stay
// out of play. A test first writes its script and bank, then passes the bank's path to
// ImportSampleBankWithLua with lists that already hold an entry where it matters, so that
// appending can be told from replacing. SampleBankExtension, whose lower-case result picks the
// importer, is checked separately on plain strings.
class SampleBankImportTest : public ::testing::Test
{
protected:
    SampleBankImportTest() : dataHome("XDG_DATA_HOME", (folder / "data").string()) {}

    void Importer(const std::string& extension, const std::string& script)
    {
        // The extension brings its own dot: ".exs" gives "Import.exs.lua".
        fs::create_directories(GetUserDataPath("Lua"));
        writeFile(GetUserDataPath("Lua") / ("Import" + extension + ".lua"), script);
    }

    std::string Bank(const std::string& name, const std::string& bytes = "bank bytes")
    {
        // A name may hold a folder, as "folder.bin/bank" does, so the parent is made first.
        fs::create_directories((folder / "banks" / name).parent_path());
        writeFile(folder / "banks" / name, bytes);
        return (folder / "banks" / name).string();
    }

    // Must stay declared before dataHome: members are initialised in declaration order, and
    // dataHome's initialiser reads this path.
    TemporaryFolder folder;
    ScopedEnvironment dataHome;
};

// Makes one group named after the bank's first byte and its size, with one region.
constexpr const char* kScript = "function LoadSamplebank(data, size)\n"
                                "  return { {name=string.char(data[0]) .. size, { {pitch_keycenter=60} }} }\n"
                                "end\n";

TEST_F(SampleBankImportTest, TheImporterOfTheLowerCaseExtensionReadsTheBank)
{
    Importer(".exs", kScript);
    SampleGroupList groups(1);
    std::vector<std::string> messages;
    ASSERT_TRUE(ImportSampleBankWithLua(Bank("x.EXS", "Q12"), groups, messages));
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(groups.size(), 2u);
    // The script's data counts from 0, so data[0] is "Q", and the size of "Q12" is 3.
    EXPECT_EQ(groups[1].name, "Q3");
    ASSERT_EQ(groups[1].regions.size(), 1u);
    EXPECT_EQ(groups[1].regions[0].keyCenter, 60);
}

TEST_F(SampleBankImportTest, EachFailureAddsOneMessageAndNoGroups)
{
    Importer(".exs", "function LoadSamplebank(data, size)\n  error(\"boom\")\nend\n");
    Importer(".bin", "function LoadSamplebank() return {{name='not reached'}} end");
    struct Case
    {
        std::string path;
        std::string message;
    };
    // The Bank calls run while this table is built, so those files are there before the loop;
    // nope.exs is named without being written. In the last case the script raises its error on its
    // second line, yet the message says 5: the reported line is three higher than the importer's
    // own.
    const Case cases[] = {
        {Bank("bank."), "No file extension"},
        {Bank("noextension"), "No file extension"},
        {Bank("folder.bin/bank"), "No file extension"}, // the extension of the last component only
        {Bank("x.qqq"), "No loader found for .qqq format"},
        {(folder / "banks/nope.exs").string(), "File nope.exs not found"},
        {(folder / "banks").string(), "File banks not found"},
        {"", "File  not found"},
        {Bank("x.exs"), "error in SAMPLER: [string \"line\"]:5: boom"},
    };
    for (const Case& c : cases)
    {
        SampleGroupList groups(1);
        std::vector<std::string> messages{"earlier"};
        EXPECT_FALSE(ImportSampleBankWithLua(c.path, groups, messages)) << c.path;
        EXPECT_EQ(messages, (std::vector<std::string>{"earlier", c.message})) << c.path;
        EXPECT_EQ(groups.size(), 1u) << c.path;
    }
}

TEST(SampleBankExtensionTest, TheLastComponentsExtensionInLowerCase)
{
    for (const auto& [path, extension] : {std::pair{"/a/b.EXS", ".exs"},
                                          {"b.", "."},
                                          {"/a.b/c", ""},
                                          {"x.tar.GZ", ".gz"},
                                          {"", ""},
                                          {"/a/.hidden", ".hidden"}})
        EXPECT_EQ(SampleBankExtension(path), extension) << path;
}

} // namespace

} // namespace ambrin
