#pragma once

// A sampled violin for tests: notes written to a MIDI file (General MIDI program 41) and
// rendered dry by fluidsynth from Debian's TimGM6mb sound font, read back as mono samples.
// Tests skip when fluidsynth or the sound font is missing (ViolinRendererAvailable).

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ambrin::test {

inline constexpr const char* kViolinSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct PlayedNote
{
    int note;
    double onset;   // seconds
    double seconds; // length
};

// A short line of eight notes (G3 up to A4 and back to E4), re-bowed and legato steps, for
// the goldens and benchmarks.
inline std::vector<PlayedNote> ViolinLine()
{
    return {{55, 0.2, 0.7}, {57, 0.9, 0.5}, {59, 1.4, 0.5}, {62, 2.2, 0.9},
            {64, 3.1, 0.7}, {67, 4.3, 0.6}, {69, 5.0, 0.5}, {64, 5.5, 0.5}};
}

inline bool ViolinRendererAvailable()
{
    return std::filesystem::exists(kViolinSoundFont) && std::system("command -v fluidsynth > /dev/null 2>&1") == 0;
}

// One track at 120 bpm, 480 ticks per quarter note: 960 ticks per second.
inline void WriteViolinMidiFile(const std::vector<PlayedNote>& notes, const std::filesystem::path& path)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::programChange(1, 40), 0.0); // violin
    for (const PlayedNote& n : notes)
    {
        track.addEvent(juce::MidiMessage::noteOn(1, n.note, std::uint8_t(90)), n.onset * 960.0);
        track.addEvent(juce::MidiMessage::noteOff(1, n.note), (n.onset + n.seconds) * 960.0);
    }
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

// The notes rendered at `rate` through files in `folder`; empty when rendering fails.
inline std::vector<float> RenderViolin(const std::vector<PlayedNote>& notes, int rate,
                                       const std::filesystem::path& folder)
{
    const auto mid = folder / "violin.mid";
    const auto wav = folder / ("violin-" + std::to_string(rate) + ".wav");
    WriteViolinMidiFile(notes, mid);
    const std::string render = "fluidsynth -ni -q -R 0 -C 0 -g 0.6 -r " + std::to_string(rate) + " -F '" +
                               wav.string() + "' '" + kViolinSoundFont + "' '" + mid.string() + "' > /dev/null 2>&1";
    if (std::system(render.c_str()) != 0)
        return {};
    double read = 0.0;
    std::vector<float> x = ReadMonoFile(wav, read);
    return read == double(rate) ? x : std::vector<float>{};
}

} // namespace ambrin::test
