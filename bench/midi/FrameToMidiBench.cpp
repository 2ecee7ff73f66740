// Cost of one block of MIDI rendering for the two heavy loads of an output module: 64 notes in
// legacy form and 8 MPE notes with four per-note knobs. Each iteration is what the module does
// per block: clear the output, render, keep the frame as the previous one; every block ends
// one note and starts another. The frame copy alone is measured for reference.

#include "tests/midi/MidiFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace ambrin {

namespace {

using ambrin::test::MidiCaller;
using ambrin::test::RendererLoads;
using ambrin::test::RenderSettings;
using ambrin::test::SteadyNotes;

void RenderLoad(benchmark::State& state, const RenderSettings& settings, int noteCount)
{
    MidiCaller caller;
    SteadyNotes notes(noteCount, 30);
    for (int i = 0; i < 100; ++i) // warm-up: map, scratch and output at their working sizes
        caller.Render(notes.Next(), settings);

    std::int64_t messages = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        const juce::MidiBuffer& out = caller.Render(notes.Next(), settings);
        benchmark::DoNotOptimize(out.data.begin());
        messages += out.getNumEvents();
    }
    state.counters["allocs_per_call"] = benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
    state.counters["messages_per_call"] = benchmark::Counter(double(messages), benchmark::Counter::kAvgIterations);
}

void BM_RenderLegacy64(benchmark::State& state)
{
    const RendererLoads loads;
    RenderLoad(state, loads.legacy64, 64);
}
BENCHMARK(BM_RenderLegacy64);

void BM_RenderMpe8FourKnobs(benchmark::State& state)
{
    const RendererLoads loads;
    RenderLoad(state, loads.mpe8, 8);
}
BENCHMARK(BM_RenderMpe8FourKnobs);

void BM_FrameCopy(benchmark::State& state)
{
    SteadyNotes notes(64, 30);
    TidewellFrame previous;
    for (auto _ : state)
    {
        previous = notes.Next();
        benchmark::DoNotOptimize(&previous);
    }
}
BENCHMARK(BM_FrameCopy);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
