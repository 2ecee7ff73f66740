// The Umber AMP splitter per block at 1, 6 and 64 voices, in 128- and 256-sample blocks at
// 48 kHz, with the built-in bow tables so that the partials sound (low notes: up to 99
// partials and 22 resonators per voice per sample) and without them (resonators only); and the Bow MOD module's construction,
// which decodes the built-in tables. Each reports heap allocations per iteration, the blocks
// their mean, 99th percentile and largest time, also as shares of the block's duration.

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/umber/BowModModule.h"
#include "modules/umber/UmberAmpModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/umber/UmberRig.h"
#include "tests/support/AllocationCounter.h"

#include "BlockTiming.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

void ReportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// Runs on the loops the processor picks, or with loops:1 the AVX ones without fused
// multiply-adds and with loops:2 the portable ones, for before and after in one sitting.
void BM_UmberAmpBlock(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const bool tables = state.range(2) != 0;
    const auto loops = static_cast<ambrin::test::UmberLoops>(state.range(3));
    if (!ambrin::test::HasUmberLoops(loops))
    {
        state.SkipWithError("the processor has no such loops");
        return;
    }
    const ambrin::test::UmberLoopsChoice choice(loops);
    ambrin::test::FakeMainAPI api;
    LoadData none;
    UmberRoamProcessor bow(api, 7, none);
    UmberAmpProcessor amp(api, 6);
    amp.SetSampleRate(48000, block);
    bow.SetSampleRate(48000, block);

    TidewellFrame frame;
    if (tables)
        bow.FillEngineParameters(frame.engineParameters);
    frame.engineParameters.sustainLevel = 1.0f;
    frame.engineParameters.attackMs = 10.0f;
    for (int k = 0; k < voices; ++k)
    {
        const float pitch = 28.0f + static_cast<float>(k);
        NoteRecord r = NoteRecord::Prefilled(2000 + k, pitch, 100.0f);
        for (int h = 0; h < kHarmonicCount; ++h)
            r.harmonics[h].measuredLevel = 0.001f;
        frame.notes[frame.noteCount++] = r;
    }
    SignalValue value(block);
    StereoBlock* stereo = value.ToStereo();
    double phase = 0.0;
    auto run = [&] {
        for (int t = 0; t < block; ++t, phase += 2.0 * M_PI * 110.0 / 48000.0)
            stereo->left[t] = static_cast<float>(0.3 * std::sin(phase));
        amp.ProcessAudio(&value, &frame);
        for (int k = 0; k < frame.noteCount; ++k)
            ++frame.notes[k].age;
    };
    for (int k = 0; k < 40; ++k) // past the fade-in, every partial switched
        run();

    std::vector<double> times = ambrin::bench::BlockTimes();
    ambrin::test::AllocationCounter counter;
    ambrin::bench::TimeBlocks(state, times, [&] {
        run();
        benchmark::DoNotOptimize(stereo->right[block - 1]);
    });
    ReportAllocations(state, counter);
    ambrin::bench::ReportBlockShares(state, times, block * 1000.0 / 48000.0);
}
BENCHMARK(BM_UmberAmpBlock)
    ->ArgsProduct({{1, 6, 64}, {128, 256}, {1, 0}, {0}})
    ->Args({64, 256, 1, 1})
    ->Args({64, 256, 1, 2})
    ->ArgNames({"voices", "block", "tables", "loops"})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

void BM_BowModConstruction(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    LoadData none;
    for (auto _ : state)
    {
        UmberRoamProcessor bow(api, 7, none);
        benchmark::DoNotOptimize(bow.module);
    }
}
BENCHMARK(BM_BowModConstruction)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
