/*
 * Turns audio bytes in memory into an AudioSampleSource. OpenAudioData offers them to the CAF
 * reader first and only then to the framework's formats, whose reader it wraps in FrameworkSource
 * to give the same two-channel Read.
 */
#include "platform/AudioFileDecoder.h"

#include "platform/CafReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace ambrin {

namespace {

class FrameworkSource final : public AudioSampleSource
{
public:
    explicit FrameworkSource(std::unique_ptr<juce::AudioFormatReader> r) : reader(std::move(r)) {}

    std::int64_t LengthInSamples() const override { return reader->lengthInSamples; }
    int ChannelCount() const override { return static_cast<int>(reader->numChannels); }
    double SampleRate() const override { return reader->sampleRate; }

    bool Read(std::int64_t start, int count, float* left, float* right) override
    {
        float* channels[2] = {left, right};
        if (!reader->read(channels, 2, start, count))
            return false;
        // A mono reader has no second channel to deliver, so right is filled from left once the
        // read has put the samples there.
        if (reader->numChannels < 2)
            std::copy(left, left + count, right);
        return true;
    }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
};

} // namespace

std::unique_ptr<AudioSampleSource> OpenAudioData(const void* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0)
        return nullptr;
    if (auto caf = OpenCafData(bytes, size))
        return caf;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The false makes the stream refer to the caller's bytes instead of copying them.
    auto stream = std::make_unique<juce::MemoryInputStream>(bytes, size, false);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(std::move(stream)));
    // A reader with no channels is turned away, so a wrapped source has at least one.
    if (reader == nullptr || reader->numChannels == 0)
        return nullptr;
    return std::make_unique<FrameworkSource>(std::move(reader));
}

} // namespace ambrin
