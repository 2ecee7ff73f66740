/*
 * Exercises the way processors enter and leave the player's slots: a module factory makes one, it
 * is installed in the processor table, and the one it replaces moves to the engine's keep-alive
 * list until the message thread releases it. Failures are checked by their message texts, with an
 * empty text meaning success. The last test covers the editor windows kept in the table entries,
 * which need JUCE's GUI to be running.
 */
#include "patches/loading/PluginManager.h"

#include "engine/processors/ProcessorTable.h"
#include "tests/patches/loading/PatchTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ambrin {

namespace {

using namespace ambrin::test;

struct PluginManagerTest : ::testing::Test
{
    PlayerRig rig{false};
    TidewellPlayer& player = *rig.player;

    // Returns a shared reference, so a result that is kept would hold the processor alive; the
    // tests use it only within one expression.
    std::shared_ptr<Processor2> Entry(int host) { return player.processorTable[host].Get(); }
    // Reads the engine's list itself and not a copy, so it is called only while no other thread is
    // changing the list.
    const std::vector<std::shared_ptr<Processor2>>& KeepAlive() { return rig.engine.loadedProcessors; }
};

juce::PluginDescription Description(const char* name, const char* file)
{
    juce::PluginDescription d;
    d.name = name;
    d.fileOrIdentifier = file;
    return d;
}

// An error text from the factory wins even when a processor came with it. Without one, a null
// result is reported by the file, else by the name, else by neither, as the last three cases show.
// The slot keeps its previous processor in each case.
TEST_F(PluginManagerTest, FailuresGiveTheirTextsAndLeaveTheEntry)
{
    struct Case
    {
        const char* factoryError;
        bool returnsProcessor;
        const char* name;
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {"Could not load \"Synth\"", true, "Synth", "a.so", "Could not load \"Synth\""},
        {"", false, "Synth", "a.so", "Plugin a.so could not be loaded"},
        {"", false, "Synth", "", "Plugin Synth could not be loaded"},
        {"", false, "", "", "Plugin could not be loaded"},
    };
    const auto previous = std::make_shared<StateProcessor>("Previous");
    player.SetProcessor(7, previous);
    for (const Case& c : cases)
    {
        // Holds the id of no thread until the processor's destructor writes to it, so it is
        // declared outside the factory and outlives the processor.
        std::thread::id destroyedOn;
        const PluginManager::ModuleFactory factory = [&](ModuleAPI&, TidewellEngine&, const juce::PluginDescription&,
                                                         const LoadData&, int, juce::String& error) {
            error = c.factoryError;
            std::unique_ptr<StateProcessor> p;
            if (c.returnsProcessor)
            {
                p = std::make_unique<StateProcessor>("Made");
                p->destroyedOn = &destroyedOn;
            }
            return std::unique_ptr<Processor2>(std::move(p));
        };
        EXPECT_EQ(PluginManager::CreatePluginModule(player, 7, rig.services, Description(c.name, c.file), {}, factory),
                  juce::String(c.expected));
        if (c.returnsProcessor)
        {
            // The rejected processor was never in the table, so it is destroyed during the call,
            // on the calling thread, and doesn't pass through the keep-alive list.
            EXPECT_EQ(destroyedOn, std::this_thread::get_id()) << "released at once";
        }
        EXPECT_EQ(Entry(7), previous);
        EXPECT_TRUE(KeepAlive().empty());
    }
}

TEST_F(PluginManagerTest, SuccessInstallsTheProcessorAndKeepsTheOldOneAlive)
{
    RecordingFactory factory;
    NotationNode tree('b', "");
    LoadData state;
    // The state only points to the local tree, which has to live until the call returns. An empty
    // tree is enough, as the test asks only whether the factory was given one.
    state.stateTree = &tree;
    const auto old = std::make_shared<StateProcessor>("Old");
    player.SetProcessor(12, old);

    EXPECT_EQ(PluginManager::CreatePluginModule(player, 12, rig.services, Description("Dynamics", ""), state,
                                                factory.Function()),
              "");
    ASSERT_EQ(factory.calls.size(), 1u);
    EXPECT_EQ(factory.calls[0].hostIndex, 12);
    EXPECT_TRUE(factory.calls[0].hadTree);
    ASSERT_NE(Entry(12), nullptr);
    EXPECT_EQ(Entry(12)->GetName(), "Dynamics");
    ASSERT_EQ(KeepAlive().size(), 1u);
    // The replaced processor is held by the list and not just by the local variable old, which
    // alone would not show that it is kept.
    EXPECT_EQ(KeepAlive()[0], old);
}

TEST_F(PluginManagerTest, RegisterKeepsEachProcessorOnceAndEmptiesWithNull)
{
    const auto p = std::make_shared<StateProcessor>("P");
    const auto q = std::make_shared<StateProcessor>("Q");
    const auto r = std::make_shared<StateProcessor>("R");
    // Slot 3 was empty, so nothing joins the list here. Then q replaces p and the list is {p}, p
    // replaces q and it is {p, q}, and r replaces p, which is already listed, so it stays {p, q}.
    EXPECT_EQ(PluginManager::RegisterPlugin(player, 3, p), p);
    PluginManager::RegisterPlugin(player, 3, q);
    PluginManager::RegisterPlugin(player, 3, p); // back again: q joins the list
    PluginManager::RegisterPlugin(player, 3, r); // p is in the list already
    EXPECT_EQ(KeepAlive(), (std::vector<std::shared_ptr<Processor2>>{p, q}));

    // Registering null empties the slot, and the processor that was in it joins the list like any
    // other that is replaced.
    EXPECT_EQ(PluginManager::RegisterPlugin(player, 3, nullptr), nullptr);
    EXPECT_EQ(Entry(3), nullptr);
    EXPECT_EQ(KeepAlive().back(), r);
    // Slot 100 is refused: the result is null although a processor was passed.
    EXPECT_EQ(PluginManager::RegisterPlugin(player, 100, p), nullptr);
}

TEST_F(PluginManagerTest, LoadPluginStateTexts)
{
    const auto refusing = std::make_shared<StateProcessor>("Refusing");
    // Makes LoadState return false after it has read the entries, which LoadPluginState has to
    // turn into an error text.
    refusing->acceptsState = false;
    const auto accepting = std::make_shared<StateProcessor>("Accepting");
    NotationNode tree('b', "");
    // An entry node carries the key as its text and the value as a child node, which is the shape
    // StateProcessor::LoadState reads into lines.
    auto entry = std::make_unique<NotationNode>(NotationNode::kEntry, "gain");
    entry->Append(std::make_unique<NotationNode>(NotationNode::kNumber, "0.50"));
    tree.Append(std::move(entry));
    LoadData state;
    state.stateTree = &tree;

    EXPECT_EQ(PluginManager::LoadPluginState(nullptr, state), "No plugin for loading state");
    EXPECT_EQ(PluginManager::LoadPluginState(refusing, state), "Could not load plugin state");
    EXPECT_EQ(PluginManager::LoadPluginState(accepting, state), "");
    ASSERT_EQ(accepting->lines.size(), 1u);
    EXPECT_EQ(accepting->lines[0].second, "0.50");
}

// A processor the audio thread still holds when it is replaced is destroyed neither by the
// audio thread nor by the replacing thread, but by the message thread's release.
TEST_F(PluginManagerTest, ReplacedProcessorsAreDestroyedByTheRelease)
{
    std::thread::id destroyedOn;
    {
        auto p = std::make_shared<StateProcessor>("Held");
        p->destroyedOn = &destroyedOn;
        // Moved in, so that no local reference is left here to keep the processor alive and hide
        // an early destruction.
        PluginManager::RegisterPlugin(player, 5, std::move(p));
    }
    std::atomic<bool> acquired{false}, replaced{false};
    // Takes a reference as the audio thread would and spins until the replacement is done, so the
    // slot changes while the processor is in use.
    std::thread audio([&] {
        std::shared_ptr<Processor2> held = player.processorTable[5].TryAcquire();
        acquired = true;
        while (!replaced)
            std::this_thread::yield();
        held.reset(); // the audio thread lets go of its reference
    });
    while (!acquired)
        std::this_thread::yield();
    // Runs on a thread of its own so that a destruction during the replacement would record a
    // different id from the release below, which runs on the test's thread.
    std::thread command([&] { PluginManager::RegisterPlugin(player, 5, std::make_shared<StateProcessor>("New")); });
    command.join();
    replaced = true;
    audio.join();

    // Both threads have ended and the destructor has not run: the reference in the keep-alive list
    // is what still holds the processor.
    EXPECT_EQ(destroyedOn, std::thread::id());
    EXPECT_EQ(KeepAlive().size(), 1u);

    EXPECT_TRUE(ReleaseOneUnusedProcessor(player));
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
    EXPECT_TRUE(KeepAlive().empty());
    // Nothing is left to release, since the new processor is in the table and not in the list.
    EXPECT_FALSE(ReleaseOneUnusedProcessor(player));
}

// The GUI is started after the base fixture's player and shut down before it. Windows live in the
// player's table, so a test must close them before it ends.
struct PluginWindowTest : PluginManagerTest
{
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(PluginWindowTest, ClosingStoresThePositionAndClearsTheEntry)
{
    ProcessorTableEntry& entry = player.processorTable[9];
    EXPECT_EQ(entry.windowX, 100);
    EXPECT_EQ(entry.windowY, 100);

    // Owned by the window once passed to it. The SafePointer turns null when the component is
    // deleted, which shows below that closing the window deletes the editor too.
    auto* editor = new juce::Component();
    juce::Component::SafePointer<juce::Component> editorAlive(editor);
    entry.window =
        std::make_unique<PluginManager::VSTPluginWindow>(entry, "", editor, juce::DocumentWindow::closeButton);
    EXPECT_EQ(entry.window->getDesktopScaleFactor(), 1.0f);
    entry.window->setTopLeftPosition(300, 200);
    // Closing destroys the window from within its own call, by clearing entry.window, so a pointer
    // to the window must not be used afterwards.
    entry.window->closeButtonPressed();
    EXPECT_EQ(entry.window, nullptr);
    EXPECT_EQ(editorAlive.getComponent(), nullptr);
    EXPECT_EQ(entry.windowX, 300);
    EXPECT_EQ(entry.windowY, 200);

    for (int host : {2, 4})
    {
        ProcessorTableEntry& e = player.processorTable[host];
        e.window = std::make_unique<PluginManager::VSTPluginWindow>(e, "", nullptr, 0);
        e.window->setTopLeftPosition(10 * host, 20);
    }
    // Stores positions as the close button does: slot 4 was moved to x = 10 * 4, so its entry
    // holds 40 afterwards.
    PluginManager::CloseAllPluginWindows(player);
    EXPECT_EQ(player.processorTable[2].window, nullptr);
    EXPECT_EQ(player.processorTable[4].windowX, 40);
}

} // namespace

} // namespace ambrin
