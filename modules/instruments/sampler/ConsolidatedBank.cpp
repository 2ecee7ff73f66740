/*
 * Turns one long recording and its region list into sample groups. ReadConsolidatedBank reads the
 * list, opens the audio with the first format that accepts it and has ScanConsolidatedAudio
 * fingerprint overlapping windows along it. The matches come back as a map from sample position to
 * line index, which BuildConsolidatedGroups joins with the lines again, so both must be given the
 * same unchanged vector. When no audio opens the map stays empty and the groups are still built.
 */
#include "modules/instruments/sampler/ConsolidatedBank.h"

#include "platform/FileBytes.h"
#include "platform/UserDataFolder.h"
#include "recognition/FFT.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace ambrin {

namespace {

constexpr int kScanStep = 256;
constexpr int kScanLength = 2048;
// FingerprintOfMagnitudes reads the first 128 of these, so the count must not fall below that.
constexpr int kScanMagnitudes = 512;

} // namespace

std::string ConsolidatedRegionListFolder() { return GetUserDataFolder("Regions"); }

std::map<std::int64_t, int> ScanConsolidatedAudio(juce::AudioFormatReader& reader,
                                                  const std::vector<RegionListLine>& lines)
{
    std::map<std::int64_t, int> positions;
    const bool anyRecord =
        std::any_of(lines.begin(), lines.end(), [](const RegionListLine& l) { return !l.startsGroup; });
    if (!anyRecord || reader.numChannels < 1)
        return positions;
    auto fft = ambrin::FFT::Create(kScanLength, 0);
    if (fft == nullptr || !fft->IsValid())
        return positions;

    // A Hamming window in its periodic form (divided by the length, not the length less one):
    // about 0.087 at i = 0 and 1 at i = 1024. Other weights would shift the levels, and a match
    // must be exact.
    float window[kScanLength];
    for (int i = 0; i < kScanLength; ++i)
        window[i] = static_cast<float>(0.5434782608695652 -
                                       0.4565217391304348 * std::cos(2.0 * std::numbers::pi * i / kScanLength));
    const int channels = static_cast<int>(std::min<unsigned int>(reader.numChannels, 2));
    juce::AudioBuffer<float> block(channels, kScanLength);
    std::vector<float> magnitudes(kScanMagnitudes);
    const RegionListIndex index(lines);
    // Near the end the window reaches past the recording; the reader fills that part with zeros.
    for (std::int64_t position = 0; position < reader.lengthInSamples; position += kScanStep)
    {
        if (!reader.read(block.getArrayOfWritePointers(), channels, position, kScanLength))
            continue;
        const float* first = block.getReadPointer(0);
        for (int i = 0; i < kScanLength; ++i)
            fft->input[static_cast<std::uint32_t>(i)] = first[i] * window[i];
        fft->Magnitude(fft->input, magnitudes.data(), nullptr, kScanMagnitudes);
        const int record = index.Find(FingerprintOfMagnitudes(magnitudes.data()));
        if (record >= 0)
            positions[position] = record;
    }
    return positions;
}

void ReadConsolidatedBank(const std::string& bankPath, const std::string& listFolder, juce::AudioFormatManager* formats,
                          SampleGroupList& groups)
{
    const std::filesystem::path bank(bankPath);
    if (!IsConsolidatedBankName(bank.filename().string()) || listFolder.empty())
        return;
    const std::filesystem::path list = std::filesystem::path(listFolder) / (bank.stem().string() + ".txt");
    std::vector<char> text;
    if (!ReadFileBytes(list, text))
        return;
    const std::vector<RegionListLine> lines = ReadRegionList(std::string_view(text.data(), text.size()));

    std::map<std::int64_t, int> positions;
    if (formats != nullptr)
    {
        const juce::File file(juce::String::fromUTF8(bankPath.c_str()));
        for (int i = 0; i < formats->getNumKnownFormats(); ++i)
        {
            // createReaderFor takes over the stream and, given true, deletes it when the format
            // refuses, so each try needs a fresh one.
            auto stream = std::make_unique<juce::FileInputStream>(file);
            if (!stream->openedOk())
                break;
            std::unique_ptr<juce::AudioFormatReader> reader(
                formats->getKnownFormat(i)->createReaderFor(stream.release(), true));
            if (reader != nullptr)
            {
                positions = ScanConsolidatedAudio(*reader, lines);
                break;
            }
        }
    }
    BuildConsolidatedGroups(lines, positions, bankPath, groups);
}

} // namespace ambrin
