// A sampled violin (General MIDI program 41, rendered dry by fluidsynth from the Debian sound
// font at test time) through the default patch offline: every note played is recognised near
// its onset. The sample's noisy, sliding attacks can add a brief note of another pitch in the
// first frames of a stroke; at most one per note played is let through here.

#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace ambrin::test;

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct Played
{
    int note;
    double onset;
    double seconds;
};

// One track at 120 bpm, 480 ticks per quarter note: 960 ticks per second.
void WriteMidiFile(const std::vector<Played>& notes, const std::filesystem::path& path)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::programChange(1, 40), 0.0); // violin
    for (const Played& n : notes)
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

std::vector<float> ReadMono(const std::filesystem::path& path, double& rate)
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

TEST(SampledViolin, EveryNotePlayedIsRecognisedNearItsOnset)
{
    if (!std::filesystem::exists(kSoundFont) || std::system("command -v fluidsynth > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "fluidsynth or " << kSoundFont << " is not installed";
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};

    const std::vector<Played> played = {{55, 0.2, 0.7}, {57, 0.9, 0.5}, {59, 1.4, 0.5},
                                        {62, 2.2, 0.9}, {64, 3.1, 0.7}, {67, 4.3, 0.6}};
    const auto mid = home.path() / "violin.mid";
    const auto wav = home.path() / "violin.wav";
    WriteMidiFile(played, mid);
    const std::string render = "fluidsynth -ni -q -R 0 -C 0 -g 0.6 -r 48000 -F '" + wav.string() + "' '" + kSoundFont +
                               "' '" + mid.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(render.c_str()), 0);
    double rate = 0.0;
    const std::vector<float> x = ReadMono(wav, rate);
    ASSERT_EQ(rate, 48000.0);

    SystemRig system;
    ASSERT_TRUE(system.LoadMiniPatch());
    system.Prepare(48000, 128);
    system.Run(x);

    const std::vector<HeardNote> heard = NotesOf(system.midi);
    std::string list;
    for (const HeardNote& n : heard)
        list += std::to_string(n.note) + "@" + std::to_string(double(n.onset) / rate) + " ";
    for (const Played& p : played)
    {
        const auto found = std::find_if(heard.begin(), heard.end(), [&](const HeardNote& n) {
            const double onset = double(n.onset) / rate;
            return n.note == p.note && onset >= p.onset && onset < p.onset + 0.08;
        });
        EXPECT_NE(found, heard.end()) << "note " << p.note << " at " << p.onset << " s: " << list;
    }
    EXPECT_LE(heard.size(), 2 * played.size()) << list;
    RecordProperty("notesHeard", static_cast<int>(heard.size()));
}

} // namespace
