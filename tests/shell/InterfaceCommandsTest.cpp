/*
 * Drives the interface's commands from request to result: a command is made, queued and ticked
 * until the interface is idle, and the message it left is read back. The fixture replaces the
 * interface's extension functions with lambdas that note their calls, so a test can compare an
 * ordered list of events with the one it expects. Where a chooser would supply the input, the
 * command is not queued; its callback is called by hand and the command is polled until it ends.
 * Tests about chains first build them in the player's module tree, under the player lock.
 */
#include "shell/InterfaceCommands.h"
#include "engine/grid/ModuleTree.h"
#include "tests/shell/InterfaceTestSupport.h"

#include <atomic>
#include <mutex>

namespace ambrin {

using namespace shelltest;

namespace {

CommandRequest Request(InterfaceCommandKind kind)
{
    CommandRequest request;
    request.kind = kind;
    return request;
}

class CommandsTest : public InterfaceTest
{
protected:
    void SetUp() override
    {
        vi = Make();
        // Everything the patch and module work does is noted here.
        vi->extensions.closePluginWindows = [this](VireloInterface&) { Note("close windows"); };
        vi->extensions.loadDefaultModules = [this](VireloInterface&) { Note("default modules"); };
    }

    // Takes the lock because events come from the commands' own threads as well as from the test's
    // thread.
    void Note(const std::string& event)
    {
        const std::lock_guard guard(lock);
        events.push_back(event);
    }
    // Hands over the events and leaves the list empty, so the next call returns just what was
    // noted since this one.
    TextLines Events()
    {
        const std::lock_guard guard(lock);
        return std::exchange(events, {});
    }

    // Queues the command, ticks until no command is queued or running, and returns the
    // pending message it left.
    std::string Run(std::unique_ptr<InterfaceCommand> command)
    {
        vi->Queue(std::move(command));
        // An ASSERT would need a function returning void, so a timeout is recorded with EXPECT and
        // the message is still returned to the caller.
        EXPECT_TRUE(TickUntil(*vi, [&] { return vi->IsIdle(); }));
        return vi->MainApi().TakeMessage();
    }

    // Polls a command that is not queued (a chooser's callback is called by hand).
    static bool Finishes(InterfaceCommand& command, std::string& message)
    {
        // A thousand rounds with a sleep of 1 ms give the command's thread at least about a second
        // to end before the caller's assertion fails.
        for (int i = 0; i < 1000; ++i)
        {
            if (command.IsFinished(message))
                return true;
            juce::Thread::sleep(1);
        }
        return false;
    }

    template <typename C, typename... A>
    std::unique_ptr<C> Command(A&&... args)
    {
        auto command = std::make_unique<C>(std::forward<A>(args)...);
        // The link to the interface is set here because several tests call Chosen or Invoke on the
        // command without queueing it.
        command->vireloInterface = vi.get();
        return command;
    }

    std::unique_ptr<VireloInterface> vi;
    // Guards events, which command threads and the test thread both reach.
    std::mutex lock;
    TextLines events;
};

} // namespace

// MakeCommand needs no interface object, so this runs without the fixture. The thread name tells
// which kind of command came out and whether it works on a thread at all.
TEST(InterfaceCommands, EachRequestBecomesItsCommandWithItsThreadName)
{
    using Kind = InterfaceCommandKind;
    struct Case
    {
        Kind kind;
        const char* thread; // empty: runs on the message thread
    };
    const Case cases[] = {
        {Kind::ShowExternalPluginWindow, ""},
        {Kind::CloseAllExternalVSTWindows, ""},
        {Kind::ClearPatch, "clearpatchthread"},
        {Kind::LoadPatch, "loadpatchthread"},
        {Kind::SavePatch, ""},
        {Kind::SharePatch, ""},
        {Kind::LoadPlugin, "loadpluginthread"},
        {Kind::MovePlugin, ""},
        {Kind::BrowseResource, "browseresource"},
        {Kind::LoadResource, "loadresource"},
        {Kind::Download, "downloadfile"},
    };
    for (const Case& c : cases)
    {
        const std::unique_ptr<InterfaceCommand> command = VireloInterface::MakeCommand(Request(c.kind));
        ASSERT_NE(command, nullptr) << c.thread;
        // A command that is not a thread fails the cast and gives the empty string, which is what
        // the table holds for it.
        auto* thread = dynamic_cast<juce::Thread*>(command.get());
        EXPECT_EQ(thread != nullptr ? thread->getThreadName().toStdString() : std::string(), c.thread);
    }
    // Selecting a folder has no entry in the table of request kinds, so its command is built
    // directly.
    EXPECT_EQ(VireloInterface::SelectFolderCommand("cabinets").getThreadName(), "selectfolder");
}

TEST_F(CommandsTest, ModuleApiRequestsAreQueuedForTheirQueue)
{
    // The interface queues a download of its own when it is built, so the count is compared with
    // this starting value and not with zero.
    const int downloads = vi->Commands().Downloads().GetNumQueued();
    vi->MainApi().RunCommand(0, 3, "AMBRIN MINI");
    vi->MainApi().RunCommand(0, 1, "");
    vi->MainApi().RunCommand(0, 6, ""); // has an operation of its own
    vi->MainApi().Download("https://host/a.zip", "Patches", false);
    // No tick has run, so nothing has left the queues yet. Requests 3 and 1 make the two commands,
    // request 6 adds none, and the download is counted in its own queue.
    EXPECT_EQ(vi->Commands().Commands().GetNumQueued(), 2);
    EXPECT_EQ(vi->Commands().Downloads().GetNumQueued(), downloads + 1);
}

// Open plug-in windows are closed before the loader is called, and the default modules follow just
// when the loader returns false. The loader's text becomes the pending message in both cases.
TEST_F(CommandsTest, LoadPatchLoadsOnItsThreadAndFallsBackToTheDefaultModules)
{
    struct Case
    {
        bool loads;
        const char* loaderText;
        TextLines events;
    };
    const Case cases[] = {
        {true, "", {"close windows", "load AMBRIN MINI on loadpatchthread"}},
        {false, "Could not read patch", {"close windows", "load AMBRIN MINI on loadpatchthread", "default modules"}},
    };
    for (const Case& c : cases)
    {
        // The loader runs on the command's thread and reads c by reference, so the wait for idle
        // below has to succeed before the loop moves on to the next case.
        vi->extensions.loadPatch = [&](VireloInterface&, const std::string& name, std::string& message) {
            // getCurrentThread returns null outside a JUCE thread, so this line also depends on
            // the load running on the command's thread.
            Note("load " + name + " on " + juce::Thread::getCurrentThread()->getThreadName().toStdString());
            message = c.loaderText;
            return c.loads;
        };
        vi->MainApi().RunCommand(0, 3, "AMBRIN MINI");
        ASSERT_TRUE(TickUntil(*vi, [&] { return vi->IsIdle(); }));
        EXPECT_EQ(vi->MainApi().TakeMessage(), c.loaderText);
        EXPECT_EQ(Events(), c.events);
    }

    // Without a patch loader the load says so and still installs the default modules.
    vi->extensions.loadPatch = nullptr;
    EXPECT_EQ(Run(Command<VireloInterface::LoadPatchCommand>("AMBRIN MINI")), "Patch loading is not available");
    EXPECT_EQ(Events(), (TextLines{"close windows", "default modules"}));
}

// An empty choice stands for a cancelled chooser: the command must still end, with an empty
// message and no work done. A real choice is worked on as if it had been given with the request.
TEST_F(CommandsTest, ChooserCommandsFinishSilentlyWhenCancelledAndWorkOnTheChoice)
{
    vi->extensions.loadPatch = [&](VireloInterface&, const std::string& name, std::string& message) {
        Note("load " + name);
        return true;
    };
    // Starts with text in it, so the check below proves that IsFinished overwrites the message
    // with an empty one.
    std::string message = "unchanged";
    auto cancelled = Command<VireloInterface::LoadPatchCommand>("");
    cancelled->Chosen("");
    ASSERT_TRUE(Finishes(*cancelled, message));
    EXPECT_EQ(message, "");
    auto chosen = Command<VireloInterface::LoadPatchCommand>("");
    chosen->Chosen("/patches/mine.patch");
    ASSERT_TRUE(Finishes(*chosen, message));
    EXPECT_EQ(chosen->PatchName(), "/patches/mine.patch");
    // One load in the list means the cancelled command never reached the loader. There is no
    // "close windows" either, as Chosen goes straight to the load.
    EXPECT_EQ(Events(), TextLines{"load /patches/mine.patch"});

    auto folder = Command<VireloInterface::SelectFolderCommand>("samplebanks");
    folder->Chosen("/music/banks");
    ASSERT_TRUE(Finishes(*folder, message));
    EXPECT_EQ(vi->MainApi().LookupText("samplebanks"), "/music/banks");
    // Cancelling a second time round must keep the folder stored by the first choice, not replace
    // it with the empty path.
    auto keep = Command<VireloInterface::SelectFolderCommand>("samplebanks");
    keep->Chosen("");
    ASSERT_TRUE(Finishes(*keep, message));
    EXPECT_EQ(vi->MainApi().LookupText("samplebanks"), "/music/banks");

    auto save = Command<VireloInterface::SavePatchCommand>();
    EXPECT_FALSE(save->IsFinished(message)) << "while its chooser is open";
    // An empty path ends the command as a cancelled chooser does; until this call IsFinished stays
    // false.
    save->WritePatchArchive("");
    EXPECT_TRUE(save->IsFinished(message));
}

// Clearing goes through the same loader as loading, with an empty name. The loader's message
// "cleared" is dropped, so the user sees nothing.
TEST_F(CommandsTest, ClearPatchLoadsTheEmptyPatchAndReportsNothing)
{
    vi->extensions.loadPatch = [&](VireloInterface&, const std::string& name, std::string& message) {
        Note("load '" + name + "'");
        message = "cleared";
        return true;
    };
    EXPECT_EQ(Run(VireloInterface::MakeCommand(Request(InterfaceCommandKind::ClearPatch))), "");
    EXPECT_EQ(Events(), (TextLines{"close windows", "load ''"}));
}

// Covers the choice of slot: an empty position takes the first free user slot, and an occupied one
// reuses the slot of the module it replaces. The id found in that slot after creation is then
// written into the node.
TEST_F(CommandsTest, LoadPluginPicksItsSlotAndWritesTheNewModuleIntoTheNode)
{
    TidewellPlayer& player = *vi->Player();
    vi->extensions.createModule = [&](VireloInterface&, int host, const std::string& name, const std::string& state,
                                      int flag) {
        Note("create " + name + " in " + std::to_string(host) + " flag " + std::to_string(flag));
        // Creation leaves its result in the slot's moduleId, and 500 + host makes the slot
        // readable from the id: 510 can only come from slot 10.
        player.modulePlaces[host].moduleId.store(500 + host);
        return std::string();
    };
    // With 6 to 9 taken, the first free slot is 10. Slot 12 holds module 112, the one that sits in
    // the chain below.
    for (int slot = 6; slot <= 9; ++slot)
        player.modulePlaces[slot].moduleId.store(100 + slot);
    player.modulePlaces[12].moduleId.store(112);
    // One chain headed by module 4000: an empty position 1, module 112 at position 2.
    {
        const std::lock_guard guard(player.playerLock);
        ModuleTreeNode chain;
        chain.SetChild(0, 4000);
        chain.SetChild(2, 112);
        player.moduleTree.children.push_back(chain);
    }
    // Walks from the tree's root on each call and returns the id by value, because a command may
    // add positions and so move the nodes in memory.
    const auto at = [&](int index) {
        const std::lock_guard guard(player.playerLock);
        return player.moduleTree.children[0].children[static_cast<std::size_t>(index)].moduleId;
    };

    // Position 1 is empty, so the module goes to slot 10 and the node receives 510.
    EXPECT_EQ(Run(Command<VireloInterface::LoadPluginCommand>(ChainPosition{4000, 1}, "Delay")), "");
    EXPECT_EQ(at(1), 510);
    // Position 2 holds 112, which lives in slot 12. The new module goes there although slot 11 is
    // free, and the node changes from 112 to 512.
    EXPECT_EQ(Run(Command<VireloInterface::LoadPluginCommand>(ChainPosition{4000, 2}, "Chorus")), "");
    EXPECT_EQ(at(2), 512);
    EXPECT_EQ(Events(),
              (TextLines{"close windows", "create Delay in 10 flag 1", "close windows", "create Chorus in 12 flag 1"}));

    // Every user slot taken: reported from Invoke, no thread, nothing created.
    for (int slot = 6; slot <= 31; ++slot)
        player.modulePlaces[slot].moduleId.store(100 + slot);
    const ChainPosition node{4000, 3};
    auto full = Command<VireloInterface::LoadPluginCommand>(node, "Delay");
    EXPECT_EQ(full->Invoke(), "No space for modules");
    std::string message;
    // A command refused in Invoke must count as finished at once, since no thread will ever end
    // it.
    EXPECT_TRUE(full->IsFinished(message));
    EXPECT_FALSE(full->isThreadRunning());
    // The windows are closed before the search for a slot, so this event appears even when the
    // load is refused.
    EXPECT_EQ(Events(), TextLines{"close windows"});

    // Without module creation the slot stays empty and the node says so.
    vi->extensions.createModule = nullptr;
    // An id of 0 marks a slot as free, so slot 20 is now the one place left.
    player.modulePlaces[20].moduleId.store(0);
    EXPECT_EQ(Run(Command<VireloInterface::LoadPluginCommand>(node, "Delay")), "Module creation is not available");
    // The chain was built with positions 0 to 2, so this read relies on position 3 having been
    // made by the command. It holds 0 because no module was created.
    EXPECT_EQ(at(3), 0);
}

TEST_F(CommandsTest, ResourcesGoToTheProcessorOfTheirHostOrToNoone)
{
    vi->Player()->processorTable[5].Exchange(std::make_shared<ResourceProcessor>());
    // Slot 6 has no processor, and -1 must be caught before it is used as an index. These hosts
    // get the same message as 100.
    const std::pair<int, const char*> cases[] = {{5, "Loaded /s/a.wav"},
                                                 {6, "Loading resource to noone"},
                                                 {-1, "Loading resource to noone"},
                                                 {100, "Loading resource to noone"}};
    for (const auto& [host, text] : cases)
        EXPECT_EQ(Run(Command<VireloInterface::LoadResourceCommand>(host, "/s/a.wav")), text) << host;

    std::string message;
    // The choice is loaded into host 5, the slot that received a processor above, and the
    // processor's answer becomes the message.
    auto browse = Command<VireloInterface::BrowseResourceCommand>(5, "*.wav");
    browse->Chosen("/s/b.wav");
    ASSERT_TRUE(Finishes(*browse, message));
    EXPECT_EQ(message, "Loaded /s/b.wav");
    auto cancelled = Command<VireloInterface::BrowseResourceCommand>(5, "*.wav");
    cancelled->Chosen("");
    ASSERT_TRUE(Finishes(*cancelled, message));
    EXPECT_EQ(message, "");
}

TEST_F(CommandsTest, ShareRevealsTheCurrentPatchFile)
{
    // The lambda below captures nothing, so the list it fills has to be static. It is cleared
    // first in case the test is repeated in one process.
    static std::vector<std::string> revealed;
    revealed.clear();
    vi->fileRevealer = [](const std::string& path) {
        revealed.push_back(path);
        return true;
    };
    EXPECT_EQ(Run(Command<VireloInterface::SharePatchCommand>()), "Please save your patch before sharing");
    vi->currentPatch.path = "/home/u/Patches/mine.patch";
    EXPECT_EQ(Run(Command<VireloInterface::SharePatchCommand>()), "");
    // A path ending in a slash names a folder and no file, so it is treated like a patch that was
    // never saved.
    vi->currentPatch.path = "/home/u/Patches/";
    EXPECT_EQ(Run(Command<VireloInterface::SharePatchCommand>()), "Please save your patch before sharing");
    // Both refused calls must leave the revealer alone, which leaves the one path from the
    // successful call.
    EXPECT_EQ(revealed, TextLines{"/home/u/Patches/mine.patch"});
}

TEST_F(CommandsTest, PluginWindowsAndMovesGoToThePluginManager)
{
    // The interface opens plug-in windows itself: an empty slot opens none.
    EXPECT_EQ(Run(VireloInterface::MakeCommand(Request(InterfaceCommandKind::ShowExternalPluginWindow))), "");
    EXPECT_EQ(vi->Player()->processorTable[0].window, nullptr);
    vi->extensions.movePlugin = nullptr; // a program without moves
    EXPECT_EQ(Run(Command<VireloInterface::MovePluginCommand>(7, ChainPosition{})), "Moving modules is not available");
    EXPECT_EQ(Run(Command<VireloInterface::CloseAllExternalVSTWindowsCommand>()), "");
    // One event comes from the refused move, which closes windows before it finds that it cannot
    // run, and one from the close command. Showing a window adds none.
    EXPECT_EQ(Events(), (TextLines{"close windows", "close windows"}));

    {
        const std::lock_guard guard(vi->Player()->playerLock);
        ModuleTreeNode chain;
        chain.SetChild(0, 4000);
        chain.SetChild(1, 9);
        vi->Player()->moduleTree.children.push_back(chain);
    }
    vi->extensions.showPluginWindow = [&](VireloInterface&, int host, float scale) {
        Note("show " + std::to_string(host) + " scale " + std::to_string(static_cast<int>(scale)));
    };
    vi->extensions.movePlugin = [&](VireloInterface& v, std::int32_t id, ModuleTreeNode* to) {
        // The move runs under the player lock, which the audio side only tries.
        std::atomic<bool> free{true};
        // The lock is tried from another thread because a thread that already holds a mutex may
        // not use try_lock on it to find out. The join makes the result ready before it is noted.
        std::thread([&] {
            free = v.Player()->playerLock.try_lock();
            if (free)
                v.Player()->playerLock.unlock();
        }).join();
        Note("move " + std::to_string(id) + " to " + std::to_string(to->moduleId) + (free ? " unlocked" : " locked"));
    };
    EXPECT_EQ(Run(Command<VireloInterface::ShowExternalPluginWindowCommand>(14, 0.0f)), "");
    EXPECT_EQ(Run(Command<VireloInterface::MovePluginCommand>(7, ChainPosition{4000, 1})), "");
    // Position 1 of chain 4000 holds module 9, so the move is handed that node. Windows are closed
    // before a move but not before a window is shown.
    EXPECT_EQ(Events(), (TextLines{"show 14 scale 0", "close windows", "move 7 to 9 locked"}));
}

// A command keeps a chain position, meaning the head module's id and an index, and looks up the
// node when it runs. A node pointer taken earlier would dangle once the tree is replaced.
TEST_F(CommandsTest, ChainPositionsAreFoundInTheTreeWhenTheCommandsRun)
{
    TidewellPlayer& player = *vi->Player();
    vi->extensions.createModule = [&](VireloInterface&, int host, const std::string& name, const std::string&, int) {
        Note("create " + name + " in " + std::to_string(host));
        player.modulePlaces[host].moduleId.store(600 + host);
        return std::string();
    };
    std::vector<std::pair<std::int32_t, ModuleTreeNode*>> moves;
    vi->extensions.movePlugin = [&](VireloInterface&, std::int32_t id, ModuleTreeNode* to) {
        moves.emplace_back(id, to);
    };
    // Throws the whole tree away and builds one chain that has just its head at position 0, which
    // is what makes older node addresses invalid.
    const auto chain = [&](std::int32_t head) {
        const std::lock_guard guard(player.playerLock);
        player.moduleTree.children.clear();
        ModuleTreeNode node;
        node.children.emplace_back(head);
        player.moduleTree.children.push_back(node);
    };

    // The request queued by a view carries the position, not a node.
    chain(4000);
    CommandRequest request = Request(InterfaceCommandKind::LoadPlugin);
    request.position = {4000, 3};
    request.text = "Chromatic";
    auto command = VireloInterface::MakeCommand(request);
    // A patch load between the click and the command replaces the whole tree.
    chain(4000);
    EXPECT_EQ(Run(std::move(command)), "");
    // The chain had one child, so reaching index 3 grows it to four. The module went to slot 6,
    // the first free one, which gives id 606.
    ASSERT_EQ(player.moduleTree.children[0].children.size(), 4u) << "the position is made";
    EXPECT_EQ(player.moduleTree.children[0].children[3].moduleId, 606);

    // The chain is gone: the module is still placed, no node is written.
    chain(4100);
    EXPECT_EQ(Run(Command<VireloInterface::LoadPluginCommand>(ChainPosition{4000, 1}, "Delay")), "");
    // Still just the head: the position belonged to chain 4000, and chain 4100 must not receive
    // the module. The module itself went to slot 7, as 6 was taken.
    EXPECT_EQ(player.moduleTree.children[0].children.size(), 1u);
    EXPECT_EQ(Events(), (TextLines{"close windows", "create Chromatic in 6", "close windows", "create Delay in 7"}));

    // A move onto a chain that has gone changes nothing; onto a present one it gets the node.
    EXPECT_EQ(Run(Command<VireloInterface::MovePluginCommand>(606, ChainPosition{4000, 2})), "");
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(Run(Command<VireloInterface::MovePluginCommand>(606, ChainPosition{4100, 2})), "");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, 606);
    // Compares addresses, so the move must be given the node inside the tree and not a copy, taken
    // after the chain has grown to hold position 2. The tree must not change before this check.
    EXPECT_EQ(moves[0].second, &player.moduleTree.children[0].children[2]);
}

TEST_F(CommandsTest, ScanForPluginsIsFinishedWhenTheScanIs)
{
    // Holds the scan open so that the unfinished state can be observed.
    juce::WaitableEvent gate;
    vi->extensions.scanPlugins = [&](PluginScanner& scanner) {
        Note(scanner.rescan ? "rescan" : "scan");
        gate.wait(-1);
    };
    std::string message;
    auto scan = Command<VireloInterface::ScanForPluginsCommand>(false);
    // The checks before gate.signal() are EXPECTs on purpose worth keeping: leaving the test early
    // would destroy the gate while the scan still waits on it without a time limit.
    EXPECT_TRUE(scan->IsFinished(message)) << "no scanner held";
    EXPECT_EQ(scan->Invoke(), "");
    EXPECT_FALSE(scan->IsFinished(message));
    vi->StartPluginScanner(true); // one scan at a time
    gate.signal();
    ASSERT_TRUE(Finishes(*scan, message));
    // The request made during the scan asked for a rescan, so a second scan would show up here as
    // "rescan" and in the log as a second line.
    EXPECT_EQ(Events(), TextLines{"scan"});
    const TextLines logged = LogFileLines();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Scan for plugins"), 1);
}

// The current patch's folder is used when it is the patches folder or lies below it. A path
// elsewhere, a bare patch name and an empty path fall back to the patches folder.
TEST(SavePatchStartFolder, TheCurrentPatchsFolderWhenItIsBelowThePatchesFolder)
{
    const juce::File patches("/home/u/Virelo/Patches/Ambrin");
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/Virelo/Patches/Ambrin/Live/set.patch", "/home/u/Virelo/Patches/Ambrin/Live"},
        {"/home/u/Virelo/Patches/Ambrin/set.patch", "/home/u/Virelo/Patches/Ambrin"},
        {"/elsewhere/set.patch", "/home/u/Virelo/Patches/Ambrin"},
        {"AMBRIN MINI", "/home/u/Virelo/Patches/Ambrin"},
        {"", "/home/u/Virelo/Patches/Ambrin"},
    };
    for (const auto& [current, start] : cases)
        EXPECT_EQ(SavePatchStartFolder(current, patches).getFullPathName(), start) << current;
}

} // namespace ambrin
