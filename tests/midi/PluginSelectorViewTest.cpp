// The slot-content browser: its columns, what each click loads or opens, and its part in the
// once-per-process resource scan.
#include "midi/PluginSelectorView.h"
#include "render/SecretTexture.h"
#include "tests/midi/ChainFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::ChainTestAPI;
using ambrin::test::ReaderSwap;
using ambrin::test::ResourceTree;
using ambrin::test::ScopedEnvironment;
using Labels = std::vector<std::string>;
using Load = std::tuple<int, int, int, std::string>;

// The id of the first node in the chain. A ChainPosition names the chain by it, and the expected
// loads carry it as their first value.
constexpr std::int32_t kHead = 4000;

// Lets a unique_ptr own a browser of either type while it is still freed through View::Destroy
// instead of a plain delete.
struct ViewDeleter
{
    void operator()(View* view) const { View::Destroy(view); }
};
template <typename T>
using ViewPtr = std::unique_ptr<T, ViewDeleter>;

Labels LabelsOf(const std::vector<SelectorEntry>& rows)
{
    Labels out;
    for (const SelectorEntry& row : rows)
        out.push_back(row.label);
    return out;
}

// Gives the first row with the label, or -1 when there is none. With equal labels the upper row
// wins, which matters where a test appends a row that may already exist.
int Find(const std::vector<SelectorEntry>& rows, const std::string& label)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const SelectorEntry& r) { return r.label == label; });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// Opens browsers on a small module tree with made-up plug-in lists. The API object records loads
// and messages instead of acting on them, and one resource scan is shared by the browsers of a
// test, as it is meant to run once.
class BrowserTest : public ::testing::Test
{
protected:
    BrowserTest() : reader(ambrin::test::EmptyReader())
    {
        ModuleTreeNode chain;
        // The head sits at index 0 of the chain's node, so index 1 is the first slot a plug-in can
        // take.
        chain.children.emplace_back(kHead);
        chain.children.emplace_back(4001);
        main.tree.children.emplace_back(); // the tracker's node
        // The chain thus becomes child 1 of the tree, where a later test looks for it.
        main.tree.children.push_back(chain);
        // The lists are keyed by kind: 2 fills the end of column 0 in the general browser, 3 the
        // same place in the tonal one, and 0 the INSTRUMENTS column.
        main.plugins[2] = {{"Chromatic", "Chromatic", "Quenby", "MIDI"}, {"Arpeggio", "Arpeggio", "Quenby", "MIDI"}};
        main.plugins[3] = {{"Umber Harmonic EQ", "Umber Harmonic EQ", "Quenby", "Amp"},
                           {"Umber Screamer", "Umber Screamer", "Quenby", "Amp"}};
        // The part of the last field before a slash is the group, so Violin and Viola fall under
        // Strings, while Organ and Bells have no slash and stay single. The entries are out of
        // order on purpose of the sorting test.
        main.plugins[0] = {{"Violin", "Violin", "Q", "Strings/Bowed"}, {"Organ", "Organ", "Q", "Keys"},
                           {"Brass", "Brass", "Q", "Winds/Brass"},     {"Viola", "Viola", "Q", "Strings/Bowed"},
                           {"Bells", "Bells", "Q", "Mallets"},         {"Zither", "Zither", "Q", "Plucked/Old"}};
    }

    // Runs the scan over the folders before any browser opens.
    void Scanned(const ResourceFolders& folders)
    {
        // A finished scan keeps the browsers opened afterwards from starting one of their own.
        // Tests without files of interest pass empty folders for that reason alone.
        ASSERT_TRUE(scan.Start(folders, reader));
        ASSERT_TRUE(scan.WaitForEnd(10000));
    }

    template <typename T = HeaderPluginSelectorView>
    ViewPtr<T> Open(int index = 2)
    {
        // The opening list is filled in a separate step after construction; until then there is no
        // row to click. The default index 2 is the position that most expected loads name.
        ViewPtr<T> view(new T(&main, nullptr, ChainPosition{kHead, index}, scan));
        view->FillOpeningList();
        return view;
    }

    // Clicks the row of the column with that label; false when the browser closed.
    template <typename T>
    bool Click(T& view, int column, const std::string& label)
    {
        // Looks the row up at the moment of the click, because an earlier click may have refilled
        // the column.
        const int index = Find(view.columns[column], label);
        EXPECT_GE(index, 0) << label;
        return view.ItemClicked(index, column);
    }

    // The loop list and the scripts come from an empty user data folder of the test's own.
    ResourceTree dataHome;
    // Needs dataHome above it, as the path is read when this member is built.
    ScopedEnvironment dataEnvironment{"XDG_DATA_HOME", dataHome.path.string()};
    ChainTestAPI main;
    SampleBankReader reader;
    ResourceScan scan;
};

TEST_F(BrowserTest, ColumnZeroOfBothFormsRowByRow)
{
    ResourceTree root;
    ResourceFolders folders;
    folders.lua = root.Folder("Lua");
    Scanned(folders);
    // Empty labels are spacer rows. They count in the row numbers, so the first plug-in is row 10.
    const Labels general = {
        "REMOVE PLUGIN",  "", "MIDI MACHINES", "INSTRUMENTS", "SAMPLER", "EFFECTS", "CABINET IR", "REVERBS",
        "BACKING TRACKS", "", "Chromatic",     "Arpeggio",    ""};
    auto view = Open();
    EXPECT_EQ(LabelsOf(view->columns[0]), general) << "no scripts, no LUA row";
    EXPECT_EQ(view->columns[0][10], SelectorEntry::Item("Chromatic", "Chromatic"));
    EXPECT_EQ(view->columns[0][2], SelectorEntry::Heading("MIDI MACHINES"));

    auto tonal = Open<TonalPluginSelectorView>();
    // The tonal browser has its own layout, with a notice among the rows, and takes its plug-ins
    // from kind 3.
    EXPECT_EQ(LabelsOf(tonal->columns[0]),
              (Labels{"", "REMOVE PLUGIN", "", "UMBER AMP", "EFFECTS", "",
                      "UMBER AMP will be an extension to VIRELO 3. It's not yet available.", "", "Umber Harmonic EQ",
                      "Umber Screamer", ""}));
    EXPECT_EQ(tonal->columnKind, 3);
    EXPECT_EQ(tonal->rootKind, 3);
}

TEST_F(BrowserTest, TheLuaRowNeedsScriptsAndAFinishedScan)
{
    ResourceTree root;
    ResourceFolders folders;
    folders.lua = root.Folder("Lua");
    root.Write("Lua/LOOPS.lua");
    root.Write("Lua/Tune.lua");
    Scanned(folders);
    auto view = Open();
    Labels expected = {"REMOVE PLUGIN", "", "MIDI MACHINES", "LUA"};
    Labels shown = LabelsOf(view->columns[0]);
    // The first four rows are enough here, as the test above checks the rest of the column.
    shown.resize(4);
    EXPECT_EQ(shown, expected);

    // LOOPS.lua shows as LOOPS, and its click opens the loops instead of loading it.
    ASSERT_TRUE(Click(*view, 0, "LUA"));
    EXPECT_EQ(LabelsOf(view->columns[1]), (Labels{"", "!!SCAN FOR LUA SCRIPTS:", "LOOPS", "Tune"}));
    // True means that the browser stays open: LOOPS refills column 1 with the loop list, and
    // nothing is loaded.
    EXPECT_TRUE(Click(*view, 1, "LOOPS"));
    EXPECT_EQ(view->category, "LOOPS");
    EXPECT_EQ(view->columns[1].front().label, "!!SCAN FOR LOOPS:");
    EXPECT_TRUE(main.loads.empty());
}

TEST_F(BrowserTest, TheFirstBrowserStartsTheScanShowsNothingWhileItRunsAndStopsItWhenDestroyed)
{
    ResourceTree root;
    root.Write("Lua/a.lua");
    root.Write("cabinets/one.wav");
    main.texts["cabinets"] = (root.path / "cabinets").string();
    // Replaces the fixture's data folder until the test ends. The browser starts the scan itself
    // here, without folders from the test, so the script must lie in Virelo/Lua below this one.
    const ScopedEnvironment data("XDG_DATA_HOME", root.path.string());
    root.Write("Virelo/Lua/a.lua");

    std::atomic<bool> entered{false};
    // Holds the scan inside one step: it reports its arrival and then spins until a stop is asked
    // for. The checks in between therefore see a scan that is surely running and has the scripts
    // behind it.
    reader.SampleBankFilesExist = [&](const std::string&) {
        entered = true;
        while (!scan.StopRequested())
            std::this_thread::yield();
        return false;
    };
    // The browser is not handed a reader, so the blocking one has to be swapped in before the
    // first browser opens.
    const ReaderSwap swap(reader);
    {
        auto first = Open();
        // Without this wait the checks could run before the scan has reached the blocking step.
        while (!entered)
            std::this_thread::yield();
        EXPECT_TRUE(first->OwnScanRunning());
        EXPECT_EQ(Find(first->columns[0], "LUA"), -1) << "no LUA row while its own scan runs";
        ASSERT_TRUE(Click(*first, 0, "CABINET IR"));
        // While the scan runs, CABINET IR shows its usual notice for an empty list, but REVERBS
        // says that the scan is still going on.
        EXPECT_EQ(LabelsOf(first->columns[1]),
                  (Labels{"!!SCAN FOR CABINETS:", "No cabinets found. Set your cabinet folder in preferences."}));
        ASSERT_TRUE(Click(*first, 0, "REVERBS"));
        EXPECT_EQ(LabelsOf(first->columns[1]),
                  (Labels{"!!SCAN FOR REVERBS:", "Still scanning... reduce the amount of files in the folder"}));
    }
    // The first browser was destroyed at the end of the block. The scan is already over here
    // without a wait, so the destructor both asked for the stop and saw it through.
    EXPECT_FALSE(scan.Scanning());
    EXPECT_EQ(scan.Size(ResourceList::LuaScripts), 1u) << "the step before the stop is kept";
    EXPECT_EQ(scan.Size(ResourceList::Cabinets), 0u) << "the steps after it never ran";

    auto second = Open();
    EXPECT_FALSE(second->OwnScanRunning());
    EXPECT_FALSE(scan.Scanning()) << "no later browser scans";
    EXPECT_EQ(scan.Size(ResourceList::Cabinets), 0u);
    // A scan that was cut short still counts as finished, so the one script found before the stop
    // brings up the LUA row.
    EXPECT_NE(Find(second->columns[0], "LUA"), -1);
}

TEST_F(BrowserTest, ARowDrawsItsLabelWithoutLeadingMarksInGrey)
{
    Scanned({});
    auto view = Open();
    // An entry is label, value, number of lines and font. The three rows differ in these, so a
    // mixed-up field would show in the drawing.
    view->columns[1] = {{"!!SCAN FOR LOOPS:", "SCAN", 1, 1}, {"TWO LINES", "", 2, 1}, {"Chromatic", "C", 1, 0}};
    SecretTexture* texture = view->GetAPI()->NewTexture(1);
    ASSERT_NE(texture, nullptr);
    struct Case
    {
        int index;
        const char* text;
        std::uint8_t lines;
        std::uint8_t font;
    };
    // An index outside the list draws an empty heading.
    for (const Case c :
         {Case{0, "SCAN FOR LOOPS:", 1, 1}, Case{1, "TWO LINES", 2, 1}, Case{2, "Chromatic", 1, 0}, Case{9, "", 1, 1}})
    {
        // One texture serves each case, so the drawing of the case before has to go first.
        texture->ClearLayers();
        EXPECT_TRUE(view->DrawItem(texture, c.index, 1));
        // The expected drawing is recorded with the same commands and compared byte by byte:
        // colour, text, lines and font all have to agree, with the leading "!!" left out.
        DrawCommandBuffer expected;
        expected.SetColour(0xffcccccc);
        expected.DrawText(c.text, c.lines, c.font, 0, 0, 1, 1);
        const DrawCommandBuffer& drawn = texture->GetLayer(0);
        // Has to stop the test on a difference, because std::equal reads as many bytes from the
        // expected buffer as the drawn one has.
        ASSERT_EQ(drawn.length(), expected.length()) << c.text;
        EXPECT_TRUE(std::equal(drawn.data(), drawn.data() + drawn.length(), expected.data())) << c.text;
    }
}

// The exclamation mark is 0x21 and the minus 0x2d, so "!!SCAN" sorts before "!-", and both come
// before letters. "Alp" precedes "Alpha" as its beginning, and the capital A (0x41) precedes the
// small b (0x62).
TEST(SelectorSorting, ByLabelBytesWithMarksFirstAndCapitalsBeforeSmallLetters)
{
    std::vector<SelectorEntry> rows;
    for (const char* label : {"beta", "Alpha", "!-", "", "!!SCAN FOR LOOPS:", "Alp"})
        rows.push_back(SelectorEntry::Item(label, label));
    PluginSelectorView::SortByLabel(rows);
    EXPECT_EQ(LabelsOf(rows), (Labels{"", "!!SCAN FOR LOOPS:", "!-", "Alp", "Alpha", "beta"}));
}

TEST_F(BrowserTest, FileCategoriesListTheScanSortedWithTheirNotices)
{
    ResourceTree root;
    ResourceFolders folders;
    folders.lua = root.Folder("Lua");
    folders.cabinets = root.Folder("cab");
    const std::string cabinet = root.Write("cab/Greenback.wav");
    // A name that starts with a dot is not listed, so the cabinets show one file.
    root.Write("cab/.hidden.wav");
    folders.reverbs = root.Folder("rev");
    const std::string hall = root.Write("rev/hall.wav");
    const std::string room = root.Write("rev/Room.wav");
    Scanned(folders);
    auto view = Open();

    struct Case
    {
        const char* category;
        Labels rows;
    };
    // Room.wav stands before hall.wav because capitals sort first. The empty lists show a notice
    // in place of files, and LUA and LOOPS each have one more fixed row, at the top and under the
    // heading.
    const Case cases[] = {
        {"CABINET IR", {"!!SCAN FOR CABINETS:", "Greenback.wav"}},
        {"REVERBS", {"!!SCAN FOR REVERBS:", "Room.wav", "hall.wav"}},
        {"BACKING TRACKS",
         {"!!SCAN FOR BACKING TRACKS:", "No backing tracks found. Set your backing track folder in preferences."}},
        {"LUA", {"", "!!SCAN FOR LUA SCRIPTS:", "No Lua scripts found."}},
        {"SAMPLER", {"!!SCAN FOR SAMPLEBANKS:", "No samplebanks found. Set your samplebank folder in preferences."}},
        {"LOOPS", {"!!SCAN FOR LOOPS:", "!-", "No loops found. Set your loops folder in preferences."}},
    };
    for (const Case& c : cases)
    {
        // Makes sure there is a row to click, also for LUA and LOOPS, which column 0 does not show
        // here. Where the category is already listed, Find takes the original row above.
        view->columns[0].push_back(SelectorEntry::Heading(c.category));
        EXPECT_TRUE(Click(*view, 0, c.category));
        EXPECT_EQ(LabelsOf(view->columns[1]), c.rows) << c.category;
    }

    // A scan heading closes the browser and loads nothing.
    ASSERT_TRUE(Click(*view, 0, "CABINET IR"));
    EXPECT_FALSE(Click(*view, 1, "!!SCAN FOR CABINETS:"));
    EXPECT_TRUE(main.loads.empty());
    // The same file loads as a cabinet or a reverb by the category it was chosen under.
    EXPECT_FALSE(Click(*view, 1, "Greenback.wav"));
    // Sets the category by hand and adds the cabinet's row, so that one path is loaded under both.
    // The loads differ only in the prefix, "Cabinet:" or "Reverb:".
    view->category = "REVERBS";
    view->columns[1].push_back(SelectorEntry::Item("Greenback.wav", cabinet));
    EXPECT_FALSE(view->ItemClicked(static_cast<int>(view->columns[1].size()) - 1, 1));
    EXPECT_EQ(main.loads, (std::vector<Load>{{kHead, 2, 6, "Cabinet:" + cabinet}, {kHead, 2, 6, "Reverb:" + cabinet}}));
}

TEST_F(BrowserTest, ABankListsItsGroupsAndAGroupLoadsBankAndGroup)
{
    Scanned({});
    // Fills groups for the Cello bank alone; for another path the list stays empty, as with a bank
    // that does not read.
    reader.ParseSFZ = [](const std::string& path, SampleGroupList& groups) {
        if (path == "/Quenby/Cello.sfz")
            groups = {{"Sustain", {}}, {"Pizzicato", {}}};
    };
    reader.ImportSampleBankWithLua = [](const std::string&, SampleGroupList&) { return false; };
    const ReaderSwap swap(reader);
    auto view = Open();
    view->columns[1] = {SelectorEntry::Item("Cello", "/Quenby/Cello.sfz"), SelectorEntry::Item("Old", "/x/Old.exs"),
                        SelectorEntry::Item("Broken", "/x/Broken.sfz")};
    EXPECT_TRUE(view->ItemClicked(0, 1));
    // The value of a group row is the bank's path, a slash and the group's name, and the click
    // below loads that text unchanged.
    EXPECT_EQ(view->columns[2],
              (std::vector<SelectorEntry>{SelectorEntry::Item("Sustain", "/Quenby/Cello.sfz/Sustain"),
                                          SelectorEntry::Item("Pizzicato", "/Quenby/Cello.sfz/Pizzicato")}));
    EXPECT_FALSE(view->ItemClicked(1, 2));
    EXPECT_EQ(main.loads, (std::vector<Load>{{kHead, 2, 6, "/Quenby/Cello.sfz/Pizzicato"}}));
    // A bank that does not read (or an import that fails) leaves column 2 empty.
    for (int row : {1, 2})
    {
        EXPECT_TRUE(view->ItemClicked(row, 1));
        EXPECT_TRUE(view->columns[2].empty()) << row;
    }
}

TEST_F(BrowserTest, ModulesForTheFirstSlotOnlyRefuseOtherPositions)
{
    Scanned({});
    // Index 1 is the first slot after the head. At index 2 the click is refused with a message,
    // yet it closes the browser just as a load does.
    for (const int index : {2, 1})
    {
        // Both passes share the API object, so the results of the first must not count in the
        // second.
        main.loads.clear();
        main.message.clear();
        auto view = Open<TonalPluginSelectorView>(index);
        EXPECT_FALSE(Click(*view, 0, "Umber Harmonic EQ"));
        if (index == 1)
        {
            EXPECT_EQ(main.loads, (std::vector<Load>{{kHead, 1, 6, "Umber Harmonic EQ"}}));
            EXPECT_EQ(main.message, "");
        }
        else
        {
            EXPECT_TRUE(main.loads.empty());
            EXPECT_EQ(main.message, "Umber Harmonic EQ can only be loaded in the first slot of a chain");
        }
    }
}

TEST_F(BrowserTest, RemoveAndRowsOutsideTheListEmptyThePosition)
{
    Scanned({});
    auto view = Open(5);
    // The position is made in the chain's node, up to its index.
    EXPECT_EQ(main.tree.children[1].children.size(), 6u);
    EXPECT_FALSE(Click(*view, 0, "REMOVE PLUGIN"));
    // Row 99 does not exist, and such a click acts like REMOVE PLUGIN: it loads an empty name into
    // the position.
    EXPECT_FALSE(view->ItemClicked(99, 1));
    EXPECT_FALSE(Click(*view, 0, "Chromatic"));
    EXPECT_EQ(main.loads, (std::vector<Load>{{kHead, 5, 6, ""}, {kHead, 5, 6, ""}, {kHead, 5, 6, "Chromatic"}}));
}

TEST_F(BrowserTest, InstrumentGroupsComeInCodePointOrderBeforeUngroupedItems)
{
    Scanned({});
    auto view = Open();
    EXPECT_TRUE(Click(*view, 0, "INSTRUMENTS"));
    EXPECT_EQ(view->columnKind, 0);
    // The groups are sorted, but Organ and Bells keep the order of the plug-in list, where Organ
    // comes first. Zither gives the group Plucked though it is its one member.
    EXPECT_EQ(LabelsOf(view->columns[1]), (Labels{"INSTRUMENTS", "", "Plucked", "Strings", "Winds", "Organ", "Bells"}));
    EXPECT_EQ(view->columns[1][3], (SelectorEntry{"Strings", "Strings", 1, 1}));
    // A group lists its members in list order in column 2.
    EXPECT_TRUE(Click(*view, 1, "Strings"));
    // Violin stays ahead of Viola, which sorting would turn round.
    EXPECT_EQ(LabelsOf(view->columns[2]), (Labels{"Violin", "Viola"}));
    EXPECT_FALSE(Click(*view, 2, "Viola"));
    EXPECT_EQ(main.loads, (std::vector<Load>{{kHead, 2, 6, "Viola"}}));
}

TEST_F(BrowserTest, AFolderListsItsChildrenInColumnOneAndEverythingBelowInColumnTwo)
{
    Scanned({});
    // With .wav as the one known extension, notes.txt is left out of both listings.
    main.knownExtensions = {".wav"};
    ResourceTree root;
    root.Write("loops/a.wav");
    root.Write("loops/notes.txt");
    root.Write("loops/.hidden.wav");
    root.Write("loops/sub/b.wav");
    root.Write("loops/sub/deeper/c.wav");
    // Points back to the folder it lies under, so following it would list the same files without
    // end.
    std::filesystem::create_directory_symlink(root.path / "loops", root.path / "loops/sub/back");
    auto view = Open();
    const std::string folder = (root.path / "loops").string();
    view->columns[1] = {SelectorEntry::Item("loops", folder)};
    EXPECT_TRUE(view->ItemClicked(0, 1));
    // Sorted by the test, since the order in which a file system lists a folder is not fixed.
    Labels one = LabelsOf(view->columns[2]);
    std::sort(one.begin(), one.end());
    EXPECT_EQ(one, (Labels{"a.wav", "sub"}));

    // The same folder clicked in column 2 is spread out in place: the files and folders of each
    // level come as one flat list, with a.wav from the top, b.wav from sub and c.wav from deeper.
    view->columns[2] = {SelectorEntry::Item("loops", folder)};
    EXPECT_TRUE(view->ItemClicked(0, 2));
    Labels all = LabelsOf(view->columns[2]);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (Labels{"a.wav", "b.wav", "back", "c.wav", "deeper", "sub"})) << "the link is listed, not followed";
}

TEST_F(BrowserTest, KeyboardSelectionOfAFileCategoryFillsColumnOneAsAClick)
{
    ResourceTree root;
    ResourceFolders folders;
    folders.reverbs = root.Folder("rev");
    root.Write("rev/hall.wav");
    Scanned(folders);
    auto clicked = Open();
    ASSERT_TRUE(Click(*clicked, 0, "REVERBS"));
    auto selected = Open();
    // A leftover row, so that the check below can tell a cleared column from one that was never
    // filled.
    selected->columns[2] = {SelectorEntry::Item("x", "y")};
    EXPECT_TRUE(selected->ItemSelected(Find(selected->columns[0], "REVERBS"), 0));
    // Compares whole entries, values included, with those a click made in the other browser.
    EXPECT_EQ(selected->columns[1], clicked->columns[1]);
    EXPECT_TRUE(selected->columns[2].empty());
    EXPECT_EQ(selected->category, "REVERBS");

    // EFFECTS fills column 1 and the kind but leaves the category; other rows empty both.
    selected->ItemSelected(Find(selected->columns[0], "EFFECTS"), 0);
    EXPECT_EQ(selected->columnKind, 1);
    EXPECT_EQ(selected->category, "REVERBS");
    EXPECT_EQ(selected->columns[1].front().label, "EFFECTS");
    selected->ItemSelected(Find(selected->columns[0], "Chromatic"), 0);
    EXPECT_TRUE(selected->columns[1].empty());
    // Moving the selection must load nothing, not even on a plug-in row such as Chromatic, where a
    // click would.
    EXPECT_TRUE(main.loads.empty());
}

} // namespace

} // namespace ambrin
