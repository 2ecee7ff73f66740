// The Viduvu per block at 48 kHz in 128- and 256-sample blocks: four 8192-point spectra, the
// peak masking and assignment, two noise banks and all 128 raw voices sounding (a tone of
// 127 harmonics on note 40); and a block that starts a new note (window fill, history and
// bank reset) on top. Each reports heap allocations per iteration; the steady blocks their
// mean, 99th percentile and largest time, also as shares of the block's duration.

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/umber/viduvu/ViduvuModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include "BlockTiming.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace ambrin {

namespace {

constexpr int kRate = 48000;

void ReportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// Two seconds of a tone with harmonics 1 .. 127 of note 40, falling as 1 / h.
std::vector<float> RichTone()
{
    const double f0 = 6.875 * std::pow(2.0, 43.0 / 12.0);
    std::vector<float> x(static_cast<std::size_t>(2 * kRate));
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double v = 0.0;
        for (int h = 1; h <= 127; ++h)
            v += 0.2 / h * std::sin(2.0 * std::numbers::pi * f0 * h * static_cast<double>(n) / kRate);
        x[n] = static_cast<float>(v);
    }
    return x;
}

struct ViduvuBlocks
{
    explicit ViduvuBlocks(int block_) : block(block_), value(block_)
    {
        processor.SetSampleRate(kRate, block);
        NoteRecord r = NoteRecord::Prefilled(3000, 40.0f, 90.0f);
        frame.notes[0] = r;
        frame.noteCount = 1;
        frame.frameMs = static_cast<float>(block * 1000.0 / kRate);
    }
    void Run()
    {
        StereoBlock* stereo = value.ToStereo();
        for (int i = 0; i < block; ++i, at = (at + 1) % tone.size())
            stereo->left[i] = stereo->right[i] = tone[at];
        processor.ProcessAudio(&value, &frame);
        ++frame.notes[0].age;
    }

    int block;
    ambrin::test::FakeMainAPI api;
    LoadData none;
    ViduvuProcessor processor{api, 6, none};
    Viduvu::ViduvuModule& module = *static_cast<Viduvu::ViduvuModule*>(processor.module);
    TidewellFrame frame;
    SignalValue value;
    std::vector<float> tone = RichTone();
    std::size_t at = 0;
};

void BM_ViduvuBlock(benchmark::State& state)
{
    ViduvuBlocks run(static_cast<int>(state.range(0)));
    for (int k = 0; k < 80; ++k) // the note past its early harmonics and its young phase
        run.Run();
    int sounding = 0;
    for (const Viduvu::PartialTrack& t : run.module.Analysis().Tracks())
        sounding += t.amplitude > 0.0f ? 1 : 0;

    std::vector<double> times = ambrin::bench::BlockTimes();
    ambrin::test::AllocationCounter counter;
    ambrin::bench::TimeBlocks(state, times, [&] {
        run.Run();
        benchmark::DoNotOptimize(run.value.AsStereo()->right[run.block - 1]);
    });
    ReportAllocations(state, counter);
    ambrin::bench::ReportBlockShares(state, times, run.block * 1000.0 / kRate);
    state.counters["sounding_tracks"] = sounding;
}
BENCHMARK(BM_ViduvuBlock)->Arg(128)->Arg(256)->ArgName("block")->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_ViduvuNoteSetUpBlock(benchmark::State& state)
{
    ViduvuBlocks run(static_cast<int>(state.range(0)));
    for (int k = 0; k < 80; ++k)
        run.Run();
    ambrin::test::AllocationCounter counter;
    int note = 0;
    for (auto _ : state)
    {
        run.frame.notes[0].age = 1; // a new note in every block
        run.frame.notes[0].note = 40 + note;
        note = (note + 1) % 24;
        run.Run();
        benchmark::DoNotOptimize(run.value.AsStereo()->right[run.block - 1]);
    }
    ReportAllocations(state, counter);
    state.counters["block_ms"] = run.block * 1000.0 / kRate;
}
BENCHMARK(BM_ViduvuNoteSetUpBlock)->Arg(128)->Arg(256)->ArgName("block")->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
