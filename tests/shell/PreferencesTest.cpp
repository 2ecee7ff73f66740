/*
 * Checks how the text files in the user's Preferences folder become a Preferences record, how the
 * input and directory settings are written back, and how a record is applied to the skin. A
 * setting that no file mentions keeps its start value. The text functions end lines with a bare
 * line feed, while the saved files carry CR LF, so the expected strings differ between the two.
 * Reading also makes the folder, which is why the save tests read once before they write.
 */
#include "shell/Preferences.h"

#include "engine/api/ModuleAPI.h"

#include "platform/UserDataFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace ambrin {

using ambrin::test::readFile;
using ambrin::test::writeFile;

namespace {

// Redirects the data folder for as long as a test lives. home is declared before data, which takes
// its path; in reverse at the end, the variable is restored before the folder object goes.
class PreferencesTest : public ::testing::Test
{
protected:
    std::filesystem::path PreferencesFolder() const { return GetUserDataPath("Preferences"); }
    void WritePreference(const std::string& name, const std::string& content)
    {
        writeFile(PreferencesFolder() / name, content);
    }
    // Empties the folder first, so that only this one file can influence the result and nothing is
    // left from the case before.
    Preferences ReadWith(const std::string& name, const std::string& content, const std::string& product = "Ambrin")
    {
        std::filesystem::remove_all(PreferencesFolder());
        WritePreference(name, content);
        Preferences values;
        ReadPreferenceFiles(product, values);
        return values;
    }

    ambrin::test::TemporaryFolder home;
    ambrin::test::ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
};

std::string InputFile(const std::string& entries) { return "virelo 3 : Virelo 3\n{\n" + entries + "}\n"; }

} // namespace

TEST_F(PreferencesTest, InputPreferencesAreWrittenInTheirExactLayout)
{
    Preferences values;
    ReadPreferenceFiles("Ambrin", values); // an empty folder: start values, folder made
    EXPECT_EQ(values.input.inputGain, 1.0f);
    EXPECT_EQ(values.input.gate, 0.14f);
    // An empty return means success. The gain is stored in twentieths, so 1.0 becomes 20 in the
    // file.
    ASSERT_EQ(SaveInputPreferences(values.input), "");
    EXPECT_EQ(readFile(PreferencesFolder() / "virelo 3.txt"),
              "virelo 3 : Virelo 3\r\n{   \r\n   input gain : 20   \r\n   gate : 0.14   \r\n}\r\n");

    struct Case
    {
        float gain, gate;
        const char* gainLine;
        const char* gateLine;
    };
    // The gain is rounded to whole twentieths, 0.33 x 20 = 6.6 giving 7, and NaN is written as 0.
    // The gate gets two decimals and no limit, so 2.0 and -0.5 pass through.
    for (const Case& c :
         {Case{0.33f, 0.3f, "input gain : 7", "gate : 0.30"}, Case{0.5f, 0.14f, "input gain : 10", "gate : 0.14"},
          Case{0.025f, -0.5f, "input gain : 1", "gate : -0.50"}, // 0.5 twentieths, halves up
          Case{std::nanf(""), 2.0f, "input gain : 0", "gate : 2.00"}})
    {
        const std::string text = InputPreferencesText({c.gain, c.gate});
        EXPECT_NE(text.find(std::string("\n   ") + c.gainLine + "   \n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\n   ") + c.gateLine + "   \n"), std::string::npos) << text;
    }
}

// The gain is read in twentieths and limited to 0 to 1: 10 gives 0.5, while 25 would be 1.25 and
// ends at 1. An entry that is present but unreadable gives 0; only a missing one keeps the start
// value, 1 for the gain and 0.14 for the gate.
TEST_F(PreferencesTest, InputGainAndGateAreRead)
{
    struct Case
    {
        const char* entries;
        float gain, gate;
    };
    const Case cases[] = {
        {"input gain : 10\ngate : 0.2\n", 0.5f, 0.2f},
        {"input gain : 40\n", 1.0f, 0.14f}, // clamped
        {"input gain : -3\n", 0.0f, 0.14f},
        {"input gain : abc\ngate : 0.3\n", 0.0f, 0.3f}, // no number reads as 0; the gate stays read
        {"input gain : 25\n", 1.0f, 0.14f},
        {"input gain : 0.5\n", 0.0f, 0.14f},         // an integer: the fraction stops it
        {"input gain : \"15\"\n", 0.75f, 0.14f},     // quotes removed
        {"input gain : 99999999999\n", 0.0f, 0.14f}, // outside 32 bits
        {"gate : -0.25\n", 1.0f, -0.25f},            // not clamped
        {"gate : x1\n", 1.0f, 0.0f},
        {"mode : 3\n", 1.0f, 0.14f},
        {"input gain : 10\ninput gain : 4\n", 0.2f, 0.14f}, // in order: the last decides
        {"input gain\n", 0.0f, 0.14f},                      // no value
    };
    for (const Case& c : cases)
    {
        const Preferences values = ReadWith("virelo 3.txt", InputFile(c.entries));
        EXPECT_FLOAT_EQ(values.input.inputGain, c.gain) << c.entries;
        EXPECT_FLOAT_EQ(values.input.gate, c.gate) << c.entries;
    }
}

TEST_F(PreferencesTest, UnreadableOrMalformedFilesKeepTheStartValues)
{
    const Preferences start;
    // Each content goes into each file. The last one holds an entry but no header line before the
    // brace, so its 5 must not become a gain of 0.25.
    for (const char* content : {"", "}}}", "\x01\x02\xff", "{ input gain : 5 }"})
        for (const char* name : {"virelo 3.txt", "directories.txt", "style.txt", "network.txt"})
        {
            const Preferences values = ReadWith(name, content);
            EXPECT_EQ(values.input.inputGain, start.input.inputGain) << name << ": " << content;
            EXPECT_EQ(values.input.gate, start.input.gate) << name;
            EXPECT_EQ(values.style, kDefaultDisplayStyle) << name;
            EXPECT_TRUE(values.directories.empty()) << name;
            EXPECT_FALSE(values.remoteDisplay) << name;
        }

    // A folder in place of the file.
    std::filesystem::create_directories(PreferencesFolder() / "virelo 3.txt");
    // The loop's last case left only network.txt, so the input file's name was free for a folder.
    // ReadWith would clear that folder away, so the reader is called directly.
    Preferences values;
    ReadPreferenceFiles("Ambrin", values);
    EXPECT_EQ(values.input.inputGain, 1.0f);
}

TEST_F(PreferencesTest, DirectoriesAreReadIntoTheMap)
{
    const Preferences values = ReadWith("directories.txt", "directories : Directories\n{\n"
                                                           "   samplebanks : \"/data/My Banks\"\n"
                                                           "   cabinets : Cabinets 1\n"
                                                           "   reverbs\n"
                                                           "   cabinets : \"/later\"\n"
                                                           "   backingtracks : \"");
    // The later cabinets entry replaces the first, and a key without a value maps to an empty
    // string. The last line lacks its closing quote and the block its brace, yet the lone quote is
    // kept as the value.
    EXPECT_EQ(
        values.directories,
        (std::map<std::string, std::string>{
            {"samplebanks", "/data/My Banks"}, {"cabinets", "/later"}, {"reverbs", ""}, {"backingtracks", "\""}}));

    // The type word must match exactly, and the block must hold something.
    EXPECT_TRUE(ReadWith("directories.txt", "d : directories\n{\n   samplebanks : \"/x\"\n}\n").directories.empty());
    EXPECT_TRUE(ReadWith("directories.txt", "d : Directories\n{\n}\n").directories.empty());
}

TEST_F(PreferencesTest, DirectoriesAreWrittenSoThatTheyReadBackWhole)
{
    std::map<std::string, std::string> folders{{"samplebanks", "/data/Banks: {2024} [a], b"},
                                               {"reverbs", "/data/with \"quote\""},
                                               {"backingtracks", "/data/two\nlines"},
                                               {"other", "/not/written"}};
    // Only samplebanks is written: the quote and the line break cannot be expressed, other is not
    // among the written keys, and cabinets has no folder. The map is passed by reference and gains
    // an empty cabinets entry.
    const std::string text = DirectoriesFileText(folders);
    EXPECT_EQ(text, "directories : Directories\n{\n   samplebanks : \"/data/Banks: {2024} [a], b\"\n}\n");
    EXPECT_EQ(folders.count("cabinets"), 1u) << "a missing key is inserted";

    // A folder the notation cannot hold is left out, not written to break the file.
    std::string line;
    // False is kept for a path that cannot be written; an empty folder counts as success and adds
    // no line.
    EXPECT_FALSE(AppendDirectoryLine(folders, line, "reverbs"));
    EXPECT_TRUE(AppendDirectoryLine(folders, line, "cabinets"));
    EXPECT_EQ(line, "");

    Preferences none;
    ReadPreferenceFiles("Ambrin", none); // makes the folder
    ASSERT_EQ(SaveDirectoryPreferences(folders), "");
    EXPECT_EQ(readFile(PreferencesFolder() / "directories.txt"),
              "directories : Directories\r\n{\r\n   samplebanks : \"/data/Banks: {2024} [a], b\"\r\n}\r\n");
    Preferences values;
    ReadPreferenceFiles("Ambrin", values);
    EXPECT_EQ(values.directories, (std::map<std::string, std::string>{{"samplebanks", "/data/Banks: {2024} [a], b"}}));
}

// The desk edition has its own style and needs the exact product name, so Virelo Desk 2 gets the
// default. A flat depth there changes the five levels, the first from 0.65 to 0.4, and leaves the
// other parts alone. The last depth entry decides, and an unknown word such as deep gives the
// default.
TEST_F(PreferencesTest, StyleDepthAndTheDeskEdition)
{
    const DisplayStyle desk{{0, 1, 1}, {0.65f, 0.65f, 0.2f, 0.6f, 0.3f}, 0};
    const DisplayStyle flatDesk{{0, 1, 1}, {0.4f, 0.55f, 0.15f, 0.5f, 0.25f}, 0};
    struct Case
    {
        const char* content;
        const char* product;
        DisplayStyle style;
    };
    const Case cases[] = {
        {"style : Style\n{\n   depth : flat\n   brightness : 0.5\n}\n", "Ambrin", kFlatDisplayStyle},
        {"style : Style\n{\n   depth : \"flat\"\n}\n", "Ambrin", kFlatDisplayStyle},
        {"style : Style\n{\n   depth : flat\n   depth : default\n}\n", "Ambrin", kDefaultDisplayStyle},
        {"style : Style\n{\n   depth : deep\n}\n", "Ambrin", kDefaultDisplayStyle},
        {"style : style\n{\n   depth : flat\n}\n", "Ambrin", kDefaultDisplayStyle},
        {"style : Style\n{\n   depth : flat\n}\n", "Virelo Desk", flatDesk},
        {"", "Virelo Desk", desk},
        {"", "Virelo Desk 2", kDefaultDisplayStyle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadWith("style.txt", c.content, c.product).style, c.style) << c.product << ": " << c.content;
}

TEST_F(PreferencesTest, TheStyleAndInputReachTheSkinRecord)
{
    // One skin record takes both styles in turn, so the second has to overwrite the first:
    // styleEnabled goes from 1 to 0 and the first level from 0.4 to 0.65.
    HostSettings skin;
    Preferences values = ReadWith("style.txt", "style : Style\n{\n   depth : flat\n}\n", "Ambrin");
    values.input = {0.5f, 0.3f};
    ApplyToSkin(values, skin);
    EXPECT_EQ(skin.flatStyle, 1);
    EXPECT_EQ(skin.lockedStyle, 0);
    EXPECT_EQ(std::vector<float>(skin.styleLevels, skin.styleLevels + 5),
              (std::vector<float>{0.4f, 0.55f, 0.15f, 0.5f, 0.25f}));
    EXPECT_EQ(skin.styleEnabled, 1);
    EXPECT_EQ(skin.inputGain, 0.5f);
    EXPECT_EQ(skin.gate, 0.3f);
    EXPECT_EQ(skin.lowNote, 40); // the note range is the trackers'
    ApplyToSkin(ReadWith("style.txt", "", "Virelo Desk"), skin);
    // The style file is empty this time, so the 1 comes from the desk edition's own style.
    EXPECT_EQ(skin.flatStyle, 1);
    EXPECT_EQ(skin.lockedStyle, 1);
    EXPECT_EQ(skin.styleLevels[0], 0.65f);
    EXPECT_EQ(skin.styleEnabled, 0);
}

// A name entry switches the display on even without a value, but only in a block of the exact type
// Server. The product Ambrin Remote stays off even when a name is given.
TEST_F(PreferencesTest, NetworkNameSwitchesTheRemoteDisplayOn)
{
    struct Case
    {
        const char* content;
        const char* product;
        bool remote;
    };
    const Case cases[] = {
        {"network : Server\n{\n   name : studio\n}\n", "Ambrin", true},
        {"network : Server\n{\n   port : 1\n   name\n}\n", "Ambrin", true}, // any entry "name"
        {"network : Server\n{\n   name : studio\n}\n", "Ambrin Remote", false},
        {"network : Server\n{\n   host : studio\n}\n", "Ambrin", false},
        {"network : server\n{\n   name : studio\n}\n", "Ambrin", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadWith("network.txt", c.content, c.product).remoteDisplay, c.remote)
            << c.product << ": " << c.content;
}

} // namespace ambrin
