#pragma once

// Sampled General MIDI instruments for tests: notes (and pitch bends) written to a MIDI file
// for one program and rendered dry (reverb and chorus off) by fluidsynth from Debian's
// TimGM6mb sound font, read back as mono samples. Tests skip when fluidsynth or the sound
// font is missing (InstrumentRendererAvailable).

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ambrin::test {

inline constexpr const char* kGeneralMidiSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct PlayedNote
{
    int note;
    double onset;   // seconds
    double seconds; // length
};

struct PitchBend
{
    double at; // seconds
    int value; // 0..16383, 8192 the centre
};

inline bool InstrumentRendererAvailable()
{
    return std::filesystem::exists(kGeneralMidiSoundFont) && std::system("command -v fluidsynth > /dev/null 2>&1") == 0;
}

// One track at 120 bpm, 480 ticks per quarter note: 960 ticks per second. `program` is the
// program-change value (General MIDI number - 1).
inline void WriteInstrumentMidiFile(int program, const std::vector<PlayedNote>& notes,
                                    const std::vector<PitchBend>& bends, const std::filesystem::path& path)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::programChange(1, program), 0.0);
    for (const PlayedNote& n : notes)
    {
        track.addEvent(juce::MidiMessage::noteOn(1, n.note, std::uint8_t(90)), n.onset * 960.0);
        track.addEvent(juce::MidiMessage::noteOff(1, n.note), (n.onset + n.seconds) * 960.0);
    }
    for (const PitchBend& b : bends)
        track.addEvent(juce::MidiMessage::pitchWheel(1, b.value), b.at * 960.0);
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    file.addTrack(track);
    juce::FileOutputStream out{juce::File(path.string())};
    file.writeTo(out, 1);
}

// The first channel of an audio file; empty when it cannot be read.
inline std::vector<float> ReadMonoFile(const std::filesystem::path& path, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path.string())));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<float> x(std::size_t(buffer.getNumSamples()));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        x[std::size_t(i)] = buffer.getSample(0, i);
    return x;
}

// The notes rendered at `rate` through files named after `name` in `folder`; empty when
// rendering fails.
inline std::vector<float> RenderInstrument(int program, const std::vector<PlayedNote>& notes,
                                           const std::vector<PitchBend>& bends, int rate,
                                           const std::filesystem::path& folder, const std::string& name)
{
    const auto mid = folder / (name + ".mid");
    const auto wav = folder / (name + "-" + std::to_string(rate) + ".wav");
    WriteInstrumentMidiFile(program, notes, bends, mid);
    const std::string render = "fluidsynth -ni -q -R 0 -C 0 -g 0.6 -r " + std::to_string(rate) + " -F '" +
                               wav.string() + "' '" + kGeneralMidiSoundFont + "' '" + mid.string() +
                               "' > /dev/null 2>&1";
    if (std::system(render.c_str()) != 0)
        return {};
    double read = 0.0;
    std::vector<float> x = ReadMonoFile(wav, read);
    return read == double(rate) ? x : std::vector<float>{};
}

} // namespace ambrin::test
