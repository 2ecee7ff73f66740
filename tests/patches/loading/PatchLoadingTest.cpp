/*
 * Loads patches of each kind (built-in names, list steps and indices, archives, folders and
 * previous-generation files) and checks what the player, the message and the log hold afterwards.
 * The fixture points the data folder at a temporary directory, tests write patch files there, and
 * Load runs LoadPatch with a marker in the message. A recording factory shows which modules were
 * made, in which order and with which state. Tests of refused files load a good patch first and
 * then check that its tree, and in the fullest one its processors and record, are unchanged. The
 * last test repeats loads while a second thread runs audio blocks.
 */
#include "patches/loading/InterfacePatches.h"

#include "engine/api/ProductInfo.h"
#include "formats/ArchiveFileTree.h"
#include "formats/Notation.h"
#include "formats/PatchText.h"
#include "formats/XmlReader.h"
#include "patches/loading/ModuleSlots.h"
#include "patches/loading/PatchWriter.h"
#include "tests/formats/CompressionTestSupport.h"
#include "tests/patches/loading/PatchTestSupport.h"
#include "tests/support/TestSupport.h"

#include "AmbrinSourceDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

namespace ambrin {

namespace fs = std::filesystem;

namespace {

using namespace ambrin::test;

using Slots = std::vector<std::pair<int, std::string>>;

// Whether another thread could take the player lock at this moment.
bool LockIsFree(TidewellPlayer& player)
{
    // The question is asked from another thread because try_lock by the thread that already holds
    // the lock is undefined for a plain mutex and succeeds for a recursive one. The async policy
    // forces a new thread; a deferred call would run on the caller inside get().
    return std::async(std::launch::async,
                      [&player] {
                          const bool free = player.playerLock.try_lock();
                          // The probe gives the lock back at once, so asking does not change the
                          // state it reports.
                          if (free)
                              player.playerLock.unlock();
                          return free;
                      })
        .get();
}

// InterfaceRig is a base and is therefore built before the members below, while the environment
// variable is set by a member. The patches folder is asked for only in the constructor body, when
// both exist.
struct PatchLoadingTest : ::testing::Test, InterfaceRig
{
    TemporaryFolder home;
    // Has to follow home, whose path it uses; members are destroyed in reverse, so the variable is
    // released before the folder goes.
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    CurrentPatchInfo& record = rig.services.current;
    std::string folder;
    std::string message;

    PatchLoadingTest()
    {
        folder = patches.GetPatchesFolder();
        // Making the default modules goes through the factory and may log, so both records are
        // emptied afterwards and each test sees only its own calls.
        patches.LoadDefaultModules();
        factory.calls.clear();
        log.clear();
    }

    std::string Path(const std::string& relative) const { return (fs::path(folder) / relative).string(); }

    // An archive patch at relative path whose text entry is name.patch and whose module files
    // are under name.
    void WriteArchive(const std::string& relative, const std::string& name, const std::string& text,
                      const std::map<std::string, std::string>& files = {})
    {
        ArchiveFileTree archive;
        archive.WriteFile(name + ".patch", text.data(), static_cast<std::int32_t>(text.size()));
        auto moduleFiles = archive.CreateTree(name);
        for (const auto& [file, bytes] : files)
            moduleFiles->WriteFile(file, bytes.data(), static_cast<std::int32_t>(bytes.size()));
        // Relative paths may name a subfolder, as in "three/a.patch", which has to exist before
        // the archive is saved.
        fs::create_directories(fs::path(Path(relative)).parent_path());
        // Save reports success as an empty string and failure as a text, so a failure shows its
        // reason in the test output.
        ASSERT_EQ(archive.Save(Path(relative)), "");
    }

    bool Load(const std::string& name)
    {
        // The marker tells a message that was never written from one that was cleared: a load that
        // reports nothing leaves "kept" in place.
        message = "kept";
        return patches.LoadPatch(name, message);
    }

    // Lists the factory calls in the order they were made, as host and module name. A call without
    // a name is listed by its file instead.
    Slots Created() const
    {
        Slots out;
        for (const FactoryCall& c : factory.calls)
            out.emplace_back(c.hostIndex, c.name.empty() ? c.file : c.name);
        return out;
    }

    // Milliseconds since the epoch of the file clock, which need not be that of the system clock;
    // the values are only good for comparing with one another.
    static std::int64_t ModifiedMs(const std::string& path)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(fs::last_write_time(path).time_since_epoch())
            .count();
    }
    static void SetModified(const std::string& path, int hoursAgo)
    {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
    }
};

TEST_F(PatchLoadingTest, TheLoadingFlagTheWaitAndThePlayerLock)
{
    std::vector<std::string> observed;
    // Replaces the real wait, so the test does not pause, and notes the loading flag and the lock
    // at that moment.
    patches.sleep = [&](int ms) {
        sleeps.push_back(ms);
        observed.push_back(std::string("sleep loading=") + (player.loading ? "1" : "0") +
                           " lock=" + (LockIsFree(player) ? "free" : "held"));
    };
    // Leaves no module name for the factory to refuse, so the tree expected below is the complete
    // one.
    factory.missing.clear();
    const auto function = factory.Function();
    patches.factory = [&](ModuleAPI& a, TidewellEngine& e, const juce::PluginDescription& d, const LoadData& s, int h,
                          juce::String& err) {
        // The wait gives the first entry, so only the first creation is noted and the later ones
        // pass straight through. If a module were made before the wait, the order of the two
        // entries would show it.
        if (observed.size() < 2)
            observed.push_back(std::string("create loading=") + (player.loading ? "1" : "0") +
                               " lock=" + (LockIsFree(player) ? "free" : "held"));
        return function(a, e, d, s, h, err);
    };
    // Kept for the comparison at the end: with no audio thread running, loading must not record
    // that the grid was taken.
    const int published = player.grid.gridTakenAt.load();

    EXPECT_TRUE(Load(""));
    EXPECT_EQ(message, "kept") << "an empty name reports nothing";
    EXPECT_EQ(sleeps, (std::vector<int>{50}));
    // The wait runs with the lock free, so another thread can still take it, and modules are made
    // with the lock held. The loading flag covers both.
    EXPECT_EQ(observed, (std::vector<std::string>{"sleep loading=1 lock=free", "create loading=1 lock=held"}));
    EXPECT_FALSE(player.loading.load());
    EXPECT_TRUE(LockIsFree(player));
    EXPECT_EQ(log, (std::vector<std::string>{"Loading Patch: "}));
    // In this text brackets enclose a chain, numbers are hosts and a dash is a position without a
    // module. Hosts outside the brackets stand directly under the root.
    EXPECT_EQ(Tree(), "1 [5] [12 - 14 15] [19] [26 27 - - - 31]");
    EXPECT_EQ(player.grid.gridTakenAt.load(), published) << "no audio thread took the grid";
}

// The grid reaches the audio thread through the hand-over: an audio side that copies the
// pending grid every block sees the published edit copy.
TEST_F(PatchLoadingTest, HandOverGridPublishesForTheAudioThread)
{
    player.grid.EditGrid().cells[5][0].StoreValue(0.3f);
    std::atomic<bool> stop{false};
    // The audio side has to be running before the grid is handed over. Each pass stands for one
    // block: it counts the block, then copies the pending grid.
    std::thread audio([&] {
        while (!stop)
        {
            player.grid.blockCounter.fetch_add(1);
            player.grid.CopyPendingGrid();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    // The test adds no wait after this call, so it relies on the audio side having picked up the
    // grid by the time the call returns.
    InterfacePatches::HandOverGrid(player);
    stop = true;
    // Joining first means that nothing else touches the audio grid while it is read below.
    audio.join();
    EXPECT_EQ(player.grid.AudioGrid().cells[5][0].a, 0.3f);
}

TEST_F(PatchLoadingTest, TheAmpPatch)
{
    EXPECT_TRUE(Load("UMBER AMP"));
    EXPECT_EQ(log, (std::vector<std::string>{"Loading Patch: UMBER AMP", "Loading Umber AMP patch"}));
    // Order matters in this comparison: hosts 1, 3, 33 and 34 come first, then the four chain
    // heads, and only then the modules inside the chains.
    EXPECT_EQ(Created(), (Slots{{1, "Virelo 3"},
                                {3, "Umber AMP"},
                                {33, "Keyboard"},
                                {34, "Patch Settings"},
                                {5, "Chain"},
                                {12, "Chain"},
                                {19, "Chain"},
                                {27, "Chain"},
                                {14, "Bow MOD"},
                                {26, "Mixer"},
                                {31, "Reverb"}}));
    // Hosts 3, 33 and 34 were made above but have no position in the tree, while host 1 has one.
    EXPECT_EQ(Tree(), "1 [5] [12 - 14] [19] [26 27 - - - 31]");
    const ParameterSlot& mix = player.grid.EditGrid().cells[26][0];
    EXPECT_FLOAT_EQ(mix.a, 0.70f);
    EXPECT_FLOAT_EQ(mix.c, 0.70f);
    EXPECT_EQ(record.path, "UMBER AMP");
}

TEST_F(PatchLoadingTest, TheSmallPatchIsNamedByTheEdition)
{
    EXPECT_TRUE(Load("AMBRIN MINI"));
    EXPECT_EQ(log, (std::vector<std::string>{"Loading Patch: AMBRIN MINI", "Loading MIDI MINI patch"}));
    EXPECT_EQ(Created(), (Slots{{1, "Ambrin"},
                                {33, "Keyboard"},
                                {34, "Patch Settings"},
                                {5, "Chain"},
                                {6, "Dynamics"},
                                {11, "MIDI Output"}}));
    EXPECT_EQ(Tree(), "1 [5 6 - - - - 11]");
    EXPECT_EQ(record.rows, 1);
    EXPECT_EQ(record.path, "AMBRIN MINI");

    // The same name is loaded each time, yet the recorded name follows the edition code: with code
    // 30, loading "VIRELO MINI" records "AMBRIN MINI".
    const std::pair<int, const char*> editions[] = {{17, "VIRELO HEX MINI"}, {10, "VIRELO MINI"}, {30, "AMBRIN MINI"}};
    for (const auto& [code, name] : editions)
    {
        rig.services.product.editionCode = code;
        EXPECT_TRUE(Load("VIRELO MINI"));
        EXPECT_EQ(record.path, name);
    }
    // The edition code is still 30 here, and this name is recorded as given.
    EXPECT_TRUE(Load("INTRODUCTION"));
    EXPECT_EQ(record.path, "INTRODUCTION");
    EXPECT_FALSE(Load("ambrin mini")) << "built-in names compare with letter case";
}

// Steps and indices in a list of five patches sorted by path, letter case ignored.
TEST_F(PatchLoadingTest, StepsIndicesAndRecent)
{
    for (const char* name : {"a", "B", "c", "d", "e"})
        WriteArchive(std::string(name) + ".patch", name, std::string(name) + " : Patch\n{\n}");
    struct Case
    {
        const char* current; // the current patch, relative; null when it is not in the list
        const char* name;
        const char* target; // null: false
    };
    // The sorted list is a, B, c, d, e with indices 0 to 4. A step adds to the current index and
    // wraps: from c, -7 gives 2 - 7 = -5, which is 0, so a. A current patch outside the list
    // counts as -1, so -1 gives -2, which is 3, so d. The clamped step is 2147483647, which leaves
    // 2 modulo 5: from c it reaches 4 going up and 0 going down. A number without a sign is an
    // index and does not wrap, so 5 is not found.
    const Case cases[] = {
        {"c.patch", "+1", "d.patch"},
        {"C.PATCH", "+1", "d.patch"},
        {"c.patch", "-1", "B.patch"},
        {"e.patch", "+1", "a.patch"},
        {"a.patch", "-3", "c.patch"},
        {"c.patch", "-7", "a.patch"},
        {"c.patch", "+", "c.patch"},
        {nullptr, "+1", "a.patch"},
        {nullptr, "-1", "d.patch"},
        {nullptr, "+", "e.patch"},
        {"c.patch", "+99999999999999999999", "e.patch"}, // clamped to 2^31 - 1
        {"c.patch", "-99999999999999999999", "a.patch"},
        {nullptr, "0", "a.patch"},
        {nullptr, "4", "e.patch"},
        {nullptr, "5", nullptr},
        {nullptr, "99999999999999999999", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.current ? c.current : "(none)") + " " + c.name);
        // The path outside the patches folder matches no entry, which is how a case without a
        // current patch is set up.
        record.path = c.current != nullptr ? Path(c.current) : "/elsewhere/x.patch";
        EXPECT_EQ(Load(c.name), c.target != nullptr);
        if (c.target != nullptr)
        {
            EXPECT_EQ(record.path, Path(c.target));
            EXPECT_EQ(message, "kept");
        }
        else
            EXPECT_EQ(message, std::string("Patch not found: ") + c.name);
    }

    // The times are set by hand because a successful load touches its file, so the loads above
    // have already changed them. B at one hour is now newer than c, d and e at two and a at three.
    SetModified(Path("a.patch"), 3);
    SetModified(Path("B.patch"), 1);
    for (const char* name : {"c", "d", "e"})
        SetModified(Path(std::string(name) + ".patch"), 2);
    EXPECT_TRUE(Load("Recent"));
    EXPECT_EQ(record.path, Path("B.patch"));
}

TEST_F(PatchLoadingTest, EmptyListsAndMissingTargetsFail)
{
    // A value no load would produce, so the check in the loop shows that a failed load leaves the
    // record alone.
    record.path = "x";
    // The folder is still empty here, so steps, an index and "Recent" have nothing to choose from;
    // the last three name files that do not exist.
    for (const char* name : {"+1", "-1", "0", "Recent", "none.patch", "sub/none.patch", "/nowhere/a.patch"})
    {
        log.clear();
        EXPECT_FALSE(Load(name)) << name;
        EXPECT_EQ(message, std::string("Patch not found: ") + name) << "said, not failed in silence";
        EXPECT_EQ(log, (std::vector<std::string>{std::string("Loading Patch: ") + name, message}));
        EXPECT_EQ(record.path, "x");
    }
    WriteArchive("three/a.patch", "a", "a : Patch\n{\n}");
    WriteArchive("three/b.patch", "b", "b : Patch\n{\n}");
    WriteArchive("three/c.patch", "c", "c : Patch\n{\n}");
    // Three patches have the indices 0 to 2, so 3 is one past the end.
    EXPECT_FALSE(Load("3"));
    EXPECT_TRUE(Load("three/b.patch"));
    EXPECT_TRUE(Load(Path("three/c.patch"))) << "an absolute path";
    // The path exists, here even as a folder, so the answer is about the extension and not that
    // nothing was found.
    fs::create_directories(Path("notes.txt"));
    EXPECT_FALSE(Load("notes.txt")) << "another extension";
    EXPECT_EQ(message, "Not a patch: " + Path("notes.txt"));
}

// A patch built here, saved as an archive, loaded into another instance and saved again
// gives the same bytes.
TEST_F(PatchLoadingTest, RoundTripGivesIdenticalBytes)
{
    // Puts a processor with known state lines at a host of the given instance and returns it, so
    // that the caller can attach a file to it.
    auto add = [&](InterfaceRig& r, int host, const char* name,
                   std::vector<std::pair<std::string, std::string>> lines) -> std::shared_ptr<StateProcessor> {
        auto p = std::make_shared<StateProcessor>(name);
        p->lines = std::move(lines);
        r.patches.CreateModule(host, "", {}, true);
        r.rig.Place(host, p);
        return p;
    };
    add(*this, 34, "Patch Settings", {{"rows", "3"}});
    add(*this, 32, "MIDI Control", {{"cc", "7"}});
    add(*this, 33, "Keyboard", {});
    add(*this, 1, "Ambrin", {{"gate", "0.20"}});
    add(*this, 5, "Chain", {});
    add(*this, 6, "Dynamics", {{"gain", "0.50"}, {"mode", "\"soft\""}});
    auto recorder = add(*this, 4, "Recorder", {});
    recorder->fileName = "rec 1.wav";
    // The length is given because the bytes contain a zero: four letters and three more bytes make
    // 7, and without the count the string would end after "RIFF".
    recorder->fileBytes = std::string("RIFF\0\x01\x02", 7);
    add(*this, 12, "Chain", {});
    add(*this, 13, "Choir.exs", {{"group", "\"Soft\""}});
    add(*this, 26, "Mixer", {});
    add(*this, 27, "Chain", {});
    add(*this, 31, "Reverb", {{"size", "0.90"}});
    // Ids are known only once the modules are placed, so the tree is built after all the add
    // calls.
    auto id = [&](int host) { return IdAt(host); };
    // Starts from an empty tree, so that only the positions listed here are saved. Hosts 32, 33
    // and 34 get no position and are saved all the same.
    player.moduleTree = ModuleTreeNode();
    player.moduleTree.children.emplace_back(id(1));
    for (const std::vector<int>& chain : std::vector<std::vector<int>>{{5, 6, 4}, {12, 13}, {26, 27, 31}})
    {
        // The reference stays usable in the inner loop, because that loop adds to the children of
        // this node and not to the list that holds the node.
        ModuleTreeNode& node = player.moduleTree.children.emplace_back();
        for (int host : chain)
            node.children.emplace_back(id(host));
    }

    const std::string first = Path("Song.patch");
    ASSERT_EQ(SavePatchArchive(player, "Song", first), "");

    // A second, separate instance with only the default modules, so whatever it saves later has
    // come from the file or from those defaults.
    InterfaceRig other;
    other.patches.LoadDefaultModules();
    other.factory.calls.clear();
    std::string otherMessage = "kept";
    ASSERT_TRUE(other.patches.LoadPatch(first, otherMessage));
    EXPECT_EQ(otherMessage, "kept");
    const std::string second = Path("Again.patch");
    // The inner name is "Song" again although the file is called Again.patch. That name is part of
    // the archive, so another one would make the bytes differ.
    ASSERT_EQ(SavePatchArchive(*other.rig.player, "Song", second), "");
    // The texts are compared before the whole files, because a difference in text can be read in
    // the test output and one in packed bytes cannot.
    ArchiveFileTree original, again;
    WritePatchArchive(player, "Song", original);
    WritePatchArchive(*other.rig.player, "Song", again);
    const ByteBuffer& a = original.Entry("Song.patch").Bytes();
    const ByteBuffer& b = again.Entry("Song.patch").Bytes();
    EXPECT_EQ(std::string(b.data(), b.length()), std::string(a.data(), a.length())) << "the texts";
    EXPECT_TRUE(readFile(second) == readFile(first)) << "the saved bytes";

    // What the second instance built: Recorder in 4, the tree by chains, state for 32 loaded
    // into the module already there.
    EXPECT_EQ(other.NameAt(4), "Recorder");
    // The cast gives null for an empty slot or another kind of processor, which the assertion
    // catches before it is used.
    auto midi = std::dynamic_pointer_cast<StateProcessor>(other.rig.player->processorTable[32].Get());
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->loads, 1);
    ASSERT_EQ(midi->lines.size(), 1u);
    EXPECT_EQ(midi->lines[0].second, "7");
    // Host 32 got its state without a new module being made for it.
    for (const FactoryCall& c : other.factory.calls)
        EXPECT_NE(c.hostIndex, 32);
}

TEST_F(PatchLoadingTest, EntriesBuildTheTreeAndGoToTheirFixedSlots)
{
    // Some entries stand at hosts other than the ones their modules end up in. Virelo 3 goes from
    // 2 to 1, Recorder from 9 to 4 and Mixer from 40 to 26, while the rest stay where they are.
    // Sustain in host 0 has no place and is reported; None in host 13 makes no module and gives no
    // message.
    WriteArchive("T.patch", "T",
                 "T : Patch\n{\n"
                 "   host 34 : Patch Settings\n   {\n   }\n"
                 "   host 2 : Virelo 3\n   {\n   }\n"
                 "   host 9 : Recorder\n   {\n      file : \"take.wav\"\n   }\n"
                 "   host 5 : Chain\n   {\n   }\n"
                 "   host 6 : Dynamics\n   {\n      gain : 0.50\n   }\n"
                 "   host 12 : Chain\n   {\n   }\n"
                 "   host 0 : Sustain\n   {\n   }\n"
                 "   host 13 : None\n   {\n   }\n"
                 "   host 14 : Transpose\n   {\n   }\n"
                 "   host 40 : Mixer\n   {\n   }\n"
                 "   host 27 : Chain\n   {\n   }\n"
                 "   host 31 : Reverb\n   {\n   }\n"
                 "   host 32 : MIDI Control\n   {\n      cc : 7\n   }\n"
                 "   host 33 : Keyboard\n   {\n   }\n"
                 "}",
                 {{"take.wav", "RIFF"}});
    // Held from before the load, so that it can be compared with what the slot contains
    // afterwards.
    auto midi = std::dynamic_pointer_cast<StateProcessor>(player.processorTable[32].Get());
    ASSERT_NE(midi, nullptr);
    const std::int64_t before = ModifiedMs(Path("T.patch"));
    // With the file set five hours back, the time can reach the earlier value again only if the
    // load writes a new one.
    SetModified(Path("T.patch"), 5);

    EXPECT_TRUE(Load("T.patch"));
    EXPECT_EQ(message, "Error parsing patch: \"Sustain\" in host 0 has no place");
    EXPECT_EQ(log, (std::vector<std::string>{"Loading Patch: T.patch", message}));
    // Patch Settings comes first and Keyboard last, as in the text. Host 32 is absent because its
    // existing module takes the new state.
    EXPECT_EQ(Created(), (Slots{{34, "Patch Settings"},
                                {1, "Virelo 3"},
                                {4, "Recorder"},
                                {5, "Chain"},
                                {6, "Dynamics"},
                                {12, "Chain"},
                                {14, "Transpose"},
                                {26, "Mixer"},
                                {27, "Chain"},
                                {31, "Reverb"},
                                {33, "Keyboard"}}));
    EXPECT_EQ(Tree(), "1 4 [5 6] [12 14] [26 27 31]");
    // Call 4 is Dynamics and call 2 is Recorder, counted from 0 in the list above.
    EXPECT_EQ(factory.calls[4].stateText, "gain=0.50;");
    ASSERT_NE(factory.calls[2].fileTree, nullptr);
    EXPECT_TRUE(factory.calls[2].fileTree->Exists("take.wav")) << "module files by the name inside the text";
    EXPECT_EQ(midi, player.processorTable[32].Get()) << "host 32 keeps its module";
    EXPECT_EQ(midi->loads, 1);
    EXPECT_EQ(record.path, Path("T.patch"));
    EXPECT_GE(ModifiedMs(Path("T.patch")), before) << "a successful load touches the file";
}

// Every module that cannot be made says so on its own, with its name and host, in the log and
// in the message; loading goes on with the next.
TEST_F(PatchLoadingTest, EachFailingModuleIsReportedOnItsOwnAndLoadingGoesOn)
{
    // The last two host numbers are beyond the table. 99999999999 does not fit into 32 bits either
    // and is reported as 2147483647, the largest value that does.
    WriteArchive("F.patch", "F",
                 "F : Patch\n{\n   host 5 : Chain\n   {\n   }\n   host 6 : Harp\n   {\n   }\n"
                 "   host 7 : Lute\n   {\n   }\n   host 8 : Dynamics\n   {\n   }\n"
                 "   host 9 : Zither\n   {\n   }\n   host 10 : Oud\n   {\n   }\n"
                 "   host 2147483647 : Transpose\n   {\n   }\n   host 99999999999 : Sustain\n   {\n   }\n}");
    // The factory refuses these four names; Chain and Dynamics between them can be made.
    factory.missing = {"Harp", "Lute", "Zither", "Oud"};
    EXPECT_TRUE(Load("F.patch"));
    const std::vector<std::string> expected = {
        "\"Harp\" in host 6: The Harp module isn't available yet.",
        "\"Lute\" in host 7: The Lute module isn't available yet.",
        "\"Zither\" in host 9: The Zither module isn't available yet.",
        "\"Oud\" in host 10: The Oud module isn't available yet.",
        "\"Transpose\" in host 2147483647: No host",
        "\"Sustain\" in host 2147483647: No host",
    };
    std::string joined;
    // The message holds all reports joined by line breaks, without one at the end, while the log
    // gets one entry for each.
    for (const std::string& line : expected)
        joined += (joined.empty() ? "" : "\n") + line;
    EXPECT_EQ(message, joined);
    std::vector<std::string> logged = {"Loading Patch: F.patch"};
    logged.insert(logged.end(), expected.begin(), expected.end());
    EXPECT_EQ(log, logged);
    // A module that failed leaves no gap: 8 follows 5 directly, without dashes for 6, 7, 9 and 10.
    EXPECT_EQ(Tree(), "[5 8]");
}

// A value longer than the notation reader holds is refused with its module, not read cut
// short (as a number it read as 0); the rest of the patch loads.
TEST_F(PatchLoadingTest, AValueLongerThanAReaderHoldsRefusesItsModuleWithAMessage)
{
    const std::string huge(NotationReader::kScratchSize + 10, '7');
    WriteArchive("Long.patch", "Long",
                 "Long : Patch\n{\n   host 5 : Chain\n   {\n   }\n   host 6 : Dynamics\n   {\n      gain : \"" + huge +
                     "\"\n   }\n   host 7 : Sustain\n   {\n      hold : 0.50\n   }\n}");
    EXPECT_TRUE(Load("Long.patch"));
    // The reported size is that of the value as written, so the two quotation marks count along
    // with the digits.
    const std::string refusal = "\"Dynamics\" in host 6 is not loaded: a value of " + std::to_string(huge.size() + 2) +
                                " bytes is longer than the 999999 a value may hold";
    EXPECT_EQ(message, refusal);
    EXPECT_EQ(log, (std::vector<std::string>{"Loading Patch: Long.patch", refusal}));
    EXPECT_EQ(Created(), (Slots{{5, "Chain"}, {7, "Sustain"}}));
    // Call 1 is Sustain, because the refused Dynamics never reached the factory.
    EXPECT_EQ(factory.calls[1].stateText, "hold=0.50;");
    EXPECT_EQ(Tree(), "[5 7]");
}

// An archive whose file no longer has the name inside it still loads; a folder does not.
TEST_F(PatchLoadingTest, RenamedArchivesLoadRenamedFoldersDoNot)
{
    WriteArchive("Old.patch", "Inside",
                 "Inside : Patch\n{\n   host 9 : Recorder\n   {\n      file : \"a.wav\"\n   }\n}", {{"a.wav", "RIFF"}});
    // Only the file name changes; the text entry and the module files inside are still called
    // "Inside", and a.wav must be found under that name.
    fs::rename(Path("Old.patch"), Path("New.patch"));
    EXPECT_TRUE(Load("New.patch"));
    EXPECT_EQ(message, "kept");
    ASSERT_FALSE(factory.calls.empty());
    ASSERT_NE(factory.calls[0].fileTree, nullptr);
    EXPECT_TRUE(factory.calls[0].fileTree->Exists("a.wav"));

    // A folder patch holds its text as a file named like the folder itself, and its module files
    // in a subfolder named without the extension.
    fs::create_directories(Path("Folder.patch/Folder"));
    writeFile(Path("Folder.patch/Folder.patch"), "Folder : Patch\n{\n   host 5 : Chain\n   {\n   }\n}");
    writeFile(Path("Folder.patch/Folder/x.bin"), "x");
    factory.calls.clear();
    EXPECT_TRUE(Load("Folder.patch"));
    EXPECT_EQ(Created(), (Slots{{5, "Chain"}}));
    ASSERT_NE(factory.calls[0].fileTree, nullptr);
    EXPECT_TRUE(factory.calls[0].fileTree->Exists("x.bin"));

    // The folder is now called Moved.patch, but the text in it is still Folder.patch, so no text
    // is found under the new name.
    fs::rename(Path("Folder.patch"), Path("Moved.patch"));
    EXPECT_FALSE(Load("Moved.patch"));
    EXPECT_EQ(message, "Error reading patch");
}

// The name inside a folder patch names its module-file folder only inside the patch.
TEST_F(PatchLoadingTest, TheNameInsideAFolderPatchStaysInsideIt)
{
    fs::create_directories(Path("Evil.patch"));
    // Taken from inside Evil.patch, "../../Outside" would lead to a folder beside the patches
    // folder. The module must still be made, but without a file tree, and nothing may be created
    // at that place.
    writeFile(Path("Evil.patch/Evil.patch"), "\"../../Outside\" : Patch\n{\n   host 5 : Chain\n   {\n   }\n}");
    EXPECT_TRUE(Load("Evil.patch"));
    ASSERT_EQ(factory.calls.size(), 1u);
    EXPECT_EQ(factory.calls[0].fileTree, nullptr);
    EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "Outside"));
}

// A patch file that cannot be read leaves the running patch as it was: its modules, its
// tree, its record and its fixed modules; the reason is in the log and the message.
TEST_F(PatchLoadingTest, AFileThatCannotBeReadLeavesTheRunningPatchPlaying)
{
    // Each file below fails at a different stage: a plain text that is no archive, an empty text,
    // an archive without a patch text, a wrong word in the header, a block left open, a missing
    // last brace, an unclosed parenthesis, a truncated frame and too many tokens.
    writeFile(Path("Plain.patch"), "Plain : Patch\n{\n}");
    WriteArchive("NoText.patch", "x", "");
    {
        ArchiveFileTree archive;
        archive.WriteFile("a.txt", "a", 1);
        ASSERT_EQ(archive.Save(Path("Wrong.patch")), "");
    }
    WriteArchive("Header.patch", "Header", "Header : Song\n{\n}");
    WriteArchive("Block.patch", "Block", "Block : Patch\n{\n   host 5 : Chain\n   {\n      x : {\n   }\n");
    WriteArchive("End.patch", "End",
                 "End : Patch\n{\n   host 5 : Chain\n   {\n   }\n   host 6 : Dynamics\n   {\n   }\n");
    WriteArchive("Paren.patch", "Paren", "Paren : Patch\n{\n   host 5 : Cab (1_2\n   {\n   }\n}");
    std::string varied; // compresses to far more than the 40 bytes kept of its frame
    // 1009 is prime and 7919 is not a multiple of it, so the 1000 numbers are all different and
    // leave little repetition to pack.
    for (int i = 0; i < 1000; ++i)
        varied += std::to_string(i * 7919 % 1009) + ",";
    writeFile(Path("Damaged.patch"), ZstdFrame(varied).substr(0, 40));
    std::string manyModules = "Tokens : Patch\n{\n";
    // If each word and mark counts as one token, an entry has nine, and 200000 entries give
    // 1800000, well over the limit of 1000000.
    for (int i = 0; i < 200000; ++i)
        manyModules += " host 5 : Chain { a : 1 }\n";
    WriteArchive("Tokens.patch", "Tokens", manyModules + "}");
    const std::pair<const char*, const char*> cases[] = {
        {"Plain.patch", "Error reading patch"},
        {"NoText.patch", "Error reading patch"},
        {"Wrong.patch", "Wrong patch format"},
        {"Header.patch", "Error Parsing patch: Header.patch"},
        {"Block.patch", "Error loading plugin Chain in patch Block.patch"},
        {"End.patch", "Error reading Patch: End.patch"},
        {"Paren.patch", "Error loading plugin Cab in patch Paren.patch"},
        {"Damaged.patch", "Error reading patch: "},
        {"Tokens.patch", "Patch too large: Tokens.patch holds more than the 1000000 tokens a patch text may hold"},
    };

    ASSERT_TRUE(Load("AMBRIN MINI"));
    const std::string tree = Tree();
    const std::int32_t serial = record.serial.load();
    // Holding shared pointers keeps the old processors alive, so a new one cannot get the same
    // address and pass for the old one in the comparison.
    std::vector<std::shared_ptr<Processor2>> running;
    for (const ProcessorTableEntry& entry : player.processorTable)
        running.push_back(entry.Get());
    for (const auto& [file, expected] : cases)
    {
        SCOPED_TRACE(file);
        // An old time makes a touch visible: if a failed load wrote the time, it would jump by
        // five hours.
        SetModified(Path(file), 5);
        const std::int64_t before = ModifiedMs(Path(file));
        factory.calls.clear();
        log.clear();
        EXPECT_FALSE(Load(file));
        // Only the beginning is compared, because the entry for Damaged.patch leaves open the
        // reason that follows the colon.
        EXPECT_EQ(message.substr(0, std::strlen(expected)), expected);
        EXPECT_EQ(log, (std::vector<std::string>{std::string("Loading Patch: ") + file, message}));
        EXPECT_TRUE(factory.calls.empty()) << "nothing of the file is built";
        EXPECT_EQ(Tree(), tree);
        for (int slot = 0; slot < TidewellPlayer::kTableSize; ++slot)
            EXPECT_EQ(player.processorTable[slot].Get(), running[static_cast<std::size_t>(slot)]) << slot;
        EXPECT_EQ(record.path, "AMBRIN MINI");
        EXPECT_EQ(record.serial.load(), serial);
        EXPECT_FALSE(player.loading.load());
        EXPECT_EQ(ModifiedMs(Path(file)), before) << "a failed load leaves the file's time";
    }

    // The load command's fallback replaces no fixed module of the patch that stayed.
    log.clear();
    // The load fails as before, but hosts 32 and 34 still have their modules, so the fallback has
    // nothing to make and the load error stays the last log line.
    EXPECT_FALSE(patches.LoadPatchOrDefaults("End.patch", message));
    EXPECT_EQ(player.processorTable[32].Get(), running[32]);
    EXPECT_EQ(player.processorTable[34].Get(), running[34]);
    EXPECT_EQ(log.back(), "Error reading Patch: End.patch");
}

// Where the fixed modules are missing, the fallback of a failed load makes them.
TEST_F(PatchLoadingTest, AFailedLoadMakesTheFixedModulesThatAreMissing)
{
    WriteArchive("End.patch", "End", "End : Patch\n{\n   host 5 : Chain\n   {\n   }\n");
    // The fixture has made both modules already, so they have to be removed to create the
    // situation under test.
    ClearModuleSlot(player, 32, true);
    ClearModuleSlot(player, 34, true);
    message = "kept";
    EXPECT_FALSE(patches.LoadPatchOrDefaults("End.patch", message));
    EXPECT_EQ(log.back(), "Loading Patch Settings and MIDI Control");
    EXPECT_EQ(NameAt(34), "Patch Settings");
    EXPECT_EQ(NameAt(32), "MIDI Control");
}

// A patch file or archive larger than a patch may be is refused before it is decompressed or
// read whole: the running patch stays and the message says how large it is.
TEST_F(PatchLoadingTest, PatchesLargerThanTheBoundAreRefusedBeforeTheyAreRead)
{
    ASSERT_TRUE(Load("AMBRIN MINI"));
    const std::string tree = Tree();
    // A file as large as the bound plus one byte, without its bytes on disk.
    {
        // The block closes the stream before the file is resized by its path.
        std::ofstream out(Path("Huge.patch"), std::ios::binary);
    }
    fs::resize_file(Path("Huge.patch"), static_cast<std::uintmax_t>(kMaxPatchBytes) + 1);
    // An archive that decompresses to more than the bound, in a few kilobytes.
    writeFile(Path("Bomb.patch"), ZstdFrame(std::string(static_cast<std::size_t>(kMaxPatchBytes) + 8, '\0'), true, 1));
    // Makes sure the file itself stays below 1 MiB; otherwise it might be refused for its size on
    // disk, which is the other case.
    ASSERT_LT(fs::file_size(Path("Bomb.patch")), 1u << 20);
    // The limit is written out as 67108864, which is 64 * 1024 * 1024, so a change of
    // kMaxPatchBytes also needs a change of these texts.
    const std::pair<const char*, std::string> cases[] = {
        {"Huge.patch", "Patch too large: " + Path("Huge.patch") + " holds " + std::to_string(kMaxPatchBytes + 1) +
                           " bytes, more than the 67108864 a patch may hold"},
        {"Bomb.patch", "Patch too large: " + Path("Bomb.patch") + " decompresses to " +
                           std::to_string(kMaxPatchBytes + 8) + " bytes, more than the 67108864 a patch may hold"},
    };
    for (const auto& [file, expected] : cases)
    {
        EXPECT_FALSE(Load(file));
        EXPECT_EQ(message, expected);
        EXPECT_EQ(log.back(), expected);
        EXPECT_EQ(Tree(), tree);
        EXPECT_EQ(record.path, "AMBRIN MINI");
    }
}

TEST_F(PatchLoadingTest, PreviousGenerationPatches)
{
    // The byte in the expected message is counted from 0: "<a>" takes bytes 0 to 2 and "<b>" bytes
    // 3 to 5, so the closing tag that does not match starts at 6.
    writeFile(Path("bad.opatch"), "<a><b></a>");
    // The extension in capitals shows that letter case does not matter when this kind of file is
    // recognised.
    writeFile(Path("good.OPATCH"), "<patch><gain value=\"0.5\"/></patch>");
    fs::create_directories(Path("folder.opatch"));
    ASSERT_TRUE(Load("AMBRIN MINI"));
    const std::string tree = Tree();
    log.clear();
    // For these files LoadPatch returns true even when nothing could be loaded, so the message is
    // what tells success from failure.
    EXPECT_TRUE(Load("folder.opatch"));
    EXPECT_EQ(message, ".opatch file not found");
    EXPECT_EQ(log, (std::vector<std::string>{"Loading Patch: folder.opatch", "Load Patch: " + Path("folder.opatch"),
                                             ".opatch file not found"}));
    EXPECT_TRUE(Load("bad.opatch"));
    EXPECT_EQ(message, ".opatch file couldnt be read: XML error at byte 6: </a> closes <b>");
    EXPECT_EQ(log.back(), message);
    EXPECT_EQ(Tree(), tree) << "what cannot be read leaves the running patch";
    EXPECT_EQ(record.path, "AMBRIN MINI");

    std::string importedFrom;
    // The import is replaced by a stub that notes the path and the root tag. Returning an empty
    // text means success, after which the general notice about importing becomes the message.
    patches.importPreviousPatch = [&](const std::string& path, const XmlElementNode& root) {
        importedFrom = path + " " + root.tag;
        return std::string();
    };
    record.path = "before";
    EXPECT_TRUE(Load("good.OPATCH"));
    EXPECT_EQ(importedFrom, Path("good.OPATCH") + " patch");
    EXPECT_EQ(record.path, Path("good.OPATCH"));
    EXPECT_EQ(message, "Importing VIRELO 2 patches is only partially working. Needs manual adjusting.");
    EXPECT_EQ(log.back(), message);
    // A text returned by the import takes the place of the general notice.
    patches.importPreviousPatch = [](const std::string&, const XmlElementNode&) { return std::string("No chain"); };
    EXPECT_TRUE(Load("good.OPATCH"));
    EXPECT_EQ(message, "No chain");
}

// The inputs that once hung the host in prepareToPlay or read out of bounds: each load ends
// with the reason, and the running patch stays.
TEST_F(PatchLoadingTest, PreviousGenerationInputsThatOnceHungAreRefusedAndThePatchStays)
{
    ASSERT_TRUE(Load("AMBRIN MINI"));
    const std::string tree = Tree();
    int files = 0;
    // The inputs come from the source tree and are copied into the patches folder, so the
    // originals stay out of reach of the load.
    for (const auto& entry : fs::directory_iterator(fs::path(AMBRIN_SOURCE_DIR) / "tests/formats/fixtures/opatch"))
    {
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const std::string copy = Path(entry.path().filename().string());
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
        EXPECT_TRUE(Load(copy));
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the text; the byte number differs from file to file.
        EXPECT_EQ(message.rfind(".opatch file couldnt be read: XML error at byte ", 0), 0u) << message;
        EXPECT_EQ(Tree(), tree);
    }
    // Guards against an empty or incomplete folder, where the loop would pass without checking
    // anything. The count has to change when a fixture is added.
    EXPECT_EQ(files, 7);
}

// Patches load while an audio thread runs blocks through the output stage: the audio side
// sees whole trees and entries and never destroys a processor.
TEST(PatchLoadingConcurrency, LoadsWhileBlocksRun)
{
    TemporaryFolder home;
    // The environment is set before the rig is built and before the patches folder is asked for,
    // so the test writes only to the temporary folder.
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    InterfaceRig r(true);
    r.patches.LoadDefaultModules();
    r.patches.ResetPatch({});
    const std::string path = (fs::path(r.patches.GetPatchesFolder()) / "Song.patch").string();
    // The saved patch is loaded below twice, once by its relative name and once by its full path.
    ASSERT_EQ(SavePatchArchive(r.player, "Song", path), "");

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        // Set by the audio thread itself before its first block, so a processor destroyed on this
        // thread from then on is counted.
        forbiddenDestructionThread = std::this_thread::get_id();
        StereoBlock output;
        while (!stop)
        {
            SignalValue in = ConstantMono(128, 0.1f);
            r.rig.Run(in, output);
            ++blocks;
        }
    });
    std::string message;
    for (const std::string& name :
         {std::string("Song.patch"), std::string(), std::string("AMBRIN MINI"), path, std::string("UMBER AMP")})
    {
        // This must not be an assertion that returns early: leaving the test with the thread
        // unjoined would end the whole program.
        EXPECT_TRUE(r.patches.LoadPatch(name, message)) << name;
        // Replaced processors are released here, on the loading thread, while blocks are still
        // running. One call frees at most one, so some may be left over.
        ReleaseOneUnusedProcessor(r.player);
    }
    stop = true;
    audio.join();
    // A default id matches no running thread, so the releases below and later tests are not
    // counted.
    forbiddenDestructionThread = std::thread::id();
    // With the audio thread gone, whatever is still waiting is released until the call reports
    // that nothing is left.
    while (ReleaseOneUnusedProcessor(r.player))
    {
    }
    // If no block had run, the count of destructions below would be zero without proving anything.
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(destructionsOnForbiddenThread.load(), 0);
    EXPECT_TRUE(r.rig.engine.loadedProcessors.empty());
}

} // namespace

} // namespace ambrin
