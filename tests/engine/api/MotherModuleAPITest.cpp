/*
 * Drives MotherModuleAPI against a real engine and player, with a fake interface as its owner. The
 * tests call the API and then look at the far side: command requests collected by the owner,
 * values stored in the engine, the player's tables, or characters drained from the log. Calls made
 * inside a RealtimeThreadScope take another path: they are parked in a ring and reach the owner
 * only when RunAudioThreadRequests runs outside it. Cable edits are likewise made in an edit grid
 * and reach the audio grid after PublishGrid and the next processed block.
 */
#include "engine/api/MotherModuleAPI.h"

#include "engine/core/RealtimeThread.h"
#include "engine/core/StateTextOutput.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "formats/FileTree.h"
#include "platform/UserDataFolder.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace ambrin {

using namespace ambrin::test;

namespace {

// A scan steered by the test through its public fields. RequestStop only records the request;
// finished stays as the test set it, so the time between asking for a stop and the scan ending can
// be observed.
class FakeScan : public PluginScanProgress
{
public:
    bool IsFinished() override { return finished; }
    // Hands out messages first in, first out, one per call. When none are left it returns false
    // and leaves the caller's string as it was.
    bool NextMessage(std::string& message) override
    {
        if (messages.empty())
            return false;
        message = messages.front();
        messages.erase(messages.begin());
        return true;
    }
    void RequestStop() override { stopRequested = true; }

    bool finished = false;
    bool stopRequested = false;
    std::vector<std::string> messages;
};

// Member order matters: the data folder is redirected before the API is built, because the API's
// constructor reads the importers found there. The owner and engine are declared before the API
// that points at them, so they also outlive it.
class MotherModuleAPITest : public ::testing::Test
{
protected:
    // Runs after the member initialisers, so the API already exists when the owner is given its
    // engine and the engine its player.
    MotherModuleAPITest()
    {
        owner.engine = &engine;
        engine.actors.push_back(player);
    }

    // Reads until ReadLog reports an empty queue. Reading consumes, so a second call returns just
    // what was logged in between.
    std::string DrainLog()
    {
        std::string text;
        char c = 0;
        while (api->ReadLog(&c))
            text += c;
        return text;
    }

    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    TidewellEngine engine;
    std::shared_ptr<TidewellPlayer> player = std::make_shared<TidewellPlayer>(&engine);
    FakeInterface owner;
    std::unique_ptr<MotherModuleAPI> api =
        std::make_unique<MotherModuleAPI>(&owner, ProductInfo{"Ambrin", "3.0.0", 2, 30, {}});
};

TEST_F(MotherModuleAPITest, LogTakesLinesWhenForcedOrEnabled)
{
    // Logging is off and the line is not forced, so nothing is queued, and the failed read leaves
    // c at 'x'.
    api->Log("abc", false);
    char c = 'x';
    EXPECT_FALSE(api->ReadLog(&c));
    EXPECT_EQ(c, 'x');
    api->Log("abc", true);
    for (const char expected : {'a', 'b', 'c', '\n'})
    {
        ASSERT_TRUE(api->ReadLog(&c));
        EXPECT_EQ(c, expected);
    }
    EXPECT_FALSE(api->ReadLog(&c));

    // Once logging is on, unforced lines are kept too. SetBlockIndex and SetMessage also write a
    // line each, besides storing their value, which is why three lines come out.
    api->SetLoggingEnabled(true);
    EXPECT_TRUE(api->IsLoggingEnabled());
    api->LogString("on", false);
    api->SetBlockIndex(-42);
    api->SetMessage("careful");
    EXPECT_EQ(DrainLog(), "on\n-42\ncareful\n");
    EXPECT_EQ(engine.GetBlockIndex(), -42);
    EXPECT_EQ(api->TakeMessage(), "careful");
    // Taking a message clears it, so the second take is empty.
    EXPECT_EQ(api->TakeMessage(), "");
}

TEST_F(MotherModuleAPITest, AFullLogQueueDropsItsOldestCharacters)
{
    // Each line gains a newline: 99,991 characters, then 11 more, make 100,002. The queue holds
    // 99,999, so the three oldest go, leaving 99,987 x's, a newline and the 11 characters of the
    // second line.
    api->Log(std::string(99990, 'x').c_str(), true);
    api->Log("abcdefghij", true);
    EXPECT_EQ(api->logQueue.Ready(), 99999); // one slot of the 100,000 stays free
    const std::string text = DrainLog();
    ASSERT_EQ(text.size(), 99999u);
    EXPECT_EQ(text.substr(0, 99980), std::string(99980, 'x'));
    EXPECT_EQ(text.substr(text.size() - 11), "abcdefghij\n");
}

TEST_F(MotherModuleAPITest, KnownFileTypesAreSampleBanksAndWhatImportersAdd)
{
    const std::filesystem::path lua = GetUserDataPath("Lua");
    std::filesystem::create_directories(lua / "sub");
    // Two of these names count: the extension is the part between "Import." and ".lua", in lower
    // case. A name with no middle part, another prefix, a further suffix or a place in a subfolder
    // adds nothing. The expected order, wav before exs, agrees with a byte-wise sort of the file
    // names, where 'W' comes before 'e'.
    for (const char* name : {"Import.exs.lua", "Import.WAV.lua", "Import.lua", "Other.txt.lua", "Import.mid.lua.bak",
                             "sub/Import.kit.lua"})
        writeFile(lua / name, "-- importer");
    EXPECT_EQ(MotherModuleAPI::ImporterExtensions(lua.string()), (std::vector<std::string>{"wav", "exs"}));

    // Built after the importer files were written, so its constructor finds them; the fixture's
    // own API was built while the folder had none.
    MotherModuleAPI withImporters(&owner, ProductInfo{"Ambrin", "3.0.0", 2, 30, {}});
    struct Case
    {
        const char* name;
        bool known;
    };
    // A bare "sfz" counts as an extension even without a dot, while an empty name or one ending in
    // a dot has none to match. Here "kit" and "mid" stay unknown because their importer files were
    // passed over.
    for (const Case c : {Case{"X.SFZ", true}, Case{"sfz", true}, Case{"name.", false}, Case{"song.wav", true},
                         Case{"bank.exs", true}, Case{"a.kit", false}, Case{"a.mid", false}, Case{"", false}})
        EXPECT_EQ(withImporters.IsKnownFileType(c.name), c.known) << c.name;
    EXPECT_FALSE(api->IsKnownFileType("song.wav")); // built before the importers existed
}

TEST_F(MotherModuleAPITest, CommandsAreQueuedWithTheirKindThreadAndArguments)
{
    using Kind = InterfaceCommandKind;
    struct Case
    {
        int type;
        Kind kind;
        const char* thread;
        int value;
        const char* text;
    };
    // Each call passes 12 as its first argument, but it shows up in value for types 0, 8 and 9
    // alone; the other types leave value at 0. An empty thread name is expected for the kinds that
    // name no thread.
    const Case cases[] = {
        {0, Kind::ShowExternalPluginWindow, "", 12, ""},
        {1, Kind::CloseAllExternalVSTWindows, "", 0, ""},
        {2, Kind::ClearPatch, "clearpatchthread", 0, ""},
        {3, Kind::LoadPatch, "loadpatchthread", 0, "My Patch"},
        {4, Kind::SavePatch, "", 0, ""},
        {5, Kind::SharePatch, "", 0, ""},
        {8, Kind::BrowseResource, "browseresource", 12, "*.wav;*.aif"},
        {9, Kind::LoadResource, "loadresource", 12, "/x/y.wav"},
    };
    for (const Case& c : cases)
    {
        owner.requests.clear();
        api->RunCommand(12, c.type, c.text);
        ASSERT_EQ(owner.requests.size(), 1u) << c.type;
        const CommandRequest& r = owner.requests[0];
        EXPECT_EQ(r.kind, c.kind) << c.type;
        EXPECT_EQ(r.threadName, c.thread) << c.type;
        EXPECT_EQ(r.value, c.value) << c.type;
        EXPECT_EQ(r.text, c.text) << c.type;
        // The two clear flags are set apart: this command asks for the second and leaves the first
        // off.
        if (c.type == 2)
        {
            EXPECT_FALSE(r.clearFirst);
            EXPECT_TRUE(r.clearSecond);
        }
    }

    owner.requests.clear();
    // Types without a command of their own here queue nothing, including the two that belong to
    // the plugin calls below.
    for (const int type : {6, 7, 10, -1})
        api->RunCommand(1, type, "x");
    // The last argument must be the type belonging to the call: 7 for a move, 6 for a load. With
    // the two swapped, both calls are ignored.
    api->MovePluginTo(3333, ChainPosition{41, 2}, 6);
    api->LoadPluginAt(ChainPosition{41, 2}, 7, "Delay");
    EXPECT_TRUE(owner.requests.empty());

    // A default ChainPosition has index -1, which is passed on unchanged rather than refused.
    api->MovePluginTo(3333, ChainPosition{}, 7);
    api->LoadPluginAt(ChainPosition{41, 2}, 6, "Delay");
    api->Download("https://example.org/a.zip", "Downloads", true);
    ASSERT_EQ(owner.requests.size(), 3u);
    EXPECT_EQ(owner.requests[0].kind, Kind::MovePlugin);
    EXPECT_EQ(owner.requests[0].moduleId, 3333);
    EXPECT_EQ(owner.requests[0].position.index, -1) << "no destination: the module leaves";
    EXPECT_EQ(owner.requests[1].kind, Kind::LoadPlugin);
    EXPECT_EQ(owner.requests[1].threadName, "loadpluginthread");
    EXPECT_EQ(owner.requests[1].position.chainHeadId, 41);
    EXPECT_EQ(owner.requests[1].position.index, 2);
    EXPECT_EQ(owner.requests[1].text, "Delay");
    EXPECT_EQ(owner.requests[2].kind, Kind::Download);
    EXPECT_EQ(owner.requests[2].threadName, "downloadfile");
    EXPECT_EQ(owner.requests[2].folder, "Downloads");
    EXPECT_TRUE(owner.requests[2].overwrite);
}

TEST_F(MotherModuleAPITest, TheAudioThreadsCommandsAndMessagesWaitForTheTimerInOrder)
{
    // Both strings are built before the counter starts, so that their own storage is not counted
    // against the API.
    const std::string step = "+1";
    const std::string message = "Error: Too high buffersize!";
    {
        // Marks this thread as the audio thread until the block ends. The API then parks its
        // requests instead of handing them to the owner, which is why the owner and the message
        // are still empty right after it.
        const RealtimeThreadScope realtime;
        AllocationCounter counter;
        api->RunCommand(0, 3, step);
        api->SetMessage(message);
        api->RunCommand(7, 0, {});
        EXPECT_EQ(counter.count(), 0) << "nothing is built or locked on the audio thread";
    }
    EXPECT_TRUE(owner.requests.empty());
    EXPECT_EQ(api->TakeMessage(), "");

    // Plays the role of the timer. The message was set between two commands, yet both commands
    // arrive in the order they were asked for.
    api->RunAudioThreadRequests();
    ASSERT_EQ(owner.requests.size(), 2u);
    EXPECT_EQ(owner.requests[0].kind, InterfaceCommandKind::LoadPatch);
    EXPECT_EQ(owner.requests[0].text, "+1");
    EXPECT_EQ(owner.requests[1].kind, InterfaceCommandKind::ShowExternalPluginWindow);
    EXPECT_EQ(owner.requests[1].value, 7);
    EXPECT_EQ(api->TakeMessage(), message);
    // Logging was not enabled in this test, so the message is logged by force, at the time the
    // ring is emptied.
    EXPECT_NE(DrainLog().find(message), std::string::npos);
    api->RunAudioThreadRequests();
    EXPECT_EQ(owner.requests.size(), 2u) << "each request runs once";

    // A full ring drops and counts what does not fit; the rest still run in order.
    {
        const RealtimeThreadScope realtime;
        // The ring keeps one slot free, so it takes kCapacity - 1 of the kCapacity + 3 requests
        // and drops 4. The newest are lost, unlike in the log queue: the values kept run from 0 to
        // kCapacity - 2.
        for (int i = 0; i < AudioThreadRequests::kCapacity + 3; ++i)
            api->RunCommand(i, 0, {});
    }
    owner.requests.clear();
    api->RunAudioThreadRequests();
    ASSERT_EQ(owner.requests.size(), static_cast<std::size_t>(AudioThreadRequests::kCapacity - 1));
    EXPECT_EQ(owner.requests.back().value, AudioThreadRequests::kCapacity - 2);
    EXPECT_EQ(api->audioRequests.Dropped(), 4);
}

TEST_F(MotherModuleAPITest, AReloadReadsThePatchPathOnlyUnderThePlayerLock)
{
    owner.currentPatch.path = "/p/My Patch.patch";
    std::atomic<bool> held{false}, release{false};
    // A second thread holds the lock, so that the calls made on this one find it taken.
    std::thread loader([&] {
        const std::lock_guard hold(player->playerLock); // a load writes the path under it
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    // Without this wait the reload could run before the lock is held, and the test would prove
    // nothing.
    while (!held)
        std::this_thread::yield();
    api->ReloadCurrentPatch();
    {
        const RealtimeThreadScope realtime;
        api->RunCommand(0, 4, {}); // asked after the reload: waits behind it
    }
    // The reload cannot get the lock, so it stays in the ring, and the save asked for after it
    // stays as well. Letting the save through would swap the two.
    api->RunAudioThreadRequests();
    EXPECT_TRUE(owner.requests.empty()) << "the timer never waits for a load, nor reads its path";
    // The loader is joined before the next run, so the lock is certainly free and the reload can
    // read the path.
    release = true;
    loader.join();
    api->RunAudioThreadRequests();
    ASSERT_EQ(owner.requests.size(), 2u);
    EXPECT_EQ(owner.requests[0].kind, InterfaceCommandKind::LoadPatch);
    EXPECT_EQ(owner.requests[0].text, "/p/My Patch.patch");
    EXPECT_EQ(owner.requests[1].kind, InterfaceCommandKind::SavePatch);

    owner.requests.clear();
    // With an empty path the reload still queues a load, using a fixed text in place of the path.
    owner.currentPatch.path.clear();
    api->ReloadCurrentPatch();
    api->RunAudioThreadRequests();
    ASSERT_EQ(owner.requests.size(), 1u);
    EXPECT_EQ(owner.requests[0].text, "AMBRIN MINI") << "no patch yet: the edition's default";
}

TEST_F(MotherModuleAPITest, StatusTextIsReadAsLatin1AndTakenOnce)
{
    juce::String out = "unchanged";
    EXPECT_FALSE(api->TakeStatusText(out));
    // The single byte E9 is the character of that code in Latin-1, so it comes out as one
    // character, which takes the two bytes C3 A9 in UTF-8.
    api->SetStatusText("\xE9");
    // A null text is ignored; it does not wipe the text still waiting to be taken.
    api->SetStatusText(nullptr);
    ASSERT_TRUE(api->TakeStatusText(out));
    EXPECT_EQ(out.length(), 1);
    EXPECT_EQ(out[0], static_cast<juce::juce_wchar>(0xE9));
    EXPECT_EQ(out.toStdString(), "\xC3\xA9");
    // The first take emptied the store, so this one returns false and must not touch the caller's
    // string.
    out = "kept";
    EXPECT_FALSE(api->TakeStatusText(out));
    EXPECT_EQ(out, "kept");
}

TEST_F(MotherModuleAPITest, SkinDefaultsAreSharedWithModuleSideAPIs)
{
    const HostSettings* skin = api->GetSkin();
    EXPECT_EQ(std::vector<float>(skin->styleLevels, skin->styleLevels + 5),
              (std::vector<float>{0.65f, 0.65f, 0.2f, 0.6f, 0.3f}));
    EXPECT_EQ(skin->flatStyle, 0);
    EXPECT_EQ(skin->styleEnabled, 1);
    EXPECT_EQ(api->GetNoteRange().low, 40);
    EXPECT_EQ(api->GetNoteRange().high, 103);
    EXPECT_EQ(api->GetInputGain(), 1.0f);
    EXPECT_EQ(api->GetGate(), 0.14f);

    // The caller owns the child. It keeps no settings of its own: its setters write to the
    // parent's record, and GetSkin returns the very same address from both.
    std::unique_ptr<ModuleAPI> child(api->CreateChildAPI());
    child->SetNoteRange(38, 102);
    child->SetGate(0.5f);
    EXPECT_EQ(api->GetSkin()->lowNote, 38);
    EXPECT_EQ(api->GetGate(), 0.5f);
    EXPECT_EQ(child->GetSkin(), api->GetSkin());
    EXPECT_EQ(child->GetHostIndex(), 0);
    // A child's message goes to the parent's store and log, and is logged although logging is off.
    child->SetMessage("from a module");
    EXPECT_EQ(api->TakeMessage(), "from a module");
    EXPECT_EQ(DrainLog(), "from a module\n");
}

TEST_F(MotherModuleAPITest, CablesAreMadeAndUndoneInTheEditGrid)
{
    const ParameterSlot* edit = api->GetEditRow(0);
    // Fetches the row on each call, so the checks below look at the live edit grid and not at a
    // copy.
    auto cell = [&](int host, int slot) { return api->GetEditRow(host) + slot; };
    ASSERT_NE(edit, nullptr);

    // The first pair names the reading cell when the second pair is on host 32, so cell (5, 3)
    // ends up pointing at (32, 7).
    ASSERT_TRUE(api->ConnectSlot(5, 3, 32, 7)); // a controller of host 32 into (5, 3)
    EXPECT_EQ(cell(5, 3)->type, SlotType::Cable);
    EXPECT_EQ(cell(5, 3)->cableTarget, cell(32, 7));
    const CableSource fromController = api->FindCableSource(cell(5, 3));
    EXPECT_EQ(fromController.host, 32);
    EXPECT_EQ(fromController.parameter, 7);

    // With host 12 in the second pair the cable runs the other way: (12, 7) reads from (5, 3).
    // That cell is now both a reader and a source, in the chain (32, 7) to (5, 3) to (12, 7).
    ASSERT_TRUE(api->ConnectSlot(5, 3, 12, 7)); // (5, 3) into (12, 7)
    EXPECT_EQ(cell(12, 7)->cableTarget, cell(5, 3));
    EXPECT_TRUE(api->IsCableSource(cell(5, 3)));
    EXPECT_FALSE(api->IsCableSource(cell(12, 7)));
    EXPECT_FALSE(api->ConnectSlot(-1, 0, 2, 2));
    EXPECT_FALSE(api->ConnectSlot(12, 7, 5, 3)); // would close a loop

    // Sources beyond cell 19 or in row 0 are not named; cables kept beyond cell 19 are not
    // seen as reading from their source.
    ASSERT_TRUE(api->ConnectSlot(6, 21, 13, 1));
    EXPECT_EQ(api->FindCableSource(cell(13, 1)).host, -1);
    ASSERT_TRUE(api->ConnectSlot(0, 2, 13, 3));
    EXPECT_EQ(api->FindCableSource(cell(13, 3)).parameter, -1);
    ASSERT_TRUE(api->ConnectSlot(6, 2, 13, 21));
    EXPECT_FALSE(api->IsCableSource(cell(6, 2)));
    EXPECT_TRUE(api->IsGridLoopFree());

    // Neither call names the cell holding the cable, so it must survive both. The third call names
    // (12, 7), which resets the type and clears the pointer.
    api->DisconnectSlot(0, 7, 0);
    api->DisconnectSlot(12, 6, 0);
    EXPECT_EQ(cell(12, 7)->type, SlotType::Cable);
    api->DisconnectSlot(12, 7, 0);
    EXPECT_NE(cell(12, 7)->type, SlotType::Cable);
    EXPECT_EQ(cell(12, 7)->cableTarget, nullptr);

    // Published, the audio thread takes the edit copy with its next block.
    EXPECT_TRUE(api->PublishGrid());
    SignalValue in = ConstantMono(128, 0.0f);
    StereoBlock out{};
    out.count = 128;
    player->Process(&in, &out, -1, {}, nullptr, 44100);
    EXPECT_EQ(api->GetAudioRow(5)[3].type, SlotType::Cable);
    // The target must point into the audio grid's own row 32. A pointer copied as it was would
    // still lead into the edit grid, which can change while audio is running.
    EXPECT_EQ(api->GetAudioRow(5)[3].cableTarget, api->GetAudioRow(32) + 7);

    // Writing to host 100 is ignored and reading host -1 gives 0, so hosts outside the grid are
    // harmless to ask for.
    EXPECT_EQ(api->GetSlotControlKind(4, 9), 7);
    api->SetSlotControlKind(4, 9, 3);
    api->SetSlotControlKind(100, 0, 3);
    EXPECT_EQ(api->GetSlotControlKind(4, 9), 3);
    EXPECT_EQ(api->GetSlotControlKind(-1, 0), 0);
    EXPECT_EQ(api->GetModuleTree(), &player->moduleTree);
    EXPECT_EQ(api->GetPlayerLock(), &player->playerLock);
}

TEST_F(MotherModuleAPITest, PluginScanMessagesAndAbort)
{
    owner.scanCount = 4;
    std::string message = "old";
    int count = 0;
    // With no scan the call returns false and empties the message, but still fills in the count.
    EXPECT_FALSE(api->NextScanMessage(message, &count));
    EXPECT_EQ(message, "");
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(api->AbortPluginScan()); // no scan: nothing to abort
    EXPECT_EQ(DrainLog(), "");

    EXPECT_TRUE(api->StartPluginScan());
    EXPECT_EQ(owner.scannerStarts, 1);
    FakeScan scan;
    scan.messages = {"Scanning Reverb"};
    // The owner keeps a plain pointer to this local object, so the scan has to stay alive for the
    // calls that follow.
    owner.scan = &scan;
    EXPECT_TRUE(api->NextScanMessage(message, &count));
    EXPECT_EQ(message, "Scanning Reverb");
    // The result tells whether a scan is running, not whether there was a message: with nothing
    // new it is true and the text is empty.
    EXPECT_TRUE(api->NextScanMessage(message, &count)); // running, nothing new
    EXPECT_EQ(message, "");

    // Aborting asks the scan to stop and returns false until it has finished, so a caller repeats
    // the call. The note goes to the log queue, although logging is off, and to the owner's log
    // file.
    EXPECT_FALSE(api->AbortPluginScan()); // not finished yet
    EXPECT_TRUE(scan.stopRequested);
    EXPECT_EQ(DrainLog(), "Abort plugin scanning\n");
    EXPECT_EQ(owner.logFile, std::vector<std::string>{"Abort plugin scanning"});
    scan.finished = true;
    EXPECT_FALSE(api->NextScanMessage(message, &count));
    EXPECT_TRUE(api->AbortPluginScan());
}

TEST_F(MotherModuleAPITest, ModulePlacesAndTheProcessorTable)
{
    // Id 0 marks an empty place, so searching for it finds nothing even though the places hold
    // that very value.
    EXPECT_EQ(api->FindModuleSlotRecord(0), nullptr); // every place is empty, id 0
    player->modulePlaces[7].moduleId = 4000;
    player->modulePlaces[9].moduleId = 4001;
    EXPECT_EQ(api->FindModuleSlotRecord(4001), &player->modulePlaces[9]);
    EXPECT_EQ(api->GetModuleSlotRecord(35), &player->modulePlaces[35]);
    // There are 36 places, so 35 is the last valid index.
    EXPECT_EQ(api->GetModuleSlotRecord(36), nullptr);
    // Listing adds to the map without clearing it: 4000 is overwritten with its real place, 4001
    // is added and the unrelated key 1 stays. That makes three; listing the empty places would
    // have added a key 0.
    std::map<std::uint32_t, ModuleSlotRecord*> places{{4000, nullptr}, {1, nullptr}};
    api->ListModuleSlots(places);
    EXPECT_EQ(places.size(), 3u);
    EXPECT_EQ(places[4000], &player->modulePlaces[7]);

    api->SetModuleColour(7, 0xff112233);
    // Index 40 lies past the last place and is ignored.
    api->SetModuleColour(40, 0xff112233);
    EXPECT_EQ(player->modulePlaces[7].panelStyle.colour, 0xff112233u);

    // Without a processor an entry counts as bypassed, and so does an index outside the table.
    EXPECT_TRUE(api->IsModuleBypassed(20)); // empty entry
    EXPECT_TRUE(api->IsModuleBypassed(100));
    player->SetProcessor(20, PassThrough("m"));
    EXPECT_FALSE(api->IsModuleBypassed(20));
    StateTextOutput output;
    EXPECT_FALSE(api->SaveModuleState(21, output, nullptr));
    EXPECT_FALSE(api->SaveModuleState(-1, output, nullptr));

    player->loads[3] = 0.25f;
    EXPECT_EQ(api->GetPlayerStatus()[3], 0.25f);
}

TEST_F(MotherModuleAPITest, InterfaceValuesTransportAndDisplay)
{
    api->SetHighlightedSlot(6, 2);
    int host = -1, slot = -1;
    EXPECT_TRUE(api->GetHighlightedSlot(&host, &slot));
    EXPECT_EQ(host, 6);
    // The API's own host index is 0, so the highlight moves from host 6 to host 0.
    api->HighlightOwnSlot(4);
    api->GetHighlightedSlot(&host, &slot);
    EXPECT_EQ(host, 0);
    EXPECT_EQ(slot, 4);

    float scale = 0.0f;
    EXPECT_EQ(api->GetDisplayGeometry(&scale).width, 1000);
    EXPECT_EQ(scale, 80.0f);
    // The sprite takes the new width and height, while the scale of 2.0 appears in param as 0.5.
    api->SetDisplayGeometry(1280, 800, 2.0f);
    const SpriteEntry display = api->MakeDisplaySprite();
    EXPECT_EQ(display.w, 1280.0f);
    EXPECT_EQ(display.h, 800.0f);
    EXPECT_EQ(display.param, 0.5f);
    EXPECT_EQ(api->GetDisplaySize().height, 800);

    api->RequestTransport(1);
    EXPECT_EQ(engine.transportRequest.load(), 1);
    api->Seek(false, 2.0);
    api->Seek(true, -1.0);
    EXPECT_EQ(engine.positionStep.load(), -1.0);
    engine.Prepare(48000, 256);
    engine.hostBlockSize = 512;
    int rate = 0, block = 0, hostBlock = 0, buffered = -1;
    EXPECT_TRUE(api->GetAudioSettings(&rate, &block, &hostBlock, &buffered));
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(hostBlock, 512);
    EXPECT_EQ(buffered, 0);
    // The last two outputs may be null when the caller needs just the rate and block size.
    EXPECT_TRUE(api->GetAudioSettings(&rate, &block, nullptr, nullptr));

    owner.directories["cabinets"] = "/home/me/cabs";
    EXPECT_EQ(api->LookupText("cabinets"), "/home/me/cabs");
    EXPECT_EQ(api->LookupText("missing"), "");
    // Looking up an unknown name leaves an entry for it in the owner's map.
    EXPECT_EQ(owner.directories.count("missing"), 1u);
    EXPECT_EQ(api->GetCurrentPatch(), &owner.currentPatch);
    EXPECT_EQ(api->GetCurrentPatch()->rows, 2);
    EXPECT_EQ(api->GetProductName(), "Ambrin");

    juce::PluginDescription reverb, unnamed;
    reverb.name = "Reverb";
    reverb.pluginFormatName = "Built-in";
    reverb.fileOrIdentifier = "Reverb";
    reverb.manufacturerName = "Quenby";
    reverb.category = "Effects";
    unnamed.fileOrIdentifier = "x";
    engine.pluginLists[1].addType(reverb);
    // The entry without a name is left out of the list, so one of the two remains.
    engine.pluginLists[1].addType(unnamed);
    const std::vector<PluginListEntry> effects = api->ListPlugins(1);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].fileOrIdentifier, "Reverb");
    EXPECT_EQ(effects[0].manufacturer, "Quenby");
    EXPECT_EQ(effects[0].category, "Effects");
    EXPECT_TRUE(api->ListPlugins(12).empty()); // category 0
    EXPECT_EQ(api->GetProductInfo()->editionCode, 30);
}

TEST_F(MotherModuleAPITest, DrawingAndTexturesDoNothingHere)
{
    api->AddSprite(SpriteEntry{});
    api->AddRectangle(1, 2, 3, 4);
    EXPECT_TRUE(api->GetSprites().empty());
    EXPECT_TRUE(api->GetControlRegions().empty());
    EXPECT_EQ(api->NewTexture(1), nullptr);
    EXPECT_EQ(api->NewButtonTexture("OK"), nullptr);
    EXPECT_EQ(api->GetDrawColour(), 0xffffffffu);
    EXPECT_FALSE(api->HasRawVoices());
    EXPECT_EQ(api->GetShare(3), 0.0f);
    EXPECT_EQ(api->TranslateIndex(17), 17);

    // The input record is handed out only while it names a texture.
    int tag = 0;
    SpriteEntry record;
    EXPECT_FALSE(api->GetInputRecord(&tag, &record));
    SpriteEntry pressed;
    pressed.x = 10.0f;
    // The address serves only to make the texture pointer non-null, which is what the API tests
    // for here.
    pressed.texture = reinterpret_cast<SecretTexture*>(&record);
    api->SetInputRecord(3, pressed);
    EXPECT_TRUE(api->GetInputRecord(&tag, &record));
    EXPECT_EQ(tag, 3);
    EXPECT_EQ(record.x, 10.0f);
}

TEST_F(MotherModuleAPITest, FilesAndUrls)
{
    // Opening the tree also creates its folder on disk, and the caller owns the returned object.
    std::unique_ptr<FileTree> patches(api->OpenPatchesTree());
    ASSERT_NE(patches, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(GetUserDataPath("Patches/Ambrin")));
    EXPECT_EQ(patches->RelativePath(), "Patches/Ambrin");

    // Static, so that the lambda below can reach it without a capture.
    static std::vector<std::string> opened;
    api->urlOpener = [](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    api->OpenURL("https://example.org/manual");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/manual"});
}

} // namespace

} // namespace ambrin
