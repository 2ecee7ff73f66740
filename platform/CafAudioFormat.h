#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ambrin {

// The framework's audio-format face of the CAF reader, so that a format manager opens
// linear-PCM ".caf" files beside its own formats. Reads only; a reader holds the whole file in
// memory and gives at most its first two channels, as 32-bit floats.
class CafAudioFormat final : public juce::AudioFormat
{
public:
    CafAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    // Null for a stream that is not linear-PCM CAF (deleted when asked to).
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

} // namespace ambrin
