/*
 * Drives RenderSwitchComponent through its own callbacks (mouse, wheel, keys, timer, file drops,
 * resizing) and checks what comes out in fakes around it. EditorAPI keeps the commands and plug-in
 * loads, JournalServer writes the sprite server's life and sizes into a journal shared with the
 * fake pages, and the raw input record is read back directly. The fixture builds editors through
 * Make and owns them; creation, destruction and nearly all calls go through MessageThread::Run,
 * while the test thread compares results afterwards. Settings such as scale must be in place
 * before Make, and the journal is cleared just before the step under test.
 */
#include "engine/grid/ModuleTree.h"
#include "engine/processors/ProcessorTable.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"
#include "ui/RenderSwitchComponent.h"
#include "ui/VLLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace ambrin {

namespace {

using gltest::MessageThread;

// The main API as the editor uses it: commands, plug-in loads, accepted types, the current
// patch, the module tree and slot record 5.
class EditorAPI : public ambrin::test::FakeMainAPI
{
public:
    // Records the request and loads nothing, so a test sees the position, type and path exactly as
    // the component passed them.
    void LoadPluginAt(ChainPosition position, int type, const std::string& name) override
    {
        plugins.emplace_back(position, type, name);
    }
    bool IsKnownFileType(const std::string& name) override
    {
        // A case-sensitive suffix test. The size check keeps the unsigned subtraction from
        // wrapping for names shorter than the ending. For "/a/y.so" and ".so" the comparison
        // starts at 7 - 3 = 4. With an empty list no name is accepted.
        for (const std::string& e : accepted)
            if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
                return true;
        return false;
    }
    CurrentPatchInfo* GetCurrentPatch() override { return &patch; }
    // Any index but 5 gives null, so a component asking for another slot finds no module.
    ModuleSlotRecord* GetModuleSlotRecord(int index) override { return index == 5 ? &record : nullptr; }
    ModuleTreeNode* GetModuleTree() override { return &tree; }

    std::vector<std::tuple<ChainPosition, int, std::string>> plugins;
    std::vector<std::string> accepted;
    CurrentPatchInfo patch;
    ModuleSlotRecord record;
    ModuleTreeNode tree;
};

// Stands in for the command queue's state: idle by default, and a test clears the flag to act as
// if a command were queued or running.
class BusyInterface : public ambrin::test::FakeInterface
{
public:
    bool IsIdle() override { return idle; }
    bool idle = true;
};

// A sprite server that writes what is done to it into the journal and draws nothing.
class JournalServer : public SpriteServer
{
public:
    // The journal is held by reference and written to even in the destructor, so it must outlive
    // the server. The scale is copied, so a later change to the fixture's value does not reach a
    // server already made.
    JournalServer(MainComponent& main_, ModuleAPI& api, ambrin::test::ViewJournal& journal_, float scale_)
        : SpriteServer(main_, api), journal(journal_), scale(scale_)
    {
    }
    ~JournalServer() override { journal.events.push_back("delete server"); }
    void Shutdown() override { journal.events.push_back("shut down"); }
    void SetSize(int w, int h) override
    {
        // Writes the scale and density as they stand at the moment of the call, which is how a
        // test can tell that they were stored before the size arrived. std::to_string prints six
        // decimals, hence "2.000000" in the expected texts.
        journal.events.push_back("size " + std::to_string(w) + "x" + std::to_string(h) + " scale " +
                                 std::to_string(displayScaleFactor.load()) + " dpi " +
                                 std::to_string(dotsPerInch.load()));
    }
    float GetDisplayScale() override { return scale; }
    float GetPixelSize() override { return 2.0f; }
    bool GetAtlasFlag(int) override { return false; }
    bool AtlasesWereReset() override { return false; }
    bool GetRenderStatistics(int*, int*, int*) override { return false; }

protected:
    void Present(const std::vector<FramedView>&) override {}

private:
    ambrin::test::ViewJournal& journal;
    float scale;
};

class EditorComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!gltest::CanOpenGLDisplay(why))
            GTEST_SKIP() << why;
        // The flag belongs to the process, not to an editor, so one left set by an earlier test
        // would keep the introduction from being queued here.
        RenderSwitchComponent::StartupPatchQueued() = false;
    }

    void TearDown() override
    {
        // JUCE components have to be destroyed on the message thread; left to the fixture's
        // destructor, the editors would go on the test thread.
        MessageThread::Get().Run([this] { editors.clear(); });
    }

    // The callbacks capture the fixture, so it must outlive the editors. The scale is read when
    // the server is made, the display list each time the component asks for it.
    RenderSwitchComponent::Options Options()
    {
        RenderSwitchComponent::Options options;
        options.pages = &pages;
        options.makeServer = [this](juce::Component&, MainComponent& main, ModuleAPI& mainAPI) {
            return std::make_unique<JournalServer>(main, mainAPI, journal, scale);
        };
        options.displays = [this] { return displays; };
        return options;
    }

    // A new editor on the message thread; shown: on the desktop.
    RenderSwitchComponent& Make(bool shown = false)
    {
        // Runs creation on the message thread, and the return below relies on Run coming back
        // after the task has finished. The editor stays owned by the fixture, so the reference is
        // good until editors is cleared.
        MessageThread::Get().Run([&] {
            editors.push_back(std::make_unique<RenderSwitchComponent>(api, &interface, Options()));
            auto& e = *editors.back();
            e.setSize(800, 500);
            if (shown)
            {
                // Needed for the component to count as showing; setVisible alone is not enough
                // without a desktop window or a showing parent.
                e.addToDesktop(0);
                e.setVisible(true);
            }
        });
        return *editors.back();
    }

    // Builds an event with no modifiers or buttons. The component sees the drag distance as at
    // minus down, and dragged is JUCE's own flag for whether the mouse has moved since the press,
    // which is set independently of that distance.
    juce::MouseEvent Event(RenderSwitchComponent& e, juce::Point<float> at, juce::Point<float> down, bool dragged)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                &e, &e, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, dragged);
    }

    // Picks the texts of the commands of type 3, in the order they were queued; other commands are
    // passed over, so they do not disturb the comparison.
    std::vector<std::string> Loads() const
    {
        std::vector<std::string> names;
        for (const auto& [value, type, text] : api.commands)
            if (type == 3)
                names.push_back(text);
        return names;
    }

    // Must stand before environment, whose initialiser uses its path. It points XDG_DATA_HOME at a
    // temporary folder, away from the user's own data.
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    EditorAPI api;
    BusyInterface interface;
    ambrin::test::ViewJournal journal;
    ambrin::test::FakePages pages{api, journal};
    float scale = 1.0f;
    std::vector<DisplayInfo> displays = {{{0, 0, 1280, 800}, 1.0, 96.0}};
    // Declared last so that it would be destroyed before the api, journal and pages the editors
    // refer to.
    std::vector<std::unique_ptr<RenderSwitchComponent>> editors;
};

TEST_F(EditorComponentTest, TheServerStopsFirstAndTheViewsGoBeforeIt)
{
    RenderSwitchComponent& e = Make();
    MessageThread::Get().Run([&] {
        // One frame is begun and its pending view changes applied so that a page exists to be
        // deleted; otherwise the journal could not show the views going before the server.
        e.GetMainComponent().BeginFrame(800, 500, false, false);
        e.GetMainComponent().ApplyPendingViewChanges();
        journal.events.clear();
        editors.clear();
    });
    EXPECT_EQ(journal.events, (std::vector<std::string>{"shut down", "delete agreement", "delete server"}));
}

TEST_F(EditorComponentTest, TheWheelWithShiftHeldReachesTheRawRecordSideways)
{
    RenderSwitchComponent& e = Make();
    MessageThread::Get().Run([&] {
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = 0.25f;
        // Built by hand because Event passes no modifiers. The vertical delta of 0.25 is doubled
        // as usual but lands in wheelX as 0.5, with wheelY left at zero.
        const juce::MouseEvent shifted(juce::Desktop::getInstance().getMainMouseSource(), {5.0f, 5.0f},
                                       juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                       0.0f, &e, &e, juce::Time::getCurrentTime(), {5.0f, 5.0f},
                                       juce::Time::getCurrentTime(), 0, false);
        e.mouseWheelMove(shifted, wheel);
        EXPECT_FLOAT_EQ(e.GetMainComponent().GetRawRecord().Read().wheelX, 0.5f);
        EXPECT_FLOAT_EQ(e.GetMainComponent().GetRawRecord().Read().wheelY, 0.0f);
    });
}

TEST_F(EditorComponentTest, MoreOptionsOpensTheGivenAudioSettingsOnTheMessageThreadAfterTheFrame)
{
    // Atomic because the message thread writes these while the test thread reads them.
    std::atomic<int> opened{0};
    std::atomic<bool> onMessageThread{false};
    MessageThread::Get().Run([&] {
        RenderSwitchComponent::Options options = Options();
        options.audioSettings = [&] {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++opened;
        };
        editors.push_back(std::make_unique<RenderSwitchComponent>(api, &interface, std::move(options)));
        editors.back()->GetMainComponent().OpenAudioSettings();
        EXPECT_EQ(opened, 0) << "posted, not run inside the frame";
    });
    MessageThread::Get().Run([] {}); // the posted task ran before this one
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(onMessageThread);

    // Without settings to open (a plug-in), nothing happens.
    RenderSwitchComponent& plain = Make();
    // Made from plain Options(), so audioSettings is empty. The count staying at 1 also shows that
    // the first editor's callback is not run on this one's behalf.
    MessageThread::Get().Run([&] { plain.GetMainComponent().OpenAudioSettings(); });
    MessageThread::Get().Run([] {});
    EXPECT_EQ(opened, 1);
}

TEST_F(EditorComponentTest, EachEditorsLookAndFeelIsTheDefaultWhileItLives)
{
    const juce::LookAndFeel* before = nullptr;
    MessageThread::Get().Run([&] { before = &juce::LookAndFeel::getDefaultLookAndFeel(); });
    RenderSwitchComponent& first = Make();
    RenderSwitchComponent& second = Make();
    MessageThread::Get().Run([&] {
        // The editor made last supplies the default, and each has a look and feel of its own.
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &second.GetLookAndFeel());
        EXPECT_NE(&first.GetLookAndFeel(), &second.GetLookAndFeel());
        // The order in which clear() destroys the elements is not fixed by the standard, so the
        // earlier default must come back whichever editor goes first.
        editors.clear();
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), before);
    });
}

TEST_F(EditorComponentTest, TheMouseReachesTheRawRecordScaledAndTruncated)
{
    // Set before Make, since the server copies it on creation. A scale of 1.5 makes rounding and
    // truncation give different results, which 1.0 would hide.
    scale = 1.5f;
    RenderSwitchComponent& e = Make();
    MessageThread::Get().Run([&] {
        RawInput& raw = e.GetMainComponent().GetRawRecord();
        // A move writes the integer position times the scale, truncated.
        e.mouseMove(Event(e, {10.7f, 20.2f}, {}, false));
        EXPECT_EQ(raw.Read().x, 16); // 11 x 1.5
        EXPECT_EQ(raw.Read().y, 30);

        // A drag writes the distance rounded half to even, then scaled and truncated; moves
        // while dragging leave the position.
        e.mouseDown(Event(e, {11.0f, 20.0f}, {11.0f, 20.0f}, false));
        EXPECT_EQ(raw.Read().down, 1);
        EXPECT_EQ(raw.Read().pressed, 1);
        // The positions differ by 2.5 but the event says the mouse has not moved, so the flag and
        // not the distance decides whether a drag begins.
        e.mouseDrag(Event(e, {13.5f, 21.4f}, {11.0f, 20.0f}, false));
        EXPECT_EQ(raw.Read().dragging, 0) << "not moved since the press";
        e.mouseDrag(Event(e, {13.5f, 21.4f}, {11.0f, 20.0f}, true));
        EXPECT_EQ(raw.Read().dragging, 1);
        // The half-way case tells the roundings apart: rounding 2.5 up to 3 would give 4.5 and so
        // 4.
        EXPECT_EQ(raw.Read().dragX, 3); // 2.5 -> 2, x 1.5
        EXPECT_EQ(raw.Read().dragY, 1); // 1.4 -> 1, x 1.5 = 1.5 -> 1
        e.mouseMove(Event(e, {100.0f, 100.0f}, {}, false));
        // Still the 16 of the first move; had the move counted, x would be 100 x 1.5 = 150.
        EXPECT_EQ(raw.Read().x, 16);

        // A release after a move is a drop, else a click.
        e.mouseUp(Event(e, {13.5f, 21.4f}, {11.0f, 20.0f}, true));
        EXPECT_EQ(raw.Read().dropped, 1);
        EXPECT_EQ(raw.Read().clicked, 0);
        EXPECT_EQ(raw.Read().down, 0);
        InputSnapshot frame, previous;
        // Forms a frame between the two gestures, so that the press and release below are read as
        // a click of their own.
        raw.FormSnapshot(frame, previous);
        e.mouseDown(Event(e, {5.0f, 5.0f}, {5.0f, 5.0f}, false));
        e.mouseUp(Event(e, {5.0f, 5.0f}, {5.0f, 5.0f}, false));
        EXPECT_EQ(raw.Read().clicked, 1);
        EXPECT_EQ(raw.Read().dropped, 0);

        // The wheel adds twice its deltas.
        juce::MouseWheelDetails wheel{};
        wheel.deltaX = 0.25f;
        wheel.deltaY = -0.5f;
        e.mouseWheelMove(Event(e, {5.0f, 5.0f}, {}, false), wheel);
        // The second, equal event shows that deltas add up until read: 2 x 0.25 twice is 1.0 and 2
        // x -0.5 twice is -2.0. The display scale of 1.5 plays no part.
        e.mouseWheelMove(Event(e, {5.0f, 5.0f}, {}, false), wheel);
        EXPECT_FLOAT_EQ(raw.Read().wheelX, 1.0f);
        EXPECT_FLOAT_EQ(raw.Read().wheelY, -2.0f);

        // Keys go through the normaliser into the main component.
        EXPECT_TRUE(e.keyPressed(juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 'a')));
        EXPECT_TRUE(e.keyPressed(juce::KeyPress(juce::KeyPress::F1Key)));
        KeyPressList keys;
        e.GetMainComponent().DrainKeys(keys);
        // Stops the lambda before keys is indexed if a key is missing. The order is that of the
        // presses, and the small 'a' arrives as a capital.
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].keyCode, 'A');
        EXPECT_EQ(keys[0].modifiers, Keys::kCommandModifier);
        EXPECT_EQ(keys[1].keyCode, Keys::kF1);
    });
}

TEST_F(EditorComponentTest, ASizeChangeHandsTheBestDisplaysScaleAndDensityToTheServerFirst)
{
    // The editor covers 640 x 400 from the origin. In the first case the displays share 300 x 400
    // = 120000 and 340 x 400 = 136000 pixels with it, so the second wins though the origin lies on
    // the first. In the second case both share 256000.
    const struct
    {
        const char* name;
        std::vector<DisplayInfo> displays;
        std::string expected;
    } cases[] = {
        {"the display with the larger overlap",
         {{{0, 0, 300, 800}, 1.0, 96.0}, {{300, 0, 1280, 800}, 2.0, 220.0}},
         "size 640x400 scale 2.000000 dpi 220.000000"},
        {"equal overlap: the later display",
         {{{0, 0, 1280, 800}, 1.0, 96.0}, {{0, 0, 1280, 800}, 1.5, 144.0}},
         "size 640x400 scale 1.500000 dpi 144.000000"},
    };
    for (const auto& c : cases)
    {
        displays = c.displays;
        RenderSwitchComponent& e = Make();
        MessageThread::Get().Run([&] {
            // Making the editor already sizes it, so those entries are dropped before the change
            // that counts.
            journal.events.clear();
            e.setBounds(0, 0, 640, 400);
        });
        ASSERT_FALSE(journal.events.empty()) << c.name;
        EXPECT_EQ(journal.events.back(), c.expected) << c.name;
    }
    displays.clear();
    RenderSwitchComponent& e = Make();
    MessageThread::Get().Run([&] {
        journal.events.clear();
        e.setBounds(0, 0, 320, 200);
    });
    EXPECT_TRUE(journal.events.empty()) << "no display: nothing";
}

TEST_F(EditorComponentTest, TheFirstShowingTickOfAFreshProcessQueuesTheIntroductionOnce)
{
    const struct
    {
        const char* name;
        std::string patchPath;
        bool idle;
        bool shown;
        std::vector<std::string> expected;
    } cases[] = {
        {"a fresh process", "", true, true, {"INTRODUCTION"}},
        {"not yet showing", "", true, false, {}},
        {"a restored patch", "/patches/Mine.patch", true, true, {}},
        {"a command queued or running", "", false, true, {}},
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, since the first one sets it and would otherwise make the empty
        // results that follow pass for the wrong reason.
        RenderSwitchComponent::StartupPatchQueued() = false;
        api.commands.clear();
        api.patch.path = c.patchPath;
        interface.idle = c.idle;
        RenderSwitchComponent& e = Make(c.shown);
        MessageThread::Get().Run([&] {
            // Two ticks, so that an editor queueing on every tick would show up as a second entry.
            e.timerCallback();
            e.timerCallback();
        });
        EXPECT_EQ(Loads(), c.expected) << c.name;
    }

    // A later editor of the process queues nothing once the first one did; while the flag is
    // still clear (the editor above found a command waiting) it checks again.
    interface.idle = true;
    api.patch.path.clear();
    api.commands.clear();
    MessageThread::Get().Run([&] { editors.clear(); });
    Make(true);
    Make(true);
    MessageThread::Get().Run([&] {
        // Each of the two editors ticks once, so a single entry means that the flag is shared
        // between them and not kept per editor.
        for (auto& e : editors)
            e->timerCallback();
    });
    EXPECT_EQ(Loads(), std::vector<std::string>{"INTRODUCTION"});
}

TEST_F(EditorComponentTest, TheDragTestTakesPatchesExactlyAndWhatTheMainAPIAccepts)
{
    RenderSwitchComponent& e = Make();
    api.accepted = {".so"};
    // The endings are matched by case, so ".PATCH" is refused while the API does not accept it.
    // One file that fits is enough for a mixed drag, and an empty list is refused.
    const struct
    {
        juce::StringArray files;
        bool interested;
    } cases[] = {
        {{"/a/x.patch"}, true},          {{"/a/x.opatch"}, true}, {{"/a/x.PATCH"}, false},
        {{"/a/x.txt", "/a/y.so"}, true}, {{"/a/x.txt"}, false},   {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(e.isInterestedInFileDrag(c.files), c.interested) << c.files.joinIntoString(" ");
    api.accepted = {".PATCH"};
    EXPECT_TRUE(e.isInterestedInFileDrag({"/a/x.PATCH"}));
}

TEST_F(EditorComponentTest, DropsQueuePatchLoadsThenPluginLoadsBeforeTheChainsFifthPlace)
{
    RenderSwitchComponent& e = Make();
    api.record.moduleId = 42;
    ModuleTreeNode& chain = api.tree.InsertChild(-1);
    // The wanted module stands second, behind 7, so the search has to look past a chain's first
    // child.
    chain.SetChild(0, 7);
    chain.SetChild(1, 42);
    // Names with blanks, quotes, capitals and bytes that are not UTF-8 stay paths.
    const juce::String odd = juce::String::fromUTF8("/data/Odd \"name\" $(x) é.so");
    MessageThread::Get().Run([&] {
        // The plug-in stands between patches to show that the files are sorted by kind while the
        // patches keep their order. Unlike the drag test, the drop takes ".PATCH" as a patch, and
        // it passes the plug-in on although the accepted list is empty.
        e.filesDropped({"/data/My Patch.patch", "/data/Old.opatch", odd, "/data/LOUD.PATCH"}, 10, 10);
    });
    EXPECT_EQ(Loads(), (std::vector<std::string>{"/data/My Patch.patch", "/data/Old.opatch", "/data/LOUD.PATCH"}));
    ASSERT_EQ(api.plugins.size(), 1u);
    // Named by chain and index: the command finds (and makes) the place when it runs.
    EXPECT_EQ(std::get<0>(api.plugins[0]).chainHeadId, 42);
    // Counted from zero, so 4 is the fifth place; the test has filled just places 0 and 1.
    EXPECT_EQ(std::get<0>(api.plugins[0]).index, 4);
    EXPECT_EQ(std::get<1>(api.plugins[0]), 6);
    EXPECT_EQ(std::get<2>(api.plugins[0]), odd.toStdString());

    // Without a chain holding slot record 5's module nothing is queued and the user is told.
    api.plugins.clear();
    // No node of the tree carries 99, so the search for the chain fails.
    api.record.moduleId = 99;
    MessageThread::Get().Run([&] { e.filesDropped({"/data/x.so"}, 0, 0); });
    EXPECT_TRUE(api.plugins.empty());
    EXPECT_EQ(api.message, "No chain to load the plug-in into");
}

// A patch load holds the player lock for its whole length (and may wait for the message thread
// itself): a plug-in dropped meanwhile is queued at once, by chain and index.
TEST_F(EditorComponentTest, APluginDropWhileALoadHoldsThePlayerLockDoesNotWaitForIt)
{
    RenderSwitchComponent& e = Make();
    api.record.moduleId = 42;
    api.tree.InsertChild(-1).SetChild(0, 42);
    std::atomic<bool> dropped{false};
    std::atomic<bool> droppedWhileHeld{false};
    // Holds the drop back until the loader has the lock; without it the drop could finish first
    // and the test would prove nothing.
    std::promise<void> held;
    std::thread loader([&] {
        // Taken on a thread other than the message thread on purpose: the mutex is recursive, so a
        // lock held by the dropping thread itself would not block it.
        const std::lock_guard<RecursivePriorityMutex> guard(*api.GetPlayerLock());
        held.set_value();
        // Released in the end all the same, so that a drop that waits fails rather than hangs.
        for (int i = 0; i < 1000 && !dropped; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Read while the guard is still held, so true means that the drop finished under the lock.
        // A drop that waits leaves it false after 1000 x 10 ms, about ten seconds.
        droppedWhileHeld = dropped.load();
    });
    held.get_future().wait();
    MessageThread::Get().Run([&] {
        e.filesDropped({"/data/x.so"}, 0, 0);
        dropped = true;
    });
    // The loader uses locals of this test by reference, so it must end before they are read or go
    // out of scope.
    loader.join();
    EXPECT_TRUE(droppedWhileHeld);
    ASSERT_EQ(api.plugins.size(), 1u);
    EXPECT_EQ(std::get<0>(api.plugins[0]).chainHeadId, 42);
    EXPECT_EQ(std::get<0>(api.plugins[0]).index, 4);
}

} // namespace

} // namespace ambrin
