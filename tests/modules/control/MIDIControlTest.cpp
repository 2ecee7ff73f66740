/*
 * Drives the MIDI control module as its host would: controller changes go in through the block's
 * frame or as device messages, and the results are read from the grid's audio row, the controller
 * histories, the commands sent to the fake API and the files written. Time is a plain number that
 * the fixture advances, so held pedals and toggle delays are tested without waiting. Edits to
 * slots must be published before the audio side is read. The later tests cover saved state and
 * preferences in a temporary data folder, then compare the histories with a simple model and count
 * allocations.
 */
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/SlotMachineSelectorView.h"
#include "modules/control/MIDIControlModule.h"
#include "platform/UserDataFolder.h"
#include "shell/InterfaceLog.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/RecordingViews.h"
#include "tests/modules/control/ControlTestSupport.h"
#include "tests/modules/control/FakeMidiInputs.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::RecordingViews;

using ambrin::test::ControlAPI;
using ambrin::test::FakeMidiInputs;
using ambrin::test::ModuleOf;
using ambrin::test::SavedText;
using ambrin::test::StateBlock;
using Command = std::tuple<int, int, std::string>;
namespace fs = std::filesystem;

constexpr int kHost = 32;
constexpr std::int64_t kBlockMs = 3; // about 128 samples at 48 kHz

// The "XTONE" toggles are shared by the whole program and remember when they last flipped:
// every fixture starts its clock later than any before it.
std::int64_t FreshClockStart()
{
    // Being static, the start carries over from one fixture to the next, and the step is far
    // larger than the few seconds a test adds to its clock.
    static std::int64_t start = 1'000'000'000;
    start += 100'000'000;
    return start;
}

class MIDIControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Of these eight ports the module should offer only Pedal Board, Keys and XTONE; the other
        // five are here to be left out.
        inputs.devices = {{"Pedal Board", "p1"}, {"ambrin virtual", "a1"}, {"Virelo Out", "v1"}, {"Keys", "k1"},
                          {"SORREL port", "s1"}, {"Dunmere", "d1"},        {"HALVARD", "h1"},    {"XTONE", "x1"}};
    }
    void Build(const std::string& entries = {})
    {
        // The old processor must go before the new one is built. Otherwise both would exist for a
        // moment, with the old one still holding its inputs open.
        processor.reset();
        tree = entries.empty() ? nullptr : StateBlock(entries);
        LoadData state;
        // The state only borrows the tree, so the fixture owns it and keeps it alive beyond this
        // method.
        state.stateTree = tree.get();
        // The clock reads the fixture's counter at each call, so raising now moves the module's
        // time as well.
        MIDIControlServices services{&inputs, &WriteUserTextFile, [this] { return now; }};
        processor = std::make_unique<MIDIControlProcessor>(api, engine, kHost, state, std::move(services));
        processor->Refresh();
        Publish();
    }
    MIDIControlModule& Module() { return ModuleOf<MIDIControlModule>(*processor); }
    MIDIControlModule::Processor& Audio() { return *Module().processor; }
    ParameterSlot* Edit() { return api.grid.GetEditRow(kHost); }
    float AudioValue(int slot) { return ParameterSlot::Evaluate(&api.grid.GetAudioRow(kHost)[slot], 0.0f); }
    void Publish()
    {
        // Both steps are needed before AudioValue can see a change made in the edit row: the first
        // publishes it, the second takes the published grid over to the audio side.
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
    }
    // One host block carrying the controller changes; the clock moves on by a block.
    void Block(const ControllerChangeList& changes = {})
    {
        frame.controllerChanges.assign(changes.begin(), changes.end()); // keeps the reserved room
        processor->ProcessAudio(&signal, &frame);
        now += kBlockMs;
    }
    // Blocks without changes for ms milliseconds.
    void Hold(std::int64_t ms)
    {
        // The end is fixed before the loop, and time moves in whole blocks, so a hold may run
        // slightly over: 2500 ms takes 834 blocks of 3 ms, or 2502 ms.
        for (std::int64_t end = now + ms; now < end;)
            Block();
    }
    void Send(int controller, int value, bool fromXtone = false)
    {
        // This enters where a device message would, so its effect on the histories is looked for
        // after the next block.
        Module().ReceiveMessage(fromXtone, juce::MidiMessage::controllerEvent(1, controller, value));
    }
    void Paint(const SpriteEntry& area, const KeyPressList& keys = {}, InputSnapshot mouse = {})
    {
        processor->Paint(area, mouse, keys, &views);
    }
    std::set<int> RegisteredSlots()
    {
        std::set<int> slots;
        for (const ControlRegion& r : processor->api.GetControlRegions())
            slots.insert(r.slot);
        return slots;
    }
    std::string PreferencePath() { return GetUserDataPath("Preferences/midicontrol.txt").string(); }

    // The order of these members matters. The folder must exist before the environment variable
    // that points to it, and the engine before the API built on it. Members are destroyed in
    // reverse, so the processor goes before the tree, clock, inputs and API that it uses.
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    FakeMidiInputs inputs;
    TidewellEngine engine;
    ControlAPI api{engine};
    std::int64_t now = FreshClockStart();
    std::unique_ptr<NotationNode> tree;
    std::unique_ptr<MIDIControlProcessor> processor;
    SignalValue signal{256};
    TidewellFrame frame;
    RecordingViews views;
};

TEST_F(MIDIControlTest, TenSlotsFollowTheSustainPedalAndControllersOneToNine)
{
    Build();
    EXPECT_EQ(processor->GetName(), "MIDI Control");
    EXPECT_EQ(Module().GetPanelStyle().width, 2.0f);
    for (int slot = 0; slot < 10; ++slot)
    {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Edit()[slot].type, SlotType::Source);
        // Slot 0 is the exception, following the sustain pedal on controller 64; for the rest the
        // slot number is the controller number.
        EXPECT_EQ(Edit()[slot].sourceNumber, slot == 0 ? 64 : slot);
        EXPECT_EQ(Edit()[slot].sourceMode, 0);
        EXPECT_EQ(api.controlKinds[kHost][slot], 2);
    }
    EXPECT_EQ(Audio().previousController, 14);
    EXPECT_EQ(Audio().nextController, 15);

    // Only 64 and 3 belong to slots here. 0 is no slot's controller and 200 lies beyond the 128
    // controllers, so neither may disturb anything.
    Block({{64, 127}, {3, 64}, {0, 127}, {200, 127}});
    EXPECT_FLOAT_EQ(AudioValue(0), 1.0f);
    EXPECT_FLOAT_EQ(AudioValue(3), 64.0f / 127.0f);
    EXPECT_EQ(AudioValue(1), 0.0f);

    // Messages from the inputs arrive the same way; other messages never move a value.
    Module().handleIncomingMidiMessage(nullptr, juce::MidiMessage::controllerEvent(2, 5, 127));
    // Note 6 and program 9 are also numbers of followed controllers, so slots 6 and 9 would move
    // if the message type were ignored. The controller change above came on channel 2, which shows
    // that the channel does not matter.
    Module().handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 6, 1.0f));
    Module().handleIncomingMidiMessage(nullptr, juce::MidiMessage::programChange(1, 9));
    Block();
    EXPECT_FLOAT_EQ(AudioValue(5), 1.0f);
    EXPECT_EQ(AudioValue(6), 0.0f);
    EXPECT_EQ(AudioValue(9), 0.0f);
    EXPECT_FLOAT_EQ(AudioValue(0), 1.0f) << "values hold between messages";
}

TEST_F(MIDIControlTest, SelectorsNameControllersAndModes)
{
    Build();
    auto& cc = Module().ccSelectors;
    // Item 0 is the learn entry and items 1 to 127 are the controllers themselves, so an item's
    // index equals its controller number.
    EXPECT_EQ(cc[2].GetItemCount(), 128);
    EXPECT_EQ(cc[2].GetItemName(0), "LEARN CC");
    EXPECT_EQ(cc[2].GetItemName(1), "CC 001");
    EXPECT_EQ(cc[2].GetItemName(127), "CC 127");
    EXPECT_EQ(cc[2].GetItemName(128), "");
    auto& latch = Module().latchSelectors;
    EXPECT_EQ(latch[2].GetItemName(0), " - ");
    EXPECT_EQ(latch[2].GetItemName(1), "INVERT");
    EXPECT_EQ(latch[2].GetItemName(2), "LATCH");
    // Selectors 0 and 1 hold the previous and next patch controllers, and slot n sits at selector
    // n + 2. That is why selector 3 below stands for slot 1.
    EXPECT_EQ(cc[0].GetCurrent(), 14);
    EXPECT_EQ(cc[3].GetCurrent(), 1);

    // Slot 1 latched, then moved to another controller: it stays latched.
    latch[3].Select(2);
    cc[3].Select(20);
    EXPECT_EQ(Edit()[1].sourceNumber, 20);
    EXPECT_EQ(latch[3].GetCurrent(), 2);
    // Latching is kept in which history the slot points to, inverting in the source mode. Moving a
    // latched slot must therefore pick the latched history of the new controller, not its plain
    // one.
    EXPECT_EQ(Edit()[1].sourceObject, &Audio().latched[20]);
    // Inverted, moved: stays inverted, on the plain history.
    latch[4].Select(1);
    cc[4].Select(21);
    EXPECT_EQ(Edit()[2].sourceMode, 1);
    EXPECT_EQ(Edit()[2].sourceObject, &Audio().raw[21]);
    // "LEARN CC" makes the slot wait; a waiting slot has no mode to choose.
    cc[5].Select(0);
    EXPECT_EQ(Edit()[3].type, SlotType::Plain);
    EXPECT_EQ(cc[5].GetCurrent(), 0);
    latch[5].Select(2);
    EXPECT_EQ(Edit()[3].type, SlotType::Plain);
    cc[1].Select(33);
    EXPECT_EQ(Audio().nextController, 33);
}

TEST_F(MIDIControlTest, DeviceListLeavesOutTheFamilysOwnPorts)
{
    Build();
    EXPECT_EQ(Module().DeviceNames(),
              (std::vector<std::string>{"No MIDI Controller", "Pedal Board", "Keys", "XTONE", "Any MIDI Controller"}));
    EXPECT_EQ(Module().deviceSelector.GetCurrent(), 0);

    // The last item, at index 4, comes after the three usable devices at 1 to 3.
    Module().deviceSelector.Select(4); // any
    EXPECT_EQ(inputs.Started(), (std::vector<std::string>{"Keys", "Pedal Board", "XTONE"}));
    for (const char* name : {"Pedal Board", "Keys", "XTONE"})
        EXPECT_NE(std::find(api.logLines.begin(), api.logLines.end(), std::string("Opening MIDI controller: ") + name),
                  api.logLines.end());
    EXPECT_EQ(Module().deviceSelector.GetCurrent(), 4);

    // Choosing a single device must also close the others that the previous choice had opened.
    Module().deviceSelector.Select(2);
    EXPECT_EQ(inputs.Started(), std::vector<std::string>{"Keys"});
    EXPECT_EQ(Module().SelectedDevice(), "Keys");
    Module().deviceSelector.Select(0);
    EXPECT_TRUE(inputs.Started().empty());
    Module().deviceSelector.Select(9); // outside the list: nothing changes
    EXPECT_EQ(Module().SelectedDevice(), "No MIDI Controller");

    // A chosen name that names one of the family's ports anywhere, one that no input has,
    // and an input that reports no name once opened, all open nothing.
    inputs.devices.push_back({"My Sorrel Pedal", "m1"});
    // The device added above differs from "SORREL port" in both case and position of the word, yet
    // must stay closed. This one can be found by its name but reports an empty one when opened.
    inputs.devices.push_back({"Silent", "q1"});
    inputs.reportedNames["q1"] = "";
    for (const char* name : {"My Sorrel Pedal", "Gone", "Silent"})
    {
        Module().SelectDevice(name);
        EXPECT_TRUE(inputs.Started().empty()) << name;
        // Started being empty is not enough: an input that was opened and then refused must also
        // be released.
        EXPECT_TRUE(inputs.live.empty()) << name;
    }
    EXPECT_EQ(Module().deviceSelector.GetCurrent(), 0) << "an unmatched name shows the first item";
}

TEST_F(MIDIControlTest, NewInputsOpenByThemselvesOnlyForAnyController)
{
    Build();
    Module().SelectDevice("Any MIDI Controller");
    // With any controller chosen, attaching a device is enough to open it; no further selection is
    // made here.
    inputs.Attach("Foot Switch", "f1");
    EXPECT_EQ(inputs.Started(), (std::vector<std::string>{"Foot Switch", "Keys", "Pedal Board", "XTONE"}));
    EXPECT_EQ(Module().DeviceNames().size(), 6u);

    Module().SelectDevice("Keys");
    inputs.Attach("Second Pedal", "f2");
    EXPECT_EQ(inputs.Started(), std::vector<std::string>{"Keys"});
    EXPECT_EQ(Module().DeviceNames().size(), 7u) << "the list follows, the choice stays";

    processor.reset();
    EXPECT_TRUE(inputs.live.empty()) << "closed with the module";
    EXPECT_FALSE(inputs.changed) << "no more reports";
}

TEST_F(MIDIControlTest, TouchedControllersAreLearnedInOrder)
{
    Build();
    // Item 0 makes both patch steps wait. Each touch then fills one of them, the next patch first
    // and the previous patch second.
    Module().ccSelectors[0].Select(0);
    Module().ccSelectors[1].Select(0);
    Block({{30, 20}});
    EXPECT_EQ(Audio().nextController, 30);
    EXPECT_EQ(Audio().previousController, 0);
    Block({{31, 20}});
    EXPECT_EQ(Audio().previousController, 31);

    // With every slot following a controller, touching one changes nothing.
    Block({{50, 20}});
    for (int slot = 0; slot < 10; ++slot)
        EXPECT_NE(Edit()[slot].sourceNumber, 50);

    // A waiting slot learns the next controller touched, plain.
    Module().ccSelectors[6].Select(0);
    // Slot 5 is latched before it is made to wait, so two slots now wait at once and the single
    // touch below has to choose the first.
    Module().latchSelectors[7].Select(2);
    Module().ccSelectors[7].Select(0);
    Publish();
    Block({{40, 90}});
    EXPECT_EQ(Edit()[4].type, SlotType::Source);
    EXPECT_EQ(Edit()[4].sourceNumber, 40);
    EXPECT_EQ(Edit()[4].sourceMode, 0);
    EXPECT_EQ(Edit()[5].type, SlotType::Plain) << "one slot per touch";
    Publish();
    // The touch that taught the slot also counts as a value: the history already holds 90, so the
    // slot reads 90 / 127 without another message.
    EXPECT_FLOAT_EQ(AudioValue(4), 90.0f / 127.0f);
}

TEST_F(MIDIControlTest, PatchStepsRepeatWhileHeldAndGoOutAtTheRelease)
{
    Build();
    Block({{15, 127}});
    // The step is gathered here while the controller is down, and becomes a command only when the
    // value falls to 0.
    EXPECT_EQ(engine.pendingPatchStep, 1);
    EXPECT_TRUE(api.commands.empty()) << "nothing until the release";
    Block({{15, 0}});
    ASSERT_EQ(api.commands.size(), 1u);
    EXPECT_EQ(api.commands[0], (Command{0, 3, "+1"}));
    EXPECT_EQ(engine.pendingPatchStep, 0);

    api.commands.clear();
    Block({{15, 127}});
    // The press counts as one step and 2500 ms of holding adds two more, which gives +3 at the
    // release. The 1200 ms hold further down adds only one, which gives -2.
    Hold(2500);
    EXPECT_EQ(engine.pendingPatchStep, 3);
    Block({{15, 0}});
    ASSERT_EQ(api.commands.size(), 1u);
    EXPECT_EQ(api.commands[0], (Command{0, 3, "+3"}));

    api.commands.clear();
    Block({{14, 127}});
    Hold(1200);
    Block({{14, 0}});
    ASSERT_EQ(api.commands.size(), 1u);
    EXPECT_EQ(api.commands[0], (Command{0, 3, "-2"}));

    // Next, then previous before either is released, sums to nothing.
    api.commands.clear();
    // The two presses share one pending sum, +1 - 1 = 0, and a sum of zero sends no command at
    // either release.
    Block({{15, 127}});
    Block({{14, 127}});
    Block({{15, 0}});
    Block({{14, 0}});
    EXPECT_TRUE(api.commands.empty());
}

TEST_F(MIDIControlTest, LatchedSlotsFlipOnUpwardCrossings)
{
    Build();
    Module().latchSelectors[2].Select(2); // slot 0 latched, following 64
    Module().latchSelectors[3].Select(1); // slot 1 inverted, following 1
    Publish();
    // The latch flips only when the value rises past one half. 127 turns it on; 100 stays above
    // and 20 falls below, neither of which changes it; 64 is 0.504 and so rises past again,
    // turning it off; 127 is no new crossing; after the drop to 0, 90 turns it on.
    const std::pair<int, float> steps[] = {{0, 0.0f},  {127, 1.0f}, {100, 1.0f}, {20, 1.0f},
                                           {64, 0.0f}, {127, 0.0f}, {0, 0.0f},   {90, 1.0f}};
    for (auto [value, latched] : steps)
    {
        Block({{64, value}, {1, value}});
        EXPECT_FLOAT_EQ(AudioValue(0), latched) << value;
        EXPECT_FLOAT_EQ(AudioValue(1), 1.0f - value / 127.0f) << value;
    }
}

TEST_F(MIDIControlTest, FootSwitchControllersToggleAndControllerSevenPassesThrough)
{
    Build();
    Send(20, 127, true);
    Block();
    // The toggles outlive the fixture, so an earlier test may have left this one either way. What
    // follows is checked against this first value and not against a fixed one.
    const float first = Audio().raw[20].Newest();
    EXPECT_TRUE(first == 0.0f || first == 1.0f);
    // With the 3 ms of the block, the next message comes 103 ms after the flip. The last one comes
    // 406 ms after it, past the limit.
    now += 100;
    Send(20, 127, true); // within 200 ms of the flip: no flip
    Send(20, 0, true);
    Block();
    EXPECT_EQ(Audio().raw[20].Newest(), first);
    now += 300;
    Send(20, 0, true); // any message of the switch flips, once the time has passed
    Block();
    EXPECT_EQ(Audio().raw[20].Newest(), 1.0f - first);

    // Controller 7 keeps its real value even from the foot switch: a toggle would have given 0 or
    // 1 here, not 64 / 127.
    Send(7, 64, true);
    // Both messages fall into the same block, and the later one decides the value, so the history
    // ends at 0.
    Send(21, 127, false); // any other device: plain values
    Send(21, 0, false);
    Block();
    EXPECT_FLOAT_EQ(Audio().raw[7].Newest(), 64.0f / 127.0f);
    EXPECT_EQ(Audio().raw[21].Newest(), 0.0f);
}

TEST_F(MIDIControlTest, KeysStepPatchesAndToggleControllers)
{
    Build();
    const SpriteEntry area{0, 0.0f, 0.0f, 800.0f, 200.0f};
    // The two arrow keys together must yield a single command. The digit key works as a switch for
    // the controller of that number, so 3 sends it to full value and the second press sends it
    // back to 0.
    Paint(area, {{Keys::kDown, 0, 0}, {Keys::kUp, 0, 0}, {'3', 0, '3'}});
    ASSERT_EQ(api.commands.size(), 1u);
    EXPECT_EQ(api.commands[0], (Command{0, 3, "-1"}));
    // A key only hands over the change; a block has to run before the slot's value shows it.
    Block();
    EXPECT_FLOAT_EQ(AudioValue(3), 1.0f);
    Paint(area, {{'3', 0, '3'}});
    Block();
    EXPECT_EQ(AudioValue(3), 0.0f);
}

TEST_F(MIDIControlTest, PanelShowsSlotsByRackRows)
{
    Build();
    const SpriteEntry wide{0, 0.0f, 0.0f, 1400.0f, 200.0f};
    // Each pair gives the rack rows and the slots shown. The panel gains two slots per row up to 9
    // at three rows, and more rows add nothing, so the tenth slot is not expected in any of these
    // cases.
    const std::pair<int, int> cases[] = {{1, 5}, {2, 7}, {3, 9}, {5, 9}};
    for (auto [rows, shown] : cases)
    {
        api.patch.rows = rows;
        Paint(wide);
        std::set<int> expected;
        for (int slot = 0; slot < shown; ++slot)
            expected.insert(slot);
        EXPECT_EQ(RegisteredSlots(), expected) << rows;
    }
    Module().ccSelectors[3].Select(0); // slot 1 waits: no value display
    // The row count is still 5 from the last case, but this area is tall and narrow and shows far
    // fewer slots. Slot 1 leaves a gap because a waiting slot registers no control region.
    Paint({0, 0.0f, 0.0f, 200.0f, 800.0f});
    EXPECT_EQ(RegisteredSlots(), (std::set<int>{0, 2}));
}

TEST_F(MIDIControlTest, ClickOnAControllerWheelOpensItsList)
{
    Build();
    api.patch.rows = 1;
    // Column 2 of 7 holds slot 0's controller wheel.
    InputSnapshot click;
    // One row shows five slots, which with the two patch selectors makes seven columns of 200
    // pixels. 1400 * 2.5 / 7 = 500 is the middle of the third column, which has index 2.
    click.x = static_cast<int>(1400.0f * 2.5f / 7.0f);
    click.y = 60;
    click.clicked = 1;
    Paint({0, 0.0f, 0.0f, 1400.0f, 200.0f}, {}, click);
    ASSERT_EQ(views.pushed.size(), 1u);
    auto* list = dynamic_cast<SlotMachineSelectorView*>(views.pushed[0]);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selector, &Module().ccSelectors[2]);
    // The same paint that saw the click has opened the list, so no request may be left over to
    // open it again at the next one.
    EXPECT_EQ(Module().pendingListSelector, -1);
}

TEST_F(MIDIControlTest, StateTextKeepsTheSlotsAssignment)
{
    Build();
    Module().latchSelectors[3].Select(2);
    Module().latchSelectors[4].Select(1);
    Module().ccSelectors[5].Select(0);
    const std::string text = SavedText(*processor);
    // Entries are numbered from 1, so slot 0 is cc1. The latch line is written only for a mode
    // other than the plain one: 1 for inverted, 2 for latched.
    EXPECT_EQ(text.substr(0, text.find("cc5 :")), "cc1 : Modulation\n{\n   cc : 64   \n}\n"
                                                  "cc2 : Modulation\n{\n   cc : 1   \n   latch : 2   \n}\n"
                                                  "cc3 : Modulation\n{\n   cc : 2   \n   latch : 1   \n}\n");
    EXPECT_EQ(text.find("cc4 :"), std::string::npos) << "a waiting slot is not saved";
    EXPECT_NE(text.find("cc10 : Modulation\n{\n   cc : 9   \n}\n"), std::string::npos);

    // Read back: Modulation entries in order, whatever their names; cc 0 keeps its slot.
    Build("x : Modulation { cc : 0 }\n"
          "y : Modulation { cc : 20\nlatch : 2 }\n"
          "gain : 0.5\n"
          "z : Modulation { latch : 1 }");
    // The gain line is not a Modulation entry and takes up no slot, so z is the third entry and
    // lands on slot 2, not 3.
    EXPECT_EQ(Edit()[0].sourceNumber, 64);
    EXPECT_EQ(Edit()[1].sourceNumber, 20);
    EXPECT_EQ(Edit()[1].sourceObject, &Audio().latched[20]);
    EXPECT_EQ(Edit()[2].sourceNumber, 2) << "no cc: the entry's position";
    EXPECT_EQ(Edit()[2].sourceMode, 1);
    EXPECT_EQ(Edit()[3].sourceNumber, 3) << "beyond the entries: kept";

    LoadData none;
    // A state without a tree is refused, not taken as a request for the defaults.
    EXPECT_FALSE(processor->LoadState(none));
}

TEST_F(MIDIControlTest, PreferencesAreWrittenWithEveryPatchSave)
{
    Build();
    Module().SelectDevice("Keys");
    Module().ccSelectors[0].Select(22);
    // The returned text is not needed here; saving is what writes the preference file.
    SavedText(*processor);
    EXPECT_EQ(ambrin::test::readFile(PreferencePath()), "midicontrol : MIDI Control\r\n"
                                                        "{   \r\n"
                                                        "   device : \"Keys\"   \r\n"
                                                        "   prev patch : 22   \r\n"
                                                        "   next patch : 15   \r\n"
                                                        "}\r\n");
    EXPECT_TRUE(api.message.empty());

    // A new instance takes them up, the device opened.
    processor.reset();
    Build();
    EXPECT_EQ(Audio().previousController, 22);
    EXPECT_EQ(Module().SelectedDevice(), "Keys");
    EXPECT_EQ(inputs.Started(), std::vector<std::string>{"Keys"});
}

TEST_F(MIDIControlTest, ADeviceNameWithADoubleQuoteKeepsThePreferencesReadable)
{
    inputs.devices.push_back({"Studio \"A\" Keys", "q1"});
    Build();
    Module().SelectDevice("Studio \"A\" Keys");
    Module().ccSelectors[1].Select(30);
    SavedText(*processor);
    const std::string text = ambrin::test::readFile(PreferencePath());
    // The device name stands between double quotes in the file, so those inside the name are
    // written as single quotes; otherwise the text would end early and the entries after it would
    // be lost.
    EXPECT_NE(text.find("device : \"Studio 'A' Keys\""), std::string::npos) << text;

    processor.reset();
    Build();
    EXPECT_EQ(Audio().nextController, 30) << "the entries after the device still read back";
    // The file now says 'A' while the device says "A", so an exact comparison of the two names
    // would leave the device closed.
    EXPECT_EQ(inputs.Started(), std::vector<std::string>{"Studio \"A\" Keys"}) << "and the device opens again";
}

TEST_F(MIDIControlTest, BadPreferenceFilesGiveTheDefaults)
{
    struct Case
    {
        const char* text;
        int previous;
        int next;
        const char* device;
    };
    // Each entry is judged on its own: in the first case 200 is out of range and falls back to 14
    // while the valid 20 is kept. A 0 is refused as well, although at run time it marks a waiting
    // controller. A device name counts only when quoted, and a bad number after it does not cost
    // the device.
    const Case cases[] = {
        {"midicontrol : MIDI Control\n{\nprev patch : 200\nnext patch : 20\n}\n", 14, 20, ""},
        {"midicontrol : MIDI Control\n{\nprev patch : pedal\nnext patch : 0\n}\n", 14, 15, ""},
        {"midicontrol : MIDI Control\n{\ndevice : Keys\nprev patch : [3, 4]\n}\n", 14, 15, ""},
        {"midicontrol : MIDI Control\n{\ndevice : \"Keys\"\nnext patch : -4\n}\n", 14, 15, "Keys"},
        {"\x01\x02{{{ : : }\xff\xfe", 14, 15, ""},
        {"", 14, 15, ""},
    };
    // No patch has been saved yet in this fresh data folder, so the test creates the subfolder
    // itself before it writes there.
    fs::create_directories(GetUserDataPath("Preferences"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ambrin::test::writeFile(PreferencePath(), c.text);
        Build();
        EXPECT_EQ(Audio().previousController, c.previous);
        EXPECT_EQ(Audio().nextController, c.next);
        EXPECT_EQ(Module().SelectedDevice(), c.device);
    }
    // A file that is absent must give the same defaults as a bad one.
    fs::remove(PreferencePath());
    Build();
    EXPECT_EQ(Audio().previousController, 14);
    EXPECT_EQ(Module().SelectedDevice(), "");
}

TEST_F(MIDIControlTest, FailedPreferenceWriteIsShownAndThePatchStateStillWritten)
{
    // A plain file under the folder's name makes the write fail on every system, whatever rights
    // the user running the test has.
    ambrin::test::writeFile(GetUserDataPath("Preferences"), "a file where the folder belongs");
    Build();
    const std::string text = SavedText(*processor);
    EXPECT_NE(text.find("cc1 : Modulation"), std::string::npos);
    EXPECT_EQ(api.message, "Could not write file: " + PreferencePath());
}

TEST_F(MIDIControlTest, TheProgramsTableBuildsItOnTheSystemInputs)
{
    // JUCE has to be running before devices are listed or opened. Declared first, it is also shut
    // down last, after the module has been destroyed.
    juce::ScopedJuceInitialiser_GUI framework;
    LoadData state;
    juce::PluginDescription description;
    description.fileOrIdentifier = "MIDI Controller";
    juce::String error;
    auto built = CreateModule(*MakeModuleFactoryTable(), api, engine, description, state, kHost, error);
    auto* host = dynamic_cast<MIDIControlProcessor*>(built.get());
    ASSERT_NE(host, nullptr) << error;
    EXPECT_EQ(host->GetName(), "MIDI Control");
    auto& module = ModuleOf<MIDIControlModule>(*host);
    const auto names = module.DeviceNames();
    EXPECT_EQ(names.front(), "No MIDI Controller");
    EXPECT_EQ(names.back(), "Any MIDI Controller");
    // A machine without the ALSA sequencer, such as many build containers, has only the two fixed
    // items in the list.
    if (!fs::exists("/dev/snd/seq"))
    {
        EXPECT_EQ(names.size(), 2u) << "no sequencer: no inputs, and no error";
    }
    // This opens whatever inputs the machine has, possibly none, and neither case may put a
    // message before the user.
    module.SelectDevice("Any MIDI Controller");
    EXPECT_TRUE(api.message.empty());
}

// Only the controllers given a value or still settling are pushed each block; every history
// must still read as if all 128 plain and latched ones were pushed every block.
TEST_F(MIDIControlTest, HistoriesMatchPushingEveryControllerEveryBlock)
{
    Build();
    constexpr int n = MIDIControlModule::kHistory;
    // The model keeps each history with the oldest value first and the newest last, like the
    // arrays it is compared with.
    std::vector<std::vector<float>> plain(MIDIControlModule::kControllers, std::vector<float>(n, 0.0f));
    std::vector<std::vector<float>> latched = plain;
    const auto push = [](std::vector<float>& h, float v) {
        h.erase(h.begin());
        h.push_back(v);
    };
    const auto same = [](const std::vector<float>& model, const float* values) {
        // The bits are compared because == would accept -0.0 for 0.0, and a skipped push could
        // then go unnoticed.
        return std::equal(model.begin(), model.end(), values, [](float a, float b) {
            return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
        });
    };
    // The seed is fixed, so a failure at a given block comes back at the same block in every run.
    unsigned seed = 12345;
    const auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int block = 0; block < 600; ++block)
    {
        // The changes use controllers 1, 21, 41 and 61, clear of the patch controllers 14 and 15,
        // with values 0, 63 and 126. As 63 / 127 is just under one half and 126 / 127 is above it,
        // only 126 can flip a latch.
        ControllerChangeList changes;
        // Bursts of changes on a few controllers, then rests long enough to level out.
        if ((block / 100) % 2 == 0 && next(3) == 0)
            for (unsigned k = next(3) + 1; k > 0; --k)
                changes.push_back({int(next(4)) * 20 + 1, int(next(3)) * 63});
        // A controller without a change repeats its last value, and one that appears twice in the
        // list ends with the later value.
        std::vector<float> values(MIDIControlModule::kControllers);
        for (int c = 0; c < MIDIControlModule::kControllers; ++c)
            values[std::size_t(c)] = plain[std::size_t(c)].back();
        for (const ControllerChange& change : changes)
            values[std::size_t(change.controller)] = std::clamp(float(change.value) / 127.0f, 0.0f, 1.0f);
        for (std::size_t c = 0; c < plain.size(); ++c)
        {
            push(plain[c], values[c]);
            push(latched[c], latched[c].back());
            // The latch flips only if this block is above one half and the one before was not. The
            // flip replaces the value just pushed, so the latched history also grows by exactly
            // one value a block.
            if (plain[c][n - 1] > 0.5f && plain[c][n - 2] <= 0.5f)
                latched[c].back() = latched[c].back() >= 0.5f ? 0.0f : 1.0f;
        }
        Block(changes);
        for (std::size_t c = 0; c < plain.size(); ++c)
        {
            ASSERT_TRUE(same(plain[c], Audio().raw[c].values)) << "controller " << c << " block " << block;
            ASSERT_TRUE(same(latched[c], Audio().latched[c].values)) << "latched " << c << " block " << block;
        }
    }
}

TEST_F(MIDIControlTest, BlocksAllocateNothing)
{
    Build();
    // A latched slot and one block ahead of the counter put the setup outside the measurement.
    Module().latchSelectors[2].Select(2);
    Publish();
    Block({{64, 127}});
    // The list and the message are made before the counter starts, so that only the block work is
    // counted. Controller 15 is pressed but not released, so no patch command is sent in the loop.
    const ControllerChangeList changes = {{64, 0}, {3, 90}, {15, 127}};
    const juce::MidiMessage message = juce::MidiMessage::controllerEvent(1, 4, 100);
    ambrin::test::AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
    {
        Module().ReceiveMessage(false, message);
        // The frame already has room for these three changes, so the copy reuses it.
        frame.controllerChanges = changes;
        processor->ProcessAudio(&signal, &frame);
        now += kBlockMs;
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

// A history at rest skips its shift; every push and set must still leave the same 64 values
// as a plain shift would, through rests, changes, set newest values and signed zeros.
TEST(ControllerHistoryTest, MatchesAPlainShiftThroughRestsAndChanges)
{
    constexpr int n = MIDIControlModule::kHistory;
    // The history and a plain vector get the same calls, and the vector is always shifted in full,
    // so it shows what the shortcut must reproduce.
    MIDIControlModule::ControllerHistory history;
    std::vector<float> model(n, 0.0f);
    const auto push = [&](float v) {
        history.Push(v);
        model.erase(model.begin());
        model.push_back(v);
    };
    const auto set = [&](float v) {
        history.SetNewest(v);
        model.back() = v;
    };
    const auto same = [&] {
        return std::equal(model.begin(), model.end(), history.values, [](float a, float b) {
            return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
        });
    };
    // The repeated values continue a rest, and -0.0 after 0.5 tests that the sign survives the
    // shift.
    const float values[] = {0.0f, 0.5f, 0.5f, -0.0f, 1.0f, 1.0f, 0.25f};
    for (int round = 0; round < 3; ++round)
        for (const float v : values)
        {
            // After n equal pushes the whole history is level, so the last three run while it is
            // at rest.
            for (int i = 0; i < n + 3; ++i)
            {
                push(v);
                ASSERT_TRUE(same()) << "push " << v << " round " << round << " step " << i;
                // In the second round the newest value is replaced halfway through, before the
                // history is level. The odd value then has to travel on with the shifts, so a rest
                // must not be assumed too early.
                if (i == n / 2 && round == 1)
                    set(1.0f - v);
                // In the third round the history is already level and gets the value it holds,
                // which must leave it unchanged.
                if (i == n + 1 && round == 2)
                    set(v);
                ASSERT_TRUE(same()) << "set after push " << v << " step " << i;
            }
            EXPECT_EQ(history.outputLevel.load(), history.Newest());
        }
}

} // namespace ambrin
