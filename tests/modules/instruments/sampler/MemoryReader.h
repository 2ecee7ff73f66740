/*
 * Serves float channels held in memory through juce's reader interface, with a count of the reads
 * and a switch that makes them report failure. The constructor derives the format fields from the
 * vectors, and readSamples copies from the same vectors, giving zeros outside them.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <utility>
#include <vector>

namespace ambrin::test {

// A reader over channels of floats held in memory.
class MemoryReader : public juce::AudioFormatReader
{
public:
    MemoryReader(std::vector<std::vector<float>> channels_, double rate)
        : juce::AudioFormatReader(nullptr, "memory"), channels(std::move(channels_))
    {
        sampleRate = rate;
        numChannels = static_cast<unsigned int>(channels.size());
        // The first channel sets the length for all. readSamples checks positions against this
        // alone, so no other channel may be shorter.
        lengthInSamples = channels.empty() ? 0 : static_cast<juce::int64>(channels[0].size());
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        ++reads;
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;
            // With usesFloatingPointData set, juce's int buffers carry 32-bit floats, hence the
            // cast.
            auto* out = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
            for (int i = 0; i < numSamples; ++i)
            {
                const juce::int64 k = startSampleInFile + i;
                const bool inside = c < static_cast<int>(channels.size()) && k >= 0 && k < lengthInSamples;
                out[i] = inside ? channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] : 0.0f;
            }
        }
        // The buffers are filled even when failure is reported.
        return !failReads;
    }

    std::vector<std::vector<float>> channels;
    bool failReads = false;
    int reads = 0;
};

} // namespace ambrin::test
