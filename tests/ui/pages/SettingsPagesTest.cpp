// The directories and graphics settings pages: what APPLY writes, what closes them, the
// folder fields, and a save that fails.
#include "engine/api/InterfaceServices.h"
#include "render/SecretTexture.h"
#include "shell/Preferences.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/core/InputSnapshot.h"
#include "ui/pages/DirectoriesView.h"
#include "ui/pages/GraphicsSettingsView.h"
#include "ui/pages/WarningViews.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace ambrin {

namespace {

namespace fs = std::filesystem;

// The literal's bytes, the NUL it spells out included.
template <std::size_t N>
std::string TextWithNul(const char (&text)[N])
{
    // N includes the NUL the compiler appends, so N - 1 drops that one and keeps a "\0" spelled
    // out in the text: for "}\n\0" N is 4 and three bytes remain. Building the string from the
    // pointer alone would stop at the first NUL.
    return std::string(text, N - 1);
}
using racktest::ProbePages;
using racktest::RackAPI;

// Keeps the commands a page queues instead of carrying them out, so a test can inspect them and
// then play the part of whoever answers.
class RecordingInterface : public InterfaceServices
{
public:
    void QueueCommand(const CommandRequest& r) override { requests.push_back(r); }
    void StartPluginScanner() override {}
    PluginScanProgress* PluginScanner() override { return nullptr; }
    void WriteLogFile(const std::string&) override {}
    std::vector<CommandRequest> requests;
};

// The fixture gives the pages a temporary home, so that what APPLY writes can be read back from
// its Preferences folder. Clicks are given as fractions of the page and turned into pixels by
// SettingsPage::Place. A page's Frame returns true while it stays open and false when it closes,
// which is how the tests tell a finished save from a failed one.
class SettingsPages : public ::testing::Test
{
protected:
    SettingsPages() { parent.w = 1000, parent.h = 800; }
    InputSnapshot ClickAt(const SpriteEntry& r) const
    {
        InputSnapshot s;
        s.clicked = 1;
        s.x = static_cast<int>(r.x + r.w / 2), s.y = static_cast<int>(r.y + r.h / 2);
        return s;
    }
    // The fractions must be those at which the page lays out the control, so a change of layout
    // there has to be repeated here.
    InputSnapshot ClickFraction(float fx, float fy, float fw, float fh) const
    {
        return ClickAt(SettingsPage::Place(parent, fx, fy, fw, fh));
    }
    // Binary mode brings the NUL and the line ends through unchanged. A file that cannot be opened
    // reads as an empty string.
    std::string Read(const char* name) const
    {
        std::ifstream in(home / "Virelo" / "Preferences" / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The snapshot is taken by value, so callers can pass temporaries or leave it out for a frame
    // without input.
    bool Frame(View& view, InputSnapshot input = {}, const KeyPressList& keys = {})
    {
        return view.Frame(parent, input, keys);
    }
    // Both settings pages have APPLY at this place, so the tests share it.
    InputSnapshot Apply() const { return ClickFraction(0.4f, 0.6f, 0.2f, 0.1f); }

    // Must stay ahead of data, whose initialiser uses its path.
    ambrin::test::TemporaryFolder home;
    ambrin::test::ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    RackAPI api;
    ProbePages pages{api};
    MainComponent main{api, nullptr, &pages};
    RecordingInterface interface;
    std::vector<std::string> revealed;
    SpriteEntry parent;
};

TEST_F(SettingsPages, DirectoriesApplyWritesTheSetFoldersAndCloses)
{
    // The expected file has samplebanks before reverbs, so the keys are not in alphabetical order,
    // and "other" is left out although it is set.
    interface.directories["samplebanks"] = "/a";
    interface.directories["reverbs"] = "/b";
    interface.directories["other"] = "/c";
    DirectoriesView view(&api, &main, &interface, nullptr);
    EXPECT_FALSE(Frame(view, Apply()));
    EXPECT_EQ(Read("directories.txt"),
              TextWithNul("directories : Directories\n{\n   samplebanks : \"/a\"\n   reverbs : \"/b\"\n}\n\0"));

    // With no folder set the page still writes, replacing the earlier file with an empty block.
    interface.directories.clear();
    DirectoriesView none(&api, &main, &interface, nullptr);
    EXPECT_FALSE(Frame(none, Apply()));
    EXPECT_EQ(Read("directories.txt"), TextWithNul("directories : Directories\n{\n}\n\0"));
}

TEST_F(SettingsPages, DirectoriesRowsAskForFoldersAndShowChosenOnes)
{
    DirectoriesView view(&api, &main, &interface, [this](const std::string& f) { revealed.push_back(f); });
    EXPECT_TRUE(Frame(view, ClickFraction(0.1f, 0.3f, 0.2f, 0.05f))); // "REVERBS"
    // The row asks for a folder by its key and leaves the map alone; the test fills in the answer
    // itself further down.
    ASSERT_EQ(interface.requests.size(), 1u);
    EXPECT_EQ(interface.requests[0].kind, InterfaceCommandKind::SelectFolder);
    EXPECT_EQ(interface.requests[0].text, "reverbs");

    // An empty field does nothing; a set one is shown from the next frame and reveals.
    EXPECT_TRUE(Frame(view, ClickFraction(0.3f, 0.3f, 0.6f, 0.05f)));
    EXPECT_TRUE(revealed.empty());
    {
        // The map is shared, so it is changed under its lock. The inner braces release the lock
        // before the next frame.
        const std::lock_guard guard(interface.directoriesLock);
        interface.directories["reverbs"] = "/halls";
    }
    EXPECT_TRUE(Frame(view));
    EXPECT_TRUE(view.GetField(2)->HasText("/halls"));
    EXPECT_TRUE(Frame(view, ClickFraction(0.3f, 0.3f, 0.6f, 0.05f)));
    EXPECT_EQ(revealed, std::vector<std::string>{"/halls"});
    // Still the one request from the row: clicking a filled field reveals its folder and does not
    // ask for a new one.
    EXPECT_EQ(interface.requests.size(), 1u);
}

TEST_F(SettingsPages, ClearAllThenEscapeEmptiesTheMapAndLeavesTheFile)
{
    interface.directories["cabinets"] = "/cab";
    // Saves a file with a folder in it first, so that there is something an unwanted write would
    // change.
    DirectoriesView first(&api, &main, &interface, nullptr);
    EXPECT_FALSE(Frame(first, Apply()));
    const std::string saved = Read("directories.txt");

    DirectoriesView view(&api, &main, &interface, nullptr);
    EXPECT_TRUE(Frame(view, ClickFraction(0.1f, 0.45f, 0.2f, 0.05f)));
    EXPECT_FALSE(Frame(view, {}, {{Keys::kEscape, 0, 27}}));
    // Indexing adds an empty entry for a key that is absent, so this accepts a folder that was
    // blanked as well as one that was erased.
    for (const char* key : kDirectoryKeys)
        EXPECT_EQ(interface.directories[key], "") << key;
    EXPECT_EQ(Read("directories.txt"), saved);
}

TEST_F(SettingsPages, AFailedSaveShowsTheErrorAndKeepsThePage)
{
    // A folder where the file would go cannot be replaced by it.
    fs::create_directories(home / "Virelo" / "Preferences" / "directories.txt" / "x");
    // The inner "x" keeps the folder from being empty, so a plain remove would fail on it too.
    fs::create_directories(home / "Virelo" / "Preferences" / "style.txt" / "x");
    DirectoriesView dirs(&api, &main, &interface, nullptr);
    EXPECT_TRUE(Frame(dirs, Apply()));
    EXPECT_TRUE(dirs.GetMessage()->HasText(
        ("Could not write file: " + (home / "Virelo" / "Preferences" / "directories.txt").string()).c_str()));

    GraphicsSettingsView graphics(&api, &main, &interface);
    EXPECT_TRUE(Frame(graphics, Apply()));
    // After a successful save a restart notice is waiting here, so its absence shows that the
    // failure was noticed.
    EXPECT_EQ(main.GetPendingPushCount(), 0);
    EXPECT_FALSE(graphics.GetMessage()->IsEmpty());
}

TEST_F(SettingsPages, GraphicsStartsOnTheStylesDepthAndWritesIt)
{
    // The page picks its starting choices from the skin when it is built, so the skin is set up
    // first.
    api.skin.flatStyle = 1;
    api.skin.styleLevels[2] = 0.15f;
    GraphicsSettingsView view(&api, &main, &interface);
    EXPECT_EQ(view.depth.chosen, 0);
    EXPECT_EQ(view.depth.GetItemName(view.depth.chosen), "FLAT");
    // There are two depths, 0 and 1; an index past them gives "?" as its name.
    EXPECT_EQ(view.depth.GetItemName(2), "?");
    EXPECT_FALSE(Frame(view, Apply()));
    EXPECT_EQ(Read("style.txt"), TextWithNul("style : Style\n{\n   depth : flat\n   brightness : 0.200000\n}\n\0"));
    ASSERT_EQ(main.GetPendingPushCount(), 1);
    main.ApplyPendingViewChanges();
    // The notice is on top of the stack, but not before the pending push has been applied.
    auto* notice = dynamic_cast<WarningView*>(main.GetView(main.GetStackSize() - 1));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->FirstText(), GraphicsSettingsView::kRestartNotice);

    // "DEFAULT" chosen on a flat style writes "default"; the screen stays flat.
    GraphicsSettingsView other(&api, &main, &interface);
    other.depth.Select(1);
    EXPECT_FALSE(Frame(other, Apply()));
    EXPECT_NE(Read("style.txt").find("depth : default\n"), std::string::npos);
    EXPECT_EQ(api.skin.flatStyle, 1);
}

TEST_F(SettingsPages, GraphicsBrightnessFollowsTheStyleOnlyAtExactlyTheFlatLevel)
{
    struct Case
    {
        // Flat flag and level go into the skin; index is the choice the selector starts on, and
        // written is the brightness in the text, which need not belong to that choice.
        std::uint8_t flat;
        float level;
        int index;
        const char* written;
    } cases[] = {
        {1, 0.30f, 2, "0.200000"}, // above 0.27 but not the flat level: 0.2
        {1, 0.25f, 1, "0.200000"},
        {1, 0.15f, 0, "0.200000"},
        {0, 0.30f, 1, "0.200000"}, // the default depth keeps the selector's start
    };
    for (const Case& c : cases)
    {
        api.skin.flatStyle = c.flat;
        api.skin.styleLevels[2] = c.level;
        GraphicsSettingsView view(&api, &main, &interface);
        EXPECT_EQ(view.brightness.chosen, c.index) << c.level;
        // StyleText is checked directly, so no file has to be written.
        EXPECT_NE(view.StyleText().find(std::string("brightness : ") + c.written), std::string::npos);
    }
    api.skin.flatStyle = 1;
    api.skin.styleLevels[2] = 0.15f;
    GraphicsSettingsView view(&api, &main, &interface);
    // At a flat level of 0.15 the choice does count: index 1 writes 0.25 here, whereas in the
    // table above it wrote 0.2 at a level of 0.25. The text is worked out anew at each call, so
    // changing chosen is enough.
    view.brightness.chosen = 2;
    EXPECT_NE(view.StyleText().find("brightness : 0.350000"), std::string::npos);
    view.brightness.chosen = 1;
    EXPECT_NE(view.StyleText().find("brightness : 0.250000"), std::string::npos);
    // The lock overrides the choice: index 1 is still chosen and wrote 0.25 a moment ago, but now
    // 0.2 is written.
    api.skin.lockedStyle = 1;
    EXPECT_NE(view.StyleText().find("brightness : 0.200000"), std::string::npos);
}

TEST_F(SettingsPages, GraphicsEscapeWritesNothingAndShowsNothing)
{
    GraphicsSettingsView view(&api, &main, &interface);
    EXPECT_FALSE(Frame(view, {}, {{Keys::kEscape, 0, 27}}));
    // Asks for the file itself because Read gives an empty string for a missing file and an empty
    // one alike.
    EXPECT_FALSE(fs::exists(home / "Virelo" / "Preferences" / "style.txt"));
    EXPECT_EQ(main.GetPendingPushCount(), 0);
}

} // namespace

} // namespace ambrin
