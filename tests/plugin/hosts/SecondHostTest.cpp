// The built bundle in a second, independent headless host (vst3run, JUCE's VST3 hosting on
// an audio thread of its own), which processes as soon as it has prepared the plug-in and
// saves the state after playback, as an offline bounce does.

#include "tests/plugin/HostHarnessSupport.h"
#include "tools/signals/BowedPhrase.h"

#include <sstream>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::HostHarness;

// The notes of vst3run's notes table: onset_s,offset_s,midi_pitch,channel,velocity.
struct TableNote
{
    double onset;
    int pitch;
};

std::vector<TableNote> ReadNotes(const juce::File& table)
{
    std::vector<TableNote> notes;
    juce::StringArray lines;
    table.readLines(lines);
    for (int i = 1; i < lines.size(); ++i)
    {
        juce::StringArray fields;
        fields.addTokens(lines[i], ",", "");
        if (fields.size() >= 3)
            notes.push_back({fields[0].getDoubleValue(), fields[2].getIntValue()});
    }
    return notes;
}

class SecondHost : public HostHarness
{
protected:
    static Result Vst3Run(const juce::StringArray& arguments) { return RunTool(AMBRIN_VST3RUN, arguments); }
};

TEST_F(SecondHost, ThePhraseGivesItsNotesFromTheFirstBlockAndTheSavedStateNamesThePatch)
{
    const auto played = ambrin::signals::SoundedNotes(ambrin::signals::DemoPhrase());
    for (const int block : {128, 256})
    {
        SCOPED_TRACE("block " + std::to_string(block));
        const juce::File in =
            WriteSamples("phrase.wav", 48000, ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), 48000));
        const juce::File notes = File("notes.csv");
        const juce::File state = File("state.bin");
        notes.deleteFile();
        state.deleteFile();
        const Result run = Vst3Run({"run", AMBRIN_VST3_BUNDLE, in.getFullPathName(), "--block", juce::String(block),
                                    "--notes-csv", notes.getFullPathName(), "--state-out", state.getFullPathName()});
        ASSERT_EQ(run.exitCode, 0) << run.output;

        const std::vector<TableNote> heard = ReadNotes(notes);
        ASSERT_EQ(heard.size(), played.size()) << run.output;
        for (std::size_t k = 0; k < played.size(); ++k)
        {
            EXPECT_EQ(heard[k].pitch, played[k].note) << k;
            // Recognised within the tracker's reach of the bow's start, never before it.
            EXPECT_GT(heard[k].onset, played[k].onset) << k;
            EXPECT_LT(heard[k].onset, played[k].onset + 0.15) << k;
        }
        // Nothing of the plug-in's own allocates inside processBlock; the figure is the
        // wrapper's, at most two per block.
        std::istringstream lines(run.output);
        std::string line;
        long blocks = 0, allocations = -1;
        while (std::getline(lines, line))
        {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "block")
                words >> blocks >> key >> blocks;
            else if (key == "audio_allocs_after_1s")
                words >> allocations;
        }
        EXPECT_GE(allocations, 0) << run.output;
        EXPECT_LE(allocations, 2 * blocks) << run.output;

        const Result saved = Vst3Run({"state", AMBRIN_VST3_BUNDLE, "--state-in", state.getFullPathName()});
        ASSERT_EQ(saved.exitCode, 0) << saved.output;
        EXPECT_NE(saved.output.find("layer plugin_own_state 39 bytes: com.quenby.virelo.patch : AMBRIN MINI\\0\\0\n"),
                  std::string::npos)
            << saved.output;
    }
}

} // namespace

} // namespace ambrin
