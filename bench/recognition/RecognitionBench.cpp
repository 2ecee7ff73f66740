// Cost of the recognisers: the candidate analysis of one spectrum and the support test of its
// accepted notes, and whole 256-sample frames through both recognisers, on chords of 1, 3 and
// 6 notes and on noise. Each benchmark also reports heap allocations.

#include "engine/core/NoteFrame.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/NoteSupport.h"
#include "recognition/PitchCandidates.h"
#include "tests/recognition/RecogniserDriver.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace ambrin {

namespace {

// The kind is the number of notes in the chord, and any value other than 1, 3 or 6 falls to the
// default. The benchmarks pass 0 to get the noise spectrum.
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

// The counter holds a total over the whole run, and kAvgIterations makes the library divide it by
// the iteration count when it reports.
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
    // Made before the counter and reused by every iteration, so this allocation is not part of the
    // reported figure.
    auto r = std::make_unique<PitchCandidates>();
    test::AllocationCounter counter;
    for (auto _ : state)
    {
        WhitenAndPickPeaks(*r, spectrum.data(), rate, 8, 1.5f);
        NoteMask accepted = 0;
        // The mask has to be complete before the tests below begin, or the first notes would be
        // tested against only part of the set.
        for (const auto& entry : r->accepted)
        {
            accepted |= NoteBit(entry.note);
            r->onsetWeight[entry.note] = 0.75f;
        }
        int supported = 0;
        for (const auto& entry : r->accepted)
        {
            supported += IsNoteSupported(*r, entry.note, 0, false);
            // A note is taken out of its own context: with 45, 52 and 57 accepted, 52 is tested
            // against 45 and 57. With a single accepted note the mask becomes 0 and this call
            // equals the one above.
            supported += IsNoteSupported(*r, entry.note, accepted & ~NoteBit(entry.note), false);
        }
        benchmark::DoNotOptimize(supported);
    }
    ReportAllocations(state, counter);
}
BENCHMARK(BM_CandidatesAndSupport)->ArgsProduct({{1, 3, 6, 0}, {44100, 48000}})->ArgNames({"notes", "rate"});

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
    // Run once outside the timed loop to fill the whitened spectrum that the kernel reads. The
    // temporary array lives until the end of this statement, so its pointer is valid during the
    // call.
    WhitenAndPickPeaks(*r, BenchSpectrum(6, 48000).data(), 48000, 8, 1.5f);
    for (auto _ : state)
    {
        HarmonicSum48k(*r, r->whitened);
        benchmark::DoNotOptimize(r->bestSum);
    }
}
BENCHMARK(BM_HarmonicSumKernel);

// One 256-sample frame through the polyphonic recogniser and, scaled by a further 0.5 as
// the input module feeds it, the monophonic one: mean, 99th percentile and largest time over
// 10,000 frames after the window has filled, and heap allocations per frame.
void BM_RecognisersPerFrame(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const int rate = int(state.range(1));
    std::vector<double> notes;
    switch (kind)
    {
    case 1: notes = {57}; break;
    case 3: notes = {45, 52, 57}; break;
    case 6: notes = {40, 45, 50, 55, 59, 64}; break;
    default: break;
    }
    // For noise the note list is empty; the generator still fills the block, and the lambda below
    // then overwrites it.
    test::ToneGenerator tone(rate, notes, 10, test::kMainInputScale);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    float block[256];
    float secondary[256];
    // Produces the next block of a continuing signal in both buffers, so it must run once before
    // each pair of Process calls.
    auto next = [&] {
        tone.Fill(block, 256);
        if (kind == 0)
            for (float& x : block)
                x = noise(random);
        for (int i = 0; i < 256; ++i)
            secondary[i] = 0.5f * block[i];
    };

    constexpr int kFrames = 10000;
    std::vector<double> micros(kFrames);
    for (auto _ : state)
    {
        // Built anew in each iteration, so both recognisers start without history and need the
        // untimed frames below.
        GuitarRecognitionProcessor7 poly(rate);
        GuitarMonoRecognitionProcessor mono(rate);
        poly.SetThreshold(0.15f);
        mono.SetModes(2, 2);
        mono.SetThreshold(0.15f);
        TidewellFrame polyFrame, monoFrame;
        RecognitionResult result;
        // 50 blocks are 12,800 samples, about 267 ms at 48 kHz and 290 ms at 44.1 kHz.
        for (int i = 0; i < 50; ++i)
        {
            next();
            poly.Process(block, 256, 0, &polyFrame, &result);
            mono.Process(secondary, 256, 0, &monoFrame, &result);
        }
        std::int64_t allocations = 0;
        for (int i = 0; i < kFrames; ++i)
        {
            // The signal is made before the allocation count and the clock are read, so its cost
            // enters neither.
            next();
            const std::int64_t before = test::allocationsOnThisThread();
            const auto start = std::chrono::steady_clock::now();
            // Both recognisers write to the same result, so it is cleared before each call to keep
            // one from seeing the other's output. The clearing is inside the timed span.
            result = RecognitionResult{};
            poly.Process(block, 256, 0, &polyFrame, &result);
            result = RecognitionResult{};
            mono.Process(secondary, 256, 0, &monoFrame, &result);
            const auto stop = std::chrono::steady_clock::now();
            allocations += test::allocationsOnThisThread() - before;
            micros[std::size_t(i)] = std::chrono::duration<double, std::micro>(stop - start).count();
            benchmark::DoNotOptimize(result.mask);
        }
        // Sorting puts the percentile at a fixed index: 10000 * 99 / 100 = 9900, which leaves 99
        // frames after it, and the largest time last.
        std::vector<double> sorted = micros;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0.0;
        for (double v : sorted)
            sum += v;
        state.counters["mean_us"] = sum / kFrames;
        state.counters["p99_us"] = sorted[std::size_t(kFrames * 99 / 100)];
        state.counters["max_us"] = sorted.back();
        state.counters["allocs_per_frame"] = double(allocations) / kFrames;
        // The budget is the duration of a block at 48 kHz, 256 / 48000 s or about 5333
        // microseconds, for both rates. A mean of 80 microseconds would give 1.5 percent.
        state.counters["budget_share_pct"] = 100.0 * (sum / kFrames) / (256.0 / 48000.0 * 1e6);
    }
}
// One iteration already holds all the timed frames. The library's own time covers the whole pass,
// with construction, warm-up and sorting, so the per-frame figures are in the counters.
BENCHMARK(BM_RecognisersPerFrame)
    ->ArgsProduct({{1, 3, 6, 0}, {44100, 48000}})
    ->ArgNames({"notes", "rate"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ambrin

// Stays outside the namespaces because the macro defines main, which has to be a global function.
BENCHMARK_MAIN();
