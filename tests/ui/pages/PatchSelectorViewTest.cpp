// The patch browser over a patches folder of the test's own: the columns, the clicks that load
// or open folders, the keyboard preview and letter jumps.
#include "ui/pages/PatchSelectorView.h"
#include "formats/MotherFileTree.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/rack/RackTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ambrin {

namespace {

using BrowserAPI = racktest::PatchesFolderAPI;

// The fixture builds a small patches folder in a temporary home and points XDG_DATA_HOME at it, so
// that the browser lists files the test chose. A test first sets the edition code and, where
// needed, the current patch in api, and then constructs its view, because column 0 is read
// straight after construction. Clicks and key moves go to the view, and their effect is read back
// from the columns and from the commands that api records.
class PatchBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The files cover the cases a listing must tell apart: suffixes in lower and upper case, a
        // file that is no patch, a folder without patches, and a folder with patches at two
        // depths.
        const std::filesystem::path p = home.path() / "Virelo" / "Patches" / "Ambrin";
        ambrin::test::writeFile(p / "a.patch", "x");
        ambrin::test::writeFile(p / "B1.PATCH", "x");
        ambrin::test::writeFile(p / "Bz.patch", "x");
        ambrin::test::writeFile(p / "notes.txt", "x");
        ambrin::test::writeFile(p / "empty" / "readme.txt", "x");
        ambrin::test::writeFile(p / "cat" / "sub" / "x.patch", "x");
        ambrin::test::writeFile(p / "cat" / "top.patch", "x");
        folder = p;
    }

    // Keeps the rows in the column's own order, so comparing the result with a whole vector checks
    // the order too.
    static std::vector<std::string> Names(const PatchSelectorView& view, int column)
    {
        std::vector<std::string> names;
        for (const PatchListEntry& e : view.Column(column))
            names.push_back(e.name);
        return names;
    }
    // Gives the first row with exactly this name, or -1 when there is none. Tests find rows by
    // name because the place of a patch or folder after the fixed entries is not something they
    // rely on. An empty name finds the blank row.
    static int IndexOf(const PatchSelectorView& view, int column, const std::string& name)
    {
        const auto& list = view.Column(column);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name)
                return static_cast<int>(i);
        return -1;
    }

    // Members are initialised in this order: environment needs home's path, so home has to come
    // first.
    ambrin::test::TemporaryFolder home;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", home.path().string()};
    std::filesystem::path folder;
    BrowserAPI api;
};

TEST_F(PatchBrowser, TheFirstColumnListsTheFixedEntriesThenTopLevelPatchesAndFolders)
{
    // The edition is set before the view is built. Here 30 gives "AMBRIN MINI" and no import row,
    // while 10 below gives "VIRELO MINI" and an import row at the end.
    api.product.editionCode = 30;
    api.patch.path = (folder / "Bz.patch").string(); // the current patch, by its full path
    PatchSelectorView view(&api, nullptr);
    const std::vector<std::string> names = Names(view, 0);
    // Stops the test here on a shorter list, since begin() + 4 below would otherwise run past its
    // end.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"NEW PATCH", "INTRODUCTION", "AMBRIN MINI", ""}));
    // Counting names leaves their order open, yet still catches a row that is missing or listed
    // twice.
    const std::vector<std::string> rest(names.begin() + 4, names.end());
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "a.patch"), 1);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "B1.PATCH"), 1); // suffixes in any case
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "cat"), 1);      // a patch two levels down
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "empty"), 0);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "notes.txt"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), PatchSelectorView::kImport), 0);
    // The current patch was given as a full path but its row carries just the file name, so this
    // checks that the two are matched.
    EXPECT_EQ(view.selectedIndex, IndexOf(view, 0, "Bz.patch"));

    api.product.editionCode = 10;
    PatchSelectorView older(&api, nullptr);
    EXPECT_EQ(Names(older, 0)[2], "VIRELO MINI");
    EXPECT_EQ(Names(older, 0).back(), PatchSelectorView::kImport);
}

TEST_F(PatchBrowser, ClicksLoadPatchesAndOpenFolders)
{
    api.product.editionCode = 30;
    PatchSelectorView view(&api, nullptr);
    // A click that sends a command returns false; one that opens a folder, as "cat" does below,
    // returns true.
    EXPECT_FALSE(view.ItemClicked(IndexOf(view, 0, "NEW PATCH"), 0));
    ASSERT_EQ(api.commands.size(), 1u);
    // The second number tells the commands apart: 2 for a new patch, 3 for a load, whose text
    // names the patch.
    EXPECT_EQ(api.commands[0], std::make_tuple(0, 2, std::string()));

    EXPECT_FALSE(view.ItemClicked(IndexOf(view, 0, "AMBRIN MINI"), 0));
    EXPECT_EQ(api.commands.back(), std::make_tuple(0, 3, std::string("AMBRIN MINI")));
    EXPECT_FALSE(view.ItemClicked(IndexOf(view, 0, "a.patch"), 0));
    EXPECT_EQ(api.commands.back(), std::make_tuple(0, 3, std::string("a.patch")));
    // The blank row: a load without a name, which asks the user for a file.
    EXPECT_FALSE(view.ItemClicked(IndexOf(view, 0, ""), 0));
    EXPECT_EQ(api.commands.back(), std::make_tuple(0, 3, std::string()));

    // Remembered so that the check after the two folder clicks can show that opening folders sends
    // no command.
    const std::size_t loads = api.commands.size();
    EXPECT_TRUE(view.ItemClicked(IndexOf(view, 0, "cat"), 0));
    EXPECT_EQ(Names(view, 1), (std::vector<std::string>{"sub", "top.patch"}));
    EXPECT_TRUE(view.ItemClicked(IndexOf(view, 1, "sub"), 1));
    EXPECT_EQ(Names(view, 2), (std::vector<std::string>{"x.patch"}));
    EXPECT_EQ(api.commands.size(), loads);
    // The name sent is put together from the folders opened on the way: "cat" in column 0, "sub"
    // in column 1, then the clicked row, relative to the patches folder.
    EXPECT_FALSE(view.ItemClicked(0, 2));
    EXPECT_EQ(api.commands.back(), std::make_tuple(0, 3, std::string("cat/sub/x.patch")));
    // Column 2 still belongs to "sub" here, so the path must be built up to the clicked column,
    // not from the deepest open folder.
    EXPECT_FALSE(view.ItemClicked(IndexOf(view, 1, "top.patch"), 1));
    EXPECT_EQ(api.commands.back(), std::make_tuple(0, 3, std::string("cat/top.patch")));
}

TEST_F(PatchBrowser, ArrowKeysPreviewAndLettersJumpWrappingAround)
{
    api.product.editionCode = 30;
    PatchSelectorView view(&api, nullptr);
    // Moving the selection onto a folder fills the next column as a click would; the empty command
    // list below shows that it loads nothing.
    EXPECT_TRUE(view.ItemSelected(IndexOf(view, 0, "cat"), 0));
    EXPECT_EQ(Names(view, 1), (std::vector<std::string>{"sub", "top.patch"}));
    EXPECT_TRUE(view.ItemSelected(0, 1));
    EXPECT_EQ(Names(view, 2), (std::vector<std::string>{"x.patch"}));
    // An index of -1, meaning no row, is accepted and keeps the page open.
    EXPECT_TRUE(view.ItemSelected(-1, 0));
    EXPECT_TRUE(api.commands.empty());

    // Which of the two rows comes first is left open, hence min and max. If they were rows 5 and
    // 6, the search from 0 would give 5, from 5 it would give 6, and from 6 it would wrap to 5.
    // The search therefore starts after the given row, and the letter's case does not matter.
    const int b1 = IndexOf(view, 0, "B1.PATCH"), bz = IndexOf(view, 0, "Bz.patch");
    const int first = view.FindItemByLetter(0, 0, 'B');
    EXPECT_EQ(first, std::min(b1, bz));
    const int second = view.FindItemByLetter(0, first, 'b');
    EXPECT_EQ(second, std::max(b1, bz));
    EXPECT_EQ(view.FindItemByLetter(0, second, 'B'), first); // wraps
    EXPECT_EQ(view.FindItemByLetter(0, 0, 'Q'), -1);
}

TEST_F(PatchBrowser, ASymlinkLoopBelowTheFolderEndsWithEachEntryOnce)
{
    // The first link leads from inside "cat" back to the folder that holds "cat", so a walk that
    // followed it blindly would not end. The second is another way into "cat" from the top level.
    std::filesystem::create_directory_symlink(folder, folder / "cat" / "loop");
    std::filesystem::create_directory_symlink(folder / "cat", folder / "again");
    api.product.editionCode = 30;
    PatchSelectorView view(&api, nullptr);
    const std::vector<std::string> names = Names(view, 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "cat"), 1);
    EXPECT_TRUE(view.ItemClicked(IndexOf(view, 0, "cat"), 0));
    const std::vector<std::string> inCat = Names(view, 1);
    EXPECT_EQ(std::count(inCat.begin(), inCat.end(), "top.patch"), 1);
}

TEST_F(PatchBrowser, AMissingPatchesFolderLeavesTheFixedEntries)
{
    // With a plain file in its place the path still exists but cannot be listed, which is a harder
    // case than a path that is simply absent.
    std::filesystem::remove_all(folder);
    ambrin::test::writeFile(folder, "not a folder");
    api.product.editionCode = 30;
    PatchSelectorView view(&api, nullptr);
    EXPECT_EQ(Names(view, 0), (std::vector<std::string>{"NEW PATCH", "INTRODUCTION", "AMBRIN MINI", ""}));
}

} // namespace

} // namespace ambrin
