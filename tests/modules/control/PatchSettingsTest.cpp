/*
 * Drives a patch settings processor through building, audio blocks and painting, and checks the
 * effects it leaves on a recording API. A test builds the processor from optional saved text,
 * edits or cables slots on the edit grid, publishes the grid and runs a block, then reads the
 * engine tempo, the queued commands, the transport request or the saved text. Painting takes a
 * mouse snapshot and keys and leaves sprites, texture text and pushed views to inspect. The grid,
 * engine and command list belong to the fixture, so they carry over when a test builds a second
 * processor.
 */
#include "engine/modules/SlotMachineSelectorView.h"
#include "modules/control/PatchSettingsModule.h"
#include "platform/UserDataFolder.h"
#include "render/SecretTexture.h"
#include "tests/engine/RecordingViews.h"
#include "tests/modules/control/ControlTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/core/InputSnapshot.h"
#include "ui/pages/PatchSelectorView.h"
#include "ui/views/RenderLoop.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::RecordingViews;

using ambrin::test::ControlAPI;
using ambrin::test::ModuleOf;
using ambrin::test::SavedText;
using ambrin::test::StateBlock;
using Command = std::tuple<int, int, std::string>;

constexpr int kHost = 34;
constexpr int kSource = 5; // the host whose slot 3 feeds the cables

class PatchSettingsTest : public ::testing::Test
{
protected:
    // Empty text leaves the tree null, so the processor starts without saved state. The new
    // processor is constructed before the old one is destroyed, and tempo, rows, slots and
    // commands stay as the test left them unless the processor changes them.
    void Build(const std::string& entries = {})
    {
        tree = entries.empty() ? nullptr : StateBlock(entries);
        LoadData state;
        state.stateTree = tree.get();
        processor = std::make_unique<PatchSettingsProcessor>(api, engine, kHost, state);
        processor->Refresh();
        Publish(); // as the patch loader does
    }
    PatchSettingsModule& Module() { return ModuleOf<PatchSettingsModule>(*processor); }
    ParameterSlot* Edit() { return api.grid.GetEditRow(kHost); }
    // Reads the edit row, so a change shows here before it is published.
    float EditValue(int slot) { return ParameterSlot::Evaluate(&Edit()[slot], 0.0f); }
    // Both calls are needed, in this order, between a slot edit and the Block that should act on
    // it.
    void Publish()
    {
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
    }
    // A cable from (kSource, 3) into the slot, carrying value.
    void Cable(int slot, float value)
    {
        // A failed ASSERT returns from this helper alone; the calling test runs on.
        ASSERT_TRUE(api.ConnectSlot(kSource, 3, kHost, slot));
        Feed(value);
    }
    // Writes the source cell rather than a target slot, so slots cabled to (kSource, 3) receive
    // the same value together.
    void Feed(float value)
    {
        api.grid.EditGrid().cells[kSource][3].StoreValue(value);
        Publish();
    }
    // The frame is reused between blocks, so the program change is written each time; the default
    // of -1 clears the one before it. Zero cannot serve as "none" because it selects the first
    // program.
    void Block(int programChange = -1)
    {
        frame.programChange = programChange;
        processor->ProcessAudio(&signal, &frame);
    }
    void Paint(InputSnapshot mouse, const KeyPressList& keys = {}) { processor->Paint(area, mouse, keys, &views); }
    // The click exists in this snapshot alone, so a following Paint({}) is a frame without a
    // click. Fractions are cut off: 0.687 of the 1800 wide bar is 1236.6 and becomes x = 1236.
    InputSnapshot ClickAt(float x, float y)
    {
        InputSnapshot m;
        m.x = static_cast<int>(x);
        m.y = static_cast<int>(y);
        m.clicked = 1;
        return m;
    }
    // Compares texture pointers among the queued sprites, so it tells whether the element was
    // drawn, not what its texture contains.
    bool Shows(const SecretTexture* texture)
    {
        const auto& sprites = processor->api.GetSprites();
        return std::any_of(sprites.begin(), sprites.end(), [&](const SpriteEntry& s) { return s.texture == texture; });
    }

    // The folder and the environment variable come first so that user data paths already resolve
    // to the temporary folder when the engine and API are constructed. Members are destroyed in
    // reverse order, so the processor goes before the tree, the API and the engine it was given.
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    TidewellEngine engine;
    ControlAPI api{engine};
    std::unique_ptr<NotationNode> tree;
    std::unique_ptr<PatchSettingsProcessor> processor;
    SignalValue signal{256};
    TidewellFrame frame;
    RecordingViews views;
    // Clicks are given as fractions of this width. At a height of 60, y = 15 lies in the upper
    // half of the bar, y = 45 in the lower half and y = 30 in the middle.
    SpriteEntry area{0, 0.0f, 0.0f, 1800.0f, 60.0f};
};

TEST_F(PatchSettingsTest, StartsFromTheTransportTempoWithTwentyControlledSlots)
{
    engine.tempo = 90;
    // A value left in the slot beforehand, so that reading 0 after Build shows the slot was reset
    // and not merely untouched.
    Edit()[1].StoreValue(0.7f);
    Build();
    EXPECT_EQ(processor->GetName(), "Patch Settings");
    EXPECT_EQ(Module().GetPanelStyle().width, 9.0f);
    EXPECT_EQ(Module().bpmSelector.GetCurrent(), 90);
    // The slot holds the tempo as a fraction of 300: 90 / 300 = 0.3.
    EXPECT_FLOAT_EQ(EditValue(0), 0.3f);
    for (int slot : {1, 2, 10})
        EXPECT_EQ(EditValue(slot), 0.0f) << slot;
    for (int slot = 0; slot < 20; ++slot)
        EXPECT_EQ(api.controlKinds[kHost][slot], 3) << slot;
    EXPECT_EQ(api.controlKinds[kHost][20], 7);
    EXPECT_EQ(engine.tempo, 90) << "building reads the tempo, it does not set it";
}

// The tempo is cut to a whole number and held within 0 to 300: 299.9 gives 299, 999 gives 300, and
// a word reads as 0. The row count is stored as read, even 7 or -2, while the selector shows item
// rows - 1 limited to its three items, so 7 shows item 2 and 0 shows -1, no item.
TEST_F(PatchSettingsTest, LoadedTempoIsClampedAndRowsAreTakenAsRead)
{
    struct Case
    {
        const char* entries;
        int tempo;
        int rows;
        int rowsItem;
    };
    const Case cases[] = {
        {"BPM : 999\nRows : 3", 300, 3, 2},
        {"BPM : -5\nRows : 1", 0, 1, 0},
        {"BPM : 120", 120, 2, 1},
        {"BPM : 0.5", 0, 2, 1},
        {"BPM : fast\nRows : many", 0, 0, -1},
        {"BPM : 299.9\nRows : 7", 299, 7, 2},
        {"Rows : -2\nOther : 4", 77, -2, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entries);
        // The last case has no BPM entry, so this 77 must come through as its tempo; in the others
        // it must be replaced.
        engine.tempo = 77;
        api.patch.rows = 2; // as a fresh record holds
        Build(c.entries);
        EXPECT_EQ(engine.tempo, c.tempo);
        EXPECT_EQ(Module().bpmSelector.GetCurrent(), c.tempo);
        EXPECT_FLOAT_EQ(EditValue(0), c.tempo / 300.0f);
        EXPECT_EQ(api.patch.rows, c.rows);
        EXPECT_EQ(Module().rowsSelector.GetCurrent(), c.rowsItem);
        // The clamped tempo is what gets saved, but the row count goes back out exactly as it came
        // in, so a load and save does not alter it.
        EXPECT_EQ(SavedText(*processor),
                  "BPM : " + std::to_string(c.tempo) + "\nRows : " + std::to_string(c.rows) + "\n");
    }

    // Without a state tree there is nothing to load, which is reported as failure.
    LoadData none;
    EXPECT_FALSE(processor->LoadState(none));
}

TEST_F(PatchSettingsTest, CabledSlotsSetTheTempoAndAreSavedAsCables)
{
    Build();
    Cable(0, 0.4f);
    Block();
    // The cable value is scaled like the slot: 0.4 * 300 = 120.
    EXPECT_EQ(engine.tempo, 120);
    // No Publish follows, so the saved text below has to come from the edit grid. Slot 1 is plain
    // and therefore has no PatchUp entry, while the plain row count is still written.
    ASSERT_TRUE(api.ConnectSlot(kSource, 4, kHost, 2));
    EXPECT_EQ(SavedText(*processor), "BPM : Cable\n{\n   host : 5   \n   parameter : 3   \n}\nRows : 2\n"
                                     "PatchDown : Cable\n{\n   host : 5   \n   parameter : 4   \n}\n");

    // Set to a value that differs from the 120 of the first half, so that a tempo taken from the
    // cable text would show.
    engine.tempo = 100;
    Build("BPM : Cable { host : 6\nparameter : 2 }\nPatchUp : Cable { host : 6\nparameter : 1 }");
    EXPECT_EQ(Edit()[0].type, SlotType::Cable);
    EXPECT_EQ(Edit()[1].type, SlotType::Cable);
    EXPECT_EQ(api.FindCableSource(&Edit()[1]).parameter, 1);
    EXPECT_EQ(engine.tempo, 100) << "a cabled tempo is not a number to take";
}

// A step needs the value to go from 0.5 or below to above 0.5. The fall from 0.9 to 0.5 therefore
// arms the next step and 0.51 fires it, while 0.6, 0.7 and 0.9 in a row count once.
TEST_F(PatchSettingsTest, CablesStepPatchesOncePerUpwardCrossing)
{
    Build();
    Cable(1, 0.3f);
    ASSERT_TRUE(api.ConnectSlot(kSource, 3, kHost, 2)); // the same source drives both
    Publish();
    const std::pair<float, int> steps[] = {{0.3f, 0}, {0.6f, 1},  {0.7f, 1}, {0.9f, 1},
                                           {0.5f, 1}, {0.51f, 2}, {0.2f, 2}, {0.8f, 3}};
    for (auto [value, edges] : steps)
    {
        Feed(value);
        Block();
        // The second block sees the same value and must add nothing: the step belongs to the
        // crossing, not to the level. Two commands are expected per crossing because two slots
        // share the source.
        Block();
        ASSERT_EQ(api.commands.size(), static_cast<std::size_t>(2 * edges)) << value;
    }
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(api.commands[2 * i], (Command{0, 3, "-1"}));
        EXPECT_EQ(api.commands[2 * i + 1], (Command{0, 3, "+1"}));
    }

    // A new module (the next patch) whose cables are high already steps nothing, and plain
    // slots that rise step nothing either.
    api.commands.clear();
    Build();
    Block();
    Block();
    EXPECT_TRUE(api.commands.empty());
    for (float value : {0.0f, 1.0f})
    {
        for (int slot : {1, 2})
        {
            // Takes the cable type off the slots, so the rise from 0 to 1 that follows crosses 0.5
            // on plain slots.
            Edit()[slot].type = SlotType::Plain;
            Edit()[slot].StoreValue(value);
        }
        Publish();
        Block();
    }
    EXPECT_TRUE(api.commands.empty());
}

TEST_F(PatchSettingsTest, HostProgramChangesSelectPatchesByPosition)
{
    Build();
    Block();
    // The default -1 of Block must queue no patch change, while program 0 below must queue one.
    EXPECT_TRUE(api.commands.empty());
    Block(7);
    Block(0);
    ASSERT_EQ(api.commands.size(), 2u);
    EXPECT_EQ(api.commands[0], (Command{0, 3, "7"}));
    EXPECT_EQ(api.commands[1], (Command{0, 3, "0"}));
    EXPECT_NE(std::find(api.logLines.begin(), api.logLines.end(), "Program Change: 7"), api.logLines.end());
    EXPECT_NE(std::find(api.logLines.begin(), api.logLines.end(), "Program Change: 0"), api.logLines.end());
}

TEST_F(PatchSettingsTest, PlaySwitchAndSpaceBarRequestTheTransport)
{
    Build();
    // Runs a block with the play slot at 0 first, so that the 1 stored next is a change from a
    // known state.
    Block();
    EXPECT_EQ(api.transportRequest, 0);
    Edit()[10].StoreValue(1.0f);
    Publish();
    Block();
    EXPECT_EQ(api.transportRequest, 1);

    api.transport.playing = true;
    // Cleared by hand so that a request seen later can only come from the blocks below.
    api.transportRequest = 0;
    Paint({}, {{32, 1, 32}}); // shift held: not the play key
    Publish();
    Block();
    EXPECT_EQ(api.transportRequest, 0);
    Paint({}, {{32, 0, 32}});
    // The space bar works by flipping the play slot on the edit grid, from 1 to 0 here. The
    // request comes from the next block after a publish, and is 2 because the transport is
    // playing, where it was 1 from standstill.
    EXPECT_EQ(EditValue(10), 0.0f);
    Publish();
    Block();
    EXPECT_EQ(api.transportRequest, 2);
}

TEST_F(PatchSettingsTest, SelectorsSetTheEngineTempoAndTheRackRows)
{
    Build();
    auto& bpm = Module().bpmSelector;
    // Item index and tempo are the same number, so 0 to 300 makes 301 items.
    EXPECT_EQ(bpm.GetItemCount(), 301);
    EXPECT_EQ(bpm.GetItemName(0), "0 BPM");
    EXPECT_EQ(bpm.GetItemName(300), "300 BPM");
    EXPECT_EQ(bpm.GetItemName(301), "");
    bpm.Select(bpm.GetItemCount() - 1);
    EXPECT_EQ(engine.tempo, 300);
    // Selecting past either end lands on the end item, 300 or 0, whereas asking for the name of an
    // item past the end gives an empty string.
    bpm.Select(999);
    EXPECT_EQ(bpm.GetCurrent(), 300);
    bpm.Select(-4);
    EXPECT_EQ(engine.tempo, 0);

    auto& rows = Module().rowsSelector;
    EXPECT_EQ(rows.GetItemName(0), "1 ROW");
    EXPECT_EQ(rows.GetItemName(2), "3 ROWS");
    EXPECT_EQ(rows.GetItemName(3), "");
    // Rows are counted from one, so item 2 sets three rows.
    rows.Select(2);
    EXPECT_EQ(api.patch.rows, 3);
    rows.Select(0);
    EXPECT_EQ(rows.GetCurrent(), 0);
}

// The order of precedence is a running scan with its message, then the prompt to scan while the
// plug-in count is 0, then the patch name, with "Select Patch" when that is empty.
TEST(PatchSettingsHeader, TitleFollowsTheScanAndThePatch)
{
    using M = PatchSettingsModule;
    EXPECT_EQ(M::HeaderTitle(false, 0, "", "x"), "Click here to scan for plugins");
    EXPECT_EQ(M::HeaderTitle(false, 0, "My.patch", "x"), "Click here to scan for plugins");
    EXPECT_EQ(M::HeaderTitle(true, 0, "My.patch", "Scanning for plugins..."), "Scanning for plugins...");
    EXPECT_EQ(M::HeaderTitle(true, 12, "", "Reverb.vst3"), "Reverb.vst3");
    EXPECT_EQ(M::HeaderTitle(false, 12, "", "x"), "Select Patch");
    EXPECT_EQ(M::HeaderTitle(false, 12, "My.patch", "x"), "My.patch");
}

TEST(PatchSettingsHeader, LoadColoursAndFrameRateText)
{
    using M = PatchSettingsModule;
    // The upper bounds belong to the lower band: 0.5 still has the first colour and 0.75 still the
    // second.
    const std::pair<float, std::uint32_t> colours[] = {{0.0f, 0xFF308D60},  {0.5f, 0xFF308D60},  {0.51f, 0xFF309090},
                                                       {0.75f, 0xFF309090}, {0.76f, 0xFF2020A0}, {1.0f, 0xFF2020A0}};
    for (auto [load, colour] : colours)
        EXPECT_EQ(M::LoadColour(load), colour) << load;
    float loads[100] = {};
    // The loads add up to 0.8; the further 0.7 would make 1.5, which is limited to 1.
    loads[3] = 0.3f, loads[40] = 0.5f;
    EXPECT_FLOAT_EQ(M::TotalLoad(loads), 0.8f);
    loads[41] = 0.7f;
    EXPECT_FLOAT_EQ(M::TotalLoad(loads), 1.0f);

    // Numbers are rounded to the nearest ten with halves going up: 57 gives 60, 54 gives 50, 1234
    // gives 1230 and 15 gives 20. The last argument chooses the long form.
    EXPECT_EQ(M::FrameRateText(57, 1234, 14, false), "60 FPS");
    EXPECT_EQ(M::FrameRateText(54, 1234, 14, false), "50 FPS");
    EXPECT_EQ(M::FrameRateText(57, 1234, 15, true), "60/1230FPS b:20");
}

TEST_F(PatchSettingsTest, PatchesInsideTheProductFolderShowRelativeNames)
{
    // Needs the fixture for its data folder alone; no processor is built. The "Other" case shares
    // the folder's leading characters without lying inside it, so a plain prefix comparison
    // without the separator would shorten it wrongly.
    const std::string folder = GetUserDataPath("Patches/Ambrin").string();
    EXPECT_EQ(PatchSettingsModule::PatchDisplayName(folder + "/Live/Solo.patch", "Ambrin"), "Live/Solo.patch");
    EXPECT_EQ(PatchSettingsModule::PatchDisplayName(folder + "Other/Solo.patch", "Ambrin"),
              folder + "Other/Solo.patch");
    EXPECT_EQ(PatchSettingsModule::PatchDisplayName("/elsewhere/Solo.patch", "Ambrin"), "/elsewhere/Solo.patch");
    EXPECT_EQ(PatchSettingsModule::PatchDisplayName("AMBRIN MINI", "Ambrin"), "AMBRIN MINI");
}

TEST_F(PatchSettingsTest, TitleClicksStartAndAbortTheScan)
{
    Build();
    // The middle of the bar. The same click starts a scan, aborts it or opens the browser,
    // depending on the state at the time of the Paint.
    const InputSnapshot onTitle = ClickAt(900, 30);
    Paint({});
    EXPECT_TRUE(Module().titleTexture->GetLayer(kColourLayer).FindText("Click here to scan for plugins"));
    Paint(onTitle);
    EXPECT_EQ(api.scansStarted, 1);

    api.scanning = true;
    Paint({});
    EXPECT_TRUE(Module().titleTexture->GetLayer(kColourLayer).FindText("Scanning for plugins..."));
    EXPECT_TRUE(Module().titleTexture->GetLayer(kColourLayer).FindText("Please wait..."));
    api.scanMessage = "Harp.vst3";
    Paint({});
    Paint({}); // the message stays once the scanner has none waiting
    EXPECT_TRUE(Module().titleTexture->GetLayer(kColourLayer).FindText("Harp.vst3"));
    Paint(onTitle);
    EXPECT_EQ(api.scansAborted, 1);
    // Clicking during a scan must abort it and not start another.
    EXPECT_EQ(api.scansStarted, 1);

    api.scanning = false;
    api.knownPlugins = 3;
    Paint({});
    EXPECT_TRUE(Module().titleTexture->GetLayer(kColourLayer).FindText("Select Patch"));

    // With plug-ins known the title opens the patch browser.
    Paint(onTitle);
    ASSERT_EQ(views.pushed.size(), 1u);
    EXPECT_NE(dynamic_cast<PatchSelectorView*>(views.pushed[0]), nullptr);
    EXPECT_EQ(api.scansStarted, 1);
}

TEST_F(PatchSettingsTest, HeaderButtonsQueueTheirCommands)
{
    Build();
    // The buttons stand in two rows, so the same x gives different commands at y = 15 and y = 45.
    // The list is emptied before each click to show that one click queues exactly one command.
    const std::pair<float, Command> clicks[] = {{0.687f, {0, 3, "-1"}}, {0.747f, {0, 2, ""}}};
    for (const auto& [x, command] : clicks)
    {
        api.commands.clear();
        Paint(ClickAt(x * area.w, 15));
        ASSERT_EQ(api.commands.size(), 1u) << x;
        EXPECT_EQ(api.commands[0], command);
    }
    const std::pair<float, Command> lower[] = {{0.687f, {0, 3, "+1"}}, {0.747f, {0, 4, ""}}, {0.827f, {0, 5, ""}}};
    for (const auto& [x, command] : lower)
    {
        api.commands.clear();
        Paint(ClickAt(x * area.w, 45));
        ASSERT_EQ(api.commands.size(), 1u) << x;
        EXPECT_EQ(api.commands[0], command);
    }
    Paint(ClickAt(0.02f * area.w, 30));
    EXPECT_EQ(views.created, std::vector<int>{1}) << "the preferences page";
}

TEST_F(PatchSettingsTest, IntroductionAndBuiltInPatchesHideSaveOrShare)
{
    Build();
    Paint({});
    EXPECT_TRUE(Shows(Module().saveTexture));
    EXPECT_TRUE(Shows(Module().shareTexture));
    EXPECT_FALSE(Shows(Module().introductionTexture));

    api.patch.path = "INTRODUCTION";
    Paint({});
    EXPECT_FALSE(Shows(Module().saveTexture));
    EXPECT_FALSE(Shows(Module().shareTexture));
    EXPECT_TRUE(Shows(Module().introductionTexture));
    EXPECT_TRUE(
        Module().introductionTexture->GetLayer(kColourLayer).FindText("Click NEW when you are ready to make a patch!"));

    api.patch.path = "AMBRIN MINI";
    // Path and flag are set together, so this case does not tell which of the two hides the share
    // button.
    api.patch.flag = 1;
    Paint({});
    EXPECT_TRUE(Shows(Module().saveTexture));
    EXPECT_FALSE(Shows(Module().shareTexture));
}

TEST_F(PatchSettingsTest, CpuMeterTakesTheColourOfTheLoad)
{
    Build();
    // 0.5 + 0.3 = 0.8 lies above the 0.75 bound of the middle band, so the meter takes the high
    // load colour.
    api.loads[2] = 0.5f;
    api.loads[33] = 0.3f;
    Paint({});
    const auto& sprites = processor->api.GetSprites();
    const auto meter = std::find_if(sprites.begin(), sprites.end(),
                                    [&](const SpriteEntry& s) { return s.texture == Module().cpuTexture; });
    // Must stop the test here, since the iterator is dereferenced below.
    ASSERT_NE(meter, sprites.end());
    EXPECT_EQ(meter->colour, PatchSettingsModule::kHighLoadColour);
    EXPECT_FLOAT_EQ(meter->param, 0.8f);
    EXPECT_NE(sprites.back().colour, PatchSettingsModule::kHighLoadColour) << "the colour is not left behind";
}

// A sprite server that reports fixed frame statistics.
class StatisticsServer : public ambrin::test::RecordingSpriteServer
{
public:
    using RecordingSpriteServer::RecordingSpriteServer;
    // The same figures as in the FrameRateText checks, so the hover text must come out as
    // "60/1230FPS b:20".
    bool GetRenderStatistics(int* potentialFps, int* fps, int* drawRecords) override
    {
        *potentialFps = 1234;
        *fps = 57;
        *drawRecords = 15;
        return true;
    }
};

TEST_F(PatchSettingsTest, FrameRateShowsTheServersFrameRateAndOnHoverThePossibleRate)
{
    Build();
    // A real main component replaces the recording views here because the frame statistics are
    // reached through its sprite server.
    MainComponent main(api, nullptr, nullptr);
    StatisticsServer server(main, api);
    main.SetSpriteServer(&server);
    InputSnapshot away;
    processor->Paint(area, away, {}, &main);
    EXPECT_TRUE(Module().frameRateTexture->HasText("60 FPS"));

    InputSnapshot over; // the pointer over the frame rate at the right end of the bar
    over.x = static_cast<int>(area.x + 0.97f * area.w);
    over.y = static_cast<int>(area.y + 0.5f * area.h);
    processor->Paint(area, over, {}, &main);
    EXPECT_TRUE(Module().frameRateTexture->HasText("60/1230FPS b:20"));
}

TEST_F(PatchSettingsTest, ClickOnTheTempoWheelOpensTheTempoList)
{
    Build();
    Paint(ClickAt(0.18f * area.w, 30));
    // The click raises the flag and the same Paint consumes it by pushing the list. Left raised,
    // it could open the list again on a later frame.
    EXPECT_FALSE(Module().openTempoList) << "taken in the same frame";
    ASSERT_EQ(views.pushed.size(), 1u);
    auto* list = dynamic_cast<SlotMachineSelectorView*>(views.pushed[0]);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selector, &Module().bpmSelector);
    EXPECT_EQ(engine.tempo, 120) << "the click opened the list instead of stepping";
}

TEST_F(PatchSettingsTest, BlocksAllocateNothing)
{
    Build();
    Cable(0, 0.4f);
    // One block runs before the counter exists, so allocations made on first use are not counted.
    Block();
    ambrin::test::AllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        Block();
    EXPECT_EQ(counter.count(), 0);
}

// A host that gives no skin: the module draws with the defaults.
class SkinlessAPI : public ControlAPI
{
public:
    using ControlAPI::ControlAPI;
    // Both overloads return null, so const and non-const callers alike meet the missing skin.
    HostSettings* GetSkin() override { return nullptr; }
    const HostSettings* GetSkin() const override { return nullptr; }
};

TEST(PatchSettingsSkin, ThePlaySocketIsDrawnWithTheDefaultsWhenTheHostGivesNoSkin)
{
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    TidewellEngine engine;
    // Built by hand instead of through the fixture, whose API member has the plain ControlAPI
    // type.
    SkinlessAPI api{engine};
    LoadData state;
    PatchSettingsProcessor processor(api, engine, kHost, state);
    processor.Refresh();
    PatchSettingsModule& module = ModuleOf<PatchSettingsModule>(processor);
    SecretTexture* texture = module.slotTextures[PatchSettingsModule::kPlaySlot];
    ASSERT_NE(texture, nullptr);
    // Removes whatever Refresh may have drawn, so a texture that is not empty afterwards was
    // filled by DrawSlot.
    texture->ClearLayers();
    module.DrawSlot(PatchSettingsModule::kPlaySlot, texture, false);
    EXPECT_FALSE(texture->IsEmpty());
}

} // namespace

} // namespace ambrin
