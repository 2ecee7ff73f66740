// The retuning module's frame work with eight bending notes: in its own mode (two slot
// evaluations per retuned pitch) and in microtonal mode (a key-table lookup per note). One
// iteration is one note frame; each benchmark reports heap allocations per iteration.

#include "engine/core/LoadData.h"
#include "formats/Notation.h"
#include "modules/notes/RetuningModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace ambrin {

namespace {

void Run(benchmark::State& state, const std::string& stateText)
{
    ambrin::test::FakeMainAPI api;
    auto tree = ParseNotationText("state : {\n" + stateText + "\n}");
    LoadData data;
    data.stateTree = tree.get();
    RetuningProcessor processor(api, 3, data);
    api.grid.PublishGrid();
    api.grid.CopyPendingGrid();
    ambrin::test::NoteInputs in;
    for (int i = 0; i < 8; ++i)
        in.Start(i + 1, 50.0f + 2.0f * static_cast<float>(i), 40.0f);
    processor.ProcessFrame(&in.frame);
    int frame = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        in.Next();
        ++frame;
        for (int i = 0; i < 8; ++i)
            in.Move(i + 1, 50.0f + 2.0f * static_cast<float>(i) + 0.05f * static_cast<float>((frame + i) % 7 - 3),
                    40.0f);
        benchmark::DoNotOptimize(processor.ProcessFrame(&in.frame));
    }
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

void BM_RetuningEightBendingNotes(benchmark::State& state) { Run(state, "notesInScale : 7\nkeyCenter : 60"); }
BENCHMARK(BM_RetuningEightBendingNotes);

void BM_MicrotonalEightBendingNotes(benchmark::State& state)
{
    Run(state, "cents 1 : 150.0\ncents 2 : 386.31\ncents 3 : 1200.0\nkey count : 0\nmiddle key : 60\n"
               "tuning constant : 60\ntuning freq : 261.63\ndegrees : 0");
}
BENCHMARK(BM_MicrotonalEightBendingNotes);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
