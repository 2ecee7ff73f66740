// The file selector over a folder tree made by the test: columns, order, navigation, closing.
#include "ui/pages/FileSelectorView.h"
#include "render/SecretTexture.h"
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace ambrin {

namespace {

namespace fs = std::filesystem;
using racktest::ProbePages;
using racktest::RackAPI;

// Builds a small tree on disk for each test: the siblings a, b and c, a hidden folder beside them,
// and folders and files mixed inside b. Most tests open the selector on b.
class FileSelector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart. Anything left under
        // that name is removed first, since stray entries would change the lists.
        root = fs::temp_directory_path() / ("ambrin-files-" + std::to_string(::getpid()));
        fs::remove_all(root);
        // create_directories makes missing parents, so b comes into being with b/zeta. The folders
        // must exist before the files, as an ofstream doesn't create them.
        for (const char* d : {"b/zeta", "b/alpha", "a", "c", ".hidden"})
            fs::create_directories(root / d);
        for (const char* f : {"b/song.wav", "b/.secret", "b/Beta.txt"})
            std::ofstream(root / f) << "x";
    }
    void TearDown() override { fs::remove_all(root); }
    std::string P(const std::string& sub) const { return (root / sub).string(); }
    // Reduces full paths to what a row shows, so the expected lists don't depend on the temporary
    // folder. Folders end in a slash.
    static std::vector<std::string> Names(const std::vector<std::string>& paths)
    {
        std::vector<std::string> names;
        for (const std::string& p : paths)
            names.push_back(FileSelectorView::DisplayName(p));
        return names;
    }

    fs::path root;
    RackAPI api;
    ProbePages pages{api};
    MainComponent main{api, nullptr, &pages};
};

TEST_F(FileSelector, ShowsSiblingsAndEntriesSortedWithoutHiddenOnes)
{
    // The first column lists the entries of b's parent, the second those of b itself.
    FileSelectorView view(&api, &main, P("b"));
    EXPECT_EQ(Names(view.FolderList()), (std::vector<std::string>{"a/", "b/", "c/"}));
    // Folders and files are sorted together by character code, so "Beta.txt" comes before
    // "alpha/": 'B' is 66, 'a' is 97.
    EXPECT_EQ(Names(view.FileList()), (std::vector<std::string>{"Beta.txt", "alpha/", "song.wav", "zeta/"}));
    EXPECT_EQ(view.ItemCount(0), 3);
    EXPECT_EQ(view.ItemCount(1), 4);
    EXPECT_EQ(view.ItemCount(2), 0);

    // The current folder's row is grey; the others only carry their names.
    SecretTexture row, other;
    // Row 1 of column 0 is "b/", the open folder. Its grey is looked for as three 0xAA bytes in
    // the drawing commands, which are copied by length so that a zero byte can't cut the search
    // short.
    ASSERT_TRUE(view.DrawItem(&row, 1, 0));
    const DrawCommandBuffer& layer = row.GetLayer(kColourLayer);
    EXPECT_TRUE(layer.FindText("b/"));
    EXPECT_NE(std::string(layer.data(), static_cast<std::size_t>(layer.length())).find("\xAA\xAA\xAA"),
              std::string::npos);
    ASSERT_TRUE(view.DrawItem(&other, 0, 0));
    EXPECT_TRUE(other.GetLayer(kColourLayer).FindText("a/"));
    EXPECT_EQ(std::string(other.GetLayer(kColourLayer).data(),
                          static_cast<std::size_t>(other.GetLayer(kColourLayer).length()))
                  .find("\xAA\xAA\xAA"),
              std::string::npos);
    // Three items have the rows 0 to 2, so row 3 draws nothing and returns false.
    EXPECT_FALSE(view.DrawItem(&other, 3, 0));
}

TEST_F(FileSelector, FoldersOpenTheGreyRowGoesUpAndFilesClose)
{
    FileSelectorView view(&api, &main, P("b"));
    // Arguments are row, then column. Opening alpha moves b's entries into the first column, files
    // included, and leaves the second empty because alpha has none.
    EXPECT_TRUE(view.ItemClicked(1, 1)); // "alpha/"
    EXPECT_EQ(view.CurrentPath(), P("b/alpha"));
    EXPECT_TRUE(view.FileList().empty());
    EXPECT_EQ(Names(view.FolderList()).front(), "Beta.txt");

    // Looks the open folder's row up by its full path; clicking that row goes up to b instead of
    // opening it again.
    const int self = static_cast<int>(std::find(view.FolderList().begin(), view.FolderList().end(), P("b/alpha")) -
                                      view.FolderList().begin());
    EXPECT_TRUE(view.ItemClicked(self, 0));
    EXPECT_EQ(view.CurrentPath(), P("b"));
    // Moving between folders asks for no removal; clicking a file does, and the view then waits in
    // the main component's pending list.
    EXPECT_EQ(main.GetPendingRemovalCount(), 0);

    EXPECT_TRUE(view.ItemClicked(2, 1)); // "song.wav"
    EXPECT_EQ(main.GetPendingRemovalCount(), 1);
}

TEST_F(FileSelector, TheRootIsItsOwnParentAndMissingPathsGiveEmptyLists)
{
    // The root being its own parent ends the climb there. A trailing slash is ignored, so
    // "/usr/lib/" gives "/usr", not "/usr/lib".
    EXPECT_EQ(FileSelectorView::ParentOf("/"), "/");
    EXPECT_EQ(FileSelectorView::ParentOf("/usr"), "/");
    EXPECT_EQ(FileSelectorView::ParentOf("/usr/lib/"), "/usr");

    // Neither the folder nor its parent "nothing" exists, so both columns are empty and no error
    // escapes the constructor.
    FileSelectorView missing(&api, &main, P("nothing/here"));
    EXPECT_EQ(missing.ItemCount(0), 0);
    EXPECT_EQ(missing.ItemCount(1), 0);
    FileSelectorView empty(&api, &main, "");
    EXPECT_EQ(empty.ItemCount(0) + empty.ItemCount(1), 0);
    // Enter on a row left from a longer list is an empty entry: it closes like a file.
    EXPECT_TRUE(empty.ItemClicked(5, 1));
    EXPECT_EQ(main.GetPendingRemovalCount(), 1);
}

} // namespace

} // namespace ambrin
