#pragma once

// Helpers of the media players' tests: audio files of every readable kind written into a
// temporary folder, a video window with a clock of its own, and blocks run through a player.

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/control/MediaModule.h"
#include "tests/modules/instruments/sampler/SamplerTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ambrin::test {

// Sample i of a ramp that names its position: i / count, and its negative on the right.
inline std::vector<std::vector<float>> RampChannels(int count)
{
    std::vector<std::vector<float>> c(2, std::vector<float>(static_cast<std::size_t>(count)));
    for (int i = 0; i < count; ++i)
    {
        c[0][static_cast<std::size_t>(i)] = static_cast<float>(i) / static_cast<float>(count);
        c[1][static_cast<std::size_t>(i)] = -static_cast<float>(i) / static_cast<float>(count);
    }
    return c;
}

// Writes the channels with the named format ("wav" 32-bit float, "flac" 24-bit, "ogg").
inline void WriteAudioFile(const std::filesystem::path& path, const std::string& kind,
                           const std::vector<std::vector<float>>& channels, double rate)
{
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    std::unique_ptr<juce::AudioFormat> format;
    int bits = 32;
    int quality = 0;
    if (kind == "wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (kind == "flac")
        format = std::make_unique<juce::FlacAudioFormat>(), bits = 24;
    else
        format = std::make_unique<juce::OggVorbisAudioFormat>(), bits = 16, quality = 8;
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path.string()));
    ASSERT_TRUE(stream->openedOk()) << path;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels.size()), bits, {}, quality));
    ASSERT_NE(writer, nullptr) << kind;
    static_cast<void>(stream.release()); // the writer owns it now
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), static_cast<int>(channels[0].size()));
    for (std::size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom(static_cast<int>(c), 0, channels[c].data(), static_cast<int>(channels[c].size()));
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()));
}

// A video window whose video runs on a clock the test sets; it records what it was asked.
class FakeVideoWindow : public MediaVideoWindow
{
public:
    juce::Result Load(const juce::File& f) override
    {
        file = f.getFullPathName().toStdString();
        return juce::Result::ok();
    }
    bool IsLoaded() const override { return true; }
    void SetVolume(float v) override { volume = v; }
    void Seek(double seconds) override
    {
        seeks.push_back(seconds);
        time = seconds;
    }
    void Play() override { ++plays; }
    double CurrentTime() const override { return time; }
    void Close()
    {
        if (onClose)
            onClose();
    }

    std::string title;
    std::string file;
    float volume = 1.0f;
    double time = 0.0;
    int plays = 0;
    std::vector<double> seeks;
};

// One block of count samples through a processor: its input a constant, the transport at
// beat, playing or not. Answers the block's stereo output.
struct PlayedBlock
{
    std::vector<float> left;
    std::vector<float> right;
};

inline PlayedBlock PlayBlock(Processor2& processor, FakeMainAPI& api, double beat, bool playing = true, int count = 256,
                             float input = 0.25f)
{
    api.transport.playing = playing;
    api.transport.tempo = 120;
    api.transport.beatPosition = beat;
    SignalValue value(count);
    MonoBlock* mono = value.ToMono();
    std::fill(std::begin(mono->samples), std::end(mono->samples), input);
    TidewellFrame frame;
    processor.ProcessAudio(&value, &frame);
    const StereoBlock* s = value.AsStereo();
    return {std::vector<float>(s->left, s->left + count), std::vector<float>(s->right, s->right + count)};
}

} // namespace ambrin::test
