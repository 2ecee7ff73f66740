/*
 * Checks a module that retunes notes in two modes. In its own mode it divides the octave into
 * equal steps from a key centre, shifts each degree by its offset and writes to outputFrame; once
 * a tuning is imported or found in the state, the nested microtonal module writes to a frame of
 * its own. Tests change the module by state text, grid cells, selectors or pointer, then compare
 * notes, pitches or saved text. Next on the input marks the passing of a frame, which is what
 * makes a note old.
 */
#include "modules/notes/RetuningModule.h"
#include "tests/modules/NoteModuleRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
using RetuningRig = NoteModuleRig<RetuningProcessor, RetuningModule>;

// Seven equal steps of 12 / 7 = 1.714 semitones each, counted from note 60. An offset of 0.50 is
// the middle of its range and moves nothing.
const std::string kSeven = "notesInScale : 7\nkeyCenter : 60\n"
                           "pc0 : 0.50\npc1 : 0.50\npc2 : 0.50\npc3 : 0.50\npc4 : 0.50\npc5 : 0.50\npc6 : 0.50";

float NewestPitch(const NoteRecord& r) { return r.pitchRing.Latest(); }

// The added newline ties the match to the end of a line, so "pc1 : 0.50" does not match inside
// "pc1 : 0.505"; the start is not tied, and a last line without a newline is not found.
bool HasLine(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST(Retuning, DefaultsPassEveryPitchAndTheMarkersNamePitchClassesFromTheKeyCentre)
{
    RetuningRig rig;
    // With twelve steps and centred offsets the retuning is the identity. 60.49 and 60.51 lie on
    // either side of the point where the nearest key changes, so a jump there would show.
    for (float x : {11.0f, 40.0f, 52.3f, 60.0f, 60.49f, 60.51f, 61.9f, 100.25f})
        EXPECT_NEAR(rig.module().RetunePitch(x), x, 1e-4f) << x;
    rig.in.Start(1, 60.2f);
    rig.Process();
    ASSERT_EQ(rig.module().outputFrame.noteCount, 1);
    EXPECT_EQ(rig.module().outputFrame.notes[0].note, 60);
    EXPECT_NEAR(NewestPitch(rig.module().outputFrame.notes[0]), 60.2f, 1e-4f);
    rig.in.Next();
    rig.in.Move(1, 60.8f, 40.0f);
    rig.Process();
    ASSERT_EQ(rig.module().outputFrame.noteCount, 1);
    EXPECT_NEAR(NewestPitch(rig.module().outputFrame.notes[0]), 60.8f, 1e-4f);
    // Slot 0 is the key centre, note 40, and 40 % 12 = 4 is E; slot 11 is note 51, a D#.
    EXPECT_TRUE(FindText(rig.module().slotTextures[0], "E").has_value());
    EXPECT_TRUE(FindText(rig.module().slotTextures[1], "F").has_value());
    EXPECT_TRUE(FindText(rig.module().slotTextures[11], "D#").has_value());
}

TEST(Retuning, SevenNotesDivideTheOctaveFromTheKeyCentre)
{
    RetuningRig rig(kSeven);
    RetuningModule& m = rig.module();
    // Keys count as steps: 67 is seven keys above 60 and so a whole octave up, at 72. Pitches
    // between keys are spread the same way, 60.5 giving 60 + 0.5 * 12 / 7 = 60.857.
    EXPECT_NEAR(m.RetunePitch(67.0f), 72.0f, 1e-4f);
    EXPECT_NEAR(m.RetunePitch(61.0f), 60.0f + 12.0f / 7.0f, 1e-4f);
    EXPECT_NEAR(m.RetunePitch(59.0f), 60.0f - 12.0f / 7.0f, 1e-4f);
    EXPECT_NEAR(m.RetunePitch(60.5f), 60.857f, 1e-3f);
    EXPECT_TRUE(FindText(m.slotTextures[1], "171").has_value());

    const struct
    {
        float pitch;
        std::int32_t note;
        float out;
    } cases[] = {{67.0f, 72, 72.0f}, {61.0f, 62, 61.714f}, {59.0f, 58, 58.286f}};
    for (const auto& c : cases)
    {
        RetuningRig r(kSeven);
        r.in.Start(1, c.pitch);
        r.Process();
        ASSERT_EQ(r.module().outputFrame.noteCount, 1) << c.pitch;
        EXPECT_EQ(r.module().outputFrame.notes[0].note, c.note);
        EXPECT_NEAR(NewestPitch(r.module().outputFrame.notes[0]), c.out, 1e-3f);
    }
}

TEST(Retuning, AnOffsetMovesItsDegreeByUpToOneStep)
{
    RetuningRig rig;
    // Offsets run from 0 to 1 with 0.5 in the middle: 1 raises the degree by one step and 0 lowers
    // it by one. Degree 0 covers 40 and 52 alike, an octave apart, while 41 belongs to degree 1
    // and stays.
    rig.Set(0, 1.0f);
    EXPECT_NEAR(rig.module().RetunePitch(40.0f), 41.0f, 1e-4f);
    EXPECT_NEAR(rig.module().RetunePitch(52.0f), 53.0f, 1e-4f);
    rig.Set(0, 0.0f);
    EXPECT_NEAR(rig.module().RetunePitch(40.0f), 39.0f, 1e-4f);
    EXPECT_NEAR(rig.module().RetunePitch(41.0f), 41.0f, 1e-4f);
}

TEST(Retuning, ASwitchedOffDegreeSilencesItsNotesAndSwitchingOnRestartsOnlyYoungOnes)
{
    RetuningRig rig;
    // Degrees count from the default key centre 40: 60 gives 20 % 12 = 8, and 62 is two degrees
    // further, at 10.
    const int degreeOf60 = (60 - 40) % 12;
    rig.Edit()[degreeOf60].b = 0.0f;
    rig.Publish();
    rig.in.Start(1, 60.0f);
    rig.in.Start(2, 62.0f);
    rig.Process();
    EXPECT_EQ(MidiNotesOf(rig.module().outputFrame), (std::vector<std::int32_t>{62}));

    // Switched off while sounding: it ends in that frame.
    rig.Edit()[degreeOf60 + 2].b = 0.0f;
    rig.Publish();
    rig.in.Next();
    rig.Process();
    EXPECT_EQ(rig.module().outputFrame.noteCount, 0);

    // On again while the inputs are young: both start.
    rig.Edit()[degreeOf60].b = 1.0f;
    rig.Edit()[degreeOf60 + 2].b = 1.0f;
    rig.Publish();
    rig.in.Next();
    rig.Process();
    // The inputs are two frames old at this point and start again; after the longer pause below
    // they are thirteen frames old, which is too late.
    EXPECT_EQ(MidiNotesOf(rig.module().outputFrame), (std::vector<std::int32_t>{60, 62}));

    // Off, ten frames pass, on again: no restart.
    rig.Edit()[degreeOf60].b = 0.0f;
    rig.Publish();
    for (int f = 0; f < 10; ++f)
    {
        rig.in.Next();
        rig.Process();
    }
    rig.Edit()[degreeOf60].b = 1.0f;
    rig.Publish();
    rig.in.Next();
    rig.Process();
    EXPECT_EQ(MidiNotesOf(rig.module().outputFrame), (std::vector<std::int32_t>{62}));
}

TEST(Retuning, OutOfRangeNotesTakeNoIdAndANinthNoteStartsWhenAPlaceIsFree)
{
    // 120 is 28 keys above the centre, so it would land on 92 + 28 * 2 = 148.
    RetuningRig rig("notesInScale : 6\nkeyCenter : 92");
    const std::int32_t before = g_nextNoteId.load();
    rig.in.Start(1, 120.0f); // far above 127 once each key is two semitones
    rig.Process();
    EXPECT_EQ(rig.module().outputFrame.noteCount, 0);
    EXPECT_EQ(g_nextNoteId.load(), before);

    RetuningRig full;
    for (int i = 0; i < 9; ++i)
        full.in.Start(10 + i, 50.0f + static_cast<float>(i));
    // Eight output places take the inputs 50 to 57; 58 is left waiting and takes the place that
    // ending id 10 frees.
    full.Process();
    EXPECT_EQ(full.module().outputFrame.noteCount, 8);
    full.in.End(10);
    full.in.Next();
    full.Process();
    EXPECT_EQ(MidiNotesOf(full.module().outputFrame).back(), 58);
    EXPECT_EQ(full.module().outputFrame.noteCount, 8);
}

TEST(Retuning, StateRoundTripsItsDegreesAndClampsWhatAPatchHolds)
{
    RetuningRig fresh;
    std::string saved = fresh.Saved();
    EXPECT_TRUE(HasLine(saved, "notesInScale : 12"));
    EXPECT_TRUE(HasLine(saved, "keyCenter : 40"));
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(HasLine(saved, "pc" + std::to_string(i) + " : 0.50")) << i;

    fresh.Edit()[3].b = 0.0f;
    fresh.Edit()[9].b = 0.0f;
    fresh.Edit()[4].StoreValue(0.75f);
    saved = fresh.Saved();
    // An off degree is saved by leaving out its line, so it is the missing pc3 that tells a reload
    // to switch degree 3 off; its offset is not kept.
    EXPECT_EQ(saved.find("pc3 :"), std::string::npos);
    EXPECT_EQ(saved.find("pc9 :"), std::string::npos);

    RetuningRig reloaded(saved);
    EXPECT_EQ(reloaded.Edit()[3].b, 0.0f);
    EXPECT_EQ(reloaded.Edit()[9].b, 0.0f);
    EXPECT_NE(reloaded.Edit()[4].b, 0.0f);
    EXPECT_NEAR(reloaded.Edit()[4].a, 0.75f, 1e-6f);
    EXPECT_EQ(reloaded.Saved(), saved);

    RetuningRig fewer(kSeven);
    // Degree 9 does not exist in a scale of seven, so the load has to bring in the new count and
    // still end with that degree off. A reset for the new count after the degrees were read would
    // leave it on.
    fewer.module().LoadState(reloaded.data);
    EXPECT_EQ(fewer.module().notesInScale.load(), 12);
    EXPECT_EQ(fewer.Edit()[9].b, 0.0f);
    EXPECT_EQ(fewer.Saved(), saved);

    RetuningRig clamped("notesInScale : 0\nkeyCenter : 500");
    EXPECT_EQ(clamped.module().notesInScale.load(), 6);
    EXPECT_EQ(clamped.module().keyCentre.load(), 92);
    EXPECT_FALSE(clamped.api.logLines.empty());
    // A count of 0 would divide the octave by zero; the clamp to 6 keeps the pitch finite.
    EXPECT_TRUE(std::isfinite(clamped.module().RetunePitch(60.0f)));
}

TEST(Retuning, ChangingTheNumberOfNotesResetsDegreesAndChangingTheRootKeepsThem)
{
    RetuningRig rig;
    rig.Edit()[2].b = 0.0f;
    rig.Edit()[5].StoreValue(0.9f);
    // Selectors hold item numbers, not values: item 0 of the root is the lowest centre, and item 0
    // of the notes is 6, so Select(1) asks for seven and item 12 reads 18.
    rig.module().rootSelector.Select(60 - RetuningModule::kLowestCentre);
    EXPECT_EQ(rig.module().keyCentre.load(), 60);
    EXPECT_EQ(rig.Edit()[2].b, 0.0f);
    EXPECT_NEAR(rig.Edit()[5].a, 0.9f, 1e-6f);
    rig.module().notesSelector.Select(1);
    EXPECT_EQ(rig.module().notesInScale.load(), 7);
    EXPECT_EQ(rig.Edit()[2].b, 1.0f);
    EXPECT_NEAR(rig.Edit()[5].a, 0.5f, 1e-6f);
    EXPECT_EQ(rig.module().rootSelector.GetItemName(0), "E 1");
    EXPECT_EQ(rig.module().notesSelector.GetItemName(12), "18");
}

TEST(Retuning, TheImportButtonBrowsesForTuningFiles)
{
    RetuningRig rig;
    const SpriteEntry button = control_panel::Place(rig.area, 0.62f, 0.13f, 0.36f, 0.08f);
    InputSnapshot click;
    click.x = static_cast<int>(button.x + button.w / 2);
    click.y = static_cast<int>(button.y + button.h / 2);
    click.clicked = 1;
    rig.Paint(click);
    auto& commands = rig.api.commands;
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(std::get<1>(commands[0]), 8);
    EXPECT_EQ(std::get<2>(commands[0]), "*.scl,*.kbm");
}

// The pointer at fractions (a, b) of the dial.
InputSnapshot AtDial(const SpriteEntry& area, double a, double b)
{
    // Repeats the dial's box from the panel layout, so both must change together. Rounding to
    // whole pixels costs a little accuracy, which the half-step check of the drag test has to
    // tolerate.
    const SpriteEntry dial = control_panel::Place(area, 0.07f, 0.28f, 0.86f, 0.62f);
    InputSnapshot s;
    s.x = static_cast<int>(std::lround(dial.x + a * dial.w));
    s.y = static_cast<int>(std::lround(dial.y + b * dial.h));
    return s;
}

TEST(Retuning, DraggingAMarkerMovesItsDegreeAtMostOneStepAndPullingItInSwitchesItOff)
{
    RetuningRig rig;
    const double kPi = 3.14159265358979;
    // Degree 1 of 12 sits at 30 degrees clockwise from the top, radius 0.5.
    InputSnapshot press = AtDial(rig.area, 0.5 + 0.5 * std::sin(kPi / 6), 0.5 - 0.5 * std::cos(kPi / 6));
    press.pressed = 1;
    press.down = 1;
    rig.Paint(press); // the name plate too, as the view's first frame
    // Later frames paint the panel alone.
    auto frame = [&rig](InputSnapshot s) { rig.processor->Paint(rig.area, s, {}, nullptr); };
    EXPECT_EQ(rig.module().draggedMarker, 1);

    // Dragged round to degree 4's place: one step up, no more.
    InputSnapshot drag = AtDial(rig.area, 0.5 + 0.45 * std::sin(4 * kPi / 6), 0.5 - 0.45 * std::cos(4 * kPi / 6));
    drag.down = 1;
    drag.dragging = 1;
    frame(drag);
    // Degree 4 lies at 120 degrees, three steps past the marker's own 30, and the offset stops at
    // 1.
    EXPECT_NEAR(rig.Edit()[1].a, 1.0f, 1e-6f);
    EXPECT_EQ(rig.Edit()[1].b, 1.0f);

    // Half a step down from its own place.
    drag = AtDial(rig.area, 0.5 + 0.45 * std::sin(kPi / 12), 0.5 - 0.45 * std::cos(kPi / 12));
    drag.down = 1;
    drag.dragging = 1;
    frame(drag);
    // 15 degrees is half a step short of 30, so the offset is 0.5 - 0.5 * 0.5 = 0.25.
    EXPECT_NEAR(rig.Edit()[1].a, 0.25f, 1e-2f);

    // Towards the centre: off; out again: on.
    drag = AtDial(rig.area, 0.55, 0.45);
    drag.down = 1;
    drag.dragging = 1;
    // At (0.55, 0.45) the pointer is about 0.07 from the middle, against 0.45 in the drags before;
    // distance decides on or off, angle the offset.
    frame(drag);
    EXPECT_EQ(rig.Edit()[1].b, 0.0f);
    EXPECT_TRUE(FindText(rig.module().slotTextures[1], "x").has_value());
    drag = AtDial(rig.area, 0.7, 0.1);
    drag.down = 1;
    drag.dragging = 1;
    frame(drag);
    EXPECT_EQ(rig.Edit()[1].b, 1.0f);

    InputSnapshot release = AtDial(rig.area, 0.7, 0.1);
    frame(release);
    EXPECT_EQ(rig.module().draggedMarker, -1);
}

TEST(Retuning, TheNamePlateDialHasTwelveSpokesWhateverTheNumberOfNotes)
{
    for (const char* state : {"notesInScale : 12", "notesInScale : 7", "notesInScale : 18"})
    {
        RetuningRig rig(state);
        rig.Paint();
        int lines = 0;
        for (const rendertest::Command& c : rendertest::Decode(rig.module().dialTexture->GetLayer(kColourLayer)))
            lines += c.Is(DrawOp::DrawLineSegment) ? 1 : 0;
        EXPECT_EQ(lines, 12) << state;
    }
}

TEST(Retuning, ProcessingAllocatesNothing)
{
    // With counting off the count would prove nothing, so the test is skipped instead of passing.
    if (!AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in this build";
    RetuningRig rig(kSeven);
    for (int i = 0; i < 8; ++i)
        rig.in.Start(i + 1, 55.0f + static_cast<float>(i));
    rig.Process();
    AllocationCounter counter;
    for (int f = 0; f < 50; ++f)
    {
        rig.in.Next();
        for (int i = 0; i < 8; ++i)
            rig.in.Move(i + 1, 55.0f + static_cast<float>(i) + 0.01f * static_cast<float>(f), 40.0f);
        rig.Process();
    }
    EXPECT_EQ(counter.count(), 0);

    RetuningRig micro("cents 1 : 150.0\ncents 2 : 386.31\ncents 3 : 1200.0\nmiddle key : 60\ntuning constant : 60");
    for (int i = 0; i < 8; ++i)
        micro.in.Start(i + 1, 55.0f + static_cast<float>(i));
    micro.Process();
    // Building the second rig and starting its notes allocated while the counter was alive, so it
    // restarts from 0 here.
    counter.reset();
    for (int f = 0; f < 50; ++f)
    {
        micro.in.Next();
        for (int i = 0; i < 8; ++i)
            micro.in.Move(i + 1, 55.0f + static_cast<float>(i) + 0.02f * static_cast<float>(f), 40.0f);
        micro.Process();
    }
    EXPECT_EQ(counter.count(), 0);
}

// Microtonal mode.

class Microtonal : public ::testing::Test
{
protected:
    Microtonal()
    {
        // The process id keeps test runs going on at the same time out of each other's directory,
        // which the destructor deletes.
        dir = std::filesystem::temp_directory_path() / ("ambrin_microtonal_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    ~Microtonal() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the path is handed to a reader.
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }

    std::filesystem::path dir;
};

// Scala text: a number with a point is in cents, a ratio is an interval, so 5/4 is 1200 *
// log2(1.25) = 386.31 cents and 2/1 is the octave. Lines starting with ! are comments.
const std::string kThreeTones = "! t.scl\n!\nthree\n 3\n!\n 150.0\n 5/4\n 2/1\n";

TEST_F(Microtonal, AnImportedScaleIsSavedAndPlayed)
{
    RetuningRig rig;
    EXPECT_EQ(rig.module().LoadResource(Write("t.scl", kThreeTones)), "");
    EXPECT_TRUE(rig.module().InMicrotonalMode());
    const std::string saved = rig.Saved();
    for (const char* line :
         {"cents 1 : 150.00", "cents 2 : 386.31", "cents 3 : 1200.00", "key count : 0", "first key : 0",
          "last key : 127", "middle key : 60", "tuning constant : 60", "tuning freq : 261.63", "degrees : 0"})
        EXPECT_TRUE(HasLine(saved, line)) << line << "\n" << saved;
    rig.in.Start(1, 62.0f);
    rig.Process();
    // The input sounds in one mode at a time, so the two frames together hold one note. 62 is two
    // keys above 60 and takes the second tone: 60 + 3.8631 = 63.863, rounded to note 64.
    ASSERT_EQ(rig.module().outputFrame.noteCount + rig.module().microtonal.outputFrame.noteCount, 1);
    const NoteRecord& out = rig.module().microtonal.outputFrame.notes[0];
    EXPECT_EQ(out.note, 64);
    EXPECT_NEAR(NewestPitch(out), 63.863f, 1e-3f);

    RetuningRig reloaded(saved);
    EXPECT_TRUE(reloaded.module().InMicrotonalMode());
    EXPECT_EQ(reloaded.Saved(), saved);
}

TEST_F(Microtonal, TheBuiltInTuningSnapsBendsToItsKeys)
{
    RetuningRig rig;
    EXPECT_EQ(rig.module().LoadResource(Write("twelve.SCL", Tunings::kBuiltInScaleText)), "");
    rig.in.Start(1, 60.2f);
    rig.Process();
    const TidewellFrame& out = rig.module().microtonal.outputFrame;
    ASSERT_EQ(out.noteCount, 1);
    // Copied before the next frame, since out refers to the live output. The bend to 60.6 moves
    // the note to the next key under the same id, without a new start.
    const std::int32_t id = out.notes[0].id;
    EXPECT_EQ(out.notes[0].note, 60);
    EXPECT_NEAR(NewestPitch(out.notes[0]), 60.0f, 1e-3f);
    rig.in.Next();
    rig.in.Move(1, 60.6f, 40.0f);
    rig.Process();
    ASSERT_EQ(out.noteCount, 1);
    EXPECT_EQ(out.notes[0].id, id);
    EXPECT_NEAR(NewestPitch(out.notes[0]), 61.0f, 1e-3f);
}

TEST_F(Microtonal, RefusedImportsChangeNothing)
{
    RetuningRig rig;
    const std::string before = rig.Saved();
    EXPECT_EQ(rig.module().LoadResource(Write("x.txt", kThreeTones)), "Wrong file format");
    EXPECT_EQ(rig.module().LoadResource((dir / "y.scl").string()), "Error loading tuning file");
    EXPECT_FALSE(rig.module().InMicrotonalMode());
    EXPECT_EQ(rig.Saved(), before);

    // A mapping of twelve keys, then a scale of three tones: the tuning refuses the pair.
    RetuningRig other;
    EXPECT_EQ(other.module().LoadResource(
                  Write("m.kbm", "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n")),
              "");
    const std::string mapped = other.Saved();
    // The mapping names degrees up to 11, more than three tones offer. The failed import has to
    // leave the earlier mapping in place, not just the scale.
    EXPECT_EQ(other.module().LoadResource(Write("t.scl", kThreeTones)), "Error loading tuning file");
    EXPECT_EQ(other.Saved(), mapped);
}

TEST_F(Microtonal, StatesRestoreUnmappedKeysTheFrequencyAndToneOrder)
{
    RetuningRig rig("cents 2 : 300.0\ncents 1 : 100.0\ncents 3 : 1200.0\nkey count : 0\nfirst key : 0\n"
                    "last key : 127\nmiddle key : 60\ntuning constant : 69\ntuning freq : 440.00\ndegrees : 0");
    MicrotonalModule& micro = rig.module().microtonal;
    EXPECT_TRUE(rig.module().InMicrotonalMode());
    ASSERT_EQ(micro.Scale().tones.size(), 3u);
    // Tones keep the order of their lines; the number in the name does not sort them, so cents 2
    // comes first.
    EXPECT_NEAR(micro.Scale().tones[0].cents, 300.0, 1e-3);
    EXPECT_NEAR(micro.FrequencyOf(69), 440.0, 1e-9);

    RetuningRig keys("cents 1 : 100.0\ncents 2 : 200.0\ncents 3 : 300.0\ncents 4 : 1200.0\nkey count : 4\n"
                     "key 0 : 0\nkey 1 : 1\nkey 2 : 2\nkey 3 : _\nfirst key : 0\nlast key : 127\nmiddle key : 60\n"
                     "tuning constant : 60\ntuning freq : 261.63\ndegrees : 4");
    EXPECT_EQ(keys.module().microtonal.Mapping().keys, (std::vector<int>{0, 1, 2, -1}));
    // 63 is three keys above the middle key and hits the unmapped entry, held as -1 and saved as
    // an underscore; its frequency reads 0.
    EXPECT_EQ(keys.module().microtonal.FrequencyOf(63), 0.0);
    EXPECT_TRUE(HasLine(keys.Saved(), "key 3 : _"));

    // A state the tuning refuses keeps the built-in tuning, in microtonal mode.
    RetuningRig refused("cents 1 : 100.0\nkey count : 4\ntuning constant : 60\nmiddle key : 60");
    EXPECT_TRUE(refused.module().InMicrotonalMode());
    EXPECT_FALSE(refused.module().microtonal.loadError.empty());
    EXPECT_NEAR(refused.module().microtonal.FrequencyOf(69), 440.0, 1e-9);
    RetuningRig huge("cents 1 : 100.0\nkey count : 100000");
    EXPECT_TRUE(huge.module().InMicrotonalMode());
    EXPECT_LE(huge.module().microtonal.Mapping().keys.size(), 128u);
}

TEST_F(Microtonal, ANinthNoteNeverStartsAndSoundingNotesWaitForTheNextStrike)
{
    RetuningRig rig;
    rig.in.Start(100, 70.0f);
    rig.Process(); // own mode: sounding
    ASSERT_EQ(rig.module().LoadResource(Write("t.scl", Tunings::kBuiltInScaleText)), "");
    rig.in.Next();
    rig.Process();
    const TidewellFrame& out = rig.module().microtonal.outputFrame;
    EXPECT_EQ(out.noteCount, 0);
    for (int i = 0; i < 9; ++i)
        rig.in.Start(10 + i, 50.0f + static_cast<float>(i));
    rig.Process();
    EXPECT_EQ(out.noteCount, 8);
    rig.in.End(10);
    rig.in.Next();
    rig.Process();
    // Unlike in the module's own mode, the place freed by id 10 stays empty: the ninth input
    // waited past its start.
    EXPECT_EQ(out.noteCount, 7);
}

} // namespace

} // namespace ambrin
