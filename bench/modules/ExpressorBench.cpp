// The Umber Expressor per block at 1, 6 and 16 voices, at 48 kHz in 128- and 256-sample
// blocks, built through the program's factory table; and the set-up of a whole new set of
// notes in one block. Each reports heap allocations per iteration; the steady blocks their
// mean, 99th percentile and largest time, also as shares of the block's duration.

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/umber/expressor/UmberExpressorModule.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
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

NoteRecord Note(int id, float pitch)
{
    NoteRecord r = NoteRecord::Prefilled(id, pitch, 1.0f);
    r.pitchRing.Append(pitch);
    return r;
}

struct ExpressorRun
{
    explicit ExpressorRun(int block_) : block(block_), value(block_)
    {
        built = factory.Create("Umber Expressor");
        processor = dynamic_cast<UmberExpressorProcessor*>(built.get());
        if (processor != nullptr)
            processor->SetSampleRate(48000, block);
        value.ToStereo();
    }
    void Notes(int voices, float lowest)
    {
        frame.noteCount = 0;
        for (int k = 0; k < voices; ++k)
            frame.notes[frame.noteCount++] = Note(3000 + k, lowest + 2.0f * static_cast<float>(k));
    }
    void Block()
    {
        StereoBlock* stereo = value.ToStereo();
        value.count = block;
        for (int t = 0; t < block; ++t, phase += 2.0 * M_PI * 110.0 / 48000.0)
            stereo->left[t] = static_cast<float>(0.3 * std::sin(phase));
        processor->ProcessAudio(&value, &frame);
        for (int k = 0; k < frame.noteCount; ++k)
            ++frame.notes[k].age;
    }

    int block;
    ambrin::test::RatedFactory factory;
    std::unique_ptr<Processor2> built;
    UmberExpressorProcessor* processor = nullptr;
    TidewellFrame frame;
    SignalValue value;
    double phase = 0.0;
};

void BM_ExpressorBlock(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    ExpressorRun run(block);
    if (run.processor == nullptr)
    {
        state.SkipWithError("no Umber Expressor");
        return;
    }
    run.Notes(voices, 36.0f);
    for (int k = 0; k < 8; ++k) // past the fade-in
        run.Block();

    std::vector<double> times = ambrin::bench::BlockTimes();
    ambrin::test::AllocationCounter counter;
    ambrin::bench::TimeBlocks(state, times, [&] {
        run.Block();
        benchmark::DoNotOptimize(run.value.AsStereo()->right[block - 1]);
    });
    ReportAllocations(state, counter);
    ambrin::bench::ReportBlockShares(state, times, block * 1000.0 / 48000.0);
}
BENCHMARK(BM_ExpressorBlock)
    ->ArgsProduct({{1, 6, 16}, {128, 256}})
    ->ArgNames({"voices", "block"})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// A block in which 16 new notes start while the 16 before them are released.
void BM_ExpressorNoteSetUp(benchmark::State& state)
{
    ExpressorRun run(256);
    if (run.processor == nullptr)
    {
        state.SkipWithError("no Umber Expressor");
        return;
    }
    ambrin::test::AllocationCounter counter;
    bool high = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* expressor = static_cast<UmberExpressorModule*>(run.processor->module);
        // Let the released set finish first, so that every iteration takes 16 fresh voices.
        run.Notes(0, 0.0f);
        while (!expressor->Voices().empty() && expressor->Voices().size() > 16)
            run.Block();
        run.Notes(16, high ? 60.0f : 28.0f);
        high = !high;
        state.ResumeTiming();
        run.Block();
    }
    ReportAllocations(state, counter);
}
BENCHMARK(BM_ExpressorNoteSetUp)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
