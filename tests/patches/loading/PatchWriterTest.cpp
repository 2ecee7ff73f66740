/*
 * Checks the patch text written from a player's module tree and processor slots, character for
 * character, and reads such text back through ReadPatchText to compare names. The tests put
 * StateProcessors into numbered slots, hang the module ids they get into player.moduleTree, and
 * then write the whole patch, a single entry or an archive. Slots have to be filled before the
 * tree is built, because tree nodes refer to modules by id and not by slot number. The last test
 * uses a processor that looks at the player lock from inside its own SaveState.
 */
#include "patches/loading/PatchWriter.h"

#include "formats/ArchiveFileTree.h"
#include "formats/ByteBuffer.h"
#include "formats/PatchText.h"
#include "tests/patches/loading/PatchTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

struct PatchWriterTest : ::testing::Test
{
    PlayerRig rig{false};
    // Declared after rig because it is bound to the player that rig owns.
    TidewellPlayer& player = *rig.player;

    // Fills a slot and records the module id that Place returns, so that Chain can later name the
    // module by its slot. With no lines given, SaveState returns false and the module has no state
    // to write.
    std::shared_ptr<StateProcessor> Add(int host, const char* name,
                                        std::vector<std::pair<std::string, std::string>> lines = {})
    {
        auto p = std::make_shared<StateProcessor>(name);
        p->lines = std::move(lines);
        ids[host] = rig.Place(host, p);
        return p;
    }

    // Builds a tree node whose children are the modules in the given slots, with 0 standing for an
    // empty place. A slot that was not added first also ends up as 0, since operator[] on the map
    // creates a zero id, so a wrong slot number here gives an empty place and no error.
    ModuleTreeNode Chain(const std::vector<int>& hosts)
    {
        ModuleTreeNode chain;
        for (int host : hosts)
            chain.children.emplace_back(host == 0 ? 0 : ids[host]);
        return chain;
    }

    std::map<int, std::int32_t> ids;
};

TEST_F(PatchWriterTest, TheTextHasTheFixedLayoutAndOrder)
{
    Add(34, "Patch Settings", {{"rows", "2"}});
    Add(1, "Ambrin");
    Add(5, "Chain");
    Add(6, "Dynamics", {{"gain", "0.50"}, {"speed", "0.25"}});
    Add(12, "Chain");
    Add(13, "My.Plugin_x");
    Add(32, "MIDI Control");
    Add(33, "Keyboard");
    // Only slots 1, 5, 6, 12 and 13 get tree nodes. The expected text still has slot 34 before
    // them and slots 32 and 33 after them, so these three are written without being in the tree.
    player.moduleTree.children.emplace_back(ids[1]);
    player.moduleTree.children.push_back(Chain({5, 6}));
    // The 0 between 12 and 13 leaves no trace in the text: the entry for host 13 follows host 12
    // directly.
    player.moduleTree.children.push_back(Chain({12, 0, 13}));

    ArchiveFileTree files;
    // State lines carry six spaces after the value, which are part of the format. A module without
    // state still gets its pair of braces, and the last brace of the patch has no newline after
    // it.
    EXPECT_EQ(WritePatchText(player, "Test", &files), "Test : Patch\n"
                                                      "{\n"
                                                      "   host 34 : Patch Settings\n"
                                                      "   {\n"
                                                      "      rows : 2      \n"
                                                      "   }\n"
                                                      "   host 1 : Ambrin\n"
                                                      "   {\n"
                                                      "   }\n"
                                                      "   host 5 : Chain\n"
                                                      "   {\n"
                                                      "   }\n"
                                                      "   host 6 : Dynamics\n"
                                                      "   {\n"
                                                      "      gain : 0.50      \n"
                                                      "      speed : 0.25      \n"
                                                      "   }\n"
                                                      "   host 12 : Chain\n"
                                                      "   {\n"
                                                      "   }\n"
                                                      "   host 13 : \"My.Plugin_x\"\n"
                                                      "   {\n"
                                                      "   }\n"
                                                      "   host 32 : MIDI Control\n"
                                                      "   {\n"
                                                      "   }\n"
                                                      "   host 33 : Keyboard\n"
                                                      "   {\n"
                                                      "   }\n"
                                                      "}");
}

TEST_F(PatchWriterTest, EmptySettingsSlotIsWrittenAsNoneAndMissingModulesAreSkipped)
{
    // Slots 32, 33 and 34 stay empty here. Only 34 then appears, as None, while 32 and 33 are left
    // out.
    Add(5, "Chain");
    Add(7, "Sustain");
    player.moduleTree.children.push_back(Chain({5, 0, 7}));
    player.moduleTree.children[0].children.emplace_back(4444); // no place holds it
    // The tree still names the module of slot 7, but there is no processor to write, so the entry
    // is skipped and not written as None.
    player.SetProcessor(7, nullptr);                           // a place whose entry is empty
    EXPECT_EQ(WritePatchText(player, "P", nullptr), "P : Patch\n{\n"
                                                    "   host 34 : None\n   {\n   }\n"
                                                    "   host 5 : Chain\n   {\n   }\n"
                                                    "}");
}

// Spaces and digits alone don't cause quoting, while a dot, underscore, hyphen, colon, backtick,
// brace or double quote does. Inside the quotes a double quote is doubled, so a name that is one
// double quote becomes four of them. An empty name stays empty, without quotes.
TEST(PatchTypeNames, QuotedOnlyWithACharacterOfTheQuotingSet)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Patch Settings", "Patch Settings"},
        {"Virelo 3", "Virelo 3"},
        {"Choir.exs", "\"Choir.exs\""},
        {"My_Cab", "\"My_Cab\""},
        {"Bow-MOD", "\"Bow-MOD\""},
        {"Reverb:/a", "\"Reverb:/a\""},
        {"a`b", "\"a`b\""},
        {"x{y}", "\"x{y}\""},
        {"a\"b", "\"a\"\"b\""},
        {"\"", "\"\"\"\""},
        {"", ""},
    };
    for (const auto& [name, written] : cases)
        EXPECT_EQ(QuotedTypeName(name), written) << name;
}

// One literal in the list is split after \x9C because the letters b and e that follow are hex
// digits and would otherwise be taken into the escape.
TEST_F(PatchWriterTest, EveryTypeNameReadsBackAsItWasSaved)
{
    // Hosted plug-ins bring their own names: LV2 URIs, bytes beyond ASCII, quotes of the
    // notation's own punctuation.
    const std::vector<std::string> names = {
        "urn:ambrin:gain",
        "http://example.org/lv2/amp",
        "\xC3\x9C"
        "berdrive",
        "Caf\xC3\xA9 Reverb",
        "a:b c",
        "Delay (2)",
        "x\ty",
        " Leading",
        "Trailing ",
        "Plain Name",
        "V2",
        "My.Plugin_x",
        "semi;colon",
        "100% Wet",
        // A double quote inside, at either end and doubled: written twice, read back once.
        "My \"Big\" Synth",
        "\"Quoted\"",
        "a\"",
        "\"",
        "x\"\"y",
    };
    player.moduleTree.children.emplace_back(ids[5] = rig.Place(5, std::make_shared<StateProcessor>("Chain")));
    // The reference stays valid because only chain.children grows from here on; adding to
    // moduleTree.children could move the chain.
    ModuleTreeNode& chain = player.moduleTree.children.back();
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // The 19 names take slots 6 to 24, clear of slots 32 to 34, which are written outside the
        // tree.
        const int host = 6 + static_cast<int>(i);
        // fromUTF8 is needed for the names with bytes beyond ASCII, as the plain const char*
        // constructor of juce::String expects ASCII.
        chain.children.emplace_back(
            rig.Place(host, std::make_shared<StateProcessor>(juce::String::fromUTF8(names[i].c_str()))));
    }
    const std::string written = WritePatchText(player, "P", nullptr);

    // Collects the names by slot number and drops the state nodes, since only the names are
    // compared.
    struct Names : PatchTextVisitor
    {
        void BeginPatch(const std::string&) override {}
        void ModuleEntry(int slot, const std::string& name, std::unique_ptr<NotationNode>) override
        {
            read[slot] = name;
        }
        // The added mark makes a refused entry fail the comparison even when its name was read
        // correctly, and shows in the failure output that it was refused.
        void RefusedEntry(int slot, const std::string& name, const std::string&) override { read[slot] = "!" + name; }
        std::map<int, std::string> read;
    } visitor;
    ByteBuffer text;
    text.AppendBytes(written.data(), written.size());
    std::string message;
    ASSERT_TRUE(ReadPatchText(text, "P.patch", visitor, message)) << message << "\n" << written;
    EXPECT_EQ(message, "");
    // A slot that was never read gives an empty string from operator[], which fails too because no
    // name in the list is empty.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(visitor.read[6 + static_cast<int>(i)], names[i]) << written;
}

// Each depth level is three spaces. At depth 2 the header has six and the state, one level deeper,
// nine, and the same nine spaces follow the value. A single entry ends with a newline, unlike a
// whole patch.
TEST_F(PatchWriterTest, EntryDepthIndentsTheHeaderAndTheState)
{
    auto p = std::make_shared<StateProcessor>("X");
    p->lines = {{"a", "1"}};
    EXPECT_EQ(WriteModuleEntry(9, p, nullptr, 2), "      host 9 : X\n      {\n         a : 1         \n      }\n");
    // A null processor is written as None with empty braces, so callers may pass an empty slot.
    EXPECT_EQ(WriteModuleEntry(9, nullptr, nullptr, 0), "host 9 : None\n{\n}\n");
}

TEST_F(PatchWriterTest, TheArchiveHoldsTheTextAndTheModuleFiles)
{
    auto recorder = Add(4, "Recorder");
    // StateProcessor writes its file only when SaveState is given a file tree, so this also shows
    // that saving an archive passes one.
    recorder->fileName = "take.wav";
    recorder->fileBytes = "RIFF";
    player.moduleTree.children.push_back(Chain({4}));

    ArchiveFileTree archive;
    WritePatchArchive(player, "Song", archive);
    // The patch name is used twice in the archive: "Song.patch" holds the text and "Song" is the
    // tree with the modules' files.
    ASSERT_TRUE(archive.Exists("Song.patch"));
    const std::string text(archive.Entry("Song.patch").Bytes().data(), archive.Entry("Song.patch").Bytes().length());
    EXPECT_NE(text.find("   host 4 : Recorder\n   {\n      file : \"take.wav\"      \n   }\n"), std::string::npos);
    ByteBuffer bytes;
    archive.Entry("Song").ReadFile("take.wav", bytes);
    EXPECT_EQ(std::string(bytes.data(), bytes.length()), "RIFF");
}

// The modules are read under the player lock, so a load cannot replace them meanwhile.
TEST_F(PatchWriterTest, SavingHoldsThePlayerLock)
{
    // Finds out during SaveState whether the player lock is taken. The attempt runs on another
    // thread because a try_lock by the thread that already holds the lock would say nothing
    // useful: it is undefined for a plain mutex and succeeds for a recursive one.
    struct LockProbe : StateProcessor
    {
        LockProbe(TidewellPlayer& p) : StateProcessor("Probe"), player(p) {}
        bool SaveState(StateTextOutput&, FileTree*) override
        {
            // launch::async forces a separate thread, and get() waits for it, so the result is
            // stored before SaveState returns and the lock is still in the state being tested.
            lockedElsewhere = std::async(std::launch::async, [this] {
                                  const bool free = player.playerLock.try_lock();
                                  if (free)
                                      player.playerLock.unlock();
                                  return !free;
                              }).get();
            return false;
        }
        TidewellPlayer& player;
        // Starts as false so that the test also fails when SaveState is never called.
        bool lockedElsewhere = false;
    };
    auto probe = std::make_shared<LockProbe>(player);
    // Slot 34 is written without a tree node, so the probe needs no entry in the module tree.
    rig.Place(34, probe);
    ArchiveFileTree archive;
    WritePatchArchive(player, "P", archive);
    EXPECT_TRUE(probe->lockedElsewhere);
}

} // namespace

} // namespace ambrin
