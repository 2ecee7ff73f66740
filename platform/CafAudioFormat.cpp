/*
 * Lets the framework open CAF files through OpenCafData. createReaderFor checks the first four
 * bytes, loads the stream into a memory block and, if that decodes, hands block and source
 * together to a CafFormatReader. The framework then calls readSamples, which fetches floats from
 * the source into scratch buffers and copies them to the channels asked for.
 */
#include "platform/CafAudioFormat.h"

#include "platform/CafReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

class CafFormatReader final : public juce::AudioFormatReader
{
public:
    // The base class gets no stream, because all bytes are already in memory. Moving the block
    // passes on its heap buffer, so the addresses inside decoded stay valid.
    CafFormatReader(juce::MemoryBlock fileBytes, std::unique_ptr<AudioSampleSource> decoded)
        : juce::AudioFormatReader(nullptr, "CAF file"), bytes(std::move(fileBytes)), source(std::move(decoded))
    {
        sampleRate = source->SampleRate();
        lengthInSamples = source->LengthInSamples();
        numChannels = source->ChannelCount() > 1 ? 2u : 1u;
        bitsPerSample = 32;
        // With this flag set the framework takes the int buffers filled by readSamples as holding
        // floats.
        usesFloatingPointData = true;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        left.resize(static_cast<std::size_t>(std::max(numSamples, 0)));
        right.resize(left.size());
        if (numSamples > 0 && !source->Read(startSampleInFile, numSamples, left.data(), right.data()))
            return false;
        const float* channels[2] = {left.data(), right.data()};
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;
            float* out = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
            // Channels past those announced are silenced: for a mono file a second output gets
            // zeros, though right holds a copy of left.
            if (c < static_cast<int>(numChannels))
                std::memcpy(out, channels[c], static_cast<std::size_t>(numSamples) * sizeof(float));
            else
                std::fill(out, out + numSamples, 0.0f);
        }
        return true;
    }

private:
    juce::MemoryBlock bytes; // the source reads these in place
    std::unique_ptr<AudioSampleSource> source;
    // Scratch space reused by each readSamples call, so one reader must not be read from two
    // threads at once.
    std::vector<float> left, right;
};

} // namespace

CafAudioFormat::CafAudioFormat() : juce::AudioFormat("CAF file", ".caf") {}

juce::AudioFormatReader* CafAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                         bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::InputStream> stream(sourceStream);
    juce::MemoryBlock bytes;
    std::unique_ptr<AudioSampleSource> decoded;
    char magic[4] = {};
    // Only a file that starts like CAF is read whole.
    if (stream != nullptr)
    {
        const juce::int64 start = stream->getPosition();
        // Going back to start matters because OpenCafData expects the magic bytes at the front of
        // the block.
        if (stream->read(magic, 4) == 4 && std::memcmp(magic, "caff", 4) == 0 && stream->setPosition(start))
        {
            stream->readIntoMemoryBlock(bytes);
            decoded = OpenCafData(bytes.getData(), bytes.getSize());
        }
    }
    if (decoded == nullptr)
    {
        // Releasing leaves the stream with the caller; otherwise the unique_ptr deletes it on
        // return.
        if (!deleteStreamIfOpeningFails)
            static_cast<void>(stream.release());
        return nullptr;
    }
    // The reader owns its bytes now; the stream is no longer needed.
    return new CafFormatReader(std::move(bytes), std::move(decoded));
}

} // namespace ambrin
