// The built plug-in with its default patch, run by the headless host on the generated bowed
// phrase: the MIDI file holds the phrase's notes, stamped in the frame where the engine
// recognised them when run offline.

#include "tests/plugin/HostHarnessSupport.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/BowedPhrase.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace ambrin {

namespace {

using ambrin::test::HeardNote;
using ambrin::test::HostHarness;
using ambrin::test::NotesOf;

// The notes of a MIDI file written with one tick per sample.
std::vector<HeardNote> NotesInFile(const juce::File& file)
{
    juce::FileInputStream stream(file);
    juce::MidiFile midi;
    if (!midi.readFrom(stream) || midi.getNumTracks() < 1)
        return {};
    std::vector<std::pair<std::int64_t, juce::MidiMessage>> events;
    const juce::MidiMessageSequence& track = *midi.getTrack(0);
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const juce::MidiMessage& m = track.getEventPointer(i)->message;
        events.emplace_back(static_cast<std::int64_t>(std::llround(m.getTimeStamp())), m);
    }
    return NotesOf(events);
}

TEST_F(HostHarness, ThePhraseLeavesThePluginAsItsNotes)
{
    struct Case
    {
        int rate;
        int block;
    } cases[] = {{48000, 128}, {44100, 256}};
    const auto played = ambrin::signals::SoundedNotes(ambrin::signals::DemoPhrase());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + std::to_string(c.block));
        const std::vector<float> phrase = ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), c.rate);
        const juce::File in = WriteSamples("phrase.wav", c.rate, phrase);
        const juce::File mid = File("phrase.mid");
        const Result r =
            Run({"--plugin", AMBRIN_VST3_BUNDLE, "--in", in.getFullPathName(), "--midi", mid.getFullPathName(), "--wav",
                 File("out.wav").getFullPathName(), "--block", juce::String(c.block)});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<HeardNote> heard = NotesInFile(mid);

        // The same phrase through the engine offline, at the same rate and block size.
        ambrin::test::SystemRig offline;
        ASSERT_TRUE(offline.LoadMiniPatch());
        offline.Prepare(c.rate, c.block);
        offline.Run(phrase);
        const std::vector<HeardNote> expected = NotesOf(offline.midi);

        ASSERT_EQ(heard.size(), played.size()) << r.output;
        ASSERT_EQ(expected.size(), played.size());
        for (std::size_t k = 0; k < played.size(); ++k)
        {
            EXPECT_EQ(heard[k].note, played[k].note) << r.output;
            // Re-blocking in the plug-in keeps every message in the analysis frame (256
            // samples) in which the offline engine sent it.
            EXPECT_LT(std::abs(heard[k].onset - expected[k].onset), 256) << k;
            EXPECT_LT(std::abs(heard[k].end - expected[k].end), 256) << k;
        }
        // What the host prints is what the file holds: one line per note with its name.
        for (const auto& n : played)
            EXPECT_NE(r.output.find("note " + ambrin::signals::NoteName(n.note)), std::string::npos) << r.output;
    }
}

} // namespace

} // namespace ambrin
