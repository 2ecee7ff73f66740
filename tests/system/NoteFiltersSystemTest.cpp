// Note modules between the tracker and the MIDI output, offline, loaded from patch text with
// their settings: the generated bowed phrase (G3 A3 B3 D4 E4, vibrato on D4 and E4) through a
// pitch filter keeps only the notes of its range, through the chromatic module without bends
// the vibrato sends no bend away from the centre, through the transpose module every note
// arrives a fifth higher at its own time, and through the sustain module B3 sounds across the
// bow lift until D4 starts; through the retuning module in seven steps to the octave D4 sounds
// two steps above the key centre.

#include "formats/ArchiveFileTree.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/BowedPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
using ambrin::signals::DemoPhrase;
using ambrin::signals::RenderBowedPhrase;

constexpr int kCentre = 8192;

class NoteFiltersRun : public ::testing::TestWithParam<std::tuple<int, int>>
{
protected:
    // The phrase through a patch of the tracker, a chain whose module in slot 6 is given by
    // its entry (none when empty), and the MIDI output.
    SystemRig& Run(const std::string& moduleEntry) { return Run(moduleEntry, rig); }
    SystemRig& Run(const std::string& moduleEntry, SystemRig& target)
    {
        const auto [rate, block] = GetParam();
        const std::string text = "P : Patch\n{\n   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n" +
                                 moduleEntry + "   host 11 : MIDI Output\n   {\n   }\n}";
        ArchiveFileTree archive;
        archive.WriteFile("P.patch", text.data(), static_cast<std::int32_t>(text.size()));
        archive.CreateTree("P");
        const std::string path = (std::filesystem::path(target.patches.GetPatchesFolder()) / "P.patch").string();
        EXPECT_EQ(archive.Save(path), "");

        target.patches.LoadDefaultModules();
        std::string message;
        EXPECT_TRUE(target.patches.LoadPatch(path, message)) << message;
        EXPECT_EQ(message, "");
        EXPECT_EQ(target.NameAt(11), "MIDI Output");
        target.Prepare(rate, block);
        target.Run(RenderBowedPhrase(DemoPhrase(), rate));
        return target;
    }

    std::vector<int> HeardNotes()
    {
        std::vector<int> notes;
        for (const HeardNote& n : NotesOf(rig.midi))
            notes.push_back(n.note);
        return notes;
    }

    // The first heard note with that MIDI note.
    HeardNote Heard(int note)
    {
        for (const HeardNote& n : NotesOf(rig.midi))
            if (n.note == note)
                return n;
        ADD_FAILURE() << "no note " << note;
        return {};
    }

    // Pitch-wheel values sent while a note sounds.
    std::vector<int> BendsWhileSounding()
    {
        std::vector<int> bends;
        const std::vector<HeardNote> heard = NotesOf(rig.midi);
        for (const auto& [at, m] : rig.midi)
            if (m.isPitchWheel())
                for (const HeardNote& n : heard)
                    if (n.channel == m.getChannel() && at > n.onset && (n.end < 0 || at < n.end))
                        bends.push_back(m.getPitchWheelValue());
        return bends;
    }

    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    SystemRig rig;
};

TEST_P(NoteFiltersRun, APitchFilterFromD4ToE4PassesExactlyThoseNotes)
{
    Run("   host 6 : Pitch Filter\n   {\n      from : 60\n      to : 64\n   }\n");
    ASSERT_EQ(rig.NameAt(6), "Pitch Filter");
    EXPECT_EQ(HeardNotes(), (std::vector<int>{62, 64}));
}

TEST_P(NoteFiltersRun, TheChromaticModuleWithoutBendsKeepsTheVibratoOffTheWheel)
{
    Run("   host 6 : Chromatic\n   {\n      bend : 0\n   }\n");
    ASSERT_EQ(rig.NameAt(6), "Chromatic");
    const std::vector<int> notes = HeardNotes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), 62), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), 64), notes.end());
    for (int bend : BendsWhileSounding())
        EXPECT_EQ(bend, kCentre);
}

TEST_P(NoteFiltersRun, WithoutANoteModuleTheVibratoBendsBothWays)
{
    Run("");
    int lowest = kCentre, highest = kCentre;
    for (int bend : BendsWhileSounding())
    {
        lowest = std::min(lowest, bend);
        highest = std::max(highest, bend);
    }
    EXPECT_LT(lowest, kCentre);
    EXPECT_GT(highest, kCentre);
}

TEST_P(NoteFiltersRun, TheTransposeModuleMovesEveryNoteAFifthUpAtItsOwnTime)
{
    SystemRig plain;
    Run("", plain);
    Run("   host 6 : Transpose\n   {\n      semitones : 0.79\n      octaves : 0.5\n      switch : 1\n   }\n");
    ASSERT_EQ(rig.NameAt(6), "Transposer");
    const std::vector<HeardNote> before = NotesOf(plain.midi);
    const std::vector<HeardNote> after = NotesOf(rig.midi);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_FALSE(after.empty());
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].note, before[i].note + 7);
        EXPECT_EQ(after[i].onset, before[i].onset);
    }
    EXPECT_EQ(HeardNotes(), (std::vector<int>{62, 64, 66, 69, 71}));
}

TEST_P(NoteFiltersRun, InfiniteSustainHoldsB3AcrossTheBowLiftUntilD4Starts)
{
    Run("   host 6 : Sustain\n   {\n      kind : infinite\n      enabled : 1\n   }\n");
    ASSERT_EQ(rig.NameAt(6), "Sustainer");
    const HeardNote b3 = Heard(59);
    const HeardNote d4 = Heard(62);
    const auto [rate, block] = GetParam();
    // Without the pedal B3 ends 0.3 s before D4; held, it ends in the block where D4 starts.
    EXPECT_EQ(b3.end / block, d4.onset / block);
    EXPECT_GT(b3.end - b3.onset, rate / 2 + rate / 4);
}

TEST_P(NoteFiltersRun, SevenStepsToTheOctaveSendD4AsNote63BentUpward)
{
    // A degree is on only with its "pc" entry.
    std::string entry = "   host 6 : Retuning\n   {\n      notesInScale : 7\n      keyCenter : 60\n";
    for (int degree = 0; degree < 7; ++degree)
        entry += "      pc" + std::to_string(degree) + " : 0.50\n";
    Run(entry + "   }\n");
    ASSERT_EQ(rig.NameAt(6), "Retuning");
    const std::vector<int> notes = HeardNotes();
    ASSERT_NE(std::find(notes.begin(), notes.end(), 63), notes.end());
    EXPECT_EQ(std::find(notes.begin(), notes.end(), 62), notes.end());
    // Two keys above C4 at 12/7 semitones a step: 63.43, i.e. note 63 and +0.43 on the wheel at
    // the output's 48-semitone range; the vibrato swings around it.
    const HeardNote d4 = Heard(63);
    std::vector<double> bends;
    for (const auto& [at, m] : rig.midi)
        if (m.isPitchWheel() && m.getChannel() == d4.channel && at > d4.onset && (d4.end < 0 || at < d4.end))
            bends.push_back((m.getPitchWheelValue() - kCentre) * 48.0 / kCentre);
    ASSERT_FALSE(bends.empty());
    std::nth_element(bends.begin(), bends.begin() + static_cast<std::ptrdiff_t>(bends.size() / 2), bends.end());
    EXPECT_NEAR(bends[bends.size() / 2], 60 + 2 * 12.0 / 7 - 63, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Rates, NoteFiltersRun, ::testing::Values(std::tuple{44100, 128}, std::tuple{48000, 256}),
                         [](const auto& test) {
                             return std::to_string(std::get<0>(test.param)) + "Hz_" +
                                    std::to_string(std::get<1>(test.param));
                         });

} // namespace

} // namespace ambrin
