#pragma once

// What the headless host makes of the plug-in's MIDI: one line per note as it ends, and a
// Standard MIDI File whose events stand at the sample where the plug-in emitted them.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace ambrin::host {

// Notes by channel and key, from their note-on to their note-off (or the end). Each line:
// "note <name> onset <seconds> s  duration <seconds> s", middle C named C4.
class NoteLog
{
public:
    using LineFunction = std::function<void(const std::string& line)>;

    NoteLog(double sampleRate, LineFunction lineOut) : rate(sampleRate), out(std::move(lineOut)) {}

    void Event(const juce::MidiMessage& m, std::int64_t sample)
    {
        if (m.isNoteOn())
            sounding[Key(m)] = sample;
        else if (m.isNoteOff())
            End(Key(m), sample);
    }

    // Notes still sounding end here.
    void EndAll(std::int64_t sample)
    {
        while (!sounding.empty())
            End(sounding.begin()->first, sample);
    }

    int Count() const noexcept { return notes; }

private:
    static std::pair<int, int> Key(const juce::MidiMessage& m) { return {m.getChannel(), m.getNoteNumber()}; }

    void End(std::pair<int, int> key, std::int64_t sample)
    {
        const auto found = sounding.find(key);
        if (found == sounding.end())
            return;
        char line[96];
        std::snprintf(line, sizeof line, "note %-4s onset %8.3f s  duration %7.3f s",
                      juce::MidiMessage::getMidiNoteName(key.second, true, true, 4).toRawUTF8(),
                      static_cast<double>(found->second) / rate, static_cast<double>(sample - found->second) / rate);
        sounding.erase(found);
        ++notes;
        if (out)
            out(line);
    }

    double rate;
    LineFunction out;
    std::map<std::pair<int, int>, std::int64_t> sounding;
    int notes = 0;
};

// Writes the events (time stamps in samples) as a one-track file. Half the rate in ticks per
// quarter note at 120 beats per minute is one tick per sample; 44100 and 48000 both fit the
// format's 15 bits.
inline bool WriteMidiFile(const juce::MidiMessageSequence& events, double rate, const juce::File& target)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0.0);
    track.addSequence(events, 0.0);
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(static_cast<int>(rate / 2.0));
    file.addTrack(track);
    target.deleteFile();
    juce::FileOutputStream out(target);
    return out.openedOk() && file.writeTo(out, 1);
}

} // namespace ambrin::host
