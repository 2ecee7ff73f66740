#pragma once

// Headless hosts run on the built bundle (ours as the demo scripts run it, or another), with
// files in a temporary user data folder.

#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ambrin::test {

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

    // Mono samples written as a 24-bit WAV file.
    juce::File WriteSamples(const std::string& name, double rate, const std::vector<float>& x) const
    {
        const juce::File file = File(name);
        file.deleteFile();
        juce::AudioBuffer<float> buffer(1, static_cast<int>(x.size()));
        buffer.copyFrom(0, 0, x.data(), static_cast<int>(x.size()));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 24, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        return file;
    }

    struct Result
    {
        int exitCode = -1;
        std::string output; // stdout and stderr
    };

    // A tool run to its end, its output taken.
    static Result RunTool(const juce::String& tool, const juce::StringArray& arguments)
    {
        juce::StringArray command{tool};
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

#ifdef AMBRIN_HOST_TOOL
    static Result Run(const juce::StringArray& arguments) { return RunTool(AMBRIN_HOST_TOOL, arguments); }
#endif
};

} // namespace ambrin::test
