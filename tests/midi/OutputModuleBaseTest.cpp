/*
 * Drives the output module base block by block and compares the MIDI it renders, written as hex
 * text, with exact byte strings; further tests check its settings, its panel and its knob binding.
 * Format, pressure mode and bend range reach the processor as soon as a selector is used. Slot
 * values, the legacy channel among them, are written to the edit grid and reach the audio side
 * only after PublishToAudio, so a test that changes a slot publishes before it runs a block. A
 * pending reset puts a burst of messages ahead of the notes, and expected strings must include it
 * unless an earlier block has already sent it.
 */
#include "midi/AbstractMIDIOutputModule.h"

#include "tests/midi/OutputModuleFixtures.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace ambrin {

namespace {

using ambrin::test::Contains;
using ambrin::test::kOutputHost;
using ambrin::test::OnAllChannels;
using ambrin::test::RecordingOutputModule;
using ambrin::test::SpriteOf;
using ambrin::test::TextsOf;
using ambrin::test::Voice;
using Module = AbstractMIDIOutputModule;
using Rig = ambrin::test::OutputRig<RecordingOutputModule>;

// The third field repeats the note number as a float; the bends that such notes send come out
// centred, as data bytes 00 40.
Voice On(std::int32_t id, std::int32_t note) { return {id, note, static_cast<float>(note)}; }

// Two controllers on sixteen channels give 32 messages. Both bursts below begin with this text, so
// a test can recognise a reset by its prefix alone.
const std::string kAllOff = OnAllChannels(0x78) + " " + OnAllChannels(0x79);
// Registered parameter 6 is the MPE configuration message. A value of 0 on channel 1 and on
// channel 16 removes the lower and the upper zone, in 6 messages.
const std::string kZonesCleared = "B0 64 06 B0 65 00 B0 06 00 BF 64 06 BF 65 00 BF 06 00";
// After the clearing come 9 messages: a lower zone with 8 member channels, a bend range of 0x30 =
// 48 semitones on channel 2, the first member, and a range of 2 on channel 1, the zone's master.
// Together 32 + 6 + 9 = 47 events.
const std::string kMpeBurst48 =
    kAllOff + " " + kZonesCleared + " B0 64 06 B0 65 00 B0 06 08 B1 64 00 B1 65 00 B1 06 30 B0 64 00 B0 65 00 B0 06 02";

// The burst of the legacy form: registered parameter 0 with the range as its coarse value and 0 as
// its fine value, then parameter 7F 7F, which deselects it so that later data entry changes
// nothing. That is 32 + 6 + 6 = 44 events. rangeByte is two hex digits, "30" for 48 semitones.
std::string LegacyBurst(const char* rangeByte)
{
    return kAllOff + " " + kZonesCleared + " B0 65 00 B0 64 00 B0 06 " + rangeByte + " B0 26 00 B0 65 7F B0 64 7F";
}

// Notes without pressure messages and with velocity 64, so that the bytes show the notes alone.
void PlainNotes(Rig& rig)
{
    // The pressure mode goes straight to the processor, while the velocity goes through its slot,
    // where 0.5 comes out as 0x40. SetPlain also publishes, so the next block uses both.
    rig.module.aftertouchSelector.Select(0);
    rig.SetPlain(Module::kVelocitySlot, 0.5f);
}

// A new module starts with a reset pending. The first block sends it and clears it, and the second
// block, which has no notes either, must be empty. DeliverMidi is still called for an empty block,
// as the count of 2 shows.
TEST(OutputModuleBase, FirstBlockSendsTheResetBurstThenNothingWithoutNotes)
{
    Rig rig;
    EXPECT_EQ(rig.Block(), kMpeBurst48);
    EXPECT_EQ(rig.module.processor->output.getNumEvents(), 47);
    EXPECT_EQ(rig.module.blocks, 1);
    // The module hands over the processor's own output buffer, not a copy.
    EXPECT_EQ(rig.module.delivered, &rig.module.processor->output);
    EXPECT_TRUE(rig.module.returnedWasEmpty);
    EXPECT_EQ(rig.module.processor->current.sourceFlags, 2);

    EXPECT_EQ(rig.Block(), "");
    EXPECT_EQ(rig.module.blocks, 2);
}

// Each case gets a fresh rig whose first block uses up the initial burst. Whatever the second
// block sends therefore comes from the change alone.
TEST(OutputModuleBase, OnlyFormLegacyChannelAndBendRangeChangesSendTheBurst)
{
    struct Case
    {
        const char* name;
        std::function<void(Rig&)> change;
        bool resets;
    };
    const Case cases[] = {
        {"pressure mode", [](Rig& r) { r.module.aftertouchSelector.Select(2); }, false},
        {"knob binding", [](Rig& r) { r.module.processor->knobBindings[0] = -7; }, false},
        {"channel slot in the MPE form", [](Rig& r) { r.SetPlain(Module::kChannelSlot, 0.5f); }, false},
        {"the bend range chosen again", [](Rig& r) { r.module.bendRangeSelector.Select(8); }, false},
        {"format", [](Rig& r) { r.module.formatSelector.Select(1); }, true},
        {"bend range", [](Rig& r) { r.module.bendRangeSelector.Select(4); }, true},
        {"channel slot in the legacy form",
         [](Rig& r) {
             // Switching to the legacy form sends a burst of its own. The extra block takes it, so
             // that the burst checked below can only come from the channel slot, where 3 / 15
             // means channel 4.
             r.module.formatSelector.Select(0);
             r.Block();
             r.SetPlain(Module::kChannelSlot, 3.0f / 15.0f); // modulated or edited, the same
         },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.Block();
        c.change(rig);
        const std::string bytes = rig.Block();
        // A reset must open the block, ahead of other bytes, hence the search at position 0.
        // Without one, controller 0x78 with value 0 must not occur anywhere in the block.
        if (c.resets)
            EXPECT_EQ(bytes.rfind(kAllOff, 0), 0u) << bytes;
        else
            EXPECT_EQ(bytes.find("78 00"), std::string::npos) << bytes;
    }
}

// With channel 12 selected the range is still sent with status B0, so the expected text is the
// same in both passes. The last block shows that a change of range is announced once.
TEST(OutputModuleBase, LegacyBendRangeChangeSendsTheRangeOnChannelOneWhateverTheChannel)
{
    for (int channel : {1, 12})
    {
        SCOPED_TRACE(channel);
        Rig rig;
        rig.module.formatSelector.Select(0);
        // The selector counts from 0 and stores its choice in the edit row, which is why the rig
        // has to publish before the block.
        rig.module.channelSelector.Select(channel - 1);
        rig.PublishToAudio();
        EXPECT_EQ(rig.Block(), LegacyBurst("30"));
        EXPECT_EQ(rig.module.processor->output.getNumEvents(), 44);

        rig.module.bendRangeSelector.Select(2);
        EXPECT_EQ(rig.Block(), LegacyBurst("02"));
        EXPECT_EQ(rig.Block(), "");
    }
}

// In the MPE form the held note plays on channel 2, status 91. After the switch its note-off must
// go to that same channel, or the receiver would keep it sounding. The note stays in the input
// afterwards, yet it is not started again on the legacy channel.
TEST(OutputModuleBase, SwitchingFormEndsSoundingNotesOnTheirOldChannelsWithoutRestartingThem)
{
    Rig rig;
    PlainNotes(rig);
    const std::vector<Voice> held = {On(1, 60)};
    EXPECT_EQ(rig.Block(held), kMpeBurst48 + " E1 00 40 91 3C 40");
    // While a note is held in the MPE form its bend is sent again in each block, even when it has
    // not moved.
    EXPECT_EQ(rig.Block(held), "E1 00 40");

    rig.module.formatSelector.Select(0);
    // The burst comes first and the note-off follows it, preceded by the note's bend on the old
    // channel.
    EXPECT_EQ(rig.Block(held), LegacyBurst("30") + " E1 00 40 81 3C 00");
    EXPECT_EQ(rig.Block(held), "");
    EXPECT_EQ(rig.Block({On(2, 62)}), "E0 00 40 90 3E 40"); // a new note on the legacy channel
}

// A binding from -127 to -1 means controller 1 to 127, and other values are not controllers. The
// first four controllers in binding order are sent on channel 1, each with the value of its own
// slot. In the first case the third binding is controller 1 and slot 12 holds 0.3: 0.3 * 127 =
// 38.1, rounded to 38, which is 0x26.
TEST(OutputModuleBase, TheFirstFourControllerBindingsBecomeTheRenderersKnobs)
{
    struct Case
    {
        const char* name;
        int bindings[6];
        const char* expect; // slot 10 + k holds (k + 1) / 10
    };
    const Case cases[] = {
        {"two parameters, then four controllers", {0, 1, -1, -2, -3, -4}, "B0 01 26 B0 02 33 B0 03 40 B0 04 4C"},
        {"six controllers", {-1, -2, -3, -4, -5, -6}, "B0 01 0D B0 02 19 B0 03 26 B0 04 33"},
        {"edges of the controller range", {-128, -127, 0, -1, Module::kUnbound, INT_MIN}, "B0 7F 19 B0 01 33"},
        {"nothing a controller", {INT_MAX, 1000, -200, 7, Module::kUnbound, 0}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (int k = 0; k < 6; ++k)
        {
            rig.EditRow()[Module::kFirstKnobSlot + k].StoreValue(0.1f * static_cast<float>(k + 1));
            rig.module.processor->knobBindings[k] = c.bindings[k];
        }
        rig.PublishToAudio();
        // Drops the initial burst, so that the block holds the knob messages alone.
        rig.module.processor->resetPending = false;
        EXPECT_EQ(rig.Block(), c.expect);
        EXPECT_EQ(rig.Block(), ""); // unchanged values are not sent again
    }
}

// The threshold belongs to the on side: exactly 0.5 still runs. The module reads the edit row
// here, since the new values take effect without being published.
TEST(OutputModuleBase, SlotZeroBelowOneHalfBypassesTheModule)
{
    Rig rig;
    EXPECT_FALSE(rig.module.IsBypassed()); // on at start
    for (auto [value, bypassed] :
         {std::pair{1.0f, false}, std::pair{0.5f, false}, std::pair{0.4f, true}, std::pair{0.0f, true}})
    {
        rig.EditRow()[Module::kOnSlot].StoreValue(value);
        EXPECT_EQ(rig.module.IsBypassed(), bypassed) << value;
    }
}

// These defaults matter beyond construction: dragging a plain source knob brings its slot back to
// them, as a later test checks.
TEST(OutputModuleBase, ConstructionWritesTheSlotDefaultsAndControlKinds)
{
    Rig rig;
    const ParameterSlot* row = rig.EditRow();
    EXPECT_EQ(row[0].a, 1.0f);
    EXPECT_EQ(row[1].a, 0.0f);
    for (int slot : {2, 3, 4})
    {
        SCOPED_TRACE(slot);
        EXPECT_EQ(row[slot].type, slot - 1); // the note's strike, pressure, brightness
        // Brightness starts from 0, while strike and pressure start from the middle. The same
        // number is expected in a and in c.
        const float a = slot == 4 ? 0.0f : 0.5f;
        const float fields[] = {row[slot].a, row[slot].t1, row[slot].b, row[slot].t2,
                                row[slot].c, row[slot].t3, row[slot].d};
        const float expected[] = {a, 0.25f, 0.0f, 0.5f, a, 1.0f, 0.15f};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(fields[i], expected[i]) << i;
        EXPECT_FALSE(row[slot].HasLinks());
    }
    EXPECT_EQ(row[5].a, 0.5f);
    for (int slot = 6; slot <= 9; ++slot)
        EXPECT_EQ(row[slot].a, 0.0f) << slot;
    EXPECT_EQ(rig.main.controlKinds[kOutputHost][0], 4);
    // The base sets the control kinds of slots 0 to 19. Slot 20 is read to show that the loop
    // which sets them stops in time.
    for (int slot = 1; slot <= 19; ++slot)
        EXPECT_EQ(rig.main.controlKinds[kOutputHost][slot], 6) << slot;
    EXPECT_EQ(rig.main.controlKinds[kOutputHost][20], 7); // untouched

    const AbstractMIDIOutputModule::AbstractProcessor& p = *rig.module.processor;
    EXPECT_TRUE(p.mpe && p.multiChannel);
    EXPECT_EQ(p.bendRange, 48);
    EXPECT_EQ(p.pressureMode, 1);
    for (const auto& b : p.knobBindings)
        EXPECT_EQ(b, Module::kUnbound);
    EXPECT_EQ(rig.module.GetPanelStyle().width, 4.0f);
    EXPECT_EQ(rig.module.GetPanelStyle().colour, 0xff000000u);
    EXPECT_EQ(rig.module.kind, 2);
}

// Covers both directions of each selector: item names, including indexes outside the list, and the
// setting that a choice writes. Names outside the list are empty for the format and "-" for
// pressure and bend range.
TEST(OutputModuleBase, SelectorsNameTheirItemsAndWriteTheSettings)
{
    Rig rig;
    Module& m = rig.module;
    struct Names
    {
        TidewellModule::SlotMachineSelector& selector;
        int count;
        std::vector<std::pair<int, const char*>> items;
    };
    const Names names[] = {
        {m.formatSelector,
         3,
         {{0, "MIDI 1.0 LEGACY"}, {1, "MIDI 1.0 MULTI-CHANNEL"}, {2, "MIDI MPE"}, {3, ""}, {-1, ""}}},
        {m.channelSelector, 16, {{0, "CHANNEL 1"}, {15, "CHANNEL 16"}}},
        {m.aftertouchSelector, 3, {{0, "NO PRESSURE"}, {1, "CHANNEL PRESSURE"}, {2, "AFTER TOUCH"}, {3, "-"}}},
        {m.bendRangeSelector,
         9,
         {{0, "NO BENDS"}, {1, "BEND RANGE 1"}, {3, "BEND RANGE 4"}, {8, "BEND RANGE 48"}, {9, "-"}, {-1, "-"}}},
    };
    for (const Names& n : names)
    {
        EXPECT_EQ(n.selector.GetItemCount(), n.count);
        EXPECT_EQ(n.selector.owner, &m);
        for (auto [index, name] : n.items)
            EXPECT_EQ(n.selector.GetItemName(index), name) << index;
    }

    for (auto [index, mpe, multi] :
         {std::tuple{0, false, false}, std::tuple{1, false, true}, std::tuple{2, true, true}})
    {
        m.formatSelector.Select(index);
        EXPECT_EQ(m.processor->mpe, mpe);
        EXPECT_EQ(m.processor->multiChannel, multi);
        EXPECT_EQ(m.formatSelector.GetCurrent(), index);
    }
    const auto disconnectsBefore = rig.main.disconnects.size();
    // With a cable on the channel slot a choice could not take effect, so Select first has the
    // connection removed and then stores a plain value. Item 11 of 0 to 15 becomes 11 / 15.
    ASSERT_TRUE(rig.main.grid.ConnectSlot(kOutputHost, 5, kOutputHost, Module::kChannelSlot));
    ASSERT_EQ(rig.EditRow()[Module::kChannelSlot].type, SlotType::Cable);
    m.channelSelector.Select(11);
    ASSERT_EQ(rig.main.disconnects.size(), disconnectsBefore + 1);
    EXPECT_EQ(rig.main.disconnects.back(), std::make_tuple(kOutputHost, Module::kChannelSlot, 0));
    EXPECT_EQ(rig.EditRow()[Module::kChannelSlot].type, SlotType::Plain);
    EXPECT_FLOAT_EQ(rig.EditRow()[Module::kChannelSlot].a, 11.0f / 15.0f);
    // The loop above left the module in the MPE form, and there the selector reports item 0
    // although the slot holds 11 / 15.
    EXPECT_EQ(m.channelSelector.GetCurrent(), 0);
    // An index past the last item is limited to 1.0, which is channel 16. The bend range selector
    // below ignores such an index instead.
    m.channelSelector.Select(40);
    EXPECT_EQ(rig.EditRow()[Module::kChannelSlot].a, 1.0f);

    m.aftertouchSelector.Select(2);
    EXPECT_EQ(m.processor->pressureMode, 2);
    EXPECT_EQ(m.aftertouchSelector.GetCurrent(), 2);

    m.bendRangeSelector.Select(5);
    EXPECT_EQ(m.processor->bendRange, 12);
    EXPECT_EQ(m.bendRangeSelector.GetCurrent(), 5);
    m.bendRangeSelector.Select(9); // outside the list: unchanged
    EXPECT_EQ(m.processor->bendRange, 12);
    // No item of the list stands for 3 semitones, so the selector falls back to item 0 while the
    // processor keeps its value.
    m.processor->bendRange = 3; // from a saved state
    EXPECT_EQ(m.bendRangeSelector.GetCurrent(), 0);
}

// The panel of a 400 × 300 area at (100, 50), drawn once with the pointer outside.
struct Panel
{
    // The sprite list belongs to the rig's API and is cleared by the next DrawPanel. A Panel is
    // therefore valid only until the panel is drawn again, and a sprite needed later must be
    // copied.
    explicit Panel(Rig& rig_) : rig(rig_), sprites(rig_.DrawPanel()) {}
    const SpriteEntry* Of(const SecretTexture* t) const { return SpriteOf(sprites, t); }
    // Tells whether the latest drawing registered a control region for the slot, that is, whether
    // the pointer can reach it there.
    bool Registered(int slot) const
    {
        for (const ControlRegion& r : rig.api.GetControlRegions())
            if (r.host == kOutputHost && r.slot == slot)
                return true;
        return false;
    }

    Rig& rig;
    const std::vector<SpriteEntry>& sprites;
};

// The null check is an ASSERT, so a missing sprite ends this helper before the pointer is used;
// the calling test carries on.
void ExpectPlace(const SpriteEntry* s, float x, float y, float w, float h)
{
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->x, x, 1e-3);
    EXPECT_NEAR(s->y, y, 1e-3);
    EXPECT_NEAR(s->w, w, 1e-3);
    EXPECT_NEAR(s->h, h, 1e-3);
}

// The panel is 4 units wide, so 400 pixels give 100 to a unit and the selectors fill the last one,
// from x = 400. The rows begin at 50 + 0.11 * 300 = 83 and follow each other every 33 pixels, 30
// for the row and 3 for the gap.
TEST(OutputModuleBase, PanelShowsTheSelectorColumnWithItsTextsAndTheSourceKnobs)
{
    Rig rig;
    Module& m = rig.module;
    {
        Panel p(rig); // MPE: no channel row
        ExpectPlace(p.Of(m.formatTexture), 400, 83, 100, 30);
        ExpectPlace(p.Of(m.pressureTexture), 400, 116, 100, 30);
        ExpectPlace(p.Of(m.bendRangeTexture), 400, 149, 100, 30);
        ExpectPlace(p.Of(m.logoTexture), 400, 182, 100, 54);
        EXPECT_EQ(p.Of(m.channelTexture), nullptr);
        EXPECT_FALSE(p.Registered(Module::kChannelSlot));
        EXPECT_TRUE(Contains(TextsOf(m.formatTexture), "MIDI MPE"));
        EXPECT_TRUE(Contains(TextsOf(m.pressureTexture), "CHANNEL PRESSURE"));
        EXPECT_TRUE(Contains(TextsOf(m.bendRangeTexture), "BEND RANGE 48"));
        for (int slot : {2, 3, 4})
        {
            SCOPED_TRACE(slot);
            const SpriteEntry* knob = p.Of(m.slotTextures[slot]);
            ASSERT_NE(knob, nullptr);
            EXPECT_NEAR(knob->y + knob->h / 2, 50 + 300 * (0.11f + 0.22f * (slot - 2) + 0.11f), 1e-3);
            EXPECT_NEAR(knob->x + knob->w / 2, 150, 1e-3); // centred in the left column, 100 wide
            EXPECT_TRUE(p.Registered(slot));
        }
        // The glide slot can be drawn, as the labels below show, but it gets no place on the
        // panel.
        EXPECT_EQ(p.Of(m.slotTextures[5]), nullptr);
        int dividers = 0;
        for (const SpriteEntry& s : p.sprites)
            if (s.texture == m.dividerTexture)
            {
                EXPECT_NEAR(s.x, dividers == 0 ? 197 : 400, 1e-3);
                ExpectPlace(&s, s.x, 83, 3, 264);
                ++dividers;
            }
        EXPECT_EQ(dividers, 2);
    }

    m.formatSelector.Select(0);
    m.formatSelector.open = false; // as the list view leaves a wheel after a choice
    m.channelSelector.Select(6);
    {
        Panel p(rig);
        // In the legacy form the channel row takes the second place and pushes the later rows down
        // by 33 pixels, so the bend range moves from 149 to 182.
        ExpectPlace(p.Of(m.channelTexture), 400, 116, 100, 30);
        ExpectPlace(p.Of(m.bendRangeTexture), 400, 182, 100, 30);
        EXPECT_TRUE(p.Registered(Module::kChannelSlot));
        EXPECT_TRUE(Contains(TextsOf(m.formatTexture), "MIDI 1.0 LEGACY"));
        EXPECT_TRUE(Contains(TextsOf(m.channelTexture), "CHANNEL 7"));
    }

    const char* labels[] = {"STRIKE", "PRESSURE", "CC 74", "GLIDE"};
    for (int slot = 2; slot <= 5; ++slot)
    {
        // Emptying the texture first makes sure that the text found comes from this call and not
        // from an earlier drawing.
        m.slotTextures[slot]->ClearLayers();
        m.DrawSlot(slot, m.slotTextures[slot], false);
        EXPECT_TRUE(Contains(TextsOf(m.slotTextures[slot]), labels[slot - 2])) << slot;
    }
    m.slotTextures[12]->ClearLayers();
    m.DrawSlot(12, m.slotTextures[12], false);
    EXPECT_TRUE(m.slotTextures[12]->IsEmpty()); // no knob bound there
}

// Passing false leaves out the channel rows and halves the panel to 2 units, so a unit is 200
// pixels and the selectors start at 300. The legacy form is chosen because it would otherwise
// bring up the channel row.
TEST(OutputModuleBase, NarrowPanelShowsSelectorsInItsRightHalfAndNoSources)
{
    ambrin::test::OutputRig<RecordingOutputModule> rig(false);
    Module& m = rig.module;
    EXPECT_EQ(m.GetPanelStyle().width, 2.0f);
    m.formatSelector.Select(0);
    Panel p(rig);
    ExpectPlace(p.Of(m.formatTexture), 300, 83, 200, 30);
    ExpectPlace(p.Of(m.pressureTexture), 300, 116, 200, 30); // no channel row without the flag
    EXPECT_EQ(p.Of(m.channelTexture), nullptr);
    EXPECT_EQ(p.Of(m.slotTextures[2]), nullptr);
    EXPECT_EQ(p.Of(m.dividerTexture), nullptr);
}

// A plain slot shows its stored value and an absent one shows 0. Dragging the plain knob does not
// add the movement to 0.3 but puts back the note source with its starting values, 0.5 for a and
// 0.15 for d.
TEST(OutputModuleBase, SourceKnobsShowTheObservedNotesValueAndADragOnAPlainSlotRestoresTheSource)
{
    Rig rig;
    Module& m = rig.module;
    rig.SetPlain(Module::kPressureSlot, 0.3f);
    rig.EditRow()[Module::kBrightnessSlot].type = SlotType::Absent;
    {
        Panel p(rig);
        EXPECT_FLOAT_EQ(p.Of(m.slotTextures[3])->param, 0.3f);
        EXPECT_EQ(p.Of(m.slotTextures[4])->param, 0.0f);
        EXPECT_FLOAT_EQ(m.displayedValues[3 - 2], 0.3f);
    }

    // Copies the sprite, because the DrawPanel call below clears the list it lives in.
    const SpriteEntry knob = *Panel(rig).Of(m.slotTextures[3]);
    rig.DrawPanel({.x = static_cast<int>(knob.x + knob.w / 2),
                   .y = static_cast<int>(knob.y + knob.h / 2),
                   .dragX = 40,
                   .down = 1,
                   .dragging = 1});
    const ParameterSlot& slot = rig.EditRow()[Module::kPressureSlot];
    EXPECT_EQ(slot.type, SlotType::Pressure);
    EXPECT_EQ(slot.a, 0.5f);
    EXPECT_EQ(slot.d, 0.15f);
}

// Sets a knob limit of 4, so that indexes 0 to 3 can be assigned, and counts how often an
// assignment is completed.
struct LimitedModule : RecordingOutputModule
{
    using RecordingOutputModule::RecordingOutputModule;
    int KnobLimit() const override { return 4; }
    void EndKnobAssignment() override { ++endedAssignments; }
    int endedAssignments = 0;
};

// Knob k belongs to slot 10 + k, so knob 1 writes slot 11. A refused call must leave widget and
// binding alone and must not end the assignment, hence a count of 2 after five calls.
TEST(OutputModuleBase, AssignKnobBindsAParameterWithItsLabelWithinTheKnobLimit)
{
    ambrin::test::OutputRig<LimitedModule> rig;
    LimitedModule& m = rig.module;
    m.AssignKnob(1, 17, "CUTOFF", 0.75f);
    ASSERT_NE(m.knobs[1], nullptr);
    EXPECT_EQ(m.knobs[1]->label, "CUTOFF");
    EXPECT_EQ(m.knobs[1]->x, 0.2f);
    EXPECT_EQ(m.processor->knobBindings[1], 17);
    EXPECT_EQ(rig.EditRow()[11].a, 0.75f);
    EXPECT_TRUE(Contains(TextsOf(m.slotTextures[11]), "CUTOFF"));
    EXPECT_EQ(m.endedAssignments, 1);

    m.AssignKnob(1, 3, "RESO", 0.25f); // replaces the widget
    EXPECT_EQ(m.knobs[1]->label, "RESO");
    EXPECT_TRUE(Contains(TextsOf(m.slotTextures[11]), "RESO"));
    EXPECT_FALSE(Contains(TextsOf(m.slotTextures[11]), "CUTOFF"));

    m.AssignKnob(2, -5, "CC 5", 0.5f); // controllers are bound elsewhere
    m.AssignKnob(4, 2, "PAST LIMIT", 0.5f);
    m.AssignKnob(-1, 2, "NEGATIVE", 0.5f);
    EXPECT_EQ(m.knobs[2], nullptr);
    EXPECT_EQ(m.knobs[4], nullptr);
    EXPECT_EQ(m.processor->knobBindings[2], Module::kUnbound);
    EXPECT_EQ(m.processor->knobBindings[4], Module::kUnbound);
    EXPECT_EQ(m.endedAssignments, 2);
}

// The first note wins unless a later one is clearly stronger: 0.9 does not displace 0.2, and equal
// levels keep the first. Ids start at 1, so id 0 can stand for the cleared record of a frame
// without notes.
TEST(OutputModuleBase, ObservesTheNoteWithTheGreatestPressure)
{
    struct Case
    {
        std::vector<float> levels;
        int observed; // index into the frame, -1 for a cleared record
    };
    const Case cases[] = {{{3.0f, 9.0f, 4.0f}, 1}, {{0.2f, 0.9f}, 0}, {{5.0f, 5.0f}, 0}, {{}, -1}};
    for (const Case& c : cases)
    {
        Rig rig;
        std::vector<Voice> voices;
        for (std::size_t i = 0; i < c.levels.size(); ++i)
            voices.push_back(
                {static_cast<std::int32_t>(i + 1), 60 + static_cast<std::int32_t>(i), 60.0f, 100.0f, c.levels[i]});
        // An id that no case expects, so an observer that left the record unchanged would be
        // noticed.
        rig.module.observedNote.id = 99;
        TidewellFrame frame = rig.frames.Next(voices);
        rig.module.ObserveFrame(&frame);
        EXPECT_EQ(rig.module.observedNote.id, c.observed < 0 ? 0 : c.observed + 1) << c.levels.size();
    }
}

// Allocating can stall an audio thread, so the count must be 0 even in the blocks that send a
// burst after a change of range or form. The frame source runs inside the counted part and must
// not allocate either.
TEST(OutputModuleBase, BlocksAllocateNothing)
{
    Rig rig;
    ambrin::test::SteadyNotes notes(12, 48);
    rig.module.processor->knobBindings[0] = -7;
    rig.module.processor->knobBindings[1] = -1;
    rig.SetPlain(10, 0.5f);
    rig.EditRow()[11].type = SlotType::Pressure; // per note
    rig.PublishToAudio();
    TidewellFrame frame;
    const auto block = [&] {
        frame = notes.Next();
        rig.module.ProcessAudio(&rig.audio, rig.module.ProcessFrame(&frame));
    };
    // One block runs uncounted, so the initial burst is not part of the measurement.
    block();

    // The settings change on the user-interface side between blocks; only blocks are counted.
    std::int64_t allocations = 0;
    for (int i = 0; i < 50; ++i)
    {
        if (i == 20)
            rig.module.bendRangeSelector.Select(3);
        if (i == 30)
            rig.module.formatSelector.Select(0);
        // Created after the settings have changed, so that only the block falls within its count.
        ambrin::test::AllocationCounter counter;
        block();
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0);
    // Guards against a count of 0 that merely comes from blocks with nothing to send.
    EXPECT_GT(rig.module.processor->output.getNumEvents(), 0);
}

} // namespace

} // namespace ambrin
