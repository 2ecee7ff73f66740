// Screening: installed plug-ins into pending (key, identifier) pairs and "screening.txt".
#include "midi/PluginScreening.h"

#include "tests/midi/PluginScanFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::readFile;
using ambrin::test::ScanFolders;
using ambrin::test::writeFile;
namespace fs = std::filesystem;

// Runs the screening on the test's own thread, without a scanner. The pending pairs are a member,
// so a test can look at them after a run, fill them by hand, or watch them from the stop check
// while a run is going on.
class Screening : public ::testing::Test, protected ScanFolders
{
protected:
    juce::String Screen(PluginRegistry& registry, bool rescan = false, std::function<bool()> stop = {})
    {
        return ScreenPlugins(pending, rescan, stop, registry, "Ambrin");
    }
    juce::String Screen(bool rescan = false)
    {
        PluginRegistry registry = VST3Only();
        return Screen(registry, rescan);
    }
    // Cuts each identifier to its file name, so expected texts do not depend on where the
    // temporary folder lies. The order is that of the pending list.
    std::string Pairs() const
    {
        std::string text;
        for (int i = 0; i < pending.size(); ++i)
            text += pending.getAllKeys()[i].toStdString() + "=" +
                    fs::path(pending.getAllValues()[i].toStdString()).filename().string() + ";";
        return text;
    }

    // The true makes key lookup ignore letter case, so VST3_foobar and VST3_FooBar are one entry.
    juce::StringPairArray pending{true};
};

TEST_F(Screening, BundleNamesBecomeKeysOfTheKeptCharacters)
{
    AddBundleFolder();
    // Letters, digits, underscore, minus and plus are kept; spaces, brackets, dots and percent
    // signs go. "My Amp (x64) v2.1" becomes MyAmpx64v21, and a name with nothing to keep leaves
    // the bare prefix.
    const struct
    {
        const char* bundle;
        const char* key;
    } cases[] = {
        {"FixtureMonoGain.vst3", "VST3_FixtureMonoGain"},
        {"My Amp (x64) v2.1.vst3", "VST3_MyAmpx64v21"},
        {"Tone_Stack-2+.vst3", "VST3_Tone_Stack-2+"},
        {"%%% ...vst3", "VST3_"},
    };
    for (const auto& c : cases)
    {
        // Empties the folder so that each case has one bundle. The pending list is not cleared
        // here; a size of 1 shows that each screening starts it anew.
        fs::remove_all(Bundles());
        fs::create_directories(Bundles());
        const fs::path bundle = Bundle(c.bundle);
        Screen();
        ASSERT_EQ(pending.size(), 1) << c.bundle;
        EXPECT_EQ(pending.getAllKeys()[0], c.key);
        EXPECT_EQ(pending.getAllValues()[0], juce::String(bundle.string()));
        // The file holds two lines for each plug-in, the key and then the identifier.
        EXPECT_EQ(readFile(Plugins() / "screening.txt"), std::string(c.key) + "\n" + bundle.string() + "\n");
    }
}

TEST_F(Screening, KeysThatCleanToOneAreOneEntryAtTheFirstPlaceWithTheLastIdentifier)
{
    AddBundleFolder();
    for (const char* name : {"A.vst3", "Foo Bar.vst3", "FooBar.vst3", "Zed.vst3", "foobar.vst3"})
        Bundle(name);
    const juce::String report = Screen();
    // "Foo Bar" makes the entry in second place; "FooBar" cleans to the same key and "foobar"
    // differs in case alone, so each replaces the identifier and foobar.vst3 stays. Five bundles
    // give three pairs, while the screening file below keeps five.
    EXPECT_EQ(Pairs(), "VST3_A=A.vst3;VST3_FooBar=foobar.vst3;VST3_Zed=Zed.vst3;");
    // The screening file lists every plug-in screened, in order.
    const std::string b = Bundles().string() + "/";
    EXPECT_EQ(readFile(Plugins() / "screening.txt"), "VST3_A\n" + b + "A.vst3\nVST3_FooBar\n" + b +
                                                         "Foo Bar.vst3\nVST3_FooBar\n" + b + "FooBar.vst3\nVST3_Zed\n" +
                                                         b + "Zed.vst3\nVST3_foobar\n" + b + "foobar.vst3\n");
    EXPECT_EQ(report, "Folder: " + juce::String(Bundles().string()) + "\n\nFormat: VST3\n  Screening: " + b +
                          "A.vst3\n  Screening: " + b + "Foo Bar.vst3\n  Screening: " + b +
                          "FooBar.vst3\n  Screening: " + b + "Zed.vst3\n  Screening: " + b + "foobar.vst3\n\n");
}

TEST_F(Screening, TheMakersOwnProductsAndBrokenNamesAreSkipped)
{
    AddBundleFolder();
    Bundle("Ambrin.vst3");
    Bundle("Halvard Pro.vst3");
    // A line break in a name would upset the two lines for each plug-in in the screening file.
    Bundle("Two\nLines.vst3");
    Bundle("Plain.vst3");
    const juce::String report = Screen();
    EXPECT_EQ(Pairs(), "VST3_Plain=Plain.vst3;");
    EXPECT_TRUE(report.contains("  Skipping: " + juce::String((Bundles() / "Ambrin.vst3").string()) + "\n"));
    EXPECT_TRUE(report.contains("  Skipping: " + juce::String((Bundles() / "Halvard Pro.vst3").string()) + "\n"));
    EXPECT_EQ(readFile(Plugins() / "screening.txt").find("Ambrin"), std::string::npos);
}

TEST_F(Screening, TheWalkFindsNestedBundlesInNameOrderAndEndsOnLoopsAndUnreadableFolders)
{
    AddBundleFolder();
    Bundle("b/Deep.vst3");
    Bundle("a/Deeper/One.vst3");
    // A bundle is not entered: one inside another is not a plug-in of its own.
    Bundle("Outer.vst3/Contents/Inner.vst3");
    // The link leads back to a folder above it, so a walk that followed links without a check
    // would never end.
    fs::create_directory_symlink(Bundles(), Bundles() / "a/loop");
    fs::create_directories(Bundles() / "locked/Hidden.vst3");
    fs::permissions(Bundles() / "locked", fs::perms::none);
    Screen();
    // Given back before the checks, so the folder can be read and removed again whatever they
    // find.
    fs::permissions(Bundles() / "locked", fs::perms::owner_all);
    // Running as root, the locked folder is still read; either way the walk ends.
    std::string pairs = Pairs();
    const std::string hidden = "VST3_Hidden=Hidden.vst3;";
    if (const auto at = pairs.find(hidden); at != std::string::npos)
        pairs.erase(at, hidden.size());
    // The path decides the order: a/Deeper/One comes before b/Deep, though by bundle name alone
    // Deep would be first.
    EXPECT_EQ(pairs, "VST3_Outer=Outer.vst3;VST3_One=One.vst3;VST3_Deep=Deep.vst3;");
}

TEST_F(Screening, TheFolderSettingIsReadAsASearchPath)
{
    // Quotes protect a semicolon, so "/a;b" stays one folder. Blank entries and relative paths are
    // dropped, and /ok/ loses its last slash.
    const struct
    {
        const char* text;
        std::vector<std::string> folders;
    } cases[] = {
        {"\"/a;b\" ;  ;/c", {"/a;b", "/c"}},      {"", {}}, {" ; ;", {}}, {"relative;/ok/", {"/ok"}},
        {"/x;\"/y z\";/w", {"/x", "/y z", "/w"}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> got;
        for (const juce::File& f : ParsePluginFolderList(c.text))
            got.push_back(f.getFullPathName().toStdString());
        EXPECT_EQ(got, c.folders) << c.text;
    }
    // The user's file first; a key it lacks comes from the shared one; garbage gives nothing.
    WriteFolderSetting("/from/user");
    EXPECT_EQ(ReadPluginFolderSetting("Ambrin"), "/from/user");
    EXPECT_EQ(ReadPluginFolderSetting("Other"), "");
    // The element is cut off before its end, so the whole file counts for nothing, even though the
    // value could be made out.
    writeFile(SettingsFile(), "<PROPERTIES><VALUE name=\"pluginFolders64\" val=\"/x\"");
    EXPECT_EQ(ReadPluginFolderSetting("Ambrin"), "");
    // The length is given because the text has 23 characters, 3 control characters and 20 others;
    // 24 takes in the closing null as well.
    writeFile(SettingsFile(), std::string("\x01\x02\x03 not a settings file", 24));
    EXPECT_EQ(ReadPluginFolderSetting("Ambrin"), "");
    EXPECT_EQ(ReadPluginFolderSetting("../Ambrin"), "");
}

TEST_F(Screening, ARescanDeletesOnlyDescriptionFilesAndTheScreeningFile)
{
    fs::create_directories(Plugins() / "My Amps");
    for (const char* name : {"VST3_Old.txt", "LV2_Old.txt", "AudioUnit_Old.txt", "loops.txt", "notes.txt",
                             "screening.txt", "My Amps/VST3_Kept.txt"})
        writeFile(Plugins() / name, "x");
    // Without the rescan flag the old description files stay.
    Screen(false);
    EXPECT_TRUE(fs::exists(Plugins() / "VST3_Old.txt"));
    Screen(true);
    for (const char* gone : {"VST3_Old.txt", "LV2_Old.txt", "AudioUnit_Old.txt"})
        EXPECT_FALSE(fs::exists(Plugins() / gone)) << gone;
    // These stay because two lack a format prefix and the third, which has one, lies in a
    // subfolder.
    for (const char* kept : {"loops.txt", "notes.txt", "My Amps/VST3_Kept.txt"})
        EXPECT_EQ(readFile(Plugins() / kept), "x") << kept;
    // No folder was added, so the "x" written above gives way to a new file without pairs.
    EXPECT_EQ(readFile(Plugins() / "screening.txt"), "");
}

TEST_F(Screening, AnAbortLeavesTheScreeningFileWithThePairsDone)
{
    AddBundleFolder();
    for (const char* name : {"A.vst3", "B.vst3", "C.vst3", "D.vst3"})
        Bundle(name);
    PluginRegistry registry = VST3Only();
    // The check reads the same list that the screening fills. It turns true once A and B are in,
    // so C and D are not taken.
    Screen(registry, false, [&] { return pending.size() >= 2; });
    EXPECT_EQ(Pairs(), "VST3_A=A.vst3;VST3_B=B.vst3;");
    const std::string b = Bundles().string() + "/";
    EXPECT_EQ(readFile(Plugins() / "screening.txt"), "VST3_A\n" + b + "A.vst3\nVST3_B\n" + b + "B.vst3\n");
}

TEST_F(Screening, AScreeningFileThatCannotBeDeletedStopsTheScan)
{
    AddBundleFolder();
    Bundle("A.vst3");
    // A folder that is not empty, standing where the file should be, cannot be deleted as a file.
    // The error then takes the place of the report and no plug-in is pending.
    fs::create_directories(Plugins() / "screening.txt/held");
    EXPECT_EQ(Screen(), "Could not write to screening file");
    EXPECT_EQ(pending.size(), 0);
}

TEST_F(Screening, LV2PluginsAreScreenedByTheirNamesAndMIDIProcessorsSkipped)
{
    if (!HasLV2Fixtures())
        GTEST_SKIP() << "x42-plugins is not installed";
    PluginRegistry registry;
    registry.formats.push_back(std::make_unique<LV2RegistryFormat>());
    const juce::String report = Screen(registry);
    // The default value is empty, so a missing key would fail the comparison.
    EXPECT_EQ(pending.getValue("LV2_StereoBalanceControl", {}), ambrin::test::kBalanceURI);
    const juce::String midiFilter = "http://gareus.org/oss/lv2/midifilter#channelfilter";
    EXPECT_TRUE(report.contains("  Skipping: " + midiFilter + "\n"));
    EXPECT_FALSE(pending.getAllValues().contains(midiFilter));
    EXPECT_EQ(readFile(Plugins() / "screening.txt").find("midifilter"), std::string::npos);
    EXPECT_NE(readFile(Plugins() / "screening.txt")
                  .find("LV2_StereoBalanceControl\n" + std::string(ambrin::test::kBalanceURI) + "\n"),
              std::string::npos);
}

TEST_F(Screening, NextPendingPluginReturnsTheFirstKeyWithoutAFile)
{
    pending.set("VST3_A", "/a.vst3");
    pending.set("VST3_B", "/b.vst3");
    pending.set("LV2_C", "urn:c");
    GetPluginsFolder();
    // With no files yet, the answer follows the order in which the pairs were set, not the
    // alphabet.
    EXPECT_EQ(NextPendingPlugin(pending), (std::pair<juce::String, juce::String>("VST3_A", "/a.vst3")));
    // An empty file is enough to take a key off the list, which is how the marker of a failed
    // plug-in works.
    writeFile(Plugins() / "VST3_A.txt", "");
    // Anywhere below the folder; names compared with letter case.
    fs::create_directories(Plugins() / "Sorted");
    writeFile(Plugins() / "Sorted/VST3_B.txt", "");
    writeFile(Plugins() / "lv2_c.txt", "");
    // VST3_B is settled by the file in Sorted, but lv2_c.txt does not count for LV2_C, although
    // the pending list itself ignores case.
    EXPECT_EQ(NextPendingPlugin(pending), (std::pair<juce::String, juce::String>("LV2_C", "urn:c")));
    writeFile(Plugins() / "LV2_C.txt", "");
    // A pair of empty strings means that nothing is pending.
    EXPECT_EQ(NextPendingPlugin(pending), (std::pair<juce::String, juce::String>()));
}

} // namespace

} // namespace ambrin
