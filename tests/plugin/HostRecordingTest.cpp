// The headless host's note lines and MIDI file.
#include "tools/host/HostRecording.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ambrin {

// Positions are in samples and become seconds by the rate: at 48000 Hz an onset at 24000 is 0.5 s,
// and an end at 36000 makes the duration 0.25 s.
TEST(HostRecording, NotesArePrintedAsTheyEndWithOnsetAndDuration)
{
    std::vector<std::string> lines;
    ambrin::host::NoteLog notes(48000.0, [&](const std::string& line) { lines.push_back(line); });
    notes.Event(juce::MidiMessage::noteOn(2, 60, 0.5f), 24000);
    notes.Event(juce::MidiMessage::noteOn(3, 60, 0.5f), 36000); // the same key on another channel
    // Ends only channel 2's note. A log keyed by note number alone would mix it up with the one
    // just started on channel 3.
    notes.Event(juce::MidiMessage::noteOff(2, 60), 36000);
    notes.Event(juce::MidiMessage::noteOn(4, 69, 0.0f), 40000); // a note-off for a note that never started
    notes.Event(juce::MidiMessage::pitchWheel(3, 9000), 40000);
    notes.Event(juce::MidiMessage::noteOn(5, 69, 0.7f), 48000);
    notes.Event(juce::MidiMessage::noteOn(5, 69, 0.0f), 60000); // velocity 0 ends it
    // Closes channel 3's C4, open since 36000: 60000 samples, or 1.25 s. Its line comes last
    // although its onset is before the A4's, because lines follow the order of the ends.
    notes.EndAll(96000);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "note C4   onset    0.500 s  duration   0.250 s",
                         "note A4   onset    1.000 s  duration   0.250 s",
                         "note C4   onset    0.750 s  duration   1.250 s",
                     }));
    // Neither the stray note-off nor the pitch wheel counts as a note.
    EXPECT_EQ(notes.Count(), 3);
}

TEST(HostRecording, TheMidiFileHoldsEveryEventAtItsSample)
{
    ambrin::test::TemporaryFolder folder;
    for (const double rate : {44100.0, 48000.0})
    {
        SCOPED_TRACE(rate);
        juce::MidiMessageSequence events;
        // 0 and 1 show that neighbouring samples stay apart; 48001 lies past one second at both
        // rates. The remainder by 128 keeps controller values in range, 12345 giving 57.
        const int samples[] = {0, 1, 12345, 48001};
        for (const int sample : samples)
            events.addEvent(juce::MidiMessage::controllerEvent(1, 74, sample % 128), sample);
        const juce::File file((folder / "out.mid").string());
        ASSERT_TRUE(ambrin::host::WriteMidiFile(events, rate, file));

        juce::FileInputStream in(file);
        juce::MidiFile midi;
        ASSERT_TRUE(midi.readFrom(in));
        // 22050 or 24000 ticks per quarter note, both within a short's 32767.
        EXPECT_EQ(midi.getTimeFormat(), static_cast<short>(rate / 2));
        ASSERT_EQ(midi.getNumTracks(), 1);
        std::vector<int> stamps;
        // Only controllers are compared, as the track may also hold meta events such as the tempo.
        for (const juce::MidiMessageSequence::MidiEventHolder* e : *midi.getTrack(0))
            if (e->message.isController())
                stamps.push_back(static_cast<int>(e->message.getTimeStamp()));
        EXPECT_EQ(stamps, std::vector<int>(std::begin(samples), std::end(samples)));
        // One tick per sample at the file's tempo.
        midi.convertTimestampTicksToSeconds();
        const juce::MidiMessageSequence* track = midi.getTrack(0);
        // At 44100 Hz, 48001 ticks are 48001 / 22050 quarter notes of 0.5 s, about 1.0885 s. The
        // last event of whatever kind is taken, so an end marker may not lie later.
        EXPECT_NEAR(track->getEventTime(track->getNumEvents() - 1), 48001.0 / rate, 1e-9);
    }
}

} // namespace ambrin
