// The note transforms' frame work: bend-limited following of a frame of bending notes, the
// dynamics module shaping a full output, and the note filters, the chromatic, transpose,
// vibrato, sustain and XY pad modules and the chord wheel's audio operation with a full frame
// of notes starting and ending every frame (churn) or eight steady notes. One iteration is one
// note frame; each benchmark reports heap allocations per iteration.

#include "engine/core/LoadData.h"
#include "modules/notes/BassFilterModule.h"
#include "modules/notes/ChordWheel.h"
#include "modules/notes/ChromaticModule.h"
#include "modules/notes/DynamicsModule.h"
#include "modules/notes/NoteFollowing.h"
#include "modules/notes/PitchFilterModule.h"
#include "modules/notes/ScaleFilterModule.h"
#include "modules/notes/StrikeFilterModule.h"
#include "modules/notes/SustainModule.h"
#include "modules/notes/TransposeModule.h"
#include "modules/notes/VibratoModule.h"
#include "modules/notes/XYPadModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <type_traits>

namespace ambrin {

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

// Every frame either 64 new notes in place of the last frame's (two prepared frames of
// different ids in turn, so that the figure is the module's work alone), or the same eight
// notes one frame older with a little vibrato.
struct NoteLoad
{
    explicit NoteLoad(bool everyFrame) : churn(everyFrame)
    {
        for (int k = 0; k < 2; ++k)
            Fill(starts[k], churn ? TidewellFrame::kMaxNotes : 8, k);
        in = starts[0];
    }

    void Fill(ambrin::test::NoteInputs& notes, int count, int offset)
    {
        for (int i = 0; i < count; ++i)
            notes.Start(nextId++, 30.0f + static_cast<float>((i * 7 + offset) % 64) + 0.2f,
                        5.0f + static_cast<float>((i * 13 + offset) % 120));
        notes.frame.frameMs = 5.8f;
    }

    TidewellFrame* Next() noexcept
    {
        ++frames;
        if (churn)
            return &starts[frames % 2].frame;
        in.Next();
        for (int i = 0; i < in.frame.noteCount; ++i)
        {
            const NoteRecord& n = in.frame.notes[i];
            in.Move(n.id, static_cast<float>(n.note) + 0.1f * static_cast<float>((frames + i) % 5 - 2), 40.0f);
        }
        return &in.frame;
    }

    bool churn;
    ambrin::test::NoteInputs starts[2];
    ambrin::test::NoteInputs in;
    std::int32_t nextId = 1;
    int frames = 0;
};

// The sustain and transpose modules switched on, so that the benchmark shows their work.
template <class Processor>
void SwitchOn(ParameterSlot* row)
{
    if constexpr (std::is_same_v<Processor, SustainProcessor>)
        row[SustainModule::kEnableSlot].StoreValue(1.0f);
    if constexpr (std::is_same_v<Processor, TransposeProcessor>)
        row[TransposeModule::kSwitchSlot].StoreValue(1.0f);
}

template <class Processor>
void BM_NoteModuleFrame(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    LoadData data;
    Processor processor(api, 5, data);
    processor.SetSampleRate(48000, 256);
    if (auto* host = dynamic_cast<ModuleHostProcessor*>(&processor); host != nullptr && host->module != nullptr)
        host->module->Prepare(0, 48000, 256);
    SwitchOn<Processor>(api.grid.GetEditRow(5));
    api.grid.PublishGrid();
    api.grid.CopyPendingGrid();
    NoteLoad load(state.range(0) != 0);
    processor.ProcessFrame(&load.in.frame);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
        benchmark::DoNotOptimize(processor.ProcessFrame(load.Next()));
    reportAllocations(state, counter);
}
BENCHMARK_TEMPLATE(BM_NoteModuleFrame, StrikeFilterProcessor)->ArgName("churn")->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_NoteModuleFrame, PitchFilterProcessor)->ArgName("churn")->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_NoteModuleFrame, ScaleFilterProcessor)->ArgName("churn")->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_NoteModuleFrame, BassFilterProcessor)->ArgName("churn")->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_NoteModuleFrame, ChromaticProcessor)->ArgName("churn")->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_NoteModuleFrame, TransposeProcessor)->ArgName("churn")->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_NoteModuleFrame, VibratoProcessor)->ArgName("churn")->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_NoteModuleFrame, SustainProcessor)->ArgName("churn")->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_NoteModuleFrame, XYPadProcessor)->ArgName("churn")->Arg(1)->Arg(0);

void BM_ChordWheelProcessAudio(benchmark::State& state)
{
    ChordWheelProcessor processor;
    NoteLoad load(state.range(0) != 0);
    processor.ProcessAudio(nullptr, &load.in.frame);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
        benchmark::DoNotOptimize(processor.ProcessAudio(nullptr, load.Next()));
    reportAllocations(state, counter);
}
BENCHMARK(BM_ChordWheelProcessAudio)->ArgName("churn")->Arg(1)->Arg(0);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
