// Feeds arbitrary bytes to the recorders' recording-file reader, into storage of exactly the
// asked sizes, so that a write past a track or a curve is caught.
#include "modules/control/NoteRecordingReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

struct ExactSink final : LiveTracks::RecordingSink
{
    std::vector<std::unique_ptr<float[]>> storage;
    std::unique_ptr<float[]> curves[2] = {std::make_unique<float[]>(kCurveLength),
                                          std::make_unique<float[]>(kCurveLength)};
    std::size_t frames = 0;

    bool AddTrack(std::int32_t, std::int32_t n, float*& pitch, float*& amplitude, float*& levels) override
    {
        if (n <= 0)
            std::abort();
        const auto count = static_cast<std::size_t>(n);
        frames += count;
        for (float** p : {&pitch, &amplitude})
        {
            storage.push_back(std::make_unique<float[]>(count));
            *p = storage.back().get();
        }
        storage.push_back(std::make_unique<float[]>(12 * count));
        levels = storage.back().get();
        return true;
    }
    float* Curve(int which) override
    {
        if (which != 0 && which != 1)
            std::abort();
        return curves[which].get();
    }
};

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ambrin::ExactSink sink;
    ambrin::LiveTracks::ReadRecordingFile(data, size, sink);
    // Every frame taken is backed by 26 bytes of the input.
    if (sink.frames * 26 > size)
        std::abort();
    return 0;
}
