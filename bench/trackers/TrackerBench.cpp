// Cost of the bowed-string tracker's per-frame work: the multi-resolution front end (three
// 4096-point FFTs and their windowing), each stage of the frame step (peak lists, the note
// scan, the note-set search) and the candidate stage with the search, on silence, one note,
// two notes and noise, and the whole frame step of the tracker, on those inputs and on the
// generated bowed phrase at 48 kHz. Each benchmark reports heap allocations per frame.

#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerFixtures.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/BowedPhrase.h"
#include "trackers/BowedTrackerState.h"
#include "trackers/DFTModule.h"
#include "trackers/FinalTracker3Module.h"
#include "trackers/SpectralFrontEnd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::kTestRate;

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

const char* const kInputLabels[] = {"silence", "one note", "two notes", "noise"};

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
    ambrin::SpectralFrontEnd dft;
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
    ambrin::SpectralFrontEnd dft;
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
    state.SetLabel(kInputLabels[state.range(0)]);
}
BENCHMARK(BM_CandidatesAndSearch)->DenseRange(0, 3)->ArgName("input");

// One stage of the frame step on a fixed frame's spectra (notes 36..100, as the bowed-string
// input module scans): 0 peak lists and region maps, 1 the note scan on them, 2 the note-set
// search on the scan's tables.
void BM_FrameStepStage(benchmark::State& state)
{
    ambrin::SpectralFrontEnd dft;
    auto source = sourceFor(int(state.range(0)));
    ambrin::test::PrimeFrontEnd(dft, source);
    auto tracker = std::make_unique<ambrin::TrackerState>();
    ambrin::CandidateWorkspace& work = tracker->work;
    ambrin::NoteCandidateTables& notes = tracker->notes;
    for (int f = 0; f < 4; ++f)
    {
        ambrin::RunCandidateStage(dft, kTestRate, 36, 100, work, notes);
        ambrin::SearchNoteSets(ambrin::SetSearchContext::Of(dft, kTestRate, 36, 100, work, notes), tracker->sets);
    }
    const int stage = int(state.range(1));
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        if (stage == 0)
            ambrin::BuildPeakLists(dft, kTestRate, work);
        else if (stage == 1)
            benchmark::DoNotOptimize(ambrin::ScanNoteCandidates(dft, kTestRate, 36, 100, work, notes));
        else
        {
            // The search shifts its memory each frame; the same memory is searched every time.
            ambrin::NoteSetHistory sets = tracker->sets;
            const auto context = ambrin::SetSearchContext::Of(dft, kTestRate, 36, 100, work, notes);
            benchmark::DoNotOptimize(ambrin::SearchNoteSets(context, sets));
        }
    }
    reportAllocations(state, counter);
    static const char* const stages[] = {"peak lists", "note scan", "set search"};
    state.SetLabel(std::string(kInputLabels[state.range(0)]) + ", " + stages[stage]);
}
BENCHMARK(BM_FrameStepStage)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})->ArgNames({"input", "stage"});

// Mean, 99th percentile and maximum of per-frame durations in microseconds.
void reportDistribution(benchmark::State& state, const char* name, std::vector<double>& us)
{
    std::sort(us.begin(), us.end());
    const double mean = std::accumulate(us.begin(), us.end(), 0.0) / double(us.size());
    state.counters[std::string(name) + "_mean_us"] = mean;
    state.counters[std::string(name) + "_p99_us"] = us[std::size_t(double(us.size() - 1) * 0.99)];
    state.counters[std::string(name) + "_max_us"] = us.back();
}

// The tracker's whole frame step on consecutive frames of a signal: the front end, then the
// locked frame step (candidate stage, set search, candidate update), then publishing. The
// locked part is how long the panel can wait on the tracker's lock. frame_max_of_fastest_us
// is the costliest frame when each frame counts its fastest pass.
void runTrackerFrames(benchmark::State& state, const std::vector<std::vector<float>>& frames, int rate, int warmUp)
{
    ambrin::test::ModuleHost host;
    ambrin::DFTModule dft(host.api);
    std::atomic<std::int32_t> lowest{36}, highest{100};
    auto tracker = std::make_unique<ambrin::FinalTracker3Module>(host.api, &lowest, &highest, &dft);
    dft.Prepare(0, rate, 256);
    tracker->Prepare(30, rate, 256);
    for (int f = 0; f < warmUp; ++f)
    {
        dft.ProcessAudio(frames[std::size_t(f)].data());
        tracker->ProcessAudio(nullptr, nullptr);
    }

    std::vector<double> whole, locked;
    whole.reserve(std::size_t(state.max_iterations));
    locked.reserve(std::size_t(state.max_iterations));
    // The fastest of each frame's passes (the signal loops): what the frame itself costs,
    // with little of the preemption a loaded machine adds to single passes.
    std::vector<double> fastest(frames.size(), std::numeric_limits<double>::infinity());
    std::size_t next = std::size_t(warmUp);
    std::int64_t published = 0;
    using Clock = std::chrono::steady_clock;
    const auto us = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::micro>(b - a).count();
    };
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        dft.ProcessAudio(frames[next].data());
        const auto t1 = Clock::now();
        tracker->RunFrameStep();
        const auto t2 = Clock::now();
        tracker->PublishOutput();
        const auto t3 = Clock::now();
        fastest[next] = std::min(fastest[next], us(t0, t3));
        next = next + 1 < frames.size() ? next + 1 : std::size_t(warmUp);
        published += tracker->output.noteCount;
        whole.push_back(us(t0, t3));
        locked.push_back(us(t1, t2));
        state.SetIterationTime(us(t0, t3) * 1e-6);
    }
    reportAllocations(state, counter);
    reportDistribution(state, "frame", whole);
    reportDistribution(state, "lock", locked);
    double slowestFrame = 0.0;
    for (const double t : fastest)
        if (std::isfinite(t))
            slowestFrame = std::max(slowestFrame, t);
    state.counters["frame_max_of_fastest_us"] = slowestFrame;
    state.counters["notes_per_frame"] = double(published) / double(state.iterations());
}

void BM_TrackerFrame(benchmark::State& state)
{
    constexpr int kWarmUp = 64;
    constexpr int kFrames = 10000;
    auto source = sourceFor(int(state.range(0)));
    runTrackerFrames(state, source.Frames(kWarmUp + kFrames), kTestRate, kWarmUp);
    state.SetLabel(kInputLabels[state.range(0)]);
}
BENCHMARK(BM_TrackerFrame)->DenseRange(0, 3)->ArgName("input")->Iterations(10000)->UseManualTime();

// The same on the generated bowed phrase at 48 kHz (attacks, legato, vibrato, rests), looped:
// its worst frames are the ones a host block can meet.
void BM_TrackerFramePhrase(benchmark::State& state)
{
    const std::vector<float> x = ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), 48000);
    std::vector<std::vector<float>> frames;
    for (std::size_t at = 0; at + 256 <= x.size(); at += 256)
        frames.emplace_back(x.begin() + std::ptrdiff_t(at), x.begin() + std::ptrdiff_t(at + 256));
    runTrackerFrames(state, frames, 48000, 16);
    state.SetLabel("bowed phrase, 48 kHz");
}
BENCHMARK(BM_TrackerFramePhrase)->Iterations(10000)->UseManualTime();

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
