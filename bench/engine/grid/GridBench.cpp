// The audio side's per-block work on the patch grid: taking the published grid, and
// evaluating the per-sample parameter slots of every voice. Each benchmark also reports heap
// allocations per iteration.

#include "engine/core/NoteRecord.h"
#include "engine/grid/PatchGrid.h"
#include "engine/grid/SlotEvaluation.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace ambrin {

namespace {

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_block"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// A grid whose linked cells hold cables and children, so that copies rebase pointers.
std::unique_ptr<PatchGridCopies> LinkedGrid()
{
    auto grid = std::make_unique<PatchGridCopies>();
    for (int host = 1; host < PatchGrid::kLinkedRows; ++host)
        for (int slot = 0; slot < 12; ++slot)
            grid->ConnectSlot(host - 1, slot + 12, host, slot);
    grid->PublishGrid();
    return grid;
}

// The copy the audio side makes in a block after a publication: the whole grid plus the
// rebasing of the 36 x 24 linked cells. Without the generation count every block that gets
// the lock pays this.
void BM_GridCopyAfterPublish(benchmark::State& state)
{
    auto grid = LinkedGrid();
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        state.PauseTiming();
        grid->PublishGrid();
        state.ResumeTiming();
        grid->blockCounter.fetch_add(1);
        benchmark::DoNotOptimize(grid->CopyPendingGrid());
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_GridCopyAfterPublish);

// A block in which nothing new was published: the try-lock and the generation check only.
void BM_GridCopyUnchanged(benchmark::State& state)
{
    auto grid = LinkedGrid();
    grid->CopyPendingGrid();
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        grid->blockCounter.fetch_add(1);
        benchmark::DoNotOptimize(grid->CopyPendingGrid());
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_GridCopyUnchanged);

// 32 voices x 24 per-sample slots for one 256-sample block at 48 kHz, as the voices of an
// instrument evaluate them: argument 0 mixes ramps, both envelopes and wobble (a third of
// them with a child), any other argument uses that one type throughout.
void BM_EvaluateSlotVoicesBlock(benchmark::State& state)
{
    constexpr int kVoices = 32, kSlots = 24, kBlock = 256;
    static std::vector<double> wobble(kWobbleTableSize, 0.25);
    std::vector<ParameterSlot> cells(kSlots + 1);
    ParameterSlot& child = cells[kSlots];
    child.type = SlotType::Sine;
    const std::int32_t types[] = {SlotType::Ramp, SlotType::Envelope, SlotType::EnvelopeByTime, SlotType::Wobble};
    for (int s = 0; s < kSlots; ++s)
    {
        ParameterSlot& cell = cells[static_cast<std::size_t>(s)];
        cell.type = state.range(0) == 0 ? types[s % 4] : static_cast<std::int32_t>(state.range(0));
        cell.wobbleTable = wobble.data();
        cell.t1 = 0.01f * static_cast<float>(s + 1);
        cell.t2 = cell.t1 * 2.0f;
        cell.t3 = cell.t1 * 4.0f;
        if (s % 3 == 0)
            cell.modB = &child;
    }
    std::vector<NoteRecord> notes(kVoices, NoteRecord{});
    for (int v = 0; v < kVoices; ++v)
        notes[static_cast<std::size_t>(v)].age = 1 + v * 7;
    std::vector<float> out(kBlock);
    int block = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        for (const NoteRecord& note : notes)
        {
            // Voices of different ages sit on different envelope segments.
            const int sampleIndex = (note.age + block) * kBlock;
            for (const ParameterSlot* cell = cells.data(); cell != cells.data() + kSlots; ++cell)
            {
                EvaluateSlot(cell, &note, out.data(), kBlock, sampleIndex, 48000.0f, 2.0f);
                benchmark::DoNotOptimize(out.data());
            }
        }
        block = (block + 1) % 64;
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_EvaluateSlotVoicesBlock)
    ->ArgName("type")
    ->Arg(0)
    ->Arg(SlotType::Ramp)
    ->Arg(SlotType::Envelope)
    ->Arg(SlotType::Wobble)
    ->Arg(SlotType::Strike)
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
