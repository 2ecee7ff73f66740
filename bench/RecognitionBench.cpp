// Cost of the recognisers' per-spectrum analysis: the candidate analysis of one spectrum and
// the support test of its accepted notes, on chords of 1, 3 and 6 notes and on noise. Each
// benchmark also reports heap allocations per iteration.

#include "recognition/NoteSupport.h"
#include "recognition/PitchCandidates.h"
#include "tests/recognition/RecognitionFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace ambrin;

std::array<float, 1024> BenchSpectrum(int kind, int rate)
{
    switch (kind)
    {
        case 1: return test::SpectrumOf(rate, {57});
        case 3: return test::SpectrumOf(rate, {45, 52, 57});
        case 6: return test::SpectrumOf(rate, {40, 45, 50, 55, 59, 64});
        default: return test::WhiteNoiseSpectrum(rate, 1);
    }
}

void ReportAllocations(benchmark::State& state, const test::AllocationCounter& counter)
{
    state.counters["allocs_per_iter"] = benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// WhitenAndPickPeaks, then every accepted note tested alone and against the other accepted
// notes, as the note-set search asks.
void BM_CandidatesAndSupport(benchmark::State& state)
{
    const int rate = int(state.range(1));
    const auto spectrum = BenchSpectrum(int(state.range(0)), rate);
    auto r = std::make_unique<PitchCandidates>();
    test::AllocationCounter counter;
    for (auto _ : state)
    {
        WhitenAndPickPeaks(*r, spectrum.data(), rate, 8, 1.5f);
        NoteMask accepted = 0;
        for (const auto& entry : r->accepted)
        {
            accepted |= NoteBit(entry.note);
            r->onsetWeight[entry.note] = 0.75f;
        }
        int supported = 0;
        for (const auto& entry : r->accepted)
        {
            supported += IsNoteSupported(*r, entry.note, 0, false);
            supported += IsNoteSupported(*r, entry.note, accepted & ~NoteBit(entry.note), false);
        }
        benchmark::DoNotOptimize(supported);
    }
    ReportAllocations(state, counter);
}
BENCHMARK(BM_CandidatesAndSupport)
    ->ArgsProduct({{1, 3, 6, 0}, {44100, 48000}})
    ->ArgNames({"notes", "rate"});

// The analysis alone, and the kernel alone.
void BM_WhitenAndPickPeaks(benchmark::State& state)
{
    const auto spectrum = BenchSpectrum(int(state.range(0)), 48000);
    auto r = std::make_unique<PitchCandidates>();
    test::AllocationCounter counter;
    for (auto _ : state)
        benchmark::DoNotOptimize(WhitenAndPickPeaks(*r, spectrum.data(), 48000, 8, 1.5f));
    ReportAllocations(state, counter);
}
BENCHMARK(BM_WhitenAndPickPeaks)->Arg(1)->Arg(6)->Arg(0)->ArgName("notes");

void BM_HarmonicSumKernel(benchmark::State& state)
{
    auto r = std::make_unique<PitchCandidates>();
    WhitenAndPickPeaks(*r, BenchSpectrum(6, 48000).data(), 48000, 8, 1.5f);
    for (auto _ : state)
    {
        HarmonicSum48k(*r, r->whitened);
        benchmark::DoNotOptimize(r->bestSum);
    }
}
BENCHMARK(BM_HarmonicSumKernel);

} // namespace

BENCHMARK_MAIN();
