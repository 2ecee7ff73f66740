#pragma once

#include "engine/core/LockFreeRing.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

namespace ambrin {

struct LoadData;

// The "Record Wav": while its switch (slot 0) is on it records the audio of its place in a
// chain, which passes unchanged, into "rec YYMMDD H M.wav" (32-bit float stereo, the rate of
// the last Prepare) in the user data folder's "Temp"; turning it off and on again appends.
// Slot 1 is a GAIN knob that is shown and saved but scales nothing.
//
// The audio thread copies each block into a ring of several seconds and never waits or does
// I/O; a writer thread of the module streams the ring into a temporary file, created
// exclusively under a name no recording can have, and finishes it when the module goes:
// renamed to the first free "rec ..." name (never replacing a file), or deleted when it holds
// 44,100 frames or fewer. A recording reaching the limit raises the full flag, which the
// panel turns into switch 0. Frames the ring could not take are counted and logged.
class RecordWavModule : public TidewellModule
{
public:
    static constexpr int kSwitchSlot = 0;
    static constexpr int kGainSlot = 1;
    static constexpr float kDefaultGain = 0.85f;
    // Ten minutes at 44.1 kHz; a block that would reach it is not recorded.
    static constexpr std::int64_t kDefaultLimit = 26'460'000;
    // Recordings of this many frames or fewer are not kept.
    static constexpr std::int64_t kShortestKept = 44'100;
    // About eleven seconds at 48 kHz.
    static constexpr std::int32_t kRingFrames = 1 << 19;

    struct Frame
    {
        float left, right;
    };

    RecordWavModule(ModuleAPI& api, const LoadData& state);
    // Stops the writer after it has drained the ring and finished the file.
    ~RecordWavModule() override;

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    // "gain" only: loading a patch never starts a recording.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    // The recording's name for a local time: "rec " YY MM DD " " hour " " minute, then
    // " (n)" for n > 1, then ".wav".
    static std::string RecordingName(const std::tm& local, int suffix);

    // Set before the first block; the writer reads them when it finishes.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };
    std::int64_t limit = kDefaultLimit;

    std::atomic<bool> full{false};
    std::atomic<double> sampleRate{0.0};
    std::atomic<std::int64_t> droppedFrames{0};
    std::atomic<std::int32_t> ringHighWater{0};
    // The audio thread's count of frames recorded, dropped ones included.
    std::atomic<std::int64_t> position{0};
    // Frames the writer has put into the file.
    std::atomic<std::int64_t> framesWritten{0};

private:
    class Writer;

    void RunWriter();

    LockFreeRing<Frame, kRingFrames> ring;
    Frame scratch[256] = {};
    std::atomic<bool> stopping{false};
    std::thread writerThread;
};

class RecordWavProcessor : public ModuleHostProcessor
{
public:
    RecordWavProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
