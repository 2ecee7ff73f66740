// The Mute, Latency Measure, Microphone and Record Wav modules per 256-sample block through
// their processors, and the Record Wav writer over 60 s at 48 kHz: its throughput (unpaced)
// and the ring's high-water mark when blocks arrive ten times faster than real time. Each
// benchmark reports heap allocations per block.

#include "engine/core/BlockInput.h"
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"
#include "modules/effects/LatencyMeasureModule.h"
#include "modules/effects/MicrophoneModule.h"
#include "modules/effects/MuteModule.h"
#include "modules/effects/RecordWavModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace ambrin {

namespace {

constexpr int kBlock = 256;
// The processors are built with this index and SwitchOn writes the grid rows of the same index, so
// the two must agree.
constexpr int kHost = 6;

// A fresh user data folder for the recordings, removed afterwards.
struct ScratchDataHome
{
    // Must be constructed before the recorder, so that XDG_DATA_HOME already names this folder
    // when the recorder is made.
    ScratchDataHome()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/ambrin-bench-XXXXXX";
        path = ::mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~ScratchDataHome()
    {
        std::error_code ignored;
        // When mkdtemp failed, path is the shared /tmp itself, which must not be deleted. The
        // error_code overload keeps a failed removal from throwing out of the destructor.
        if (path != "/tmp")
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_block"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// The phase runs on from block to block: block 1 starts at sample 256, where block 0 stopped. At
// 48 kHz the step of 0.0288 radians is a tone of about 220 Hz, with a peak of 0.5.
void FillStereo(SignalValue& value, int block)
{
    StereoBlock* s = value.ToStereo();
    for (int i = 0; i < kBlock; ++i)
        s->left[i] = s->right[i] = 0.5f * std::sin(0.0288f * static_cast<float>(block * kBlock + i));
}

// Stores the values in both the edit row and the audio row, as these benchmarks don't publish and
// copy the grid.
void SwitchOn(ambrin::test::FakeMainAPI& api, float gain)
{
    for (ParameterSlot* row : {api.grid.GetEditRow(kHost), api.grid.GetAudioRow(kHost)})
    {
        row[0].StoreValue(1.0f);
        row[1].StoreValue(gain);
    }
}

// Works for any processor with a matching ProcessAudio. The same value goes back in on each pass,
// whatever the last call left in it. There is no warm-up block, so allocations of the first call
// are counted too.
template <class P>
void Blocks(benchmark::State& state, P& processor)
{
    SignalValue value(kBlock);
    TidewellFrame frame;
    frame.noteCount = 1;
    frame.notes[0] = NoteRecord::Prefilled(1, 60.0f, 80.0f);
    FillStereo(value, 0);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        processor.ProcessAudio(&value, &frame);
        benchmark::DoNotOptimize(value.block);
        // A processor may leave something other than a stereo block in the value. It is then
        // refilled so that the next pass has audio to work on; that refill is inside the measured
        // loop.
        if (value.AsStereo() == nullptr)
            FillStereo(value, 1);
    }
    reportAllocations(state, counter);
}

void BM_MuteBlock(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    SwitchOn(api, 0.8f);
    LoadData data;
    MuteProcessor processor(api, kHost, data);
    Blocks(state, processor);
}
BENCHMARK(BM_MuteBlock);

void BM_LatencyMeasureBlock(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    TidewellEngine engine;
    LatencyMeasureProcessor processor(api, engine, kHost);
    Blocks(state, processor);
}
BENCHMARK(BM_LatencyMeasureBlock);

void BM_MicrophoneBlock(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    LoadData data;
    MicrophoneProcessor processor(api, kHost, data);
    SwitchOn(api, 0.5f);
    // Chooses the plugin input as the source, for which the sine block is published below. The
    // publication is declared after the block it points to and so ends before it.
    static_cast<MicrophoneModule*>(processor.module)->deviceSelector.Select(MicrophoneModule::kPluginInput);
    SignalValue input(kBlock);
    FillStereo(input, 3);
    const ScopedBlockInput published(&input);
    Blocks(state, processor);
}
BENCHMARK(BM_MicrophoneBlock);

void BM_RecordWavBlock(benchmark::State& state)
{
    ScratchDataHome home;
    ambrin::test::FakeMainAPI api;
    LoadData state0;
    auto processor = std::make_unique<RecordWavProcessor>(api, kHost, state0);
    processor->SetSampleRate(48000, kBlock);
    // No limit: every block is copied, into the ring while it has room.
    static_cast<RecordWavModule*>(processor->module)->limit = INT64_MAX;
    SwitchOn(api, 0.85f);
    Blocks(state, *processor);
    // Ends the recorder after the counts are reported and while its folder still exists, since
    // home is destroyed only on return.
    processor.reset();
}
BENCHMARK(BM_RecordWavBlock);

// 60 s at 48 kHz through the recorder; arg 0 unpaced, else that many times real time.
void BM_RecordWavWriter60s(benchmark::State& state)
{
    const int speed = static_cast<int>(state.range(0));
    // 2,880,000 frames / 256 = 11,250 blocks, with no remainder.
    constexpr int kBlocks = 60 * 48000 / kBlock;
    double highWater = 0, dropped = 0, seconds = 0, bytes = 0;
    for (auto _ : state)
    {
        ScratchDataHome home;
        ambrin::test::FakeMainAPI api;
        LoadData state0;
        auto processor = std::make_unique<RecordWavProcessor>(api, kHost, state0);
        auto& module = *static_cast<RecordWavModule*>(processor->module);
        processor->SetSampleRate(48000, kBlock);
        SwitchOn(api, 0.85f);
        SignalValue value(kBlock);
        TidewellFrame frame;
        const auto start = std::chrono::steady_clock::now();
        // At speed 10 a block is due every 0.533 ms, and the minute takes about 6 s. For speed 0
        // the divisor becomes 1 to avoid a division by zero, and the period goes unused.
        const auto period = std::chrono::duration<double>(kBlock / 48000.0 / (speed > 0 ? speed : 1));
        for (int b = 0; b < kBlocks; ++b)
        {
            FillStereo(value, b);
            processor->ProcessAudio(&value, &frame);
            // Each deadline is counted from start and not from the previous wake-up, so late
            // wake-ups don't add up over the run.
            if (speed > 0)
                std::this_thread::sleep_until(start +
                                              std::chrono::duration_cast<std::chrono::nanoseconds>(period * (b + 1)));
        }
        // Both figures are read before the reset below, because module refers to an object reached
        // through the processor.
        highWater = module.ringHighWater.load();
        dropped = static_cast<double>(module.droppedFrames.load());
        processor.reset(); // the writer drains the ring and finishes the file
        // Taken after the reset, so the written rate includes finishing the file. In the paced run
        // it mainly reflects the pace.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The size is assigned, not summed, so this counts on the recording being the one regular
        // file under the folder.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path))
            if (entry.is_regular_file())
                bytes = static_cast<double>(entry.file_size());
    }
    state.counters["ring_high_water_frames"] = highWater;
    state.counters["ring_high_water_s"] = highWater / 48000.0;
    state.counters["dropped_frames"] = dropped;
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["written_MB_per_s"] = bytes / 1e6 / seconds;
}
// A single iteration, as each one records a whole minute; the counters hold the values of the last
// iteration.
BENCHMARK(BM_RecordWavWriter60s)->Arg(0)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
