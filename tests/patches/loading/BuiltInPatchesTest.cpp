/*
 * Checks the patches that are assembled by code: the default modules, the default patch, and the
 * introduction with its product variants. Each test sets the product or the factory's missing
 * modules, runs one or more loads, and then compares the factory's calls, the player's table, the
 * module tree and the current patch record. Creation order and tree order are checked separately
 * because they differ. The last tests save the default patch to an archive in memory and release a
 * plug-in window.
 */
#include "patches/loading/InterfacePatches.h"

#include "engine/api/ProductInfo.h"
#include "formats/ArchiveFileTree.h"
#include "patches/loading/PatchWriter.h"
#include "tests/patches/loading/PatchTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ambrin {

namespace {

using namespace ambrin::test;

using Slots = std::vector<std::pair<int, std::string>>;

// The two references point into the rig's services, so an edition or name set here is what the
// next load sees, and the record shows what that load wrote.
struct BuiltInPatchesTest : ::testing::Test, InterfaceRig
{
    CurrentPatchInfo& record = rig.services.current;
    ProductInfo& product = rig.services.product;

    // (host, name) of every factory call, in order.
    Slots Created() const
    {
        // Reads the factory's calls and not the table, so a module that failed to build is listed
        // as well.
        Slots out;
        for (const FactoryCall& c : factory.calls)
            out.emplace_back(c.hostIndex, c.file);
        return out;
    }

    std::vector<std::string> Occupied() const
    {
        std::vector<std::string> out;
        for (int s = 0; s < TidewellPlayer::kTableSize; ++s)
            if (const std::string n = NameAt(s); !n.empty())
                out.push_back(std::to_string(s) + " " + n);
        return out;
    }
};

TEST_F(BuiltInPatchesTest, DefaultModulesAreMidiControlAndPatchSettings)
{
    // The call for slot 32 still appears in the list below although it fails, and slot 34 is
    // created after it all the same.
    factory.missing = {"MIDI Control"}; // a failure is ignored
    patches.LoadDefaultModules();
    EXPECT_EQ(log, (std::vector<std::string>{"Loading Patch Settings and MIDI Control"}));
    EXPECT_EQ(Created(), (Slots{{32, "MIDI Control"}, {34, "Patch Settings"}}));
    EXPECT_FALSE(factory.calls[1].hadTree);
    EXPECT_EQ(NameAt(34), "Patch Settings");
}

TEST_F(BuiltInPatchesTest, ResetWithANameKeepsOnlyMidiControl)
{
    patches.LoadDefaultModules();
    patches.ResetPatch({});
    const std::int32_t serial = record.serial;
    // Set to a value other than the expected 2, so the check below proves that the reset writes
    // the row count.
    record.rows = 1;
    patches.ResetPatch("My Song");
    // Slot 32 is the one survivor: even the Patch Settings in slot 34, which the default patch
    // creates, are removed by a reset with a name.
    EXPECT_EQ(Occupied(), (std::vector<std::string>{"32 MIDI Control"}));
    EXPECT_TRUE(player.moduleTree.children.empty());
    EXPECT_EQ(record.path, "My Song");
    EXPECT_EQ(record.rows, 2);
    EXPECT_EQ(record.serial, serial + 1);
}

TEST_F(BuiltInPatchesTest, TheDefaultPatchInItsOrderAndTree)
{
    patches.ResetPatch({});
    // All the chains come before the modules placed in them, and slot 27 is made before slot 26
    // although the tree lists 26 first.
    EXPECT_EQ(Created(), (Slots{{34, "Patch Settings"},
                                {1, "Ambrin"},
                                {5, "Chain"},
                                {12, "Chain"},
                                {19, "Chain"},
                                {27, "Chain"},
                                {33, "Keyboard"},
                                {14, "Dynamics"},
                                {15, "Sustain"},
                                {26, "Mixer"},
                                {31, "Reverb"}}));
    // Brackets enclose the children of one group, and a dash is a position whose module id is 0.
    // The group of 12 therefore keeps a gap at slot 13.
    EXPECT_EQ(Tree(), "1 [5] [12 - 14 15] [19] [26 27 - - - 31]");
    EXPECT_EQ(record.path, "");
    // Ids ascend in the order of creation.
    std::vector<std::int32_t> createdIds;
    // The ids are gathered in call order, not slot order, since slot 34 is created first and must
    // hold the lowest id.
    for (const FactoryCall& c : factory.calls)
        createdIds.push_back(IdAt(c.hostIndex));
    EXPECT_TRUE(std::is_sorted(createdIds.begin(), createdIds.end()));
    EXPECT_EQ(createdIds.front(), 3333);
}

TEST_F(BuiltInPatchesTest, TheTrackerFollowsTheEdition)
{
    const std::pair<int, const char*> editions[] = {{30, "Ambrin"}, {17, "Virelo HEX"}, {10, "Virelo 3"}, {0, ""}};
    for (const auto& [code, tracker] : editions)
    {
        product.editionCode = code;
        patches.ResetPatch({});
        EXPECT_EQ(NameAt(1), tracker) << code;
    }
    EXPECT_EQ(player.moduleTree.children[0].moduleId, 0) << "edition 0 has no tracker";
    // The tracker's position stays in the tree without a module, so there are still five children:
    // that position and the four groups.
    EXPECT_EQ(player.moduleTree.children.size(), 5u);
}

// Modules not built yet leave their slots empty and their positions at id 0.
TEST_F(BuiltInPatchesTest, MissingModulesLeaveEmptyPositions)
{
    factory.missing = {"Sustain", "Reverb", "Mixer"};
    patches.ResetPatch({});
    // Compared with the full default tree, slots 15, 26 and 31 turn into dashes and the other
    // positions do not move.
    EXPECT_EQ(Tree(), "1 [5] [12 - 14 -] [19] [- 27 - - - -]");
    EXPECT_EQ(NameAt(15), "");
}

TEST_F(BuiltInPatchesTest, IntroductionVariantsByProduct)
{
    struct Case
    {
        const char* product;
        Slots modules;
        const char* tree;
    };
    // The group covers slots 5 to 11, so a module's position is its slot minus 5: slots 7 and 8
    // come third and fourth, and unused slots show as dashes.
    const Case cases[] = {
        {"Ambrin",
         {{5, "Chain"}, {7, "Transpose"}, {8, "Sustain"}, {10, "Test Synth"}, {11, "Poly Tuner"}},
         "1 [5 - 7 8 - 10 11]"},
        {"Brindlow", {{5, "Chain"}, {7, "All Notes"}, {8, "Viduvu"}}, "1 [5 - 7 8 - - -]"},
        {"Quenpler", {{5, "Chain"}, {7, "Lua"}, {8, "Quenpler"}}, "1 [5 - 7 8 - - -]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.product);
        product.productName = c.product;
        // Calls and log lines pile up over the loads, so both are emptied before each product.
        factory.calls.clear();
        log.clear();
        patches.LoadIntroductionPatch();
        // These three come first for each product. The tracker stays "Ambrin" under the other
        // names because it follows the edition code, which this test leaves alone.
        Slots expected{{33, "Keyboard"}, {34, "Patch Settings"}, {1, "Ambrin"}};
        expected.insert(expected.end(), c.modules.begin(), c.modules.end());
        EXPECT_EQ(Created(), expected);
        EXPECT_EQ(Tree(), c.tree);
        EXPECT_EQ(record.path, "INTRODUCTION");
        EXPECT_EQ(record.rows, 1);
        EXPECT_EQ(log, (std::vector<std::string>{"Loading Virelo INTRODUCTION patch"}));
    }
}

TEST_F(BuiltInPatchesTest, TheDeskVariantReplacesTheIntroduction)
{
    product.productName = "Virelo Desk";
    patches.LoadIntroductionPatch();
    EXPECT_EQ(record.path, "");
    EXPECT_EQ(record.rows, 7);
    EXPECT_EQ(Tree(), "1 [5 6] [12 13 14 15] [19 20] [26 27 - - - 31]");
    EXPECT_EQ(NameAt(7), "") << "the introduction's modules are gone";
    EXPECT_EQ(NameAt(20), "LiveTrack");
}

// The default patch of the bowed-strings edition saved as "Test".
TEST_F(BuiltInPatchesTest, TheSavedDefaultPatchStartsWithItsSettings)
{
    // Loaded first so that slot 32 is occupied too and appears among the saved hosts.
    patches.LoadDefaultModules();
    patches.ResetPatch({});
    ArchiveFileTree archive;
    WritePatchArchive(player, "Test", archive);
    ASSERT_TRUE(archive.Exists("Test.patch"));
    const ByteBuffer& bytes = archive.Entry("Test.patch").Bytes();
    const std::string text(bytes.data(), bytes.length());
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // text's prefix.
    EXPECT_EQ(text.rfind("Test : Patch\n{\n   host 34 : Patch Settings\n   {\n", 0), 0u);
    EXPECT_EQ(text.back(), '}');
    std::vector<int> hosts;
    // Each match is five characters long, and the number after it ends at the first character that
    // is not a digit.
    for (std::size_t at = text.find("host "); at != std::string::npos; at = text.find("host ", at + 1))
        hosts.push_back(std::stoi(text.substr(at + 5)));
    // Host 34 is written ahead of the others and not repeated; the rest follow in ascending slot
    // order.
    EXPECT_EQ(hosts, (std::vector<int>{34, 1, 5, 12, 14, 15, 19, 26, 27, 31, 32, 33}));
}

struct PlayerResourcesTest : BuiltInPatchesTest
{
    // Window code needs JUCE's GUI set up. This member is destroyed before the base class that
    // holds the player, so a window must be closed before the test ends.
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(PlayerResourcesTest, ResettingClosesThePluginWindows)
{
    ProcessorTableEntry& entry = player.processorTable[9];
    entry.window = std::make_unique<PluginManager::VSTPluginWindow>(entry, "", nullptr, 0);
    entry.window->setTopLeftPosition(30, 40);
    patches.ResetPlayerResources();
    EXPECT_EQ(entry.window, nullptr);
    // The window's position is copied into the entry before the window is destroyed, so it
    // outlives the window.
    EXPECT_EQ(entry.windowX, 30);
}

} // namespace

} // namespace ambrin
