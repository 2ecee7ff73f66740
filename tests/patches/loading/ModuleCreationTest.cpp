/*
 * Follows a module name through CreateModule: the name is turned into a plug-in description and a
 * state, the factory is called with them, and the result is registered in a slot. The rig's
 * factory records each call, which lets the tests compare what was asked for with what the player
 * holds afterwards. A slot has two records, its module place and its processor table entry, and
 * the failure tests depend on the two being reset separately. An empty return text means success,
 * or that nothing had to be made.
 */
#include "patches/loading/InterfacePatches.h"

#include "tests/patches/loading/PatchTestSupport.h"

#include <gtest/gtest.h>

namespace ambrin {

namespace {

using namespace ambrin::test;

juce::PluginDescription Entry(const char* name, const char* format, const char* file)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = format;
    d.fileOrIdentifier = file;
    return d;
}

struct ModuleCreationTest : ::testing::Test, InterfaceRig
{
    // The entries are spread over two lists, so the cases that find "Dynamics" and "Night Skin"
    // show that both lists are searched.
    ModuleCreationTest()
    {
        rig.engine.pluginLists[0].addType(Entry("Dynamics", "Built-in", "Dynamics"));
        rig.engine.pluginLists[1].addType(Entry("Night Skin", "Skin", "skins/night"));
        rig.engine.pluginLists[1].addType(Entry("Echo", "Built-in", "Echo"));
    }

    // The state the caller hands in: one entry "gain : 0.50".
    LoadData CallerState()
    {
        // The tree is a member reused for each case; without clearing it, the second call would
        // hand over two "gain" entries.
        callerTree.children.clear();
        auto entry = std::make_unique<NotationNode>(NotationNode::kEntry, "gain");
        entry->Append(std::make_unique<NotationNode>(NotationNode::kNumber, "0.50"));
        callerTree.Append(std::move(entry));
        LoadData state;
        // The state only points at the tree, which must outlive the call; as a member of the
        // fixture it does.
        state.stateTree = &callerTree;
        return state;
    }

    NotationNode callerTree{NotationNode::kBlockHolder, ""};
};

// Each form of a module name to the description and state the factory receives and the name
// the module is registered under.
TEST_F(ModuleCreationTest, NameFormsGiveTheirDescriptionAndState)
{
    struct Case
    {
        const char* name;
        const char* format;
        const char* file;
        const char* descriptionName;
        const char* overrideText; // null: the caller's state
        const char* recordName;
        bool busy;
    };
    // A path after an .exs or .sfz file selects a group and replaces the caller's state, as does a
    // file after one of the capitalised prefixes; lower-case "backing:" is no prefix. A trailing
    // "(a_b)" is read as two numbers, so "01_0012" becomes "1_12". It is left as part of the name
    // if the first number is 0, if a part is not a number, or if a number is too large. A name
    // that fits no form is passed on whole, with an empty format.
    const Case cases[] = {
        {"Choir.EXS/Soft", "SFZ", "Choir.exs", "", "{ layer0 : { group : \"Soft\" } }", "Choir.exs", true},
        {"banks/Str.sfz/Long bows", "SFZ", "banks/Str.sfz", "", "{ layer0 : { group : \"Long bows\" } }",
         "banks/Str.sfz", true},
        {"Mod.dylib", "Orvalis", "Mod.dylib", "", nullptr, "Mod.dylib", true},
        {"mod.so", "Orvalis", "mod.so", "", nullptr, "mod.so", true},
        {"Bank.SFZ", "SFZ", "Bank.SFZ", "", nullptr, "Bank.SFZ", true},
        {"Cello.stereo", "ROAM", "Cello.stereo", "", nullptr, "Cello.stereo", true},
        {"Night Skin", "Skin", "skins/night", "Night Skin", nullptr, "Night Skin", false},
        {"Backing:/m/songs/a.mp3", "Built-in", "Backing Track", "",
         "{ file : \"/m/songs/a.mp3\"\n folder : \"/m/songs\"}", "Backing:/m/songs/a.mp3", false},
        {"Backing:/m/Chœur/a.mp3", "Built-in", "Backing Track", "",
         "{ file : \"/m/Chœur/a.mp3\"\n folder : \"/m/Chœur\"}", "Backing:/m/Chœur/a.mp3", false},
        {"Reverb:/r/hall.wav", "Built-in", "Reverb", "", "{ file : \"/r/hall.wav\" }", "Reverb:/r/hall.wav", false},
        {"Cabinet:cabs/c.wav", "Built-in", "Cabinet", "", "{ file : \"cabs/c.wav\" }", "Cabinet:cabs/c.wav", false},
        {"My Cab (1_12345)", "Built-in", "1_12345", "My Cab", nullptr, "My Cab", true},
        {"My Cab (01_0012)", "Built-in", "1_12", "My Cab", nullptr, "My Cab", true},
        {"My Cab (0_12345)", "", "My Cab (0_12345)", "", nullptr, "My Cab (0_12345)", true},
        {"My Cab (a_1)", "", "My Cab (a_1)", "", nullptr, "My Cab (a_1)", true},
        {"My Cab (3_99999999999999999999)", "", "My Cab (3_99999999999999999999)", "", nullptr,
         "My Cab (3_99999999999999999999)", true},
        {"Dynamics", "Built-in", "Dynamics", "Dynamics", nullptr, "Dynamics", true},
        {"Echo", "Built-in", "Echo", "Echo", nullptr, "Echo", true},
        {"backing:/x.mp3", "", "backing:/x.mp3", "", nullptr, "backing:/x.mp3", true},
        {"Unknown Thing", "", "Unknown Thing", "", nullptr, "Unknown Thing", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        factory.calls.clear();
        ASSERT_EQ(patches.CreateModule(7, c.name, CallerState(), false), "");
        ASSERT_EQ(factory.calls.size(), 1u);
        const FactoryCall& call = factory.calls[0];
        EXPECT_EQ(call.format, c.format);
        EXPECT_EQ(call.file, c.file);
        EXPECT_EQ(call.name, c.descriptionName);
        EXPECT_EQ(call.hostIndex, 7);
        // The expected text goes through the same parse and dump as the state, so spacing and line
        // breaks do not matter. Cases without an override must deliver the caller's entry
        // unchanged.
        EXPECT_EQ(call.stateDump, c.overrideText != nullptr ? DumpBlockText(c.overrideText) : "gain(0.50;);");
        // Recorded during the factory call: the skin and the prefixed names are built without the
        // place being marked busy.
        EXPECT_EQ(call.placeBusy, c.busy);
        const ModuleSlotRecord& place = player.modulePlaces[7];
        // The path with "œ" needs the UTF-8 conversion, as JUCE's plain constructor from
        // characters expects ASCII.
        EXPECT_EQ(place.name, juce::String::fromUTF8(c.recordName));
        EXPECT_EQ(place.processorIndex.load(), 7);
        // The mark must be gone after a success, whether or not it was set.
        EXPECT_FALSE(place.busy.load());
    }
}

// A group or path holding a double quote stays one value instead of adding entries.
TEST_F(ModuleCreationTest, QuotesInGroupsAndPathsInjectNothing)
{
    // The quote and brace would end the value early if the state were put together as text and
    // then parsed. In the dump there is still one group holding the whole string, and no "extra"
    // entry.
    ASSERT_EQ(patches.CreateModule(7, "Choir.exs/Soft\" } extra : { x : \"1", {}, false), "");
    EXPECT_EQ(factory.calls[0].stateDump, "layer0(group(\"Soft\" } extra : { x : \"1\";););");
    ASSERT_EQ(patches.CreateModule(8, "Reverb:/r/a\" other : \"b.wav", {}, false), "");
    EXPECT_EQ(factory.calls[1].stateDump, "file(\"/r/a\" other : \"b.wav\";);");
}

TEST_F(ModuleCreationTest, RegistrationGivesFreshIdsAndThePanelStyle)
{
    EXPECT_EQ(patches.CreateModule(20, "Dynamics", {}, false), "");
    EXPECT_EQ(patches.CreateModule(4, "Echo", {}, false), "");
    // Ids follow the order of creation and not the slot number: slot 20 is filled first and gets
    // 3333, slot 4 gets 3334.
    EXPECT_EQ(IdAt(20), 3333);
    EXPECT_EQ(IdAt(4), 3334);
    // The id leads back to the place itself, not to a copy.
    EXPECT_EQ(player.FindModuleSlot(3334), &player.modulePlaces[4]);
    const PanelStyle style = player.modulePlaces[4].panelStyle;
    EXPECT_EQ(style.width, 2.0f); // a processor without parameters
    EXPECT_EQ(style.colour, 0xff000000u);

    EXPECT_EQ(patches.CreateModule(4, "Echo", {}, false), "");
    EXPECT_EQ(IdAt(4), 3335) << "a module made again takes a new id";
    ASSERT_EQ(rig.engine.loadedProcessors.size(), 1u);
}

TEST_F(ModuleCreationTest, SlotBoundsAndNamesThatCreateNothing)
{
    ASSERT_EQ(patches.CreateModule(12, "Dynamics", {}, false), "");
    const std::int32_t id = IdAt(12);

    // The valid slots are 0 to 99; a number outside them is refused before the factory is called,
    // as the call count below confirms.
    EXPECT_EQ(patches.CreateModule(100, "Dynamics", {}, false), "No host");
    EXPECT_EQ(patches.CreateModule(-1, "Dynamics", {}, false), "No host");
    // This name reports success but creates nothing. Even with the reset flag set, the slot keeps
    // its module and id.
    EXPECT_EQ(patches.CreateModule(12, "MPE Guitar", {}, true), "");
    EXPECT_EQ(factory.calls.size(), 1u);
    EXPECT_EQ(IdAt(12), id);
    EXPECT_EQ(NameAt(12), "Dynamics");

    EXPECT_EQ(patches.CreateModule(99, "Echo", {}, false), "");
    EXPECT_EQ(NameAt(99), "Echo") << "slot 99 is accepted; it has no module place";
}

TEST_F(ModuleCreationTest, AnEmptyNameEmptiesTheSlotWithOrWithoutItsRow)
{
    ParameterSlot* row = player.grid.GetEditRow(12);
    for (bool resetSlot : {false, true})
    {
        ASSERT_EQ(patches.CreateModule(12, "Dynamics", {}, false), "");
        // A mark in the parameter row: emptying the slot removes name and id in both passes, but
        // only the pass with the reset flag returns the value to 1.0.
        row[3].StoreValue(0.8f);
        EXPECT_EQ(patches.CreateModule(12, "", {}, resetSlot), "");
        EXPECT_EQ(NameAt(12), "");
        EXPECT_EQ(IdAt(12), 0);
        EXPECT_EQ(row[3].a, resetSlot ? 1.0f : 0.8f);
    }
}

TEST_F(ModuleCreationTest, FailuresLeaveThePlaceReset)
{
    ASSERT_EQ(patches.CreateModule(9, "Dynamics", {}, false), "");
    factory.missing = {"Echo"};
    // The place is reset before the new module is known to exist, so a failure leaves it with id 0
    // and no name while the table entry still holds the old module.
    EXPECT_EQ(patches.CreateModule(9, "Echo", {}, false), "The Echo module isn't available yet.");
    const ModuleSlotRecord& place = player.modulePlaces[9];
    EXPECT_EQ(place.moduleId.load(), 0);
    EXPECT_TRUE(place.name.isEmpty());
    EXPECT_FALSE(place.busy.load());
    EXPECT_EQ(NameAt(9), "Dynamics") << "a failed hand-over changes nothing in the entry";

    // With the reset flag the old module is removed before the attempt, so after the failure the
    // entry is empty too.
    EXPECT_EQ(patches.CreateModule(9, "Echo", {}, true), "The Echo module isn't available yet.");
    EXPECT_EQ(NameAt(9), "") << "cleared first";

    factory.calls.clear();
    // This path has no leading slash and is refused without a factory call, although the same form
    // is accepted for "Cabinet:" in the table of names.
    EXPECT_EQ(patches.CreateModule(9, "Backing:songs/a.mp3", {}, false), "Backing track loading with no file!");
    EXPECT_TRUE(factory.calls.empty());
    EXPECT_FALSE(place.busy.load());

    // The factory's own text when it has one, else the plug-in manager's.
    patches.factory = [](ModuleAPI&, TidewellEngine&, const juce::PluginDescription&, const LoadData&, int,
                         juce::String&) { return std::unique_ptr<Processor2>(); };
    // The replacement factory returns nothing and leaves its error text empty, which brings out
    // the fallback message with the module's name.
    EXPECT_EQ(patches.CreateModule(9, "Unknown Thing", {}, false), "Plugin Unknown Thing could not be loaded");
}

TEST(ModuleIds, TheProcessCounterStartsAt3333AndNeverRepeats)
{
    ModuleIdCounter counter;
    EXPECT_EQ(counter.Take(), 3333);
    EXPECT_EQ(counter.Take(), 3334);
    // Other tests in the same process may already have taken ids from the shared counter, so only
    // its lower bound can be checked; the local counter above gives the exact start.
    EXPECT_GE(ModuleIdCounter::Process().Peek(), 3333);
}

} // namespace

} // namespace ambrin
