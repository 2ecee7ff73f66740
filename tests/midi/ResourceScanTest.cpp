// The once-per-process walk of the user's resource folders and the loop list's folders.
#include "midi/ResourceScan.h"
#include "tests/midi/ChainFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::ResourceTree;
using ambrin::test::ScopedEnvironment;
using Paths = std::vector<std::string>;

// Each line gives its containing folder, and a folder whose own parent is also listed is dropped:
// /L/a/b goes because /L/a is there, while /L/a/b/c stays when no file lies directly in /L/a/b.
TEST(LoopFolders, EachFoldersContainingFolderLeavesItOut)
{
    struct Case
    {
        const char* text;
        Paths folders;
    };
    // The expected lists are sorted and do not follow the text, which names /B before /A. In the
    // root case /Q/R is left out even though /Q does not make the list either. In the last case
    // the bytes above 0x7F must compare as unsigned, or that folder would come first.
    const Case cases[] = {
        {"/L/a/x.wav\n/L/a/b/y.wav\n/M/z.wav", {"/L/a", "/M"}},
        // Only the direct containing folder counts: /L/a/b is not listed.
        {"/L/a/x.wav\n/L/a/b/c/y.wav", {"/L/a", "/L/a/b/c"}},
        {"", {}},
        // Empty and relative lines are skipped; "\r\n" ends a line too; duplicates go.
        {"\n\nloops/x.wav\r\n/B/y.wav\r\n/A/x.wav\r\n/A/z.wav\n", {"/A", "/B"}},
        // A file at the root lies in "/", which contains every other folder.
        {"/x.wav\n/Q/y.wav\n/Q/R/z.wav", {"/"}},
        // Code-point order: capitals before small letters, ASCII before other scripts.
        {"/b/1.wav\n/\xC3\xA9/2.wav\n/B/3.wav", {"/B", "/b", "/\xC3\xA9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoopFoldersFromText(c.text), c.folders) << c.text;
}

TEST(LoopFolders, TheUserDataFoldersListIsReadAndAMissingOneGivesNone)
{
    ResourceTree home;
    const ScopedEnvironment data("XDG_DATA_HOME", home.path.string());
    // The same call is made before and after the list is written, so an earlier empty answer must
    // not be kept.
    EXPECT_TRUE(LoadLoopFolders().empty());
    home.Write("Virelo/Plugins/loops.txt", "/L/a/x.wav\n/L/a/b/y.wav\n/M/z.wav\n");
    EXPECT_EQ(LoadLoopFolders(), (Paths{"/L/a", "/M"}));
}

// Runs one scan to its end.
void ScanAll(ResourceScan& scan, const ResourceFolders& folders, const SampleBankReader& reader)
{
    // A failed ASSERT leaves only this helper, and the calling test goes on. The wait has a limit,
    // so a walk that does not end in time is reported as a failure.
    ASSERT_TRUE(scan.Start(folders, reader));
    ASSERT_TRUE(scan.WaitForEnd(10000));
    EXPECT_FALSE(scan.Scanning());
}

TEST(ResourceScan, EachListHoldsItsPatternsFilesAndTheCompleteBuiltInBanks)
{
    ResourceTree root;
    ResourceFolders folders;
    folders.lua = root.Folder("Lua");
    const std::string luaA = root.Write("Lua/a.lua");
    const std::string luaDeep = root.Write("Lua/deep/b.lua");
    const std::string luaHidden = root.Write("Lua/.c.lua");
    root.Write("Lua/notes.txt");
    folders.sampleBanks = root.Folder("banks");
    const std::string bank = root.Write("banks/Viola.sfz");
    root.Write("banks/Viola.wav");
    folders.cabinets = root.Folder("cabinets");
    const std::string cabinet = root.Write("cabinets/one.wav");
    folders.reverbs = root.Folder("reverbs");
    // A link back up makes a loop the walk must not follow; an unreadable folder is passed over.
    std::filesystem::create_directory_symlink(root.path / "reverbs", root.path / "reverbs/loop");
    const std::string hall = root.Write("reverbs/hall.wav");
    root.Folder("reverbs/locked");
    // The folder is empty, so the expected list is the same for a user whom the permissions do not
    // stop.
    std::filesystem::permissions(root.path / "reverbs/locked", std::filesystem::perms::none);
    folders.backingTracks = root.Folder("backing");
    const std::string wav = root.Write("backing/b.wav");
    const std::string mp3 = root.Write("backing/a.mp3");
    root.Write("backing/c.aif");

    SampleBankReader reader = ambrin::test::EmptyReader();
    std::vector<std::string> asked;
    // The scan calls this on a thread of its own; the list it fills is read only after ScanAll has
    // waited for the end.
    reader.SampleBankFilesExist = [&](const std::string& path) {
        asked.push_back(path);
        return path == "/Quenby/Cello.sfz" || path == "/Quenby/Sax.sfz";
    };
    ResourceScan scan;
    ScanAll(scan, folders, reader);
    std::filesystem::permissions(root.path / "reverbs/locked", std::filesystem::perms::owner_all);

    // Directory order is unspecified, so the script list, which has several files of one pattern,
    // is sorted before comparing.
    auto sorted = [](Paths p) {
        std::sort(p.begin(), p.end());
        return p;
    };
    EXPECT_EQ(sorted(scan.Copy(ResourceList::LuaScripts)), sorted({luaA, luaDeep, luaHidden}));
    // The user's own bank comes first, then the built-in ones that the reader reported complete.
    // The next check shows that each built-in bank is asked about exactly once, in table order.
    EXPECT_EQ(scan.Copy(ResourceList::SampleBanks), (Paths{bank, "/Quenby/Cello.sfz", "/Quenby/Sax.sfz"}));
    EXPECT_EQ(asked, Paths(std::begin(ResourceScan::kBuiltInBanks), std::end(ResourceScan::kBuiltInBanks)));
    EXPECT_EQ(scan.Copy(ResourceList::Cabinets), Paths{cabinet});
    EXPECT_EQ(scan.Copy(ResourceList::Reverbs), Paths{hall});
    // Every ".mp3" before every ".wav"; other types not at all.
    EXPECT_EQ(scan.Copy(ResourceList::BackingTracks), (Paths{mp3, wav}));

    EXPECT_FALSE(scan.Start(folders, reader)) << "one scan per object";
}

TEST(ResourceScan, WithNoFoldersSetOnlyTheScriptsAndCompleteBuiltInBanksAreFound)
{
    ResourceTree root;
    ResourceFolders folders;
    folders.lua = root.Folder("Lua");
    const std::string script = root.Write("Lua/LOOPS.lua");
    SampleBankReader reader = ambrin::test::EmptyReader();
    ResourceScan scan;
    // Folders left unset must give empty lists, not a walk of some default place.
    ScanAll(scan, folders, reader);
    EXPECT_EQ(scan.Copy(ResourceList::LuaScripts), Paths{script});
    for (const ResourceList list :
         {ResourceList::SampleBanks, ResourceList::Cabinets, ResourceList::Reverbs, ResourceList::BackingTracks})
        EXPECT_EQ(scan.Size(list), 0u);
}

TEST(ResourceScan, AStopCutsTheStepInProgressAndTheLaterStepsPublishNothing)
{
    ResourceTree root;
    ResourceFolders folders;
    folders.lua = root.Folder("Lua");
    const std::string script = root.Write("Lua/a.lua");
    folders.cabinets = root.Folder("cabinets");
    root.Write("cabinets/one.wav");
    folders.backingTracks = root.Folder("backing");
    root.Write("backing/a.mp3");

    ResourceScan scan;
    std::atomic<bool> entered{false};
    SampleBankReader reader = ambrin::test::EmptyReader();
    // Holds the scan inside the first built-in bank check until the stop has come, so the cut
    // falls in the bank step: the scripts are already finished and the cabinets not begun.
    // Returning true afterwards makes that bank count as complete.
    reader.SampleBankFilesExist = [&](const std::string&) {
        entered = true;
        while (!scan.StopRequested())
            std::this_thread::yield();
        return true;
    };
    ASSERT_TRUE(scan.Start(folders, reader));
    // Without this wait the stop could arrive during the script walk, and the script list might
    // stay empty.
    while (!entered)
        std::this_thread::yield();
    scan.RequestStop();
    // True means that the scan has ended, whether it ran through or was stopped.
    ASSERT_TRUE(scan.WaitForEnd(10000));
    EXPECT_EQ(scan.Copy(ResourceList::LuaScripts), Paths{script});
    // The bank being checked when the stop came is still listed; nothing after it is.
    EXPECT_EQ(scan.Copy(ResourceList::SampleBanks), Paths{"/Quenby/Cello.sfz"});
    EXPECT_EQ(scan.Size(ResourceList::Cabinets), 0u);
    EXPECT_EQ(scan.Size(ResourceList::BackingTracks), 0u);
}

TEST(ResourceScan, AWalkCutByAStopReportsItAndPublishesNothing)
{
    ResourceTree root;
    for (int i = 0; i < 50; ++i)
        root.Write("many/f" + std::to_string(i) + ".wav");
    std::atomic<bool> stop{false};
    std::vector<std::string> found;
    EXPECT_TRUE(ResourceScan::Walk((root.path / "many").string(), ".wav", stop, found));
    EXPECT_EQ(found.size(), 50u);
    // The stop is set before the second walk begins, so nothing may be reported although 50 files
    // match. The return value tells the outcomes apart: true for a finished walk, false for one
    // that was cut.
    stop = true;
    found.clear();
    EXPECT_FALSE(ResourceScan::Walk((root.path / "many").string(), ".wav", stop, found));
    EXPECT_TRUE(found.empty());
}

} // namespace

} // namespace ambrin
