// The note transforms' frame work: bend-limited following of a frame of bending notes, and the
// dynamics module shaping a full output. One iteration is one note frame; each benchmark
// reports heap allocations per iteration.

#include "engine/core/LoadData.h"
#include "modules/notes/DynamicsModule.h"
#include "modules/notes/NoteFollowing.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace {

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// count notes that bend a little every frame, one of them struck again under a new id.
struct BendingNotes
{
    explicit BendingNotes(int count)
    {
        for (int i = 0; i < count; ++i)
            in.Start(nextId++, 40.0f + 2.0f * static_cast<float>(i), 30.0f + static_cast<float>(i));
        in.frame.frameMs = 5.8f;
    }

    const TidewellFrame& Next() noexcept
    {
        ++frames;
        in.Next();
        for (int i = 0; i < in.frame.noteCount; ++i)
        {
            const NoteRecord& n = in.frame.notes[i];
            in.Move(n.id, static_cast<float>(n.note) + 0.3f * static_cast<float>((frames + i) % 5 - 2),
                    20.0f + static_cast<float>((frames + i) % 40));
        }
        const float pitch = in.frame.notes[0].pitchRing.Latest();
        in.End(in.frame.notes[0].id);
        in.Start(nextId++, pitch);
        return in.frame;
    }

    ambrin::test::NoteInputs in;
    std::int32_t nextId = 1;
    int frames = 0;
};

void BM_FollowNotesWithBendLimit(benchmark::State& state)
{
    BendingNotes notes(static_cast<int>(state.range(0)));
    TidewellFrame out;
    NoteIdMap map;
    FollowNotesWithBendLimit(notes.in.frame, out, 0, map, false);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        FollowNotesWithBendLimit(notes.Next(), out, 0, map, false);
        benchmark::DoNotOptimize(out.noteCount);
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_FollowNotesWithBendLimit)->Arg(8)->Arg(24);

void BM_DynamicsProcessFrame(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    LoadData data;
    DynamicsProcessor processor(api, 5, data);
    ParameterSlot* row = api.grid.GetEditRow(5);
    row[DynamicsModule::kBrightnessSlot].StoreValue(0.8f);
    row[DynamicsModule::kCompressSlot].StoreValue(0.4f);
    row[DynamicsModule::kHoldSlot].StoreValue(0.3f);
    BendingNotes notes(16);
    processor.ProcessFrame(&notes.in.frame);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        notes.Next();
        benchmark::DoNotOptimize(processor.ProcessFrame(&notes.in.frame));
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_DynamicsProcessFrame);

} // namespace

BENCHMARK_MAIN();
