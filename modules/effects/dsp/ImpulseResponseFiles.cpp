/*
 * Loads impulse responses from disk, and turns stored text into file paths and seeds. The reader
 * goes through its checks in turn: stream, header, declared length against the bytes held, time
 * limit, and last the decoded samples. The caller's buffer and rate are written only after all
 * have passed. Path lookup and seed parsing stand apart from it, and nothing here keeps state
 * between calls.
 */
#include "modules/effects/dsp/ImpulseResponseFiles.h"

#include "platform/RegularFileStream.h"
#include "platform/UserDataFolder.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

namespace ambrin {

namespace {

// Frames a compressed file may decode to per byte it holds: far beyond what audio compresses to
// (a long silence compresses most), while a few bytes cannot claim gigabytes.
constexpr double kCompressedFramesPerByte = 1024.0;

// The most frames the file's bytes can hold in the reader's format.
double FramesTheBytesHold(const juce::AudioFormatReader& reader, juce::int64 bytes)
{
    const juce::String format = reader.getFormatName();
    if (format.startsWithIgnoreCase("WAV") || format.startsWithIgnoreCase("AIFF"))
    {
        // Bits are rounded up to whole bytes per sample: 24-bit stereo takes 2 * 3 = 6 bytes a
        // frame, so 6000 bytes hold at most 1000 frames.
        const double bytesPerFrame =
            static_cast<double>(reader.numChannels) * std::ceil(static_cast<double>(reader.bitsPerSample) / 8.0);
        return bytesPerFrame > 0.0 ? static_cast<double>(bytes) / bytesPerFrame : 0.0;
    }
    return static_cast<double>(bytes) * kCompressedFramesPerByte;
}

} // namespace

bool ReadImpulseResponseFile(const juce::File& file, double limitSeconds, bool truncate,
                             juce::AudioBuffer<float>& buffer, int& rate)
{
    std::string why;
    std::unique_ptr<juce::InputStream> stream = OpenRegularFileStream(file.getFullPathName().toStdString(), why);
    if (stream == nullptr)
        return false;
    // The length has to be taken here, since the stream is moved away when the reader is created.
    const juce::int64 bytes = stream->getTotalLength();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(std::move(stream)));
    // The negated comparison refuses a NaN rate along with zero and negative ones.
    if (reader == nullptr || !(reader->sampleRate > 0.0) || reader->numChannels <= 0)
        return false;
    juce::int64 frames = reader->lengthInSamples;
    if (static_cast<double>(frames) > FramesTheBytesHold(*reader, bytes))
        return false;
    const double limit = limitSeconds * reader->sampleRate;
    // At 48000 Hz a limit of 10 s is 480000 frames; a file of exactly that length already counts
    // as too long.
    if (static_cast<double>(frames) >= limit)
    {
        if (!truncate)
            return false;
        frames = static_cast<juce::int64>(limit);
    }
    // The buffer counts frames in int, so longer files must be stopped before the casts below.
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

juce::File ImpulseResponseFileAt(std::string_view path)
{
    if (path.empty())
        return {};
    const juce::String text = juce::String::fromUTF8(path.data(), static_cast<int>(path.size()));
    if (juce::File::isAbsolutePath(text))
        return juce::File(text);
    const std::filesystem::path folder = GetUserDataPath();
    if (folder.empty())
        return {};
    return juce::File(juce::String((folder / std::filesystem::path(std::string(path))).string()));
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
    // Negating in unsigned arithmetic is defined for every value: "-5" gives 2^64 - 5, which
    // converts to -5.
    return static_cast<std::int64_t>(negative ? ~value + 1 : value);
}

} // namespace ambrin
