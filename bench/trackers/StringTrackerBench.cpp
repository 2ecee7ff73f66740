// Cost of the string trackers per 256-sample frame: the single-string and the edition-20
// tracker (front end, then the frame step under the tracker's lock) on silence, one note, a
// double stop and noise, and the hexaphonic module's whole ProcessAudio (six front ends, six
// trackers and the merge) with 0, 1 and 6 strings sounding, at 44.1 and 48 kHz. Each reports
// mean, 99th percentile and maximum per frame, the time the lock is held, and heap allocations.

#include "engine/core/SignalBlocks.h"
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerFixtures.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/PluckedStrings.h"
#include "trackers/DFTModule.h"
#include "trackers/HexGuitarModule.h"
#include "trackers/StringTrackerModules.h"

#include "FrameTiming.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using Clock = std::chrono::steady_clock;
using ambrin::bench::Microseconds;
using ambrin::bench::ReportSpread;
using ambrin::bench::ReportSteadySpread;
using ambrin::test::kTestRate;

constexpr int kFrames = 10000;
// Frames run before any timing or allocation counting, so start-up work stays out of the results.
// Both benchmarks then start measuring at this index, where the warm-up left off.
constexpr int kWarmUp = 32;

const char* const kInputs[] = {"silence", "one note", "double stop", "noise"};

// Kind indexes kInputs, so the two must stay in step. Kind 0 matches no branch and leaves the
// source empty, which gives silence.
ambrin::test::ToneSource stringSource(int kind)
{
    ambrin::test::ToneSource source;
    if (kind == 1 || kind == 2)
        source.AddNote(45.0, ambrin::test::SawAmplitudes(12));
    // The branch above has already added note 45 for this kind, so the double stop is 45 with 52,
    // a fifth higher. Both notes lie inside both trackers' ranges.
    if (kind == 2)
        source.AddNote(52.0, ambrin::test::SawAmplitudes(12, 0.2));
    if (kind == 3)
        source.AddNoise(0.3);
    return source;
}

// range(0): 0 single-string rules (range 40..104), 1 edition 20 (28..76); range(1): input.
void BM_StringTrackerFrame(benchmark::State& state)
{
    const bool edition20 = state.range(0) == 1;
    ambrin::test::ModuleHost host(20);
    ambrin::DFTModule dft(host.api);
    // The tracker is given the addresses of these two, so they are declared before it and outlive
    // it.
    std::atomic<std::int32_t> lowest{edition20 ? 28 : 40}, highest{edition20 ? 76 : 104};
    std::unique_ptr<ambrin::StringTrackerModule> tracker;
    if (edition20)
        tracker = std::make_unique<ambrin::FinalTrackerModule>(host.api, &dft, &lowest, &highest);
    else
        tracker = std::make_unique<ambrin::FinalTracker2Module>(host.api, &dft, &lowest, &highest);
    dft.noiseFloorDb = -70.0;
    dft.Prepare(0, kTestRate, 256);
    tracker->Prepare(0, kTestRate, 256);
    auto source = stringSource(int(state.range(1)));
    // 288 frames: 32 for the warm-up and 256 that the measured loop repeats. 10000 iterations make
    // 39 full passes and 16 frames more.
    const auto frames = source.Frames(kWarmUp + 256);
    for (int f = 0; f < kWarmUp; ++f)
    {
        // The front end runs first because the tracker is handed no audio and works from dft.
        dft.ProcessAudio(frames[std::size_t(f)].data());
        tracker->ProcessAudio(nullptr, nullptr);
    }
    std::vector<double> whole, locked;
    // Reserved for the fixed iteration count, so that recording the times never grows a vector
    // while the allocation counter is running.
    whole.reserve(kFrames);
    locked.reserve(kFrames);
    std::size_t next = kWarmUp;
    std::int64_t notes = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        dft.ProcessAudio(frames[next].data());
        const auto t1 = Clock::now();
        notes += tracker->ProcessAudio(nullptr, nullptr)->noteCount; // the whole step holds the lock
        const auto t2 = Clock::now();
        // Wraps to the first frame after the warm-up, not to 0: frame 287 is followed by frame 32.
        next = next + 1 < frames.size() ? next + 1 : kWarmUp;
        // The front end's share is the difference between the two: whole spans t0 to t2, locked
        // only the tracker's step from t1.
        whole.push_back(Microseconds(t0, t2));
        locked.push_back(Microseconds(t1, t2));
        state.SetIterationTime(Microseconds(t0, t2) * 1e-6);
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
    // Sorts the times in place. With 10000 of them the p99 is the element at index 9899, from 9999
    // * 0.99 cut to an integer.
    ReportSpread(state, "frame", whole);
    ReportSpread(state, "lock", locked);
    state.counters["notes_per_frame"] = double(notes) / double(state.iterations());
    state.SetLabel(std::string(edition20 ? "edition 20, " : "single string, ") + kInputs[state.range(1)]);
}
BENCHMARK(BM_StringTrackerFrame)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->ArgNames({"rules", "input"})
    ->Iterations(kFrames)
    ->UseManualTime();

// The hexaphonic module's ProcessAudio with range(0) strings sounding, re-plucked every
// second, looped over four seconds, at range(1) Hz.
void BM_HexProcessAudio(benchmark::State& state)
{
    const int sounding = int(state.range(0));
    const int rate = int(state.range(1));
    ambrin::test::ModuleHost host(17);
    auto module = std::make_unique<ambrin::HexGuitarModule>(host.api);
    host.PublishToAudio();
    module->Prepare(0, rate, 256);
    std::vector<ambrin::signals::Pluck> plucks;
    const int open[] = {40, 45, 50, 55, 59, 64};
    // Each string enters 10 ms after the one before and rises two semitones a second: string 5 in
    // second 3 plays note 70 at 3.05 s.
    for (int s = 0; s < sounding; ++s)
        for (int second = 0; second < 4; ++second)
            plucks.push_back({s, open[s] + 2 * second, 0.01 * s + second});
    const ambrin::signals::PluckedStrings strings = ambrin::signals::RenderPlucks(plucks, rate, 4.0);
    // The division drops an incomplete last frame, so load never reads past a channel's end:
    // 192000 samples give 750 frames, 176400 give 689.
    const std::size_t frameCount = strings.channels[0].size() / 256;

    SignalValue value;
    value.count = 256;
    MultiChannelBlock* block = value.MakeMultiChannel();
    TidewellFrame frame;
    // Writes frame f into the block obtained from value, which is how the audio reaches
    // ProcessAudio. f must be below frameCount.
    const auto load = [&](std::size_t f) {
        for (int k = 0; k < 6; ++k)
            std::copy_n(strings.channels[std::size_t(k)].begin() + std::ptrdiff_t(f * 256), 256, block->Channel(k));
    };
    for (std::size_t f = 0; f < kWarmUp; ++f)
    {
        load(f);
        module->ProcessAudio(&value, &frame);
    }
    std::vector<double> whole;
    std::vector<std::size_t> positions;
    whole.reserve(kFrames);
    positions.reserve(kFrames);
    std::size_t next = kWarmUp;
    std::int64_t notes = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        // Filling the block comes before t0, so the copy is not part of the module's time.
        load(next);
        const auto t0 = Clock::now();
        notes += module->ProcessAudio(&value, &frame)->noteCount;
        const auto t1 = Clock::now();
        // Recorded before next advances, so that positions[i] names the frame timed in whole[i].
        positions.push_back(next);
        // Unlike the single-tracker benchmark this wraps to 0, so the warm-up frames are measured
        // too from the second pass on.
        next = next + 1 < frameCount ? next + 1 : 0;
        whole.push_back(Microseconds(t0, t1));
        state.SetIterationTime(Microseconds(t0, t1) * 1e-6);
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
    // Must come before ReportSpread, which sorts whole in place and would break its pairing with
    // positions.
    ReportSteadySpread(state, "frame", whole, positions);
    ReportSpread(state, "frame", whole);
    state.counters["notes_per_frame"] = double(notes) / double(state.iterations());
    state.SetLabel(std::to_string(sounding) + " strings sounding, " + std::to_string(rate) + " Hz");
}
BENCHMARK(BM_HexProcessAudio)
    ->ArgsProduct({{0, 1, 6}, {kTestRate, 48000}})
    ->ArgNames({"strings", "rate"})
    ->Iterations(kFrames)
    ->UseManualTime();

} // namespace

} // namespace ambrin
