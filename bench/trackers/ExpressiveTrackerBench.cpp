// Cost of the guitar module's expressive mode per 256-sample frame at 48 kHz: the whole
// ProcessAudio (recognisers, front end and the expressive tracker) and the expressive
// tracker's frame step alone (evidence, hypotheses, upkeep), with 0, 1, 3 and 6 plucked notes
// sounding and on noise. Reports mean, p99 and max per frame, heap allocations per frame and,
// for the frame step, the hypotheses evaluated and fits made per frame. The budget is
// 5.33 ms per frame at 48 kHz.

#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "tools/signals/PluckedStrings.h"
#include "trackers/DFTModule.h"
#include "trackers/GuitarInputModule.h"
#include "trackers/HighwayTrackerModule.h"

#include "FrameTiming.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using Clock = std::chrono::steady_clock;
using ambrin::bench::Microseconds;
using ambrin::bench::ReportSpread;

constexpr int kRate = 48000;
constexpr int kFrames = 10000;
constexpr int kWarmUp = 64;
constexpr double kPluckEvery = 1.5; // seconds: the notes are plucked again and keep sounding

const int kStrum[] = {40, 45, 50, 55, 59, 64};

// range: 0, 1, 3 or 6 notes plucked every kPluckEvery seconds, or -1 for noise.
std::vector<float> inputFor(int kind, int frames)
{
    const double seconds = double(frames) * 256.0 / kRate + 0.1;
    if (kind < 0)
    {
        std::vector<float> x(std::size_t(seconds * kRate));
        std::mt19937 random(5);
        std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
        for (float& v : x)
            v = noise(random);
        return x;
    }
    std::vector<ambrin::signals::Pluck> plucks;
    for (double t = 0.02; t < seconds; t += kPluckEvery)
        for (int k = 0; k < kind; ++k)
            plucks.push_back({k, kStrum[k], t + 0.01 * k});
    return ambrin::signals::MixStrings(ambrin::signals::RenderPlucks(plucks, kRate, seconds));
}

std::string labelFor(int kind) { return kind < 0 ? "noise" : std::to_string(kind) + " notes"; }

void BM_GuitarExpressiveFrame(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const std::vector<float> audio = inputFor(kind, kWarmUp + kFrames);
    ambrin::test::HostedInput<ambrin::Virelo2Module> g(kRate, 10);
    g.SetSlot(ambrin::Virelo2Module::kModeSlot, 1.0f);
    g.module.Prepare(0, kRate, 256);
    g.module.ServiceRecognisers();
    for (int f = 0; f < kWarmUp; ++f)
        g.Process(audio.data() + std::size_t(f) * 256);
    std::vector<double> us;
    us.reserve(kFrames);
    std::size_t next = kWarmUp;
    std::int64_t notes = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        const TidewellFrame* out = g.Process(audio.data() + next * 256);
        const auto t1 = Clock::now();
        notes += out != nullptr ? out->noteCount : 0;
        next = next + 1 < std::size_t(kWarmUp + kFrames) ? next + 1 : kWarmUp;
        us.push_back(Microseconds(t0, t1));
        state.SetIterationTime(Microseconds(t0, t1) * 1e-6);
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
    ReportSpread(state, "frame", us);
    state.counters["notes_per_frame"] = double(notes) / double(state.iterations());
    state.SetLabel(labelFor(kind));
}
BENCHMARK(BM_GuitarExpressiveFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Arg(6)
    ->Arg(-1)
    ->ArgName("notes")
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The frame step alone: the guitar module runs the audio once and its recognised frames
// (and monophonic hints) are kept; a front end and an expressive tracker of their own then
// replay them frame by frame, as the module hands them over.
void BM_HighwayFrameStep(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const std::size_t total = kWarmUp + kFrames;
    const std::vector<float> audio = inputFor(kind, int(total));
    struct Proposal
    {
        bool frame = false; // the recogniser completed a frame
        std::vector<NoteRecord> notes;
        float monoPitch = 0.0f;
        std::int32_t monoNoteAge = 0;
        double noiseFloorDb = -80.0;
    };
    std::vector<Proposal> proposals(total);
    {
        ambrin::test::HostedInput<ambrin::Virelo2Module> g(kRate, 10);
        g.SetSlot(ambrin::Virelo2Module::kModeSlot, 1.0f);
        g.module.Prepare(0, kRate, 256);
        g.module.ServiceRecognisers();
        for (std::size_t f = 0; f < total; ++f)
        {
            Proposal& p = proposals[f];
            p.frame = g.Process(audio.data() + f * 256) != nullptr;
            const TidewellFrame& r = g.module.outputFrame;
            p.notes.assign(r.notes, r.notes + std::clamp(r.noteCount, 0, TidewellFrame::kMaxNotes));
            p.monoPitch = g.module.frontEnd->monoPitch;
            p.monoNoteAge = g.module.frontEnd->monoNoteAge;
            p.noiseFloorDb = g.module.frontEnd->noiseFloorDb;
        }
    }

    ambrin::test::ModuleHost host(10);
    ambrin::DFTModule dft(host.api);
    dft.Prepare(0, kRate, 256);
    auto tracker = std::make_unique<ambrin::HighwayTrackerModule>(host.api, &dft);
    tracker->Prepare(0, kRate, 256);
    auto recognised = std::make_unique<TidewellFrame>();
    SignalValue value;
    value.count = 256;
    const auto feed = [&](std::size_t f) {
        dft.ProcessAudio(audio.data() + f * 256);
        const Proposal& p = proposals[f];
        recognised->noteCount = int(p.notes.size());
        std::copy(p.notes.begin(), p.notes.end(), recognised->notes);
        dft.monoPitch = p.monoPitch;
        dft.monoNoteAge = p.monoNoteAge;
        dft.noiseFloorDb = p.noiseFloorDb;
        return p.frame;
    };
    const auto step = [&]() { return tracker->ProcessAudio(&value, recognised.get()); };
    for (std::size_t f = 0; f < kWarmUp; ++f)
        if (feed(f))
            step();

    std::vector<double> us;
    us.reserve(kFrames);
    std::size_t next = kWarmUp;
    std::int64_t notes = 0, evaluations = 0, fits = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        state.PauseTiming();
        const bool frame = feed(next);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const TidewellFrame* out = frame ? step() : nullptr;
        const auto t1 = Clock::now();
        notes += out != nullptr ? out->noteCount : 0;
        evaluations += out != nullptr ? tracker->expressive.evaluations : 0;
        fits += out != nullptr ? tracker->expressive.fits : 0;
        next = next + 1 < total ? next + 1 : kWarmUp;
        us.push_back(Microseconds(t0, t1));
        state.SetIterationTime(Microseconds(t0, t1) * 1e-6);
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
    ReportSpread(state, "step", us);
    state.counters["notes_per_frame"] = double(notes) / double(state.iterations());
    state.counters["hypotheses_per_frame"] = double(evaluations) / double(state.iterations());
    state.counters["fits_per_frame"] = double(fits) / double(state.iterations());
    state.SetLabel(labelFor(kind));
}
BENCHMARK(BM_HighwayFrameStep)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Arg(6)
    ->Arg(-1)
    ->ArgName("notes")
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace ambrin
