/*
 * Drives the main component without a window, from raw mouse and key events to the views that
 * receive them. FrameInput writes to the raw record and begins frames by hand to see what one
 * snapshot holds. Recordings adds a data folder for the function keys, and ViewSystem adds a
 * second component with fake pages and a sprite server, whose Frame call runs the view stack.
 * Changes to the stack take effect over several frames, so the number and order of Frame calls
 * matter. The last test covers the translation of framework keys into the codes the views use.
 */
#include "engine/player/TidewellEngine.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/KeyNormaliser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace ambrin {

using namespace ambrin::test;

namespace {

// A main component without pages, for what the snapshot and the keys do.
struct FrameInput : ::testing::Test
{
    FakeMainAPI api;
    FakeInterface interface;
    FakeAudioInput audio; // outlives the engine, which releases its input when it goes
    TidewellEngine engine;
    MainComponent main{api, &interface, nullptr};
    // Refers into main, so it must be declared after it.
    RawInput& raw = main.GetRawRecord();
    int quits = 0;

    FrameInput()
    {
        interface.engine = &engine;
        engine.audioInput = &audio;
        api.product.version = "3.0.0";
        // Counts quit requests in place of ending the test process.
        main.quit = [this] { ++quits; };
    }

    const InputSnapshot& Frame()
    {
        // With true as the third argument the view snapshot is formed from the raw record.
        // ARemoteSnapshotIsLeftAsWritten passes false and finds its own values kept.
        main.BeginFrame(1000, 700, true, false);
        return main.GetViewSnapshot();
    }
};

TEST_F(FrameInput, APressAndReleaseBetweenFramesGiveOneClick)
{
    raw.Move(120, 80);
    raw.Press();
    raw.Release(false);
    // Frame returns a reference to the component's own snapshot, so the test copies it to keep
    // these values past the next frame.
    const InputSnapshot s = Frame();
    EXPECT_EQ(s.pressed, 1);
    EXPECT_EQ(s.clicked, 1);
    // The release came before the frame was formed, so the button already reads as up although the
    // press is still reported.
    EXPECT_EQ(s.down, 0);
    EXPECT_EQ(s.dropped, 0);
    EXPECT_EQ(s.x, 120);
    EXPECT_EQ(s.y, 80);

    const InputSnapshot next = Frame();
    EXPECT_EQ(next.pressed, 0);
    EXPECT_EQ(next.clicked, 0);
}

TEST_F(FrameInput, ADragKeepsThePressPointUntilItEnds)
{
    raw.Move(100, 200);
    raw.Press();
    InputSnapshot s = Frame();
    EXPECT_EQ(s.pressed, 1);
    EXPECT_EQ(s.down, 1);

    raw.Drag(10, -4);
    raw.Move(400, 400); // ignored while dragging
    s = Frame();
    EXPECT_EQ(s.dragging, 1);
    EXPECT_EQ(s.pressed, 0);
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.y, 200);
    EXPECT_EQ(s.dragX, 10);
    EXPECT_EQ(s.dragY, -4);
    EXPECT_EQ(s.dragStepX, 0); // the first drag step is (0, 0)
    EXPECT_EQ(s.dragStepY, 0);

    raw.Drag(30, -10);
    s = Frame();
    // The step is the change since the last frame: 30 - 10 = 20 and -10 - (-4) = -6. The press
    // point stays fixed meanwhile.
    EXPECT_EQ(s.dragStepX, 20);
    EXPECT_EQ(s.dragStepY, -6);
    EXPECT_EQ(s.x, 100);

    raw.Release(true);
    s = Frame();
    EXPECT_EQ(s.dropped, 1);
    EXPECT_EQ(s.clicked, 0);
    EXPECT_EQ(s.down, 0);
    // The frame of the drop still carries the press point and the full drag distance, so a view
    // can work out where the drop landed.
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.dragX, 30);
    EXPECT_EQ(s.dragY, -10);

    s = Frame();
    EXPECT_EQ(s.dropped, 0);
    EXPECT_EQ(s.dragging, 0);
    // Only now does the pointer take in the drag: 100 + 30 = 130 and 200 - 10 = 190. The move to
    // 400, 400 made during the drag left no trace.
    EXPECT_EQ(s.x, 130);
    EXPECT_EQ(s.y, 190);
    EXPECT_EQ(s.dragX, 0);
    EXPECT_EQ(s.dragY, 0);
    raw.Move(5, 6); // moves count again
    EXPECT_EQ(Frame().x, 5);
}

TEST_F(FrameInput, WheelMovementIsHandedOutOnce)
{
    raw.Wheel(0.5f, 2.0f);
    InputSnapshot s = Frame();
    EXPECT_FLOAT_EQ(s.wheelX, 0.5f);
    EXPECT_FLOAT_EQ(s.wheelY, 2.0f);
    // The previous value is the last frame's movement, not a running total: it reads 2 in the next
    // frame and -1 in the one after.
    EXPECT_FLOAT_EQ(s.previousWheelY, 0.0f);

    raw.Wheel(0.0f, -1.0f);
    s = Frame();
    EXPECT_FLOAT_EQ(s.wheelX, 0.0f);
    EXPECT_FLOAT_EQ(s.wheelY, -1.0f);
    EXPECT_FLOAT_EQ(s.previousWheelY, 2.0f);

    s = Frame();
    EXPECT_FLOAT_EQ(s.wheelY, 0.0f);
    EXPECT_FLOAT_EQ(s.previousWheelY, -1.0f);
}

TEST_F(FrameInput, HeldFramesCountWhileTheButtonIsHeldStill)
{
    raw.Press();
    // The frame that first shows the press counts as 0, so five frames give 0 to 4.
    for (int expected = 0; expected < 5; ++expected)
        EXPECT_EQ(Frame().heldFrames, expected);
    raw.Drag(3, 0);
    EXPECT_EQ(Frame().heldFrames, 5); // counted before the drag showed
    EXPECT_EQ(Frame().heldFrames, 0);
    raw.Release(true);
    Frame();
    EXPECT_EQ(Frame().heldFrames, 0);
}

TEST_F(FrameInput, ARemoteSnapshotIsLeftAsWritten)
{
    main.GetViewSnapshot().x = 77;
    main.GetViewSnapshot().clicked = 1;
    raw.Move(1, 1);
    main.BeginFrame(10, 10, false, false);
    EXPECT_EQ(main.GetViewSnapshot().x, 77);
    EXPECT_EQ(main.GetViewSnapshot().clicked, 1);
    // The raw record is still read in this mode; only the view snapshot is left alone.
    EXPECT_EQ(main.GetRawInput().x, 1);
}

TEST_F(FrameInput, TheKeyQueueKeepsTheNewest99)
{
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(main.Key(1000 + i, 0, i));
    KeyPressList keys;
    main.DrainKeys(keys);
    ASSERT_EQ(keys.size(), 99u);
    // The hundredth key pushes out the oldest, 1000, and Key returns true for all hundred.
    EXPECT_EQ(keys.front().keyCode, 1001);
    EXPECT_EQ(keys.back().keyCode, 1099);
    EXPECT_EQ(keys.back().character, 99);

    // Emptied first, so that the 99 keys already read cannot be mistaken for new ones.
    keys.clear();
    main.DrainKeys(keys);
    EXPECT_TRUE(keys.empty());
    main.Key('A', 0, 'a');
    main.DrainKeys(keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].keyCode, 'A');
}

TEST_F(FrameInput, CommandKeysQueueOneCommandEachAndStillReachTheViews)
{
    using Command = std::tuple<int, int, std::string>;
    // The modifiers must match exactly: adding Shift to Command-L queues no command. An empty list
    // still expects the key itself to arrive.
    const struct
    {
        int key, modifiers;
        std::vector<Command> commands;
    } cases[] = {
        {'L', Keys::kCommandModifier, {{0, 3, ""}}}, // a load without a name asks for the file
        {'N', Keys::kCommandModifier, {{0, 2, ""}}},
        {'S', Keys::kCommandModifier, {{0, 4, ""}}},
        {'L', Keys::kCommandModifier | Keys::kShiftModifier, {}},
        {'L', 0, {}},
        {'X', Keys::kCommandModifier, {}},
    };
    for (const auto& c : cases)
    {
        // Commands pile up in the fake API, so each row starts from an empty list.
        api.commands.clear();
        main.Key(c.key, c.modifiers, 0);
        EXPECT_EQ(api.commands, c.commands) << char(c.key) << " " << c.modifiers;
        KeyPressList keys;
        main.DrainKeys(keys);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].keyCode, c.key);
        EXPECT_EQ(keys[0].modifiers, c.modifiers);
    }
}

TEST_F(FrameInput, TheQuitKeyActsOnlyInTheStandaloneApplication)
{
    api.product.hostFormat = 2; // inside a VST3 host
    main.Key('Q', Keys::kCommandModifier, 0);
    EXPECT_EQ(quits, 0);
    api.product.hostFormat = ProductInfo::kStandalone;
    main.Key('Q', Keys::kCommandModifier | Keys::kShiftModifier, 0);
    EXPECT_EQ(quits, 0);
    main.Key('Q', Keys::kCommandModifier, 0);
    EXPECT_EQ(quits, 1);
}

TEST_F(FrameInput, TakeKeyMatchesTheLastKeyOnce)
{
    // Before any key has been pressed, even a request made of zeros finds nothing.
    EXPECT_FALSE(main.TakeKey(0, 0, 0));
    main.Key('A', 0, 'a');
    // The rows run in order against a single press of A. The three mismatches must leave it in
    // place, or the fourth row could not take it.
    const struct
    {
        int key, modifiers, character;
        bool taken;
    } cases[] = {
        {'A', Keys::kCommandModifier, 0, false}, // modifiers differ
        {'B', 0, 0, false},
        {'A', 0, 'b', false}, // characters differ
        {'A', 0, 'a', true},
        {'A', 0, 'a', false}, // taken already
    };
    for (const auto& c : cases)
        EXPECT_EQ(main.TakeKey(c.key, c.modifiers, c.character), c.taken) << char(c.key) << c.character;

    main.Key(Keys::kF1 + 11, 0, 0); // no recordings: only the queue and the latch
    // F12 was pressed with character 0 and a request for 'x' still takes it, whereas 'b' did not
    // match a press that carried 'a'.
    EXPECT_TRUE(main.TakeKey(Keys::kF12, 0, 'x'));
    EXPECT_TRUE(audio.files.empty());
}

TEST_F(FrameInput, DisplayQueriesWithoutASpriteServer)
{
    EXPECT_FLOAT_EQ(main.GetDisplayScale(), 1.0f);
    EXPECT_FALSE(main.GetAtlasFlag(0));
    EXPECT_FALSE(main.AtlasesWereReset());
    int a = 0, b = 0, c = 0;
    EXPECT_FALSE(main.GetRenderStatistics(&a, &b, &c));
    main.OpenAudioSettings(); // no message manager: nothing to post to
}

TEST_F(FrameInput, TheStyleIsTheMainAPIsSkin)
{
    // The style is the API's own object and not a copy, so SetStyle below shows up in api.skin.
    EXPECT_EQ(main.GetStyle(), &api.skin);
    HostSettings flat;
    flat.flatStyle = 1;
    flat.styleLevels[0] = 0.4f;
    flat.styleEnabled = 0;
    flat.inputGain = 9.0f; // not a style field
    main.SetStyle(flat);
    EXPECT_EQ(api.skin.flatStyle, 1);
    EXPECT_FLOAT_EQ(api.skin.styleLevels[0], 0.4f);
    EXPECT_EQ(api.skin.styleEnabled, 0);
    EXPECT_FLOAT_EQ(api.skin.inputGain, 1.0f);

    RenderComponent bare(&api);
    // A plain RenderComponent has a style of its own: it reports enabled although api.skin was
    // just switched off.
    EXPECT_FLOAT_EQ(bare.GetStyle()->styleLevels[2], 0.2f);
    EXPECT_EQ(bare.GetStyle()->styleEnabled, 1);
}

// The recordings the function keys play, in a user data folder of the test's own.
struct Recordings : FrameInput
{
    TemporaryFolder data;
    // Declared after data because it reads that folder's path. The base class's main exists before
    // the variable is set, so the recordings folder has to be looked up when a key arrives.
    ScopedEnvironment home{"XDG_DATA_HOME", data.path().string()};

    std::filesystem::path Folder() { return data / "Virelo" / "Recordings"; }
    void Add(const std::string& name)
    {
        std::filesystem::create_directories(Folder());
        writeFile(Folder() / name, "x");
    }
};

TEST_F(Recordings, FunctionKeysPlayWavThenMp3ThenAifFilesByName)
{
    Add("b.wav");
    Add("z.aif");
    main.Key(Keys::kF1 + 2, 0, 0);
    EXPECT_TRUE(audio.files.empty()); // F3 with two recordings
    EXPECT_FALSE(engine.playing.load());

    Add("a.wav");
    Add("m.mp3");
    Add("c.txt");
    // A directory with a matching extension must not count as a recording, and neither must c.txt.
    // Either one would shift the list or give F5 something to play.
    std::filesystem::create_directories(Folder() / "sub.wav");
    const struct
    {
        int key;
        std::string file;
    } cases[] = {{0, "a.wav"}, {1, "b.wav"}, {2, "m.mp3"}, {3, "z.aif"}};
    for (const auto& c : cases)
    {
        audio.files.clear();
        engine.playing = false;
        // A position other than 0 shows that playing a file rewinds the engine.
        engine.position = 777;
        main.Key(Keys::kF1 + c.key, Keys::kCommandModifier, 0);
        ASSERT_EQ(audio.files.size(), 1u) << c.key;
        EXPECT_EQ(audio.files[0], (Folder() / c.file).string());
        EXPECT_TRUE(engine.playing.load()); // from the beginning
        EXPECT_EQ(engine.position.load(), 0);
    }
    audio.files.clear();
    // F5 is one past the four recordings.
    main.Key(Keys::kF1 + 4, 0, 0);
    EXPECT_TRUE(audio.files.empty());
}

// The whole view system framed by a recording sprite server.
struct ViewSystem : Recordings
{
    // The order matters, as each member refers to earlier ones. On destruction the server goes
    // first, then the component, while the pages and the journal its views write to still exist.
    ViewJournal journal;
    FakePages pages{api, journal};
    MainComponent views{api, &interface, &pages};
    RecordingSpriteServer server{views, api};

    void MarkAccepted()
    {
        const auto folder = data / "Virelo" / "EULA" / "Ambrin";
        std::filesystem::create_directories(folder);
        // The file name is the product version set in FrameInput's constructor. A test that
        // changes the version therefore loses the acceptance.
        writeFile(folder / "3.0.0.txt", "EULA accepted");
    }
    std::vector<std::string> ShownNames()
    {
        std::vector<std::string> names;
        // Needs at least one server frame before it, and relies on every shown view being a
        // ProbeView.
        for (const auto& shown : server.frames.back())
            names.push_back(static_cast<ProbeView*>(shown.view)->name);
        return names;
    }
};

TEST_F(ViewSystem, TheRootIsTheAgreementUntilTheMarkerOfThisVersionExists)
{
    server.Frame();
    EXPECT_TRUE(ShownNames().empty()); // queued in the first frame, drawn from the next
    ASSERT_EQ(views.GetStackSize(), 1);
    server.Frame();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"agreement"}));
    EXPECT_TRUE(std::filesystem::is_directory(data / "Virelo" / "EULA" / "Ambrin"));

    // Accepting closes the page; the next root is the rack page.
    MarkAccepted();
    pages.made[0]->keepOpen = false;
    server.Frame();
    EXPECT_EQ(journal.Count("delete agreement"), 1);
    EXPECT_EQ(views.GetStackSize(), 0);
    // A scroll offset left over from earlier, to show that a new rack page starts again at 0 with
    // limits of -1 and 1.
    views.rackScroll.offset = 3.0;
    server.Frame();
    server.Frame();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"rack"}));
    EXPECT_EQ(views.rackScroll.offset, 0.0);
    EXPECT_EQ(views.rackScroll.minimum, -1.0);
    EXPECT_EQ(views.rackScroll.maximum, 1.0);

    // Another version's marker does not count.
    api.product.version = "3.0.1";
    // The new size discards the current rack page, which makes the component choose a root again,
    // now under the new version. The second frame is the one that draws it.
    server.Frame(800, 600);
    server.Frame(800, 600);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"agreement"}));
}

TEST_F(ViewSystem, EscapeClosesEveryViewAndANewRootFollows)
{
    MarkAccepted();
    server.Frame();
    views.RequestPush(views.CreateView(1, 0));
    server.Frame();
    server.Frame();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"rack", "preferences"}));

    views.Key(Keys::kEscape, Keys::kShiftModifier, 27);
    // With Shift held, Escape closes nothing.
    server.Frame();
    EXPECT_EQ(views.GetStackSize(), 2);

    journal.events.clear();
    views.Key(Keys::kEscape, 0, 27);
    server.Frame();
    // Both views are closed before either is deleted, and the top one goes first in each round.
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"close preferences", "close rack", "delete preferences", "delete rack"}));
    EXPECT_TRUE(server.frames.back().empty());
    // The new root is on the stack after this frame but is drawn only in the next, as in the very
    // first frames.
    server.Frame();
    EXPECT_TRUE(server.frames.back().empty());
    EXPECT_EQ(views.GetStackSize(), 1);
    server.Frame();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"rack"}));
}

TEST_F(ViewSystem, EveryViewIsFramedTopFirstAndAPageHidesTheInputFromTheRoot)
{
    MarkAccepted();
    server.Frame();
    views.RequestPush(views.CreateView(5, 0));
    server.Frame();
    views.GetRawRecord().Move(10, 10);
    views.GetRawRecord().Press();
    views.GetRawRecord().Release(false);
    journal.events.clear();
    server.Frame();
    EXPECT_EQ(journal.events, (std::vector<std::string>{"draw audio devices", "draw rack"}));
    ProbeView* rack = pages.made[0];
    ProbeView* page = pages.made[1];
    EXPECT_EQ(page->lastInput.clicked, 1);
    EXPECT_EQ(page->lastInput.handled, 0);
    // The root still sees the click, but marked as handled because the page above captured it.
    EXPECT_EQ(rack->lastInput.handled, 1);
    EXPECT_FLOAT_EQ(rack->lastParent.w, 1000);
    EXPECT_FLOAT_EQ(rack->lastParent.h, 700);
    EXPECT_FLOAT_EQ(rack->lastParent.param, 0.5f);

    // Sprites and repacking: each view's own sprites, all textures only in its first frame.
    ASSERT_EQ(server.frames.back().size(), 2u);
    // The frame lists the views from the bottom up, the reverse of the order in which they were
    // drawn.
    EXPECT_EQ(server.frames.back()[0].view, rack);
    EXPECT_EQ(server.frames.back()[0].sprites.size(), 1u);
    EXPECT_FALSE(server.frames.back()[0].repack);

    // A page that lets input through.
    page->captures = false;
    views.GetRawRecord().Press();
    views.GetRawRecord().Release(false);
    server.Frame();
    EXPECT_EQ(rack->lastInput.handled, 0);
    EXPECT_EQ(rack->lastInput.clicked, 1);
}

TEST_F(ViewSystem, AViewInTheWrongAtlasClearsTheStack)
{
    MarkAccepted();
    server.Frame();
    server.Frame();
    ProbeView* stray = pages.Make("stray", 0); // a page claiming the root's atlas
    views.RequestPush(stray);
    // This frame brings the stray page onto the stack; the clash shows in the next one.
    server.Frame();
    journal.events.clear();
    server.Frame();
    EXPECT_EQ(journal.Count("close rack"), 1);
    EXPECT_EQ(journal.Count("delete stray"), 1);
    EXPECT_TRUE(server.frames.back().empty());
    server.Frame();
    server.Frame();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"rack"}));
}

TEST_F(ViewSystem, AResizeReplacesTheViewsWithoutClosingThem)
{
    MarkAccepted();
    server.Frame();
    views.RequestPush(views.CreateView(3, 7));
    server.Frame();
    journal.events.clear();
    server.Frame(1200, 800);
    // Unlike Escape, a resize logs no close events, and it deletes from the bottom up.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"delete rack", "delete plugin 7 false"}));
    server.Frame(1200, 800);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"rack"}));
    EXPECT_EQ(api.displayWidth, 1200);
    EXPECT_FLOAT_EQ(api.displayScale, 96.0f); // the display reported no density
    // Four server frames have run, so the resize did not restart the count.
    EXPECT_EQ(views.GetFrameCount(), 4);
}

TEST_F(ViewSystem, CreateViewKnowsOnlyItsPageTypes)
{
    const struct
    {
        int type, index;
        const char* name;
    } cases[] = {{1, 0, "preferences"}, {3, 2, "plugin 2 false"}, {4, 2, "plugin 2 true"}, {5, 0, "audio devices"},
                 {0, 0, nullptr},       {2, 0, nullptr},          {6, 0, nullptr},         {-1, 0, nullptr}};
    for (const auto& c : cases)
    {
        View* view = views.CreateView(c.type, c.index);
        if (c.name == nullptr)
            EXPECT_EQ(view, nullptr) << c.type;
        else
        {
            ASSERT_NE(view, nullptr) << c.type;
            EXPECT_EQ(static_cast<ProbeView*>(view)->name, c.name);
            // These views were not pushed onto the stack, so the test has to destroy them itself.
            View::Destroy(view);
        }
    }
    View* files = views.OpenFileSelector(0, "/tmp/x");
    EXPECT_EQ(static_cast<ProbeView*>(files)->name, "files /tmp/x");
    View::Destroy(files);

    MainComponent bare(api, nullptr, nullptr);
    // Without a page factory even a known type gives null.
    EXPECT_EQ(bare.CreateView(1, 0), nullptr);
}

TEST(KeyNormaliser, FrameworkKeysBecomeTheViewsCodes)
{
    using K = juce::KeyPress;
    const struct
    {
        int framework, expected;
    } codes[] = {
        {K::F1Key, 63236},
        {K::F3Key, 63238},
        {K::F12Key, 63247},
        {K::upKey, 0xF700},
        {K::downKey, 0xF701},
        {K::leftKey, 0xF702},
        {K::rightKey, 0xF703},
        {K::backspaceKey, 127},
        {K::deleteKey, 127},
        {K::returnKey, 13},
        {K::escapeKey, 27},
        {'a', 'A'},
        {'z', 'Z'},
        {'Q', 'Q'},
        {'1', '1'},
        {' ', ' '},
    };
    for (const auto& c : codes)
        EXPECT_EQ(NormaliseKeyCode(c.framework), c.expected) << c.framework;

    using M = juce::ModifierKeys;
    EXPECT_EQ(NormaliseModifiers(M::ctrlModifier), 8);
    EXPECT_EQ(NormaliseModifiers(M::commandModifier), 8);
    // The bits add up: 8 for Control plus 1 for Shift. Mouse button bits are dropped, so Alt with
    // the left button leaves 4.
    EXPECT_EQ(NormaliseModifiers(M::shiftModifier | M::ctrlModifier), 9);
    EXPECT_EQ(NormaliseModifiers(M::altModifier | M::leftButtonModifier), 4);
    EXPECT_EQ(NormaliseModifiers(0), 0);

    const Keys::KeyPress k = NormaliseKey(K('l', M(M::ctrlModifier), 'l'));
    EXPECT_EQ(k.keyCode, 'L');
    EXPECT_EQ(k.modifiers, Keys::kCommandModifier);
    // Only the key code is raised to upper case; the typed character keeps its case.
    EXPECT_EQ(k.character, 'l');
}

} // namespace

} // namespace ambrin
