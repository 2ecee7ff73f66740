// Turning an audio file into a recording: the bowed-string tracker listens to it block by block.
#include "engine/api/ModuleAPI.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "modules/control/NoteRecorder.h"
#include "platform/AudioFileDecoder.h"
#include "platform/UserDataFolder.h"
#include "trackers/InputModules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ambrin {

namespace LiveTracks {

namespace {

// One gibibyte. The whole file is read into memory before it is decoded, so the limit is applied
// to its size on disk first.
constexpr std::uintmax_t kMaxAudioFileBytes = 1u << 30;

// The first channel of a decodable file inside the user data folder; empty otherwise.
std::vector<float> ReadFirstChannel(const std::string& name, double& rate)
{
    // A leading ~ stands for the home folder and is dropped with the character after it: "~/a.wav"
    // becomes a.wav in that folder. The min is for a lone "~", where substr(2) would throw.
    // Relative names start from the user data folder.
    std::filesystem::path path = name;
    if (!name.empty() && name[0] == '~')
        path = HomeFolder() / std::filesystem::path(name.substr(std::min<std::size_t>(2, name.size())));
    else if (path.is_relative())
        path = GetUserDataPath(name);
    // Tested on the resolved path, so absolute and home names must lie in the folder just as
    // relative ones must.
    if (!IsFileInUserDataFolder("", path))
        return {};
    std::error_code error;
    // With the error_code a missing file is reported through error and not by an exception.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > kMaxAudioFileBytes)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::unique_ptr<AudioSampleSource> source = OpenAudioData(bytes.data(), bytes.size());
    if (source == nullptr || source->LengthInSamples() <= 0)
        return {};
    rate = source->SampleRate();
    const std::int64_t length = source->LengthInSamples();
    std::vector<float> left(static_cast<std::size_t>(length));
    std::vector<float> right(static_cast<std::size_t>(length));
    // Read fills both channels, so right needs full storage although it is then dropped. The cap
    // keeps the count within int.
    if (!source->Read(0, static_cast<int>(std::min<std::int64_t>(length, 0x7fffffff)), left.data(), right.data()))
        return {};
    return left;
}

} // namespace

// Resamples the file, feeds it to a fresh tracker block by block and records what the tracker
// hears. busy is 1 throughout and lowered by the last statement, so an early return added in
// between would have to lower it too.
void LiveTracksModule::Transcribe(const std::string& name)
{
    busy.store(1, std::memory_order_release);
    double fileRate = 0.0;
    const std::vector<float> samples = ReadFirstChannel(name, fileRate);
    if (!samples.empty())
    {
        const double rate = sampleRate;
        // A file without a usable rate is taken to be at the recorder's own rate, which makes step
        // 1.
        if (!(fileRate > 0.0))
            fileRate = rate;
        // The tracker runs at the recorder's rate: the file is resampled to it first.
        const double step = fileRate / rate;
        // Ten seconds at 44100 are 441000 samples; at a recorder rate of 48000, step is 0.91875
        // and about 480000 samples come out. Only whole blocks are used, up to
        // kMaxTranscribedBlocks, and a remainder is dropped.
        const auto outLength = static_cast<std::int64_t>(std::floor(static_cast<double>(samples.size()) / step));
        const std::int64_t blocks = std::min<std::int64_t>(outLength / kFrameSamples, kMaxTranscribedBlocks);

        // Emptied only once samples are at hand, so a file that cannot be read leaves the old
        // recording in place.
        EmptyTracks();
        importedAudio.clear();
        ambrin::Sorrel1Module tracker(api);
        tracker.Prepare(0, static_cast<int>(rate), kFrameSamples);
        TidewellFrame frame;
        SignalValue value(kFrameSamples);
        float block[kFrameSamples];
        for (std::int64_t i = 0; i < blocks; ++i)
        {
            for (int s = 0; s < kFrameSamples; ++s)
            {
                // The position is worked out afresh from the sample's index; adding step each time
                // would pile up rounding errors over a long file.
                const double x = static_cast<double>(i * kFrameSamples + s) * step;
                const auto j = static_cast<std::size_t>(x);
                const double t = x - static_cast<double>(j);
                // Linear interpolation: at x = 2.75 the result is a quarter of sample 2 and three
                // quarters of sample 3. The min holds the last sample where j + 1 would run past
                // the end.
                const float a = samples[std::min(j, samples.size() - 1)];
                const float b = samples[std::min(j + 1, samples.size() - 1)];
                block[s] = static_cast<float>(a + (b - a) * t);
            }
            importedAudio.insert(importedAudio.end(), block, block + kFrameSamples);
            value.Clear();
            value.count = kFrameSamples;
            MonoBlock* mono = value.ToMono();
            if (mono == nullptr)
                break;
            std::memcpy(mono->samples, block, sizeof block);
            // The block's index is passed as its time, so a block without a result records nothing
            // and does not shift those after it.
            if (const TidewellFrame* result = tracker.ProcessAudio(&value, &frame))
                RecordFrame(*result, true, static_cast<int>(i));
        }
        // One frame per block. These three replace the values LoadState has taken from the text.
        length = static_cast<std::int32_t>(blocks);
        savedSampleRate = static_cast<std::int32_t>(std::floor(rate + 0.5));
        savedTempo = api.GetTransport().tempo;
    }
    // Reached also when no samples could be read.
    SetSlotDefaults();
    busy.store(0, std::memory_order_release);
}

} // namespace LiveTracks

} // namespace ambrin
