// Cost of the guitar input module per 256-sample frame in each mode (MONOPHONIC, POLYPHONIC NO
// BENDS, POLYPHONIC EXPRESSIVE) with 1, 3 and 6 plucked notes and with noise, and of a mode
// change: the swap on the audio thread and the spare set's build on the message thread, and the
// retrigger tracker's step with six followed notes. Each
// reports mean, 99th percentile and maximum per frame, and heap allocations.

#include "FrameTiming.h"
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/PluckedStrings.h"
#include "trackers/DFTModule.h"
#include "trackers/GuitarInputModule.h"
#include "trackers/Pitch.h"
#include "trackers/RetriggerTrackerModule.h"
#include "trackers/SpectrumAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using Clock = std::chrono::steady_clock;
using Guitar = ambrin::test::HostedInput<ambrin::Virelo2Module>;

constexpr int kFrames = 10000;
constexpr int kRate = 44100;

// Four seconds of `notes` strings re-plucked every second (0: white noise).
std::vector<float> Input(int notes)
{
    if (notes == 0)
    {
        std::mt19937 random(9);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        std::vector<float> x(std::size_t(4 * kRate));
        for (float& v : x)
            v = noise(random);
        return x;
    }
    const int open[] = {40, 45, 50, 55, 59, 64};
    std::vector<ambrin::signals::Pluck> plucks;
    for (int s = 0; s < notes; ++s)
        for (int second = 0; second < 4; ++second)
            plucks.push_back({s, open[s] + 2 * second, 0.01 * s + second});
    return ambrin::signals::MixStrings(ambrin::signals::RenderPlucks(plucks, kRate, 4.0));
}

// range(0): mode 0, 1 or 2; range(1): notes sounding (0 for noise).
void BM_GuitarInputFrame(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const int notes = int(state.range(1));
    Guitar g(kRate);
    g.SetSlot(ambrin::Virelo2Module::kModeSlot, 0.5f * float(mode));
    g.module.Prepare(0, kRate, 256);
    g.module.ServiceRecognisers();
    const std::vector<float> x = Input(notes);
    const std::size_t frames = x.size() / 256;
    std::vector<double> us;
    std::vector<std::size_t> positions;
    us.reserve(kFrames);
    positions.reserve(kFrames);
    ambrin::test::AllocationCounter counter;
    ambrin::bench::TimeFrames(state, us, [&](std::size_t i) {
        positions.push_back(i % frames);
        benchmark::DoNotOptimize(g.Process(x.data() + (i % frames) * 256));
    });
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
    ambrin::bench::ReportSteadySpread(state, "frame", us, positions);
    ambrin::bench::ReportSpread(state, "frame", us);
}
BENCHMARK(BM_GuitarInputFrame)
    ->ArgsProduct({{0, 1, 2}, {1, 3, 6, 0}})
    ->ArgNames({"mode", "notes"})
    ->Iterations(kFrames)
    ->UseManualTime();

// A mode change: the frame that swaps in the spare set (audio thread) and the refill of the
// spare afterwards (message thread), alternating between NO BENDS and MONOPHONIC.
void BM_GuitarModeChange(benchmark::State& state)
{
    Guitar g(kRate);
    g.SetSlot(ambrin::Virelo2Module::kModeSlot, 0.5f);
    g.module.Prepare(0, kRate, 256);
    g.module.ServiceRecognisers();
    const std::vector<float> silence(256, 0.0f);
    g.Process(silence.data());
    std::vector<double> swap, build;
    std::int64_t swapAllocations = 0;
    bool mono = true;
    for (auto _ : state)
    {
        g.SetSlot(ambrin::Virelo2Module::kModeSlot, mono ? 0.0f : 0.5f);
        mono = !mono;
        const ambrin::test::AllocationCounter counter;
        const auto t0 = Clock::now();
        g.Process(silence.data());
        const auto t1 = Clock::now();
        swapAllocations += counter.count();
        g.module.ServiceRecognisers();
        const auto t2 = Clock::now();
        swap.push_back(ambrin::bench::Microseconds(t0, t1));
        build.push_back(ambrin::bench::Microseconds(t1, t2));
        state.SetIterationTime(ambrin::bench::Microseconds(t0, t1) * 1e-6);
    }
    state.counters["swap_mean_us"] = std::accumulate(swap.begin(), swap.end(), 0.0) / double(swap.size());
    state.counters["swap_max_us"] = *std::max_element(swap.begin(), swap.end());
    state.counters["build_mean_us"] = std::accumulate(build.begin(), build.end(), 0.0) / double(build.size());
    state.counters["swap_allocs"] = double(swapAllocations) / double(state.iterations());
}
BENCHMARK(BM_GuitarModeChange)->Iterations(200)->UseManualTime();

// The retrigger tracker's step with six followed notes, their harmonics standing in the short
// spectrum, re-plucked (a spectral change) every 32 frames.
void BM_RetriggerStepSixNotes(benchmark::State& state)
{
    ambrin::test::ModuleHost host;
    ambrin::DFTModule dft{host.api};
    ambrin::RetriggerTrackerModule2 tracker(host.api, &dft);
    tracker.Prepare(0, kRate, 256);
    tracker.rate = kRate;
    dft.noiseFloorDb = -80.0;
    std::vector<float> spectrum(ambrin::kSpectrumSize, 1.0e-6f);
    std::fill(spectrum.begin() + ambrin::kSpectrumBins, spectrum.end(), 0.0f);
    dft.spectra.shortSpectrum = spectrum.data();
    TidewellFrame followed;
    const float pitches[] = {40, 45, 50, 55, 59, 64};
    for (int k = 0; k < 6; ++k)
    {
        NoteRecord n = NoteRecord::Prefilled(100 + k, pitches[k], 1.0f);
        n.age = 20;
        for (int h = 0; h < kHarmonicCount; ++h)
        {
            n.harmonics[h].frequency = double(h + 1) * PitchToFrequency(pitches[k]);
            n.harmonics[h].heldLevel = n.harmonics[h].measuredLevel = 0.5f;
            const auto bin = std::size_t(n.harmonics[h].frequency * 4096.0 / kRate);
            if (bin + 1 < std::size_t(ambrin::kSpectrumBins))
                spectrum[bin] = spectrum[bin + 1] = 0.5f;
        }
        followed.notes[followed.noteCount++] = n;
    }
    SignalValue value;
    value.count = 256;
    std::vector<double> us;
    us.reserve(kFrames);
    ambrin::test::AllocationCounter counter;
    ambrin::bench::TimeFrames(state, us, [&](std::size_t i) {
        tracker.spectralChange = i % 32 == 0;
        benchmark::DoNotOptimize(tracker.ProcessAudio(&value, &followed));
    });
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
    ambrin::bench::ReportSpread(state, "frame", us);
}
BENCHMARK(BM_RetriggerStepSixNotes)->Iterations(kFrames)->UseManualTime();

} // namespace

} // namespace ambrin
