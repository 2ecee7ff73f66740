/*
 * Checks the three ways a module keeps released notes sounding: infinite holds a note until the
 * next onset, freeze repeats a chord, piano lets a note fade. Kind infinite writes to sustainFrame
 * under new ids, while freeze and piano write to copyFrame under the input's ids. A test selects
 * the kind, turns the switch on, feeds rig.in frame by frame and reads the output after Process.
 * The kind has to be chosen first, since selecting one clears the switch. Further tests cover the
 * decay formula, the saved text, the panel and allocations.
 */
#include "modules/notes/SustainModule.h"

#include "tests/modules/NoteModuleRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

using SustainRig = NoteModuleRig<SustainProcessor, SustainModule>;
using FreezeRig = NoteModuleRig<FreezeProcessor, SustainModule>;
constexpr int kEnable = SustainModule::kEnableSlot;
constexpr int kRelease = SustainModule::kReleaseSlot;

// A rig of the kind with its switch on (published, as the audio thread reads it).
class SustainTest : public ::testing::Test
{
protected:
    // Selects before it sets the switch: Select puts the enable slot back to 0, so the other order
    // would leave holding off.
    void Hold(SustainRig& target, int kind, bool on = true)
    {
        target.module().selector.Select(kind);
        target.Set(kEnable, on ? 1.0f : 0.0f);
    }
    SustainRig rig;
};

TEST_F(SustainTest, InfiniteHoldsAReleasedNoteUnderItsOwnIdUntilTheNextOnset)
{
    Hold(rig, SustainModule::kInfinite);
    rig.in.frame.frameMs = 5.3f;
    rig.in.Start(1, 60.0f, 40.0f, 0.3f);
    ASSERT_EQ(rig.Process(), &rig.module().sustainFrame);
    const TidewellFrame& out = rig.module().sustainFrame;
    ASSERT_EQ(out.noteCount, 1);
    const std::int32_t id = out.notes[0].id;
    EXPECT_NE(id, 1) << "an id of its own";
    EXPECT_EQ(out.notes[0].age, 1);
    for (float pitch : {60.2f, 60.4f})
    {
        rig.in.Next();
        rig.in.Move(1, pitch, 70.0f, 0.6f);
        rig.Process();
    }
    rig.in.Next();
    rig.in.End(1);
    rig.Process();
    ASSERT_EQ(IdsOf(out), std::vector<std::int32_t>{id});
    // Age 3 before holding: the mean of the last three pitches.
    const float mean = (60.0f + 60.2f + 60.4f) / 3.0f;
    EXPECT_NEAR(out.notes[0].pitchRing.Latest(), mean, 1e-5);
    EXPECT_NEAR(out.notes[0].pitchRing.Back(7), mean, 1e-5);
    // Pressure and brightness keep their last input values and are not averaged: a mean over the
    // three frames would be 60 and 0.5.
    EXPECT_EQ(out.notes[0].levelRing.Latest(), 70.0f);
    EXPECT_EQ(out.notes[0].brightnessRing.Latest(), 0.6f);
    EXPECT_FLOAT_EQ(rig.module().level.load(), 70.0f / 127.0f);
    for (int frame = 0; frame < 50; ++frame)
        rig.Process();
    ASSERT_EQ(IdsOf(out), std::vector<std::int32_t>{id});
    EXPECT_NEAR(out.notes[0].pitchRing.Latest(), mean, 1e-5);

    // The next onset ends the held note in its own frame, even when it is refused.
    rig.in.Start(2, 64.0f, 0.0f);
    rig.Process();
    EXPECT_EQ(out.noteCount, 0);
    EXPECT_EQ(rig.module().level.load(), 0.0f);
}

TEST_F(SustainTest, SwitchedOffANoteEndsWithItsInputAndChoosingAKindSwitchesOff)
{
    rig.in.Start(1, 60.0f);
    rig.Process();
    ASSERT_EQ(rig.module().sustainFrame.noteCount, 1);
    rig.in.Next();
    rig.in.End(1);
    rig.Process();
    EXPECT_EQ(rig.module().sustainFrame.noteCount, 0);

    rig.Set(kEnable, 1.0f);
    rig.module().selector.Select(SustainModule::kPiano);
    EXPECT_EQ(rig.Edit()[kEnable].a, 0.0f);
    EXPECT_EQ(rig.module().kind.load(), SustainModule::kPiano);
    EXPECT_EQ(rig.module().selector.GetCurrent(), SustainModule::kPiano);
}

TEST_F(SustainTest, FreezeRepeatsTheChordIgnoresNewNotesAndReleasesWhenSwitchedOff)
{
    rig.module().selector.Select(SustainModule::kFreeze);
    rig.in.Start(1, 60.2f, 40.0f, 0.4f);
    rig.in.Start(2, 64.0f, 50.0f, 0.5f);
    // The chord has to pass through once before the switch goes on, as the freeze repeats the
    // notes that were sounding then.
    rig.Process();
    rig.Set(kEnable, 1.0f);
    const TidewellFrame& out = rig.module().copyFrame;
    ASSERT_EQ(IdsOf(out), (std::vector<std::int32_t>{1, 2})) << "copies keep the input's ids";
    const NoteRecord first = out.notes[0];

    // The input now differs from the chord in three ways: note 1 moves, note 2 ends and note 3
    // starts. None of it may show while frozen.
    rig.in.Next();
    rig.in.Move(1, 61.0f, 90.0f, 0.9f);
    rig.in.End(2);
    rig.in.Start(3, 67.0f);
    for (int frame = 0; frame < 5; ++frame)
    {
        ASSERT_EQ(rig.Process(), &out);
        ASSERT_EQ(IdsOf(out), (std::vector<std::int32_t>{1, 2}));
        EXPECT_EQ(out.notes[0].pitchRing.Latest(), first.pitchRing.Latest());
        EXPECT_EQ(out.notes[0].levelRing.Latest(), first.levelRing.Latest());
        EXPECT_EQ(out.notes[0].brightnessRing.Latest(), first.brightnessRing.Latest());
        rig.in.Next();
    }
    rig.Set(kEnable, 0.0f);
    rig.Process();
    // Note 3 began during the freeze and is not picked up afterwards, though it still sounds.
    EXPECT_EQ(IdsOf(out), std::vector<std::int32_t>{1}) << "the ended note goes at once, the sounding one follows";
    EXPECT_EQ(out.notes[0].pitchRing.Latest(), 61.0f);
}

TEST_F(SustainTest, PianoFadesAReleasedNoteByTheReleaseFactorUntilItsPressureIsOne)
{
    Hold(rig, SustainModule::kPiano);
    rig.in.frame.frameMs = 5.3f;
    rig.in.Start(1, 60.0f, 100.0f);
    rig.Process();
    rig.in.Next();
    rig.in.End(1);
    // A release of 0.7 takes 10 * 0.7 * 0.7 = 4.9 s to fall to a thousandth. A frame of 5.3 ms
    // therefore multiplies the pressure by about 0.99256, so 100 becomes 99.26 in the first one.
    const double factor = std::exp(-std::log(1000.0) * 5.3 / (10000.0 * 0.7 * 0.7));
    EXPECT_NEAR(SustainModule::DecayFactor(5.3f, 0.7f), factor, 1e-6);
    const TidewellFrame& out = rig.module().copyFrame;
    float pressure = 100.0f;
    int frames = 0;
    // Follows the fade with the module's own factor, one multiplication per frame, until the
    // pressure would reach 1; at that frame the note must be gone.
    while (true)
    {
        rig.Process();
        ++frames;
        const float next = std::max(1.0f, pressure * static_cast<float>(SustainModule::DecayFactor(5.3f, 0.7f)));
        if (next <= 1.0f)
        {
            EXPECT_EQ(out.noteCount, 0);
            break;
        }
        ASSERT_EQ(out.noteCount, 1) << frames;
        EXPECT_FLOAT_EQ(out.notes[0].levelRing.Latest(), next);
        pressure = next;
        ASSERT_LT(frames, 2000);
    }
    // Over 4.9 s of 5.3 ms frames a pressure of 100 falls 60 dB to 0.1, so the note goes at
    // pressure 1 after 2/3 of that.
    EXPECT_NEAR(frames, 4900.0 / 5.3 * 2.0 / 3.0, 3.0);
    // 10 * 0.7f * 0.7f lies just below 4.9 in float; one decimal cut off rather than rounded gives
    // 4.8s.
    EXPECT_EQ(SustainModule::ReleaseText(0.7f), "4.8s");
}

TEST_F(SustainTest, TheDecayFactorIsDefinedForEveryInput)
{
    // A release of 0 ends a note at once and wins over a frame time of 0, where the plain formula
    // would divide 0 by 0. A frame time of 0 or NaN otherwise leaves the pressure alone, and a NaN
    // release acts like 0.
    EXPECT_EQ(SustainModule::DecayFactor(5.3f, 0.0f), 0.0f);
    EXPECT_EQ(SustainModule::DecayFactor(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(SustainModule::DecayFactor(0.0f, 0.5f), 1.0f);
    EXPECT_EQ(SustainModule::DecayFactor(NAN, 0.5f), 1.0f);
    EXPECT_EQ(SustainModule::DecayFactor(5.3f, NAN), 0.0f);
    EXPECT_FALSE(std::isnan(SustainModule::DecayFactor(INFINITY, 0.5f)));

    SustainRig zero("kind : piano\nenabled : 1\nrelease : 0.00");
    zero.in.Start(1, 60.0f);
    zero.Process();
    zero.in.Next();
    zero.in.End(1);
    zero.Process();
    EXPECT_EQ(zero.module().copyFrame.noteCount, 0);
}

TEST_F(SustainTest, ANinthCopyCostsTheQuietestItsPlace)
{
    Hold(rig, SustainModule::kPiano);
    // Id 4 is the one with pressure 10, and it gives way when the ninth note needs a place; the
    // others keep their order.
    for (int i = 0; i < 9; ++i)
        rig.in.Start(i + 1, 40.0f + 2.0f * static_cast<float>(i), i == 3 ? 10.0f : 50.0f);
    rig.Process();
    EXPECT_EQ(IdsOf(rig.module().copyFrame), (std::vector<std::int32_t>{1, 2, 3, 5, 6, 7, 8, 9}));
}

TEST_F(SustainTest, StateTextWritesTheKindAndTheSlotsItUses)
{
    EXPECT_EQ(rig.Saved(), "kind : infinite\nenabled : 0.00\n");
    rig.module().selector.Select(SustainModule::kFreeze);
    rig.Edit()[kEnable].StoreValue(1.0f);
    EXPECT_EQ(rig.Saved(), "kind : freeze\nenabled : 1.00\n");
    rig.module().selector.Select(SustainModule::kPiano);
    // Piano alone writes its release, and selecting it has cleared the switch that was stored for
    // freeze.
    EXPECT_EQ(rig.Saved(), "kind : piano\nenabled : 0.00\nrelease : 0.70\n");

    // An unknown kind falls back to infinite, 7 and -3 are clamped to 1 and 0, and missing lines
    // take the defaults 0 and 0.7. The release is read in kind infinite as well, though that kind
    // does not write it.
    const struct
    {
        const char* state;
        int kind;
        float enabled;
        float release;
    } cases[] = {
        {"kind : piano\nenabled : 1.00\nrelease : 0.25", SustainModule::kPiano, 1.0f, 0.25f},
        {"kind : loud\nenabled : 7\nrelease : -3", SustainModule::kInfinite, 1.0f, 0.0f},
        {"kind : freeze", SustainModule::kFreeze, 0.0f, 0.7f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        SustainRig loaded(c.state);
        EXPECT_EQ(loaded.module().kind.load(), c.kind);
        EXPECT_EQ(loaded.Edit()[kEnable].a, c.enabled);
        EXPECT_EQ(loaded.Edit()[kRelease].a, c.release);
    }
    FreezeRig freeze;
    EXPECT_EQ(freeze.module().kind.load(), SustainModule::kInfinite) << "the type does not choose the kind";
    EXPECT_EQ(freeze.processor->GetName(), "Freeze");
}

TEST_F(SustainTest, ThePanelShowsTheWheelTheSwitchAndInKindPianoTheReleaseKnob)
{
    rig.Paint();
    EXPECT_EQ(rig.SpriteOf(rig.module().slotTextures[kRelease]), nullptr);
    ExpectWheel(rig, rig.module().wheelTexture, 0.05f, 0.13f, 0.9f, 0.2f, "INFINITE SUSTAIN");
    ASSERT_FALSE(rig.Regions().empty());
    EXPECT_EQ(rig.Regions().back().slot, kEnable);
    EXPECT_EQ(rig.Regions().back().kind, 4);

    SustainRig piano("kind : piano\nenabled : 1");
    piano.Paint();
    EXPECT_TRUE(piano.module().slotTextures[kRelease]->HasText("RELEASE TIME"));
    EXPECT_TRUE(piano.module().slotTextures[kRelease]->HasText("4.8s"));
    const SpriteEntry* knob = piano.SpriteOf(piano.module().slotTextures[kRelease]);
    ASSERT_NE(knob, nullptr);
    const SpriteEntry* toggle = piano.SpriteOf(piano.module().slotTextures[kEnable]);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->param, 1.0f);
}

TEST_F(SustainTest, HoldingAllocatesNothingWithSixtyFourNotesChurning)
{
    for (int kind : {SustainModule::kInfinite, SustainModule::kFreeze, SustainModule::kPiano})
    {
        SCOPED_TRACE(kind);
        SustainRig held;
        Hold(held, kind);
        // The step of 100 keeps the ids of the two frames apart as long as a frame holds at most
        // 100 notes; i % 60 keeps the pitches between 30 and 89.
        NoteInputs frames[2];
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < TidewellFrame::kMaxNotes; ++i)
                frames[k].Start(1000 * (kind + 1) + 100 * k + i, 30.0f + static_cast<float>(i % 60));
        // One frame runs before the counter exists, so allocations made on first use are not
        // counted.
        held.processor->ProcessFrame(&frames[0].frame);
        ambrin::test::AllocationCounter counter;
        for (int frame = 0; frame < 100; ++frame)
        {
            held.processor->ProcessFrame(&frames[frame % 2].frame);
            held.processor->ProcessFrame(&held.in.frame); // every note released
        }
        EXPECT_EQ(counter.count(), 0);
    }
}

} // namespace

} // namespace ambrin
