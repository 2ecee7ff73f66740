// Cost of the bowed-string tracker's per-frame work: the multi-resolution front end (three
// 4096-point FFTs and their windowing) and the candidate stage with the note-set search, on
// silence, one note, two notes and noise. Each benchmark reports heap allocations per frame.

#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerFixtures.h"
#include "trackers/BowedTrackerState.h"
#include "trackers/DFTModule.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using ambrin::test::kTestRate;

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// 0 silence, 1 one bowed-like note, 2 two notes, 3 white noise.
ambrin::test::ToneSource sourceFor(int kind)
{
    ambrin::test::ToneSource source;
    if (kind == 1 || kind == 2)
        source.AddNote(43.0, ambrin::test::SawAmplitudes(14));
    if (kind == 2)
        source.AddNote(50.0, ambrin::test::SawAmplitudes(14, 0.2));
    if (kind == 3)
        source.AddNoise(0.3);
    return source;
}

void BM_FrontEndFrame(benchmark::State& state)
{
    ambrin::DFTModule dft;
    dft.Prepare(0, kTestRate, 256);
    auto source = sourceFor(2);
    const auto frames = source.Frames(32);
    std::size_t next = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        dft.ProcessAudio(frames[next].data());
        next = (next + 1) % frames.size();
        benchmark::DoNotOptimize(dft.spectra.longSpectrum);
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_FrontEndFrame);

// Candidate stage and note-set search over notes 28..76 on a fixed frame's spectra.
void BM_CandidatesAndSearch(benchmark::State& state)
{
    ambrin::DFTModule dft;
    auto source = sourceFor(int(state.range(0)));
    ambrin::test::PrimeFrontEnd(dft, source);
    auto tracker = std::make_unique<ambrin::TrackerState>();
    const auto step = [&] {
        ambrin::RunCandidateStage(dft, kTestRate, 28, 76, tracker->work, tracker->notes);
        const auto context = ambrin::SetSearchContext::Of(dft, kTestRate, 28, 76, tracker->work, tracker->notes);
        return ambrin::SearchNoteSets(context, tracker->sets);
    };
    for (int f = 0; f < 4; ++f)
        step();
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
        benchmark::DoNotOptimize(step());
    reportAllocations(state, counter);
    static const char* const labels[] = {"silence", "one note", "two notes", "noise"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_CandidatesAndSearch)->DenseRange(0, 3)->ArgName("input");

} // namespace

BENCHMARK_MAIN();
