#include "modules/effects/dsp/ImpulseResponseFiles.h"

#include <cmath>
#include <limits>
#include <memory>

bool ReadImpulseResponseFile(const juce::File& file, double limitSeconds, bool truncate,
                             juce::AudioBuffer<float>& buffer, int& rate)
{
    if (!file.existsAsFile())
        return false;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || !(reader->sampleRate > 0.0) || reader->numChannels <= 0)
        return false;
    const double limit = limitSeconds * reader->sampleRate;
    juce::int64 frames = reader->lengthInSamples;
    if (static_cast<double>(frames) >= limit)
    {
        if (!truncate)
            return false;
        frames = static_cast<juce::int64>(limit);
    }
    if (frames <= 0 || frames > std::numeric_limits<int>::max())
        return false;
    const int channels = static_cast<int>(reader->numChannels);
    juce::AudioBuffer<float> read(channels, static_cast<int>(frames));
    read.clear();
    if (!reader->read(&read, 0, static_cast<int>(frames), 0, true, true))
        return false;
    for (int c = 0; c < channels; ++c)
    {
        const float* s = read.getReadPointer(c);
        for (int i = 0; i < read.getNumSamples(); ++i)
            if (!std::isfinite(s[i]))
                return false;
    }
    buffer = std::move(read);
    rate = static_cast<int>(std::floor(reader->sampleRate + 0.5));
    return true;
}

std::int64_t SeedFromText(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return static_cast<std::int64_t>(negative ? ~value + 1 : value);
}
