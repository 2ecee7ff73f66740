/*
 * Checks a module that copies notes to outputFrame with pitch and MIDI note shifted by octave,
 * semitone and cent knobs. An output note gets a new id and is paired with its input note while
 * both sound; a changed MIDI note ends the old output note and starts another. The knobs and the
 * switch are stored through Edit() and act on the next Process, with no Publish between. An onset
 * that is refused, or a note that leaves the range, is not started later, which several tests rely
 * on.
 */
#include "modules/notes/TransposeModule.h"

#include "tests/modules/NoteModuleRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

using TransposeRig = NoteModuleRig<TransposeProcessor, TransposeModule>;
constexpr int kSemitones = TransposeModule::kSemitonesSlot;
constexpr int kCents = TransposeModule::kCentsSlot;
constexpr int kOctaves = TransposeModule::kOctavesSlot;
constexpr int kSwitch = TransposeModule::kSwitchSlot;

// The fixture is itself a rig, so tests call in, Edit and Process directly; where one needs a
// second, untouched module it makes a TransposeRig of its own.
class TransposeTest : public ::testing::Test, public TransposeRig
{
protected:
    const TidewellFrame& Out() { return module().outputFrame; }
    // The switch on and the knobs at the given values.
    void Shift(float semitones, float cents = 0.5f, float octaves = 0.5f)
    {
        // 0.5 on the cents and octaves knobs means no shift. The module's own octave default is
        // 0.25, one octave down, so leaving it out would lower the note by 12.
        Edit()[kSwitch].StoreValue(1.0f);
        Edit()[kSemitones].StoreValue(semitones);
        Edit()[kCents].StoreValue(cents);
        Edit()[kOctaves].StoreValue(octaves);
    }
};

TEST_F(TransposeTest, ANewModuleIsOffAndPassesNotesUnshiftedUnderNewIds)
{
    EXPECT_EQ(Saved(), "semitones : 0.50\ncents : 0.50\noctaves : 0.25\nswitch : 0.00\n");
    EXPECT_EQ(TransposeModule::Octaves(Edit()[kOctaves].a), -1);
    in.Start(1, 60.3f, 40.0f);
    ASSERT_EQ(Process(), &Out());
    ASSERT_EQ(MidiNotesOf(Out()), std::vector<std::int32_t>{60});
    EXPECT_NE(Out().notes[0].id, 1);
    EXPECT_FLOAT_EQ(Out().notes[0].pitchRing.Latest(), 60.3f);
    EXPECT_EQ(Out().notes[0].age, 1);
    EXPECT_FALSE(processor->IsBypassed());
}

TEST_F(TransposeTest, OctavesSemitonesAndCentsShiftPitchExactlyAndTheMidiNoteRounded)
{
    struct Case
    {
        float semitones, cents, octaves;
        float pitch;
        std::int32_t note;
        float outPitch;
    };
    // Knob values map to semitones as 24 * s - 12, to cents as 100 * c - 50 and to octaves as 4 *
    // o - 2. The first case is thus -5 + 12 = +7. The MIDI note rounds a half upward: 60.5 gives
    // 61 and 59.5 gives 60, while the pitch keeps its fraction.
    const Case cases[] = {
        {7.0f / 24.0f, 0.5f, 0.75f, 60.3f, 67, 67.3f}, // +1 octave -5 semitones
        {0.5f, 1.0f, 0.5f, 60.2f, 61, 60.7f},          // +50 cents rounds up
        {0.5f, 0.99f, 0.5f, 60.0f, 60, 60.49f},        // +49 cents
        {0.5f, 0.0f, 0.5f, 60.0f, 60, 59.5f},          // -50 cents does not round down
        {1.0f, 0.5f, 1.0f, 60.0f, 96, 96.0f},          // +12 semitones +2 octaves
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.semitones << " " << c.cents << " " << c.octaves);
        TransposeRig rig;
        rig.Edit()[kSwitch].StoreValue(1.0f);
        rig.Edit()[kSemitones].StoreValue(c.semitones);
        rig.Edit()[kCents].StoreValue(c.cents);
        rig.Edit()[kOctaves].StoreValue(c.octaves);
        // The last argument sets the input's MIDI note to 60 whatever its pitch, and the shift is
        // added to that.
        rig.in.Start(1, c.pitch, 40.0f, 0.3f, 60);
        rig.Process();
        const TidewellFrame& out = rig.module().outputFrame;
        ASSERT_EQ(MidiNotesOf(out), std::vector<std::int32_t>{c.note});
        EXPECT_NEAR(out.notes[0].pitchRing.Latest(), c.outPitch, 1e-4);
        EXPECT_EQ(out.notes[0].startLevel, 40.0f);
        EXPECT_EQ(out.notes[0].flag, 5);
        EXPECT_EQ(out.notes[0].harmonics[3].measuredLevel, 0.8f);
        // The next frame follows the input under the same id.
        const std::int32_t id = out.notes[0].id;
        rig.in.Next();
        rig.in.Move(1, c.pitch + 0.1f, 20.0f);
        rig.Process();
        ASSERT_EQ(IdsOf(out), std::vector<std::int32_t>{id});
        EXPECT_NEAR(out.notes[0].pitchRing.Latest(), c.outPitch + 0.1f, 1e-4);
        EXPECT_EQ(out.notes[0].levelRing.Latest(), 20.0f);
        EXPECT_EQ(out.notes[0].age, 2);
    }
}

TEST_F(TransposeTest, TurningAKnobWhileANoteSoundsStrikesItAgainOnTheNewNoteInTheSameFrame)
{
    Shift(0.5f);
    in.Start(1, 60.0f, 40.0f);
    Process();
    const std::int32_t first = Out().notes[0].id;
    in.Next();
    in.Move(1, 60.1f, 0.5f); // pressure below 1 is read as 1
    // 14 / 24 gives +2, so 60 becomes 62 and the note has to be struck again.
    Edit()[kSemitones].StoreValue(14.0f / 24.0f);
    Process();
    ASSERT_EQ(MidiNotesOf(Out()), std::vector<std::int32_t>{62});
    EXPECT_NE(Out().notes[0].id, first);
    // The new strike comes from the current pressure, 0.5 raised to 1, and not from the first
    // strike of 40.
    EXPECT_EQ(Out().notes[0].startLevel, 1.0f);
    EXPECT_EQ(Out().notes[0].age, 1);
    EXPECT_NEAR(Out().notes[0].pitchRing.Latest(), 62.1f, 1e-4);
    // The old pair is replaced, not kept beside the new one.
    EXPECT_EQ(module().pairing.size(), 1);

    // Cents alone move the MIDI note only across a half semitone.
    const std::int32_t second = Out().notes[0].id;
    in.Next();
    // 0.9 is +40 cents: 62.4 still rounds to 62, so the same note goes on.
    Edit()[kCents].StoreValue(0.9f);
    Process();
    EXPECT_EQ(IdsOf(Out()), std::vector<std::int32_t>{second});
}

TEST_F(TransposeTest, OnlyTheFirstEightStartsWithAStrikeAndInRangeAreOutputAndEachTakesAnId)
{
    for (int i = 0; i < 9; ++i)
        in.Start(i + 1, 50.0f + static_cast<float>(i), 30.0f);
    // The counter is shared between modules, so the test compares differences and not absolute
    // values.
    const std::int32_t before = NoteIdCounter.load();
    Process();
    EXPECT_EQ(Out().noteCount, 8);
    EXPECT_EQ(MidiNotesOf(Out()).back(), 57);
    EXPECT_EQ(NoteIdCounter.load() - before, 8) << "the ninth was never tried";

    // A start with strike 0 is never output, even when its pressure rises.
    TransposeRig rig;
    rig.in.Start(1, 60.0f, 0.0f);
    const std::int32_t counted = NoteIdCounter.load();
    rig.Process();
    EXPECT_EQ(NoteIdCounter.load() - counted, 1) << "a refused start uses up its id";
    rig.in.Next();
    rig.in.Move(1, 60.0f, 80.0f);
    rig.Process();
    EXPECT_EQ(rig.module().outputFrame.noteCount, 0);
}

TEST_F(TransposeTest, ANotePushedOutOfRangeEndsAndDoesNotComeBack)
{
    Shift(1.0f, 0.5f, 1.0f); // +36
    in.Start(1, 90.0f);
    in.Start(2, 100.0f); // 136: refused
    Process();
    ASSERT_EQ(MidiNotesOf(Out()), std::vector<std::int32_t>{126});

    in.Next();
    Edit()[kSemitones].StoreValue(0.75f); // +30: 120 still fine
    Process();
    ASSERT_EQ(MidiNotesOf(Out()), std::vector<std::int32_t>{120});
    in.Next();
    Edit()[kOctaves].StoreValue(1.0f);
    Edit()[kSemitones].StoreValue(1.0f); // +36 again, still in range
    in.Move(1, 92.0f, 40.0f);
    // Set by hand, as the range check works on the MIDI note: 92 + 36 = 128 is one above the top,
    // 127.
    in.Find(1)->note = 92; // 128
    Process();
    EXPECT_EQ(Out().noteCount, 0);
    EXPECT_TRUE(module().pairing.empty());
    in.Next();
    // Unshifted, 92 would be in range again, but the input is past its onset, so nothing starts.
    Edit()[kSwitch].StoreValue(0.0f);
    Process();
    EXPECT_EQ(Out().noteCount, 0) << "a sounding note is never started again";

    // An ended input ends its note.
    TransposeRig rig;
    rig.in.Start(1, 60.0f);
    rig.in.Start(2, 64.0f);
    rig.Process();
    const std::int32_t kept = rig.module().outputFrame.notes[1].id;
    rig.in.Next();
    rig.in.End(1);
    rig.Process();
    EXPECT_EQ(IdsOf(rig.module().outputFrame), std::vector<std::int32_t>{kept});
}

TEST_F(TransposeTest, TheKnobsShowWholeNumbersAndTheSwitchComesFromTheBasePanel)
{
    Edit()[kSemitones].StoreValue(14.0f / 24.0f);
    Edit()[kCents].StoreValue(0.5f);
    Edit()[kOctaves].StoreValue(0.0f);
    Paint();
    EXPECT_TRUE(module().slotTextures[kSemitones]->HasText("SEMITONES"));
    // A highlighted knob shows its whole number.
    const struct
    {
        int slot;
        const char* text;
    } shown[] = {{kSemitones, "+2"}, {kCents, "0"}, {kOctaves, "-2"}};
    for (const auto& c : shown)
    {
        SecretTexture* texture = module().slotTextures[c.slot];
        // Cleared first, so that HasText finds text from this draw and not from Paint.
        texture->ClearLayers();
        module().DrawSlot(c.slot, texture, true);
        EXPECT_TRUE(texture->HasText(c.text)) << c.text;
    }
    const PanelStyle style = processor->GetPanelStyle(kHost, 4);
    EXPECT_EQ(style.width, 2.0f);
    EXPECT_EQ(style.panelKind, 3);
    ASSERT_FALSE(Regions().empty());
    EXPECT_EQ(Regions().back().slot, kSwitch);
    EXPECT_EQ(Regions().back().kind, 4);
    const SpriteEntry* knob = SpriteOf(module().slotTextures[kOctaves]);
    ASSERT_NE(knob, nullptr);
    const SpriteEntry place = control_panel::Place(area, 0.0f, 0.38f, 1.0f, 0.27f);
    EXPECT_FLOAT_EQ(knob->w, place.w);
    EXPECT_FLOAT_EQ(knob->h, place.w) << "square";
}

TEST_F(TransposeTest, TheFourSlotsComeBackWithThePatch)
{
    // Values that two decimals hold exactly, so that the text comes out the same after loading.
    Shift(0.25f, 0.75f, 1.0f);
    const std::string saved = Saved();
    EXPECT_EQ(saved, "semitones : 0.25\ncents : 0.75\noctaves : 1.00\nswitch : 1.00\n");
    TransposeRig loaded(saved);
    EXPECT_EQ(loaded.Saved(), saved);
    // Semitones are clamped from 7 to 1, the unknown key is ignored, and cents and octaves keep
    // their defaults.
    TransposeRig partial("switch : 1\nsemitones : 7\nother : 1");
    EXPECT_EQ(partial.Saved(), "semitones : 1.00\ncents : 0.50\noctaves : 0.25\nswitch : 1.00\n");
}

} // namespace

} // namespace ambrin
