/*
 * Drives the tracker module against a test host, without audio hardware or a window. Knob values
 * are written to the host's parameter slots, 256-sample blocks go through ProcessAudio, and the
 * results are read back from the module's levels and strip, the front end, the tracker, and the
 * draw commands decoded from textures. The panel tests add one more stage: they paint with a
 * pointer position and look up the sprites that RenderPanel left in the host. Knob and wheel
 * changes reach the front end and the tracker with the next processed frame, so the tests process
 * a block before they check there.
 */
#include "trackers/BaseTrackerModule.h"

#include "render/SecretTexture.h"
#include "tests/render/CommandTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerFixtures.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "trackers/DFTModule.h"
#include "trackers/FinalTracker3Module.h"
#include "trackers/StringTrackerModules.h"
#include "ui/core/InputSnapshot.h"
#include "ui/core/KeyPress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace ambrin {
namespace {

using rendertest::Command;
using rendertest::Decode;
using test::HostedInput;
using test::kTrackerHost;

// The module as the bowed-strings edition builds it, with the range 36..100.
struct Module : BaseTrackerModule
{
    explicit Module(ModuleAPI& api_) : BaseTrackerModule(api_, 36, 100) {}
};
using Input = HostedInput<Module>;

// Reads the slot back from the host's edit grid and not from the module, so a test sees what was
// really written to the host.
float editValue(Input& in, int slot)
{
    return ParameterSlot::Evaluate(&in.host.main.grid.GetEditRow(kTrackerHost)[slot], 0.0f);
}

// Compares whole strings, so a face reading "10dB" does not pass for "0dB".
bool has(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A sine of whole periods in a frame: its RMS is amplitude / sqrt(2) exactly enough.
std::vector<float> sineFrame(double amplitude)
{
    // 256 samples hold 8 periods of 32 samples each; a cut-off period would shift the RMS that the
    // gain test compares.
    std::vector<float> x(256);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * 8.0 * double(i) / 256.0));
    return x;
}

TEST(BaseTrackerModule, ConstructionWritesTheDefaultsAndBuildsTheTracker)
{
    struct Case
    {
        float hostGain, slotGain;
    };
    // The gain is limited to 0..1 on its way into slot 2: 1.5 arrives as 1, -1 as 0, and 0.25
    // unchanged.
    for (const Case c : {Case{1.0f, 1.0f}, Case{1.5f, 1.0f}, Case{0.25f, 0.25f}, Case{-1.0f, 0.0f}})
    {
        test::ModuleHost host;
        // Has to be set before the module is built, because the constructor copies the host's gain
        // into slot 2.
        host.main.skin.inputGain = c.hostGain;
        Module m(host.api);
        const ParameterSlot* row = host.main.grid.GetEditRow(kTrackerHost);
        EXPECT_EQ(ParameterSlot::Evaluate(&row[2], 0.0f), c.slotGain) << c.hostGain;
        // Slot 1 at 1 means duophonic, slot 6 is the gate, fully down, and slot 8 at 0.5 puts the
        // noise floor at -80 dB.
        EXPECT_EQ(ParameterSlot::Evaluate(&row[1], 0.0f), 1.0f);
        EXPECT_EQ(ParameterSlot::Evaluate(&row[6], 0.0f), 0.0f);
        EXPECT_EQ(ParameterSlot::Evaluate(&row[8], 0.0f), 0.5f);
        EXPECT_EQ(host.main.controlKinds[kTrackerHost][1], 3);
        EXPECT_EQ(m.kind, 8);
        EXPECT_EQ(m.editionCode, 30);
        EXPECT_EQ(m.sampleRate, 44100);
        EXPECT_EQ(m.lowestNote.load(), 36);
        EXPECT_EQ(m.highestNote.load(), 100);
        EXPECT_EQ(m.hoveredKnob, -1);
        ASSERT_NE(m.finalTracker3, nullptr);
        EXPECT_EQ(m.finalTracker3->kind, 0);
        // The tracker points to the module's own front end, so both work on one analysis of each
        // frame.
        EXPECT_EQ(m.finalTracker3->dft, m.frontEnd.get());
        EXPECT_EQ(m.frontEnd->kind, 0);
    }
    test::ModuleHost host;
    // The module is a temporary that is gone after this statement; style is a copy and outlives
    // it.
    const PanelStyle style = Module(host.api).GetPanelStyle();
    EXPECT_EQ(style.width, 2.0f);
    EXPECT_EQ(style.colour, 0xff4d4d4du);
    EXPECT_EQ(style.panelKind, 0);
}

TEST(BaseTrackerModule, EditionTwentyRunsTheStringTrackerAndEditionThirtyTheBowedOne)
{
    {
        test::ModuleHost host(20);
        Module m(host.api);
        EXPECT_EQ(m.finalTracker3, nullptr);
        ASSERT_NE(m.finalTracker, nullptr);
        EXPECT_EQ(m.finalTracker->dft, m.frontEnd.get());
        // The tracker holds the address of the module's lowest note, so a later change there is
        // visible to it without another call.
        EXPECT_EQ(m.finalTracker->lowestNote, &m.lowestNote);
        EXPECT_EQ(m.finalTracker->editionCode, 20);
        m.Prepare(0, 48000, 256);
        EXPECT_EQ(m.finalTracker->sampleRate, 48000.0);
        SignalValue value;
        // The loop below reads 40 * 256 = 10240 samples; 0.3 s at 48000 Hz gives 14400, so it
        // stays inside the tone.
        const auto x = test::Sawtooth(110.0, 0.3, 48000, -12.0);
        TidewellFrame frame;
        TidewellFrame* out = nullptr;
        int notes = 0;
        for (int f = 0; f < 40; ++f)
        {
            test::FillMono(value, x.data() + 256 * f);
            out = m.ProcessAudio(&value, &frame);
            // The result is the tracker's own frame, not the one passed in, which is why out can
            // still be read after the loop.
            ASSERT_EQ(out, &m.finalTracker->frame);
            EXPECT_LE(out->noteCount, 2);
            notes += out->noteCount > 0 ? 1 : 0;
        }
        // Leaves room for at most nine frames without a note, such as those at the onset; 110 Hz
        // is note 45.
        EXPECT_GT(notes, 30);
        EXPECT_EQ(out->notes[0].note, 45);
        EXPECT_GT(m.inputLevel.load(), 0.0f);
        EXPECT_GT(m.finalTracker->gateIndicator.load(), 0.0f);
    }
    test::ModuleHost host(30);
    Module m(host.api);
    EXPECT_EQ(m.finalTracker, nullptr);
    EXPECT_NE(m.finalTracker3, nullptr);
}

TEST(BaseTrackerModule, PrepareSetsTheHostRangeAndPreparesFrontEndAndTrackerWithTheCode)
{
    Input in;
    in.host.main.skin.lowNote = 0;
    in.module.Prepare(17, 48000, 256);
    // The host gets the module's range 36..100 moved up by 2 at both ends.
    EXPECT_EQ(in.host.main.GetNoteRange().low, 38);
    EXPECT_EQ(in.host.main.GetNoteRange().high, 102);
    EXPECT_EQ(in.module.sampleRate, 48000);
    EXPECT_EQ(in.module.frontEnd->rate, 48000.0);
    EXPECT_EQ(in.module.finalTracker3->sampleRate, 48000.0);
    EXPECT_EQ(in.module.finalTracker3->preparedCode, 17);
}

TEST(BaseTrackerModule, InputGainIsAppliedOnceAndMetered)
{
    struct Case
    {
        float knob;
        float gain;
        const char* text;
    };
    // The knob spans 0 to 20 dB, so the factor is 10 to the power of the knob value: 0.5 gives 10
    // dB, which is 3.1622777.
    for (const Case c : {Case{0.0f, 1.0f, "0dB"}, Case{0.5f, 3.1622777f, "10dB"}, Case{1.0f, 10.0f, "20dB"}})
    {
        Input in;
        in.SetSlot(2, c.knob);
        const auto x = sineFrame(1.0);
        ASSERT_NE(in.Process(x.data()), nullptr);
        // A full-scale sine of RMS 0.707 is measured with the gain once.
        EXPECT_NEAR(in.module.inputLevel.load(), 0.70710678f * c.gain, 1e-4f * c.gain) << c.knob;
        const MonoBlock* block = in.value.AsMono();
        ASSERT_NE(block, nullptr);
        // The gain is written into the caller's block itself. The tolerance grows with the gain,
        // as float rounding errors do.
        EXPECT_NEAR(block->samples[5], x[5] * c.gain, 1e-5f * c.gain);

        SecretTexture* face = in.module.slotTextures[2];
        in.module.DrawSlot(2, face, true);
        const auto texts = test::TextsOf(*face);
        EXPECT_TRUE(has(texts, "INPUT GAIN"));
        EXPECT_TRUE(has(texts, c.text)) << c.text;
    }
}

TEST(BaseTrackerModule, NoiseFloorKnobSetsTheFrontEndsFloorAndItsText)
{
    struct Case
    {
        float knob;
        double floorDb;
        const char* text;
    };
    // The floor is -90 + 20 * knob in dB, so 0.5 gives -80 and the ends give -90 and -70.
    for (const Case c : {Case{0.5f, -80.0, "-80dB"}, Case{0.0f, -90.0, "-90dB"}, Case{1.0f, -70.0, "-70dB"}})
    {
        Input in;
        in.SetSlot(8, c.knob);
        const auto x = sineFrame(0.1);
        // The front end's floor is checked after a processed frame, not straight after the slot is
        // set.
        in.Process(x.data());
        EXPECT_EQ(in.module.frontEnd->noiseFloorDb, c.floorDb) << c.knob;

        SecretTexture* face = in.module.slotTextures[8];
        in.module.DrawSlot(8, face, true);
        const auto texts = test::TextsOf(*face);
        EXPECT_TRUE(has(texts, "NOISE FLOOR"));
        EXPECT_TRUE(has(texts, c.text)) << c.text;
    }
}

TEST(BaseTrackerModule, SlotFacesOfTheOtherSlots)
{
    Input in;
    SecretTexture* face = in.module.slotTextures[0];
    in.module.DrawSlot(0, face, false);
    EXPECT_EQ(test::TextsOf(*face), (std::vector<std::string>{"?"}));
    face = in.module.slotTextures[6];
    in.module.DrawSlot(6, face, false);
    EXPECT_EQ(test::TextsOf(*face), (std::vector<std::string>{"GATE"}));
    face = in.module.slotTextures[9];
    in.module.DrawSlot(9, face, false);
    EXPECT_FALSE(face->IsEmpty());
    // DrawSlot leaves these textures empty. Slot 3 still gets a sprite in the bowed-strings panel,
    // as the panel help test checks.
    for (const int other : {1, 3, 7, 10, 23})
    {
        face = in.module.slotTextures[other];
        in.module.DrawSlot(other, face, true);
        EXPECT_TRUE(face->IsEmpty()) << other;
    }
}

TEST(BaseTrackerModule, BlocksOfOtherSizesReturnNullAndLeaveEverythingAsItWas)
{
    Input in;
    const auto tone = test::Sawtooth(440.0, 0.2, 44100, -12.0);
    // Good frames come first, so that there is a note on the strip and a level that a rejected
    // block could wrongly clear.
    for (int f = 0; f < 10; ++f)
        ASSERT_NE(in.Process(tone.data() + 256 * f), nullptr);
    ASSERT_EQ(in.module.stripCount.load(), 1);
    const float level = in.module.inputLevel.load();
    const float pitch = in.module.stripPitches[0].load();

    EXPECT_EQ(in.Process(tone.data() + 2560, 128), nullptr);
    EXPECT_EQ(in.module.stripCount.load(), 1);
    EXPECT_EQ(in.module.stripPitches[0].load(), pitch);
    EXPECT_EQ(in.module.inputLevel.load(), level);
    EXPECT_EQ(in.value.AsMono()->samples[3], tone[2560 + 3]); // no gain applied
    // A null input is turned away with null in the same manner as a block of the wrong size.
    EXPECT_EQ(in.module.ProcessAudio(nullptr, &in.playerFrame), nullptr);
}

TEST(BaseTrackerModule, StripShowsAtMostSixNotesAtLevelsOfAtLeastOne)
{
    Input in;
    TidewellFrame frame;
    for (int i = 0; i < 9; ++i)
    {
        // Nine notes are offered where six fit. The first has level 0.3, which the strip raises to
        // 1, while 5 passes unchanged.
        frame.notes[i] = NoteRecord::Prefilled(i + 1, float(40 + i), i == 0 ? 0.3f : 5.0f);
        // The ring holds a pitch a quarter tone above the note number, which proves that the strip
        // shows the measured pitch and not the rounded note.
        frame.notes[i].pitchRing.Append(40.25f + float(i));
    }
    frame.noteCount = 9;
    in.module.ShowNotes(frame);
    ASSERT_EQ(in.module.stripCount.load(), 6);
    EXPECT_EQ(in.module.stripPitches[0].load(), 40.25f);
    EXPECT_EQ(in.module.stripPitches[5].load(), 45.25f);
    EXPECT_EQ(in.module.stripLevels[0].load(), 1.0f);
    EXPECT_EQ(in.module.stripLevels[1].load(), 5.0f);
}

TEST(BaseTrackerModule, LowestNoteWheelNamesAndRanges)
{
    Input in;
    BaseTrackerModule::LowestNoteSelector& wheel = in.module.lowestNoteSelector;
    // Item i stands for note 28 + i, so the 28 items cover notes 28..55 and the default lowest
    // note 36 is item 8.
    EXPECT_EQ(wheel.GetItemCount(), 28);
    EXPECT_EQ(wheel.GetCurrent(), 8);
    const std::pair<int, const char*> names[] = {{0, "E1 BASS"}, {1, "F1"},        {2, "F#1"},  {8, "C2 CELLO"},
                                                 {9, "C#2"},     {20, "C3 VIOLA"}, {26, "F#3"}, {27, "G3 VIOLIN"},
                                                 {-1, "-"},      {28, "-"}};
    for (const auto& [item, name] : names)
        EXPECT_EQ(wheel.GetItemName(item), name) << item;

    struct Case
    {
        int item, lowest, highest;
    };
    // The highest note is the lowest plus 55, but at most 100: item 16 is note 44 and gives 99,
    // item 17 gives exactly 100, and item 20 would give 103 and is cut. Items outside the wheel
    // are moved to its nearest end, so -3 acts as 0 and 40 as 27.
    const Case cases[] = {{0, 28, 83},   {8, 36, 91},  {20, 48, 100}, {27, 55, 100},
                          {17, 45, 100}, {16, 44, 99}, {-3, 28, 83},  {40, 55, 100}};
    for (const Case c : cases)
    {
        wheel.Select(c.item);
        EXPECT_EQ(in.module.lowestNote.load(), c.lowest) << c.item;
        EXPECT_EQ(in.module.highestNote.load(), c.highest) << c.item;
        // The wheel reports the limited item and not the requested one: after Select(40) it is 55
        // - 28 = 27.
        EXPECT_EQ(wheel.GetCurrent(), c.lowest - 28);
    }

    // The tracker follows from the next frame.
    wheel.Select(0);
    const auto x = sineFrame(0.1);
    in.Process(x.data());
    EXPECT_EQ(in.module.finalTracker3->candidates.lowestNote, 28);

    // The long spectrum is analysed while the wheel reaches the notes the scan reads it for.
    for (const auto& [item, analysed] : {std::pair{0, true}, {12, true}, {13, false}, {27, false}, {8, true}})
    {
        // Item 12 is note 40, the last one for which the scan reads the long spectrum; item 13 is
        // note 41. The closing item 8 checks that the analysis comes back after it was off.
        wheel.Select(item);
        in.Process(x.data());
        EXPECT_EQ(in.module.frontEnd->analyseLong, analysed) << item;
        // A spectrum that is not analysed has to be marked silent, so that the peak search skips
        // it and does not find old peaks there.
        EXPECT_EQ(in.module.frontEnd->spectra.longSilent, !analysed) << item;
    }
}

TEST(BaseTrackerModule, PolyphonySelectorWritesSlotOne)
{
    Input in;
    BaseTrackerModule::PolyphonySelector& mode = in.module.polyphonySelector;
    EXPECT_EQ(mode.GetItemCount(), 2);
    EXPECT_EQ(mode.GetItemName(0), "MONOPHONIC");
    EXPECT_EQ(mode.GetItemName(1), "DUOPHONIC");
    EXPECT_EQ(mode.GetItemName(2), "-");
    EXPECT_EQ(mode.GetCurrent(), 1);
    mode.Select(0);
    EXPECT_EQ(editValue(in, 1), 0.0f);
    EXPECT_EQ(mode.GetCurrent(), 0);
    ASSERT_FALSE(in.host.main.disconnects.empty());
    // Choosing a mode by hand also makes the host drop what was connected to slot 1.
    EXPECT_EQ(in.host.main.disconnects.back(), std::make_tuple(kTrackerHost, 1, 0));
    // An index past the last mode ends up as the last one, duophonic.
    mode.Select(5);
    EXPECT_EQ(editValue(in, 1), 1.0f);
}

TEST(BaseTrackerModule, NamePlateShowsTheMakerUnderTheName)
{
    Input in;
    in.module.DrawNamePlate("Ambrin");
    const auto commands = Decode(in.module.namePlateTexture->GetLayer(kColourLayer));
    auto maker = std::find_if(commands.begin(), commands.end(),
                              [](const Command& c) { return c.Is(DrawOp::DrawText) && c.Text() == "BY  QUENBY"; });
    ASSERT_NE(maker, commands.end());
    // Arguments are addressed by byte offset: the floats lie four bytes apart at 1, 5, 9 and 13,
    // followed by two single bytes at 17 and 18.
    EXPECT_EQ(maker->F(1), 0.0f);
    EXPECT_EQ(maker->F(5), 0.44f);
    EXPECT_EQ(maker->F(9), 1.0f);
    EXPECT_EQ(maker->F(13), 0.25f);
    EXPECT_EQ(maker->U8(17), 1); // layout flag
    EXPECT_EQ(maker->U8(18), 1); // font
    // Needed before stepping back by one: the command before the text must exist, and it must be
    // the one setting its colour.
    ASSERT_NE(maker, commands.begin());
    EXPECT_TRUE((maker - 1)->Is(DrawOp::SetColour));
    EXPECT_EQ((maker - 1)->U32(1), GreyColour(in.host.main.skin.styleLevels[1]));
    EXPECT_FALSE(in.module.finalTracker3->plateTexture->IsEmpty()); // the tracker's plate too
}

// The panel of a module at (0, 0) sized 200 x 400 with the pointer at (px, py).
struct Panel
{
    explicit Panel(int edition = 30) : input(std::make_unique<Input>(44100, edition))
    {
        area.w = 200;
        area.h = 400;
    }
    void Paint(int px, int py)
    {
        // Only the position is replaced. Buttons and drag state stay as the caller set them, which
        // the drag test relies on.
        mouse.x = px;
        mouse.y = py;
        // Without this, sprites of an earlier paint would remain and SpriteOf could return an
        // outdated one.
        input->host.api.ClearSprites();
        input->module.RenderPanel(area, mouse, keys, nullptr);
    }
    // Gives the first sprite with this texture, or null. The pointer leads into the host's list,
    // so it must not be used after the next Paint.
    const SpriteEntry* SpriteOf(const SecretTexture* texture) const
    {
        for (const SpriteEntry& s : input->host.api.GetSprites())
            if (s.texture == texture)
                return &s;
        return nullptr;
    }
    // The help texture's text, or empty when it shows the logo.
    std::string HelpShown() const
    {
        const auto texts = test::TextsOf(*input->module.helpTexture);
        return texts.empty() ? std::string() : texts.front();
    }
    std::string LogoPath() const
    {
        // The path text sits inside the command's bytes at a fixed offset and is copied into the
        // returned string. While help text is shown there is no such command and the result is
        // empty.
        for (const Command& c : Decode(input->module.helpTexture->GetLayer(kColourLayer)))
            if (c.Is(DrawOp::FillSvgPath))
                return reinterpret_cast<const char*>(c.bytes + drawformat::kPathOffset);
        return {};
    }

    // Must stay declared before the reference below, because members are initialised in this order
    // and the reference binds to the object held here.
    std::unique_ptr<Input> input;
    Input& in = *input;
    SpriteEntry area;
    InputSnapshot mouse;
    KeyPressList keys;
};

TEST(BaseTrackerModule, PanelHelpFollowsTheKnobUnderThePointer)
{
    Panel p;
    p.Paint(-5, -5);
    EXPECT_EQ(p.HelpShown(), "");
    const std::string logo = p.LogoPath();
    EXPECT_FALSE(logo.empty());

    // Knob boxes squared: gain (0, 220) 88 x 88 centred in 100 wide, gate at x 100 + 6, floor at y 308.
    struct Case
    {
        int x, y;
        const char* help;
    };
    // The gain knob is 88 wide in a column of 100 and so covers x from 6 to 94: a pointer at 50
    // hits it, one at 2 misses and brings the logo back.
    const Case cases[] = {
        {50, 260,
         "Leave this at 0 dB and use the gain on your interface instead! Make sure you can play the full "
         "dynamic range, but without clipping."},
        {150, 350,
         "Notes will trigger when the indicator is above the gate. Set this low for low latency and high "
         "responsiveness."},
        {50, 350, "Set input gain first. Experimental: Below this noise floor, notes will not be tracked."},
        {2, 260, ""}, // beside the squared gain knob
    };
    for (const Case c : cases)
    {
        p.Paint(c.x, c.y);
        EXPECT_EQ(p.HelpShown(), c.help) << c.x << "," << c.y;
    }
    // The last case left the logo in the texture, so the gain knob's help is painted again before
    // its commands are decoded.
    p.Paint(50, 260);
    const auto help = Decode(p.in.module.helpTexture->GetLayer(kColourLayer));
    // Stops the test here if the count differs, as the lines below index commands 1 and 3.
    ASSERT_EQ(help.size(), 4u);
    EXPECT_TRUE(help[1].Is(DrawOp::FillRect));
    EXPECT_EQ(help[1].F(5), 0.2f);
    EXPECT_EQ(help[3].F(5), 0.2f);
    EXPECT_EQ(help[3].F(13), 0.6f);
    EXPECT_EQ(help[3].U8(17), 7); // layout flag
    EXPECT_EQ(help[3].U8(18), 1); // font

    // The guitar editions show the other logo and no wheel; the bowed-strings edition the wheel.
    EXPECT_NE(p.SpriteOf(p.in.module.slotTextures[3]), nullptr);
    Panel guitar(10);
    guitar.Paint(-5, -5);
    EXPECT_FALSE(guitar.LogoPath().empty());
    EXPECT_NE(guitar.LogoPath(), logo);
    EXPECT_EQ(guitar.SpriteOf(guitar.in.module.slotTextures[3]), nullptr);
}

TEST(BaseTrackerModule, PanelMetersAndKnobs)
{
    Panel p;
    const auto x = sineFrame(1.0);
    p.in.SetSlot(2, 0.0f);
    p.in.Process(x.data()); // level -3 dB: above -6 dB shows the clip colour
    p.Paint(-5, -5);
    const SpriteEntry* gain = p.SpriteOf(p.in.module.slotTextures[2]);
    ASSERT_NE(gain, nullptr);
    // The meter maps -60..0 dB to 0..1, so a level of about -3 dB shows as 0.95.
    EXPECT_NEAR(gain->param, (20.0f * std::log10(0.70710678f) + 60.0f) / 60.0f, 1e-4f);
    EXPECT_EQ(gain->colour, 0xff4040d0u);
    EXPECT_EQ(gain->w, 88.0f);
    EXPECT_EQ(gain->x, 6.0f);
    const SpriteEntry* floor = p.SpriteOf(p.in.module.slotTextures[8]);
    ASSERT_NE(floor, nullptr);
    // The same -90..-70 dB scale as the knob, so the indicator and the knob setting can be
    // compared directly: -80 dB is 0.5 on both.
    EXPECT_EQ(floor->param, (p.in.module.frontEnd->levelDb.load() + 90.0f) / 20.0f);
    const SpriteEntry* gate = p.SpriteOf(p.in.module.slotTextures[6]);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->param, p.in.module.finalTracker3->gateIndicator.load());
    const SpriteEntry* help = p.SpriteOf(p.in.module.helpTexture);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->y, 40.0f);
    EXPECT_EQ(help->h, 176.0f);

    // Dragging the gain knob up turns it and sets the host-wide input gain; dragging the gate
    // knob hands its value to the tracker. At 254 pixels per inch 250 pixels are 2.5 cm, a
    // quarter of a knob's range.
    p.in.host.main.displayScale = 254.0f;
    // A drag takes two paints at the same spot: the first presses the button on the knob, the
    // second reports the movement with the button held. Negative dragY is upwards.
    const auto dragUp = [&p](int atX, int atY) {
        p.mouse = InputSnapshot{};
        p.mouse.pressed = p.mouse.down = 1;
        p.Paint(atX, atY);
        p.mouse = InputSnapshot{};
        p.mouse.down = p.mouse.dragging = 1;
        p.mouse.dragY = -250;
        p.Paint(atX, atY);
    };
    dragUp(50, 260);
    // The knob was set to 0 above, so a quarter of its range ends at 0.25; the gate starts from
    // its default of 0 in the same way.
    EXPECT_EQ(editValue(p.in, 2), 0.25f);
    EXPECT_EQ(p.in.host.main.skin.inputGain, 0.25f);
    dragUp(150, 350);
    EXPECT_EQ(p.in.module.finalTracker3->gateThreshold.load(), 0.25f);
}

TEST(BaseTrackerModule, ProcessingAllocatesNothing)
{
    Input in;
    const auto tone = test::Sawtooth(440.0, 0.3, 44100, -12.0);
    for (int f = 0; f < 10; ++f)
        in.Process(tone.data() + 256 * f);
    // Counting starts only after ten frames, so anything set up on first use is left out. From
    // then on processing must not allocate, since an allocation can stall an audio thread.
    test::AllocationCounter counter;
    for (int f = 10; f < 40; ++f)
        in.Process(tone.data() + 256 * f);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
