/*
 * Checks a file tree rooted at a folder or a single file on disk: listing, writing, reading,
 * opening subtrees, and refusing names that lead out of the root. The fixture points XDG_DATA_HOME
 * into a temporary folder, so that user data paths and the tree under test share a parent away
 * from the real home folder. Tests prepare files with writeFile, act through the tree, then look
 * at the disk or the returned data. Later checks in a test often build on files left by earlier
 * ones, so the order of statements matters.
 */
#include "formats/MotherFileTree.h"
#include "formats/Notation.h"
#include "tests/formats/ByteBufferText.h"
#include "tests/formats/CompressionTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ambrin {

namespace {

namespace fs = std::filesystem;
using ambrin::test::readFile;
using ambrin::test::ScopedEnvironment;
using ambrin::test::TemporaryFolder;
using ambrin::test::writeFile;

using ambrin::test::Bytes;

// A user data folder inside a temporary folder, and a disk tree on a folder "tree" beside it.
class MotherFileTreeTest : public ::testing::Test
{
protected:
    TemporaryFolder temp;
    // Members are built in the order they are declared: temp has to come first because the others
    // take paths from it, and the variable is in place before the tree is made.
    ScopedEnvironment xdg{"XDG_DATA_HOME", (temp / "data").string()};
    fs::path user = temp / "data" / "Virelo";
    fs::path root = temp / "tree";
    MotherFileTree tree{temp.path(), "tree"};
};

TEST_F(MotherFileTreeTest, ListSortsIgnoringCaseAndHidesDotNames)
{
    for (const char* name : {"B.patch", "a.patch", ".hidden.patch", "notes.txt", "sub/d.patch", "sub/.x/e.patch"})
        writeFile(root / name, "1");
    // A folder with a matching name in capitals shows that folders are listed too and that the
    // pattern ignores case.
    fs::create_directories(root / "c.PATCH");

    std::vector<std::string> names;
    EXPECT_EQ(tree.List(names, false, "*.patch"), 3);
    // In plain byte order "B.patch" would come before "a.patch", so this order proves that the
    // sort ignores case.
    EXPECT_EQ(names, (std::vector<std::string>{"a.patch", "B.patch", "c.PATCH"})) << "files and folders";

    names = {"one", "two"};
    // List appends to the vector: two names already held plus three matches give 5. A caller that
    // wants only the new matches has to clear it first.
    EXPECT_EQ(tree.List(names, false, "*.patch"), 5) << "the count includes what the vector held";

    names.clear();
    // Patterns are split at the semicolon and the blank after it is dropped. The question mark
    // stands for one character, and matching uses the last part of a path, so "sub/d.patch" fits
    // "?.patch".
    tree.List(names, true, "*.TXT; ?.patch");
    EXPECT_EQ(names,
              (std::vector<std::string>{"a.patch", "B.patch", "c.PATCH", "notes.txt", "sub/.x/e.patch", "sub/d.patch"}))
        << "recursive, several patterns; only names that themselves start with a dot are hidden";

    names.clear();
    EXPECT_EQ(MotherFileTree(root, "a.patch").List(names, true, "*"), 0) << "a tree on a file lists nothing";
}

TEST_F(MotherFileTreeTest, WritingReplacesAndZeroBytesDelete)
{
    EXPECT_TRUE(tree.WriteFile("x.txt", "longer content", 14));
    // The second text is shorter on purpose: writing over the old bytes without cutting the file
    // would leave "shortr content".
    EXPECT_TRUE(tree.WriteFile("x.txt", "short", 5));
    EXPECT_EQ(readFile(root / "x.txt"), "short") << "a disk tree replaces";
    ByteBuffer b;
    b.AppendBytes("buffer", 6);
    EXPECT_TRUE(tree.WriteFile("y.txt", b));
    EXPECT_EQ(readFile(root / "y.txt"), "buffer");

    EXPECT_TRUE(tree.WriteFile("x.txt", nullptr, 0));
    EXPECT_FALSE(fs::exists(root / "x.txt"));
    // Deleting a file that was never there still counts as success.
    EXPECT_TRUE(tree.WriteFile("never.txt", nullptr, 0));
    EXPECT_FALSE(fs::exists(root / "never.txt")) << "zero bytes make no file";

    // The inner folder keeps "folder" from being empty, and neither a delete nor a write may
    // replace it.
    fs::create_directories(root / "folder" / "inside");
    EXPECT_FALSE(tree.WriteFile("folder", nullptr, 0));
    EXPECT_FALSE(tree.WriteFile("folder", "x", 1));
    EXPECT_TRUE(fs::is_directory(root / "folder" / "inside"));

    EXPECT_FALSE(tree.WriteFile("no/such/folder.txt", "x", 1)) << "parents are not made";
    EXPECT_FALSE(tree.WriteFile("neg.txt", "x", -1));
}

TEST_F(MotherFileTreeTest, SubTreesOnFoldersAndFiles)
{
    writeFile(root / "song.patch", "song : Patch { }");
    auto onFile = tree.OpenTree("song.patch");
    ASSERT_NE(onFile, nullptr);
    // HasContent is false for this file with text in it and true for the empty folder below, so it
    // can't be used to ask whether a file has bytes.
    EXPECT_FALSE(onFile->HasContent());
    ASSERT_NE(onFile->Data(), nullptr);
    EXPECT_EQ(Bytes(*onFile->Data()), "song : Patch { }");
    writeFile(root / "song.patch", "changed");
    EXPECT_EQ(Bytes(*onFile->Data()), "song : Patch { }") << "read once, then cached";

    auto missing = tree.CreateTree("new/deeper");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(fs::is_directory(root / "new" / "deeper")) << "opening creates the folder";
    EXPECT_TRUE(missing->HasContent());
    EXPECT_EQ(missing->Data(), nullptr);
    EXPECT_EQ(missing->RootPath(), (root / "new" / "deeper").string());

    writeFile(root / "empty.bin", "");
    auto empty = tree.OpenTree("empty.bin");
    EXPECT_EQ(empty->Data(), nullptr);
    // Only a result with bytes is cached. The empty file gave null, so the next call reads again
    // and finds the 100 bytes written since; 100 plus 64 gives the capacity of 164.
    writeFile(root / "empty.bin", std::string(100, 'z'));
    ASSERT_NE(empty->Data(), nullptr) << "an empty result is tried again";
    EXPECT_EQ(empty->Data()->length(), 100);
    EXPECT_EQ(empty->Data()->capacity(), 164) << "grown once to the size plus 64";

    EXPECT_FALSE(tree.IsDirectory("")) << "even though the root is a folder";
    EXPECT_TRUE(tree.IsDirectory("new"));
    EXPECT_FALSE(tree.IsDirectory("song.patch"));
    EXPECT_TRUE(tree.Exists(""));
    EXPECT_TRUE(tree.Exists("song.patch"));
    EXPECT_TRUE(tree.Exists("./new//deeper/"));
    EXPECT_EQ(tree.Save("/anywhere"), "");
}

TEST_F(MotherFileTreeTest, ReadsGoThroughTheResourceLoader)
{
    const std::string frame = ambrin::test::ZstdFrame("decoded text");
    // The file on disk holds the compressed frame, while ReadFile delivers the decoded text.
    writeFile(root / "a.zst", frame);
    ByteBuffer out;
    EXPECT_EQ(tree.ReadFile("a.zst", out), "");
    EXPECT_EQ(Bytes(out), "decoded text");

    ByteBuffer none;
    // A failed read reports the full path in the returned message and leaves the buffer empty.
    EXPECT_EQ(tree.ReadFile("missing.txt", none), "File does not exist: " + (root / "missing.txt").string());
    EXPECT_EQ(tree.ReadFile("", none), "File does not exist: " + root.string()) << "the root is a folder";
    EXPECT_EQ(none.length(), 0);

    writeFile(root / "prefs.txt", "prefs { volume 3 }");
    const auto node = tree.ReadNotation("prefs.txt");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text, "prefs");
    EXPECT_EQ(tree.ReadNotation("missing.txt"), nullptr);
}

TEST_F(MotherFileTreeTest, NamesFromPatchContentStayInsideTheTree)
{
    // The outside file really exists, so a refusal in the loop comes from the name and not from a
    // missing file.
    writeFile(temp / "outside.txt", "secret");
    writeFile(root / "inside.txt", "fine");
    // "a/../../outside.txt" climbs out only after going down, and "sub/.." would end at the root
    // itself; both are refused.
    for (const std::string name : {"../outside.txt", "/etc/hostname", "~/x", "a/../../outside.txt", "..", "sub/.."})
    {
        ByteBuffer out;
        EXPECT_FALSE(tree.Exists(name)) << name;
        EXPECT_FALSE(tree.IsDirectory(name)) << name;
        EXPECT_NE(tree.ReadFile(name, out), "") << name;
        EXPECT_EQ(out.length(), 0) << name;
        EXPECT_EQ(tree.ReadNotation(name), nullptr) << name;
        EXPECT_FALSE(tree.WriteFile(name, "x", 1)) << name;
        // Zero bytes ask for a deletion, which succeeds for a missing file, so false here shows
        // that the name is checked first.
        EXPECT_FALSE(tree.WriteFile(name, nullptr, 0)) << name;
        EXPECT_EQ(tree.OpenTree(name), nullptr) << name;
        EXPECT_EQ(tree.CreateTree(name), nullptr) << name;
    }
    EXPECT_EQ(readFile(temp / "outside.txt"), "secret");
    // Two dots are refused only as a whole path part, not inside a longer name. The check looks at
    // the name alone: "..inside" and "a..b" don't exist here.
    for (const std::string name : {"./inside.txt", "inside.txt", "..inside", "a..b"})
        EXPECT_TRUE(IsNameInsideTree(name)) << name;
    EXPECT_TRUE(tree.Exists("./inside.txt"));
}

TEST_F(MotherFileTreeTest, UserTreesAndPathsRelativeToTheUserDataFolder)
{
    auto userTree = MakeUserFileTree(nullptr);
    EXPECT_EQ(userTree->RootPath(), user.string());
    EXPECT_TRUE(fs::is_directory(user));
    EXPECT_EQ(userTree->RelativePath(), ".");

    auto plugins = MakeUserFileTree("Plugins");
    EXPECT_TRUE(fs::is_directory(user / "Plugins"));
    EXPECT_EQ(plugins->RelativePath(), "Plugins");
    // From data/Virelo two steps up lead to the temporary folder, and "tree" lies beside "data"
    // there.
    EXPECT_EQ(tree.RelativePath(), "../../tree") << "outside the folder";

    auto absolute = MakeUserFileTree((temp / "elsewhere").c_str());
    EXPECT_EQ(absolute->RootPath(), (temp / "elsewhere").string());
    EXPECT_TRUE(fs::is_directory(temp / "elsewhere"));

    std::string out = "untouched";
    // The first argument names a base below the user data folder, and the result is what remains
    // of the path after that base.
    EXPECT_TRUE(MakeUserRelativePath("", (user / "Lua" / "a.lua").string(), out));
    EXPECT_EQ(out, "Lua/a.lua");
    EXPECT_TRUE(MakeUserRelativePath("Lua", (user / "Lua" / "x" / "b.lua").string(), out));
    EXPECT_EQ(out, "x/b.lua");
    // Reset so that the last check can show that failed calls leave the output string as it was.
    out = "untouched";
    EXPECT_FALSE(MakeUserRelativePath("", "Lua/a.lua", out)) << "starts with a letter";
    EXPECT_FALSE(MakeUserRelativePath("", (temp / "tree" / "a").string(), out));
    // This path starts with the same characters as the folder, as in "Virelo2/a", so comparing
    // prefixes without looking for a separator would accept it.
    EXPECT_FALSE(MakeUserRelativePath("", user.string() + "2/a", out)) << "a sibling with a longer name";
    EXPECT_FALSE(MakeUserRelativePath("", user.string(), out)) << "the folder itself is not inside";
    EXPECT_EQ(out, "untouched");
}

TEST(MotherFileTreeHome, TildePathsNameTheHomeFolder)
{
    TemporaryFolder home;
    ScopedEnvironment homeVariable("HOME", home.path().string());
    ScopedEnvironment xdg("XDG_DATA_HOME", "");
    std::string out;
    // The tilde is replaced by HOME before the comparison, so the path is found to lie in the user
    // data folder under .local/share.
    EXPECT_TRUE(MakeUserRelativePath("", "~/.local/share/Virelo/Lua/x.lua", out));
    EXPECT_EQ(out, "Lua/x.lua");
    auto inHome = MakeUserFileTree("~/patches");
    EXPECT_EQ(inHome->RootPath(), (home / "patches").string());
    EXPECT_TRUE(fs::is_directory(home / "patches"));
}

} // namespace

} // namespace ambrin
