// Through their processors: the Mixer per 256-sample block of four chains with its histories
// and scope (copying a prepared block into the value included), the Spectrum per 256-sample
// block (256 bands of 3 resonators advanced per sample) and the Mixer's panel per frame. Each
// benchmark reports heap allocations per iteration.

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/effects/MixerModule.h"
#include "modules/effects/SpectrumModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace ambrin {

namespace {

// One size serves the signal buffers, the fill loops and SetSampleRate, so a change here moves
// them all together.
constexpr int kBlock = 256;
// The Mixer processors are built with this index, and BM_MixerBlock sets its value in the same
// row, so the two must match.
constexpr int kHost = 26;

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    // kAvgIterations divides the total by the iteration count, so 50 allocations over 100
    // iterations report 0.5.
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// Four chains of sines: block b of a run, as the output stage fills them.
void FillChains(MultiChannelBlock& m, int block)
{
    m.count = kBlock;
    for (int c = 0; c < MultiChannelBlock::kPairs; ++c)
    {
        m.pairs[c].count = kBlock;
        // The sample index runs on from block to block, so consecutive blocks join without a phase
        // jump, and chain c has c + 1 times the frequency of chain 0. Sample 0 of block 1 in chain
        // 1 is 0.3 sin(0.01 x 2 x 256) = 0.3 sin(5.12).
        for (int i = 0; i < kBlock; ++i)
            m.pairs[c].left[i] = m.pairs[c].right[i] =
                0.3f * std::sin(0.01f * static_cast<float>((c + 1) * (block * kBlock + i)));
    }
}

void FillChains(SignalValue& value, const MultiChannelBlock& source)
{
    value.count = kBlock;
    *value.MakeMultiChannel() = source;
}

void BM_MixerBlock(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    LoadData data;
    MixerProcessor processor(api, kHost, data);
    // The value is stored before the publish and the copy, and all three come before the first
    // block.
    api.grid.GetEditRow(kHost)[0].StoreValue(0.6f);
    api.grid.PublishGrid();
    api.grid.CopyPendingGrid();
    processor.SetSampleRate(48000, kBlock);
    SignalValue value(kBlock);
    TidewellFrame frame;
    frame.noteCount = 1;
    frame.notes[0] = NoteRecord::Prefilled(1, 45.0f, 0.5f);
    // Computed ahead of the loop so that no sines are timed; static keeps the eight blocks off the
    // stack.
    static MultiChannelBlock blocks[8];
    for (int b = 0; b < 8; ++b)
        FillChains(blocks[b], b);
    int block = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        // The pre-increment makes the order 1, 2, ... 7, 0, 1; the phase restarts where block 0
        // follows block 7.
        FillChains(value, blocks[++block % 8]);
        processor.ProcessAudio(&value, &frame);
        benchmark::DoNotOptimize(value.block);
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_MixerBlock);

void BM_SpectrumBlock(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    LoadData data;
    SpectrumProcessor processor(api, 8, data);
    processor.SetSampleRate(48000, kBlock);
    SignalValue value(kBlock);
    TidewellFrame frame;
    int block = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        MonoBlock* mono = value.ToMono();
        // About 993 Hz at 48 kHz. These 256 sines are computed inside the timed loop and count
        // towards the result.
        for (int i = 0; i < kBlock; ++i)
            mono->samples[i] = 0.5f * std::sin(0.13f * static_cast<float>(block * kBlock + i));
        ++block;
        processor.ProcessAudio(&value, &frame);
        benchmark::DoNotOptimize(value.block);
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_SpectrumBlock);

void BM_MixerPanel(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    LoadData data;
    MixerProcessor processor(api, kHost, data);
    processor.SetSampleRate(48000, kBlock);
    SignalValue value(kBlock);
    TidewellFrame frame;
    static MultiChannelBlock chains;
    // Sixteen consecutive blocks, 4096 samples or about 85 ms, go through the processor before
    // anything is painted.
    for (int block = 0; block < 16; ++block)
    {
        FillChains(chains, block);
        FillChains(value, chains);
        processor.ProcessAudio(&value, &frame);
    }
    const SpriteEntry area{0, 100.0f, 50.0f, 300.0f, 700.0f};
    processor.Refresh();
    InputSnapshot mouse;
    processor.Paint(area, mouse, {}, nullptr); // the first frame draws every slot face
    // Created after the first paint, so that one's allocations stay out of the average.
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        // A fresh snapshot per frame carries no input over from the previous paint.
        InputSnapshot still;
        processor.Paint(area, still, {}, nullptr);
        benchmark::DoNotOptimize(processor.api.GetSprites().data());
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_MixerPanel);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
