/*
 * Checks a module that copies notes under their input ids and swings their pitch once a delay has
 * passed. VibratoOffset computes the swing from a row of knob values, a note's age in frames and a
 * beat position; Process adds it to the copies, and the panel uses it for the amount knob. Prepare
 * has to set the sample rate and frame size first, as the offset is 0 without them. ProcessAudio
 * by contrast hands the input frame through and records the loudest note for the panel.
 */
#include "modules/notes/VibratoModule.h"

#include "tests/modules/NoteModuleRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

using VibratoRig = NoteModuleRig<VibratoProcessor, VibratoModule>;

// A note record of the given age.
NoteRecord OfAge(int age)
{
    NoteRecord note = NoteRecord::Prefilled(1, 60.0f, 40.0f);
    note.age = age;
    return note;
}

TEST(Vibrato, TheDefaultsWaitAboutHalfASecondThenSwingHalfASemitone)
{
    // The delay is half a second in frames of 256 samples: 0.5 * 48000 / 256 = 93.75, rounded to
    // 94, and 0.5 * 44100 / 256 = 86.1, rounded to 86.
    for (const auto& [rate, delay] : {std::pair{48000, 94}, std::pair{44100, 86}})
    {
        SCOPED_TRACE(rate);
        VibratoRig rig;
        VibratoModule& v = rig.module();
        rig.processor->SetSampleRate(rate, 256);
        v.Prepare(0, rate, 256);
        const ParameterSlot* row = rig.api.grid.GetAudioRow(VibratoRig::kHost);
        EXPECT_EQ(v.VibratoOffset(row, OfAge(delay - 1), 0.0), 0.0f);
        EXPECT_EQ(v.VibratoOffset(row, OfAge(delay), 0.0), 0.0f);
        EXPECT_GT(v.VibratoOffset(row, OfAge(delay + 1), 0.0), 0.0f);
        if (rate == 48000)
        {
            // One frame of 5.33 ms after the delay, a sine of 3.5 Hz has reached 0.5 * sin(0.117)
            // = 0.0585.
            EXPECT_NEAR(v.VibratoOffset(row, OfAge(95), 0.0), 0.0585f, 1e-3);
        }
        float peak = 0.0f;
        // rate / 256 frames are about one second, long enough for several full swings, so the peak
        // comes close to the limit of 0.5.
        for (int age = delay; age < delay + rate / 256; ++age)
        {
            const float o = v.VibratoOffset(row, OfAge(age), 0.0);
            EXPECT_LE(std::fabs(o), 0.5f);
            peak = std::max(peak, std::fabs(o));
        }
        EXPECT_GT(peak, 0.499f);
    }
}

TEST(Vibrato, BeforeASampleRateIsKnownThereIsNoVibrato)
{
    VibratoRig rig;
    const float o = rig.module().VibratoOffset(rig.api.grid.GetAudioRow(VibratoRig::kHost), OfAge(500), 0.0);
    EXPECT_EQ(o, 0.0f);
}

TEST(Vibrato, CopiesFollowTheInputUnderItsIdsWithTheOffsetFromTheSecondFrameOn)
{
    VibratoRig rig;
    rig.module().Prepare(0, 48000, 256);
    rig.Set(VibratoModule::kOnsetSlot, 0.0f); // no delay
    rig.in.Start(1, 60.3f, 40.0f);
    ASSERT_EQ(rig.Process(), &rig.module().outputFrame);
    const TidewellFrame& out = rig.module().outputFrame;
    ASSERT_EQ(IdsOf(out), std::vector<std::int32_t>{1});
    EXPECT_EQ(out.notes[0].pitchRing.Latest(), 60.3f) << "the first frame carries the input's pitch";
    EXPECT_EQ(out.notes[0].startLevel, 40.0f);
    EXPECT_EQ(out.notes[0].flag, 0);

    // Copied while its age is 1, because the next frame's offset is taken from the age before it
    // is counted up to 2.
    NoteRecord before = out.notes[0];
    const float expected = rig.module().VibratoOffset(rig.api.grid.GetAudioRow(VibratoRig::kHost), before, 0.0);
    ASSERT_NE(expected, 0.0f);
    rig.in.Next();
    rig.Process();
    EXPECT_FLOAT_EQ(out.notes[0].pitchRing.Latest(), 60.3f + expected);
    EXPECT_EQ(out.notes[0].age, 2);

    rig.in.Next();
    rig.in.End(1);
    rig.Process();
    EXPECT_EQ(out.noteCount, 0);
}

TEST(Vibrato, ANewNoteAtAHeldNotesPitchReplacesItAndANinthIsRefused)
{
    VibratoRig rig;
    rig.in.Start(1, 60.2f);
    rig.in.Start(2, 59.6f);
    rig.in.Start(3, 64.0f);
    rig.Process();
    rig.in.Next();
    rig.in.Start(4, 60.4f);
    rig.Process();
    // 60.2, 59.6 and 60.4 round to the same MIDI note, 60, so the latest of them remains beside
    // 64.
    EXPECT_EQ(IdsOf(rig.module().outputFrame), (std::vector<std::int32_t>{3, 4}));

    VibratoRig full;
    for (int i = 0; i < 9; ++i)
        full.in.Start(i + 1, 40.0f + 2.0f * static_cast<float>(i));
    full.Process();
    EXPECT_EQ(full.module().outputFrame.noteCount, 8);
    full.in.Next();
    full.in.End(1);
    full.Process();
    EXPECT_EQ(IdsOf(full.module().outputFrame), (std::vector<std::int32_t>{2, 3, 4, 5, 6, 7, 8}))
        << "the ninth is not taken later";

    VibratoRig soft;
    soft.in.Start(1, 60.0f, 0.0f);
    // Refused despite its strike of 30: a pitch of 5 is too low.
    soft.in.Start(2, 5.0f, 30.0f);
    soft.Process();
    EXPECT_EQ(soft.module().outputFrame.noteCount, 0);
}

TEST(Vibrato, ThePanelKeepsTheLoudestNoteAndTheAmountKnobSwingsWithIt)
{
    VibratoRig rig;
    rig.module().Prepare(0, 48000, 256);
    rig.Set(VibratoModule::kOnsetSlot, 0.0f);
    rig.in.Start(1, 60.0f, 20.0f);
    rig.in.Start(2, 64.0f, 90.0f).age = 30;
    EXPECT_EQ(rig.processor->ProcessAudio(nullptr, &rig.in.frame), &rig.in.frame);
    EXPECT_EQ(rig.module().loudest.id, 2);
    rig.Paint();
    const float o = rig.module().VibratoOffset(rig.Edit(), rig.module().loudest, rig.module().beatPosition);
    const SpriteEntry* amount = rig.SpriteOf(rig.module().slotTextures[VibratoModule::kAmountSlot]);
    ASSERT_NE(amount, nullptr);
    // The knob rests at its amount of 0.5 and is moved by half the offset, so it stays within 0.25
    // and 0.75.
    EXPECT_FLOAT_EQ(amount->param, 0.5f + 0.5f * o);
    EXPECT_TRUE(rig.module().slotTextures[VibratoModule::kSpeedSlot]->HasText("SPEED"));
    ASSERT_EQ(rig.Regions().size(), 3u);
    const SpriteEntry row = control_panel::Place(rig.area, 0.0f, 0.77f, 1.0f, 0.22f);
    EXPECT_FLOAT_EQ(rig.Regions()[2].rectangle.y, row.y);
    EXPECT_FLOAT_EQ(rig.Regions()[2].rectangle.w, std::min(row.w, row.h));
    EXPECT_EQ(rig.Regions()[2].kind, 3);

    rig.in.frame.noteCount = 0;
    rig.module().ObserveFrame(&rig.in.frame);
    // An empty frame clears the loudest note; id 0 stands for none.
    EXPECT_EQ(rig.module().loudest.id, 0);
}

TEST(Vibrato, TheThreeKnobsComeBackWithThePatch)
{
    VibratoRig rig;
    EXPECT_EQ(rig.Saved(), "onset : 0.50\nspeed : 0.50\namount : 0.50\n");
    rig.Edit()[VibratoModule::kSpeedSlot].StoreValue(0.8f);
    const std::string saved = rig.Saved();
    VibratoRig loaded(saved);
    EXPECT_EQ(loaded.Saved(), "onset : 0.50\nspeed : 0.80\namount : 0.50\n");
    VibratoRig old("");
    EXPECT_EQ(old.Saved(), "onset : 0.50\nspeed : 0.50\namount : 0.50\n") << "a block without them";
    VibratoRig clamped("amount : 4");
    EXPECT_EQ(clamped.Edit()[VibratoModule::kAmountSlot].a, 1.0f);
}

} // namespace

} // namespace ambrin
