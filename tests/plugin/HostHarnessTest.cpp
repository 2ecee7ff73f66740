// Runs the headless host on the built bundle as the demo scripts do.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

class HostHarness : public ::testing::Test
{
protected:
    ambrin::test::TemporaryFolder home;
    ambrin::test::ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};

    juce::File File(const std::string& name) const { return juce::File((home / name).string()); }

    // A bowed-like tone of seven harmonics at 196 Hz, fading in over 50 ms.
    juce::File WriteTone(const std::string& name, double rate, int channels, int samples) const
    {
        const juce::File file = File(name);
        file.deleteFile(); // the stream would append
        juce::AudioBuffer<float> tone(channels, samples);
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / rate;
            double s = 0.0;
            for (int k = 1; k <= 7; ++k)
                s += 0.3 / k * std::sin(2.0 * kPi * 196.0 * k * t);
            for (int c = 0; c < channels; ++c)
                tone.setSample(c, i, static_cast<float>(s * std::min(1.0, t / 0.05)));
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), rate, static_cast<unsigned>(channels), 16, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(tone, 0, samples);
        return file;
    }

    struct Result
    {
        int exitCode = -1;
        std::string output; // stdout and stderr
    };

    static Result Run(const juce::StringArray& arguments)
    {
        juce::StringArray command{AMBRIN_HOST_TOOL};
        command.addArray(arguments);
        juce::ChildProcess child;
        Result result;
        if (!child.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;
        result.output = child.readAllProcessOutput().toStdString();
        child.waitForProcessToFinish(-1);
        result.exitCode = static_cast<int>(child.getExitCode());
        return result;
    }
};

TEST_F(HostHarness, StreamsAFileThroughThePluginAtItsRate)
{
    struct Case
    {
        double rate;
        int channels;
        const char* block;
    } cases[] = {{48000.0, 1, "256"}, {44100.0, 2, "128"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + c.block);
        const int samples = static_cast<int>(c.rate) + 77; // a last block that is not full
        const juce::File in = WriteTone("in.wav", c.rate, c.channels, samples);
        const juce::File mid = File("out.mid");
        const juce::File out = File("out.wav");
        const Result r = Run({"--plugin", AMBRIN_VST3_BUNDLE, "--in", in.getFullPathName(), "--midi",
                              mid.getFullPathName(), "--wav", out.getFullPathName(), "--block", c.block});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("patch AMBRIN MINI"), std::string::npos) << r.output;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(out));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, c.rate);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->lengthInSamples, samples);

        juce::FileInputStream midiStream(mid);
        juce::MidiFile midi;
        ASSERT_TRUE(midi.readFrom(midiStream));
        // One tick per sample: half the rate per quarter note at the default tempo.
        EXPECT_EQ(midi.getTimeFormat(), static_cast<short>(c.rate / 2.0));
        ASSERT_EQ(midi.getNumTracks(), 1);
        EXPECT_LE(midi.getLastTimestamp(), samples);
    }
}

TEST_F(HostHarness, RefusesWhatItCannotRunWithAClearMessage)
{
    const juce::String good = WriteTone("good.wav", 48000.0, 1, 4800).getFullPathName();
    const juce::String slow = WriteTone("slow.wav", 22050.0, 1, 2205).getFullPathName();
    const juce::String folder = juce::String(home.path().string());
    const juce::String mid = File("x.mid").getFullPathName();
    const juce::String wav = File("x.wav").getFullPathName();
    struct Case
    {
        juce::String plugin, input, block;
        int exitCode;
        std::string message;
    } cases[] = {
        {AMBRIN_VST3_BUNDLE, folder + "/missing.wav", "256", 2, "input file not found"},
        {AMBRIN_VST3_BUNDLE, slow, "256", 3, "unsupported sample rate 22050 Hz"},
        {folder + "/missing.vst3", good, "256", 4, "plug-in not found"},
        {folder, good, "256", 4, "no VST3 plug-in in"},
        {AMBRIN_VST3_BUNDLE, good, "64", 1, "block size must be 128 or 256"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        const Result r = Run({"--plugin", c.plugin, "--in", c.input, "--midi", mid, "--wav", wav, "--block", c.block});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(File("x.wav").exists());
    }
    EXPECT_EQ(Run({"--in", good}).exitCode, 1);
}

} // namespace
