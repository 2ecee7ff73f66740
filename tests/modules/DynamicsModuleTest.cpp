/*
 * Checks how a note-shaping module turns incoming notes into its output frame, and how it saves,
 * loads and paints its settings. A test stores knob values in the host's edit row, prepares an
 * input frame, processes it and reads the module's outputFrame. Input advances by hand: Next opens
 * a new frame, then Start, Move and End change notes, and then the frame is processed. Tests that
 * loop over a table of cases build a fresh API and processor for each case, so a stored knob value
 * can't carry over.
 */
#include "modules/notes/DynamicsModule.h"
#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/grid/SlotStateText.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;
using ambrin::test::NoteInputs;

constexpr float kFrameMs = 10.0f;

class DynamicsModuleTest : public ::testing::Test
{
protected:
    static constexpr int kHost = 12;

    DynamicsModuleTest() { in.frame.frameMs = kFrameMs; }

    TidewellFrame& Process() { return *processor.ProcessFrame(&in.frame); }
    // Sets a slot's stored value as the knobs do.
    void Set(int slot, float value) { api.grid.GetEditRow(kHost)[slot].StoreValue(value); }
    const NoteRecord* Out(std::int32_t id) const
    {
        for (int k = 0; k < dynamics.outputFrame.noteCount; ++k)
            if (dynamics.outputFrame.notes[k].id == id)
                return &dynamics.outputFrame.notes[k];
        return nullptr;
    }
    // Ids come in output order, so comparing with a literal vector checks the order as well as the
    // selection.
    std::vector<std::int32_t> Ids() const
    {
        std::vector<std::int32_t> ids;
        for (int k = 0; k < dynamics.outputFrame.noteCount; ++k)
            ids.push_back(dynamics.outputFrame.notes[k].id);
        return ids;
    }
    // The rendered text has no enclosing state block, so a caller that parses it again must add
    // one.
    std::string Saved()
    {
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        EXPECT_TRUE(dynamics.SaveState(output, nullptr));
        return RenderStateText(buffer);
    }

    // Declaration order matters: processor is built from api and state, and dynamics binds to the
    // module found in processor, so each must come after what it uses.
    FakeMainAPI api;
    LoadData state;
    DynamicsProcessor processor{api, kHost, state};
    DynamicsModule& dynamics = *static_cast<DynamicsModule*>(processor.module);
    NoteInputs in;
};

// At the default 0.5 the gains multiply by 1, and zero compression, zero hold and a middle tone
// leave the levels alone.
TEST_F(DynamicsModuleTest, WithItsDefaultsNotesPassUnchanged)
{
    NoteRecord& a = in.Start(1, 57.2f, 37.0f, 0.3f);
    a.harmonics[4].measuredLevel = 0.77f;
    in.Start(2, 64.0f, 81.0f, 0.6f);
    TidewellFrame& out = Process();
    EXPECT_EQ(&out, &dynamics.outputFrame);
    ASSERT_EQ(out.noteCount, 2);
    // Round 0 looks at the frame in which the notes start, round 1 at the next one, after note 1
    // has moved, so both a start and an update are checked. Note 2 isn't moved in between, yet its
    // age must reach 2 as well.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        for (std::int32_t id : {1, 2})
        {
            const NoteRecord& input = *in.Find(id);
            const NoteRecord* copy = Out(id);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->note, input.note);
            EXPECT_FLOAT_EQ(copy->startLevel, input.startLevel);
            EXPECT_FLOAT_EQ(copy->levelRing.Latest(), input.levelRing.Latest());
            EXPECT_EQ(copy->pitchRing.Latest(), input.pitchRing.Latest());
            EXPECT_EQ(copy->brightnessRing.Latest(), input.brightnessRing.Latest());
            for (int h = 0; h < kHarmonicCount; ++h)
            {
                EXPECT_EQ(copy->harmonics[h].heldLevel, input.harmonics[h].heldLevel);
                EXPECT_EQ(copy->harmonics[h].measuredLevel, input.harmonics[h].measuredLevel);
            }
            EXPECT_EQ(copy->age, round + 1);
            EXPECT_EQ(copy->flag, 0);
        }
        in.Next();
        in.Move(1, 57.5f, 22.5f, 0.45f);
        in.Find(1)->harmonics[2].heldLevel = 0.12f;
        Process();
    }
    in.Next();
    in.End(1);
    Process();
    EXPECT_EQ(Ids(), std::vector<std::int32_t>{2});
}

// Compression 1.0 is a square root on a scale of 100: a strike of 4 gives 100 * sqrt(0.04) = 20,
// while 100 stays put. The strike and pressure slots are gains of twice their value, so 1.0 turns
// 30 into 60, and each affects just its own level.
TEST_F(DynamicsModuleTest, GainsAndCompressionShapeStrikeAndPressure)
{
    struct Case
    {
        int slot;
        float value;
        float strike;
        float shapedStrike;
        float shapedPressure;
    };
    const Case cases[] = {
        {DynamicsModule::kCompressSlot, 1.0f, 25.0f, 50.0f, 50.0f}, // 100 (0.25)^(1/2)
        {DynamicsModule::kCompressSlot, 1.0f, 100.0f, 100.0f, 100.0f},
        {DynamicsModule::kCompressSlot, 1.0f, 4.0f, 20.0f, 20.0f},
        {DynamicsModule::kStrikeSlot, 1.0f, 30.0f, 60.0f, 30.0f},
        {DynamicsModule::kPressureSlot, 1.0f, 30.0f, 30.0f, 60.0f},
        {DynamicsModule::kPressureSlot, 0.0f, 30.0f, 30.0f, 1.0f}, // pressure is at least 1.0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " at " << c.value << ", strike " << c.strike);
        FakeMainAPI a;
        DynamicsProcessor p(a, kHost, state);
        auto& module = *static_cast<DynamicsModule*>(p.module);
        a.grid.GetEditRow(kHost)[c.slot].StoreValue(c.value);
        NoteInputs notes;
        notes.Start(1, 60.0f, c.strike);
        p.ProcessFrame(&notes.frame);
        ASSERT_EQ(module.outputFrame.noteCount, 1);
        const NoteRecord& n = module.outputFrame.notes[0];
        EXPECT_NEAR(n.startLevel, c.shapedStrike, 1e-4f);
        // Entry 16 of the ring keeps the shaped strike while Latest gives the shaped pressure. The
        // gain cases tell the two apart, with 30 in one and 60 in the other.
        EXPECT_NEAR(n.levelRing.values[16], c.shapedStrike, 1e-4f);
        EXPECT_NEAR(n.levelRing.Latest(), c.shapedPressure, 1e-4f);
    }

    Set(DynamicsModule::kStrikeSlot, 0.0f); // no strike at all: refused
    in.Start(1, 60.0f, 50.0f);
    EXPECT_EQ(Process().noteCount, 0);
}

// The factors fit a ramp r = (note - 40) / 36, held between 0 and 1, and a tilt t = 2 * tone - 1.
// A positive tilt gives 1 - t * (1 - r): at tone 0.75 and note 40, t is 0.5 and r is 0, hence 0.5.
// A negative tilt mirrors this with 1 + t * r, and at tone 0.5 the key has no effect.
TEST_F(DynamicsModuleTest, ToneTiltsTheLevelOverTheKeyboard)
{
    struct Case
    {
        float tone;
        std::int32_t note;
        float factor; // 0: refused
    };
    const Case cases[] = {
        {1.0f, 40, 0.0f}, {1.0f, 30, 0.0f}, {1.0f, 58, 0.5f}, {1.0f, 76, 1.0f}, {1.0f, 88, 1.0f},  {0.0f, 76, 0.0f},
        {0.0f, 88, 0.0f}, {0.0f, 58, 0.5f}, {0.0f, 40, 1.0f}, {0.0f, 30, 1.0f}, {0.75f, 40, 0.5f}, {0.5f, 30, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tone " << c.tone << " at MIDI " << c.note);
        FakeMainAPI a;
        DynamicsProcessor p(a, kHost, state);
        auto& module = *static_cast<DynamicsModule*>(p.module);
        a.grid.GetEditRow(kHost)[DynamicsModule::kToneSlot].StoreValue(c.tone);
        NoteInputs notes;
        notes.Start(1, static_cast<float>(c.note), 80.0f);
        p.ProcessFrame(&notes.frame);
        // The zero comes straight from the table, so an exact comparison works. A refused note
        // leaves no record to read, hence the continue.
        if (c.factor == 0.0f)
        {
            EXPECT_EQ(module.outputFrame.noteCount, 0);
            continue;
        }
        ASSERT_EQ(module.outputFrame.noteCount, 1);
        EXPECT_NEAR(module.outputFrame.notes[0].startLevel, 80.0f * c.factor, 1e-4f);
        EXPECT_NEAR(module.outputFrame.notes[0].levelRing.Latest(), std::fmax(80.0f * c.factor, 1.0f), 1e-4f);
    }
}

TEST_F(DynamicsModuleTest, HoldLetsThePressureFallOnlyAsFastAsItsTimeAllows)
{
    // About 0.9977 a frame, which takes 80 to about 79.82 and then 79.63, steps far larger than
    // the tolerance below.
    const float d = std::pow(10.0f, -kFrameMs / 10000.0f); // hold 1.0: 10 s per factor 10
    struct Case
    {
        float hold;
        int dropFrame;                // the frame in which the input pressure drops from 80 to 5
        std::vector<float> pressures; // the output pressure from the drop on
    };
    // With the drop in frame 4, frames 4 and 5 look back to the 80 of frames 2 and 3 and give 80 *
    // d; frames 6 and 7 look back to those results and give 80 * d * d. With the drop in frame 2,
    // frame 3 also has 80 two frames back, but 5 passes because the hold isn't active yet.
    const Case cases[] = {
        {1.0f, 4, {80.0f * d, 80.0f * d, 80.0f * d * d, 80.0f * d * d}}, // against two frames back
        {1.0f, 2, {5.0f, 5.0f}},                                         // not in the first 20 ms
        {0.0f, 4, {5.0f, 5.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hold " << c.hold << " drop in frame " << c.dropFrame);
        FakeMainAPI a;
        DynamicsProcessor p(a, kHost, state);
        auto& module = *static_cast<DynamicsModule*>(p.module);
        a.grid.GetEditRow(kHost)[DynamicsModule::kHoldSlot].StoreValue(c.hold);
        NoteInputs notes;
        notes.frame.frameMs = kFrameMs;
        notes.Start(1, 60.0f, 80.0f);
        std::vector<float> seen;
        for (int frame = 1; frame < c.dropFrame + static_cast<int>(c.pressures.size()); ++frame)
        {
            if (frame > 1)
                notes.Next();
            // Must follow Next, so that the drop lands in this frame. It is made once, and the
            // input stays at 5 from then on.
            if (frame == c.dropFrame)
                notes.Move(1, 60.0f, 5.0f);
            p.ProcessFrame(&notes.frame);
            if (frame >= c.dropFrame)
                seen.push_back(module.outputFrame.notes[0].levelRing.Latest());
        }
        ASSERT_EQ(seen.size(), c.pressures.size());
        for (std::size_t k = 0; k < seen.size(); ++k)
            EXPECT_NEAR(seen[k], c.pressures[k], 1e-3f) << k;
    }
}

// The slot value b acts twice: brightness is scaled by 2b, and a harmonic at frequency f by f^(b -
// 0.5). At b = 1 the 220 Hz fundamental is multiplied by sqrt(220), about 14.8, and at 0.25 by
// about 0.26. The default 0.5 makes the exponent 0, which leaves the levels as they are.
TEST_F(DynamicsModuleTest, BrightnessScalesBrightnessAndTiltsTheHarmonics)
{
    for (float b : {1.0f, 0.25f})
    {
        SCOPED_TRACE(b);
        FakeMainAPI a;
        DynamicsProcessor p(a, kHost, state);
        auto& module = *static_cast<DynamicsModule*>(p.module);
        a.grid.GetEditRow(kHost)[DynamicsModule::kBrightnessSlot].StoreValue(b);
        NoteInputs notes;
        notes.Start(1, 57.0f, 50.0f, 0.3f); // 220 Hz
        for (int frame = 0; frame < 2; ++frame)
        {
            if (frame > 0)
            {
                notes.Next();
                notes.Move(1, 57.0f, 50.0f, 0.4f);
            }
            p.ProcessFrame(&notes.frame);
            const NoteRecord& input = notes.frame.notes[0];
            const NoteRecord& n = module.outputFrame.notes[0];
            EXPECT_FLOAT_EQ(n.brightnessRing.Latest(), input.brightnessRing.Latest() * 2.0f * b);
            for (int h = 1; h <= kHarmonicCount; ++h)
            {
                const float gain = std::pow(static_cast<float>(h) * 220.0f, b - 0.5f);
                // The tolerance is relative, since the gain differs widely between harmonics and
                // between the two settings.
                EXPECT_NEAR(n.harmonics[h - 1].heldLevel, input.harmonics[h - 1].heldLevel * gain,
                            1e-4f * input.harmonics[h - 1].heldLevel * gain);
                EXPECT_NEAR(n.harmonics[h - 1].measuredLevel, input.harmonics[h - 1].measuredLevel * gain,
                            1e-4f * input.harmonics[h - 1].measuredLevel * gain);
            }
        }
    }
}

// Ids 2 and 4 tie for the quietest at 20, and the earlier one goes. The pitches lie two semitones
// apart, from 50 to 66, so no note is removed for sharing a pitch with another.
TEST_F(DynamicsModuleTest, NineStartsKeepEightWithTheQuietestDropped)
{
    const float strikes[] = {30, 20, 40, 20, 50, 60, 70, 80, 90};
    for (int i = 0; i < 9; ++i)
        in.Start(i + 1, 50.0f + 2.0f * static_cast<float>(i), strikes[i]);
    Process();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 3, 4, 5, 6, 7, 8, 9}));
}

// Pitches are compared as rounded semitones: 60.2 and 59.6 both count as 60, so note 4 ends notes
// 2 and 3, while note 1 at 67 stays.
TEST_F(DynamicsModuleTest, AStartingNoteEndsEveryHeldNoteAtItsPitch)
{
    in.Start(1, 67.0f);
    in.Start(2, 64.0f);
    in.Start(3, 60.0f);
    Process();
    in.Next();
    in.Move(2, 60.2f, 50.0f); // now sounding at 60 as well
    Process();
    in.Next();
    in.Start(4, 59.6f);
    Process();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 4}));
    // Notes 2 and 3 are still in the input here, as End was not called for them.
    in.Next();
    Process(); // the replaced notes are not taken up again
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 4}));
}

TEST_F(DynamicsModuleTest, StateTextHoldsTheGainsCompressionHoldAndTone)
{
    const std::string gains = "strike : 0.50\npressure : 0.50\nbrightness : 0.50\n";
    EXPECT_EQ(Saved(), gains + "compression : 0.00\nhold : 0.00\ntone : 0.50\n");

    // Keys needn't come in the saved order. Numbers outside 0 to 1 are limited, so hold 2 becomes
    // 1 and brightness -1 becomes 0; text that isn't a number reads as 0, and the absent pressure
    // keeps its 0.50.
    const std::unique_ptr<NotationNode> tree =
        ParseNotationText("state : {\ncompression : 0.25\nhold : 2\ntone : abc\nstrike : 0.9\nbrightness : -1\n}");
    LoadData data;
    data.stateTree = tree.get();
    EXPECT_TRUE(dynamics.LoadState(data));
    EXPECT_EQ(Saved(), "strike : 0.90\npressure : 0.50\nbrightness : 0.00\ncompression : 0.25\nhold : 1.00\ntone : "
                       "0.00\n");
    EXPECT_EQ(api.grid.GetEditRow(kHost)[DynamicsModule::kStrikeSlot].a, 0.9f);

    // A cable in place of a number leaves compression at 0.25 and its slot Plain. Absent keys keep
    // the values of the previous load rather than going back to the defaults: strike stays 0.90.
    const std::unique_ptr<NotationNode> cabled =
        ParseNotationText("state : {\ncompression : Cable {\nhost : 3\nparameter : 1\n}\nhold : -0.5\n}");
    data.stateTree = cabled.get();
    EXPECT_TRUE(dynamics.LoadState(data));
    EXPECT_EQ(Saved(), "strike : 0.90\npressure : 0.50\nbrightness : 0.00\ncompression : 0.25\nhold : 0.00\ntone : "
                       "0.00\n");
    EXPECT_EQ(api.grid.GetEditRow(kHost)[DynamicsModule::kCompressSlot].type, SlotType::Plain);

    // A patch of gains turned up comes back with them.
    Set(DynamicsModule::kPressureSlot, 0.8f);
    // This state goes in through the constructor instead of LoadState, and into a separate API, so
    // the 0.8 must come from the saved text.
    const std::unique_ptr<NotationNode> saved = ParseNotationText("state : {\n" + Saved() + "}");
    LoadData again;
    again.stateTree = saved.get();
    FakeMainAPI otherApi;
    DynamicsProcessor other(otherApi, kHost, again);
    EXPECT_EQ(otherApi.grid.GetEditRow(kHost)[DynamicsModule::kPressureSlot].a, 0.8f);

    data.stateTree = nullptr;
    EXPECT_FALSE(dynamics.LoadState(data));
}

TEST_F(DynamicsModuleTest, SlotsPaintTheirKnobsAndTheAutoButton)
{
    const char* labels[] = {"STRIKE", "PRESSURE", "BRIGHTNESS", "COMPRESS", "HOLD PRESS", "TONE"};
    for (int slot = 0; slot < 6; ++slot)
    {
        SecretTexture* t = dynamics.slotTextures[slot];
        ASSERT_NE(t, nullptr);
        t->ClearLayers();
        dynamics.DrawSlot(slot, t, false);
        EXPECT_TRUE(t->HasText(labels[slot])) << slot;
    }
    SecretTexture* six = dynamics.slotTextures[6];
    six->ClearLayers();
    dynamics.DrawSlot(6, six, false);
    EXPECT_TRUE(six->IsEmpty());
    SecretTexture* seven = dynamics.slotTextures[7];
    seven->ClearLayers();
    dynamics.DrawSlot(7, seven, false);
    EXPECT_TRUE(seven->HasText("A"));

    const PanelStyle style = processor.GetPanelStyle(kHost, 4);
    EXPECT_EQ(style.width, 1.5f);
    EXPECT_EQ(style.colour, 0xff000000u);
    EXPECT_EQ(style.panelKind, 0);
}

TEST_F(DynamicsModuleTest, ShapingAllocatesNothing)
{
    Set(DynamicsModule::kCompressSlot, 0.4f);
    Set(DynamicsModule::kHoldSlot, 0.3f);
    Set(DynamicsModule::kBrightnessSlot, 0.8f);
    std::int32_t nextId = 1;
    for (int i = 0; i < 10; ++i)
        in.Start(nextId++, 45.0f + 3.0f * static_cast<float>(i), 20.0f + static_cast<float>(i));
    in.frame.controllerChanges.resize(4);
    Process();

    // Made after the first Process, so memory taken during set-up isn't counted. The calls on the
    // input notes fall inside the counted span too, so they must not allocate either.
    ambrin::test::AllocationCounter counter;
    for (int frame = 0; frame < 500; ++frame)
    {
        in.Next();
        // Read before End and reused for the new note, so each frame ends one note and starts
        // another at the same pitch.
        const float pitch = in.frame.notes[0].pitchRing.Latest();
        in.End(in.frame.notes[0].id);
        in.Start(nextId++, pitch, 10.0f + static_cast<float>(frame % 50));
        Process();
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(dynamics.outputFrame.noteCount, 8);
}

} // namespace

} // namespace ambrin
