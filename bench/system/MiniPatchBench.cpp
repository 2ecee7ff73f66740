// The edition's default patch ("AMBRIN MINI": input module, Dynamics, MIDI Output and the
// fixed modules) as the patch loader builds it, one second of audio per iteration at 48 kHz in
// 128-sample blocks: the generated bowed phrase, and a sampled violin rendered by fluidsynth
// (skipped without it), with the lowest-note wheel where the patch leaves it and (violin:2)
// at G3 VIOLIN, as a violinist sets it. Reports the CPU time per second of audio, the blocks' median, 99th
// percentile and worst after warm-up in wall and in CPU time (the blocks that complete an
// analysis frame, and so run the tracker, apart from the others), and the allocations per
// second of audio. A second
// benchmark plays the signal from its start several times and keeps each block's least time,
// which shows the blocks slow by their own work, apart from the machine.

#include "tests/support/AllocationCounter.h"
#include "tests/support/RenderedViolin.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/BowedPhrase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace ambrin {

using namespace ambrin::test;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 128;

// The patch loaded and prepared, and the signal to play through it. Preferences the fixed
// modules write go to a folder of their own, removed afterwards.
struct MiniRun
{
    std::unique_ptr<SystemRig> system;
    std::vector<float> phrase;
    std::string folder;

    ~MiniRun()
    {
        system.reset();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
};

// CPU time of the calling thread.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Median, 99th percentile and worst of block times in microseconds.
void ReportBlocks(benchmark::State& state, const std::string& name, std::vector<double>& us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters[name + " p50 us"] = us[us.size() / 2];
    state.counters[name + " p99 us"] = us[std::size_t(double(us.size() - 1) * 0.99)];
    state.counters[name + " max us"] = us.back();
}

// False after SkipWithError.
bool StartMiniRun(benchmark::State& state, MiniRun& run)
{
    char folder[] = "/tmp/ambrin-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return false;
    }
    run.folder = folder;
    setenv("XDG_DATA_HOME", folder, 1);

    run.system = std::make_unique<SystemRig>();
    run.system->keepMidi = false; // emptied as the plug-in processor empties it, only counted
    if (!run.system->LoadMiniPatch())
    {
        state.SkipWithError("AMBRIN MINI does not load");
        return false;
    }
    if (state.range(0) == 2)
    {
        BaseTrackerModule* input = run.system->InputModule();
        if (input == nullptr)
        {
            state.SkipWithError("AMBRIN MINI has no input module");
            return false;
        }
        input->lowestNoteSelector.Select(27);
    }
    run.system->Prepare(kRate, kBlock);

    const bool violin = state.range(0) >= 1;
    if (violin && !ViolinRendererAvailable())
    {
        state.SkipWithError("fluidsynth or the sound font is not installed");
        return false;
    }
    run.phrase = violin ? RenderViolin(ViolinLine(), kRate, folder)
                        : ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), kRate);
    if (run.phrase.empty())
    {
        state.SkipWithError("the violin does not render");
        return false;
    }
    state.SetLabel(!violin ? "bowed phrase" : state.range(0) == 2 ? "sampled violin, wheel at G3" : "sampled violin");
    return true;
}

void BM_AmbrinMiniSecond(benchmark::State& state)
{
    MiniRun run;
    if (!StartMiniRun(state, run))
        return;
    SystemRig* system = run.system.get();
    const std::vector<float>& phrase = run.phrase;
    std::size_t at = 0;
    std::int64_t played = 0; // from Prepare: the player joins blocks 2n and 2n + 1 into a frame
    const auto block = [&] {
        system->RunBlock(phrase, at);
        at = (at + kBlock) % phrase.size();
        ++played;
    };
    for (int warm = 0; warm < kRate / kBlock * 5; ++warm) // the phrase once through
        block();

    constexpr int kBlocksPerSecond = kRate / kBlock;
    // Microseconds: wall time (what the host meets, preemption included) and the thread's CPU
    // time (the block's own work, which a loaded machine does not inflate).
    std::vector<double> frameBlocks, otherBlocks, frameCpu, otherCpu;
    for (auto* times : {&frameBlocks, &otherBlocks, &frameCpu, &otherCpu})
        times->reserve(std::size_t(kBlocksPerSecond) * 64);
    std::int64_t over = 0;
    std::int64_t seconds = 0;
    double cpuSeconds = 0.0;
    const std::int64_t queuedBefore = system->queued;
    // The blocks' allocations only: the time records above grow on this thread too.
    std::int64_t allocations = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < kBlocksPerSecond; ++b)
        {
            const std::int64_t allocatedBefore = allocationsOnThisThread();
            const double cpuStart = ThreadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            block();
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            const double cpu = ThreadCpuSeconds() - cpuStart;
            allocations += allocationsOnThisThread() - allocatedBefore;
            const bool frame = played % 2 == 0;
            (frame ? frameBlocks : otherBlocks).push_back(took.count());
            (frame ? frameCpu : otherCpu).push_back(1e6 * cpu);
            cpuSeconds += cpu;
            over += took.count() > 1e6 * kBlock / kRate ? 1 : 0;
        }
        ++seconds;
    }
    const double perSecond = double(seconds);
    state.counters["allocs/s"] = double(allocations) / perSecond;
    state.counters["CPU ms/s"] = 1e3 * cpuSeconds / perSecond;
    ReportBlocks(state, "frame block", frameBlocks);
    ReportBlocks(state, "other block", otherBlocks);
    ReportBlocks(state, "frame block CPU", frameCpu);
    ReportBlocks(state, "other block CPU", otherCpu);
    state.counters["blocks over budget/s"] = double(over) / perSecond;
    state.counters["MIDI msgs/s"] = double(system->queued - queuedBefore) / perSecond;
}
BENCHMARK(BM_AmbrinMiniSecond)->Arg(0)->Arg(1)->Arg(2)->ArgName("violin")->Unit(benchmark::kMillisecond)->UseRealTime();

// The signal through the patch from its start, once per iteration, each block timed; a
// block's time is the least over the passes, so what another process on the machine takes
// drops out and the blocks that are slow by their own work remain. Reports the slowest and
// the 99th percentile of those, where in the signal the slowest lies, and the slowest block
// of the first pass, which starts right after Prepare. AMBRIN_BLOCK_TIMES=file writes the
// blocks' times there.
void BM_AmbrinMiniBlockSpread(benchmark::State& state)
{
    MiniRun run;
    if (!StartMiniRun(state, run))
        return;
    // An even count, so that each pass meets the 256-sample frames in the same blocks.
    const std::size_t blocks = run.phrase.size() / (2 * kBlock) * 2;
    if (blocks == 0)
    {
        state.SkipWithError("the signal is shorter than a frame");
        return;
    }
    std::vector<double> least(blocks, 1e300);
    double firstPassWorst = 0.0;
    bool firstPass = true;
    for (auto _ : state)
    {
        for (std::size_t b = 0; b < blocks; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            run.system->RunBlock(run.phrase, b * kBlock);
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            least[b] = std::min(least[b], took.count());
            if (firstPass)
                firstPassWorst = std::max(firstPassWorst, took.count());
        }
        firstPass = false;
    }
    const auto slowest = std::max_element(least.begin(), least.end());
    state.counters["worst block us"] = *slowest;
    state.counters["worst at s"] = double(slowest - least.begin()) * kBlock / kRate;
    std::vector<double> sorted = least;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p99 block us"] = sorted[std::size_t(double(sorted.size() - 1) * 0.99)];
    state.counters["median block us"] = sorted[sorted.size() / 2];
    state.counters["first pass worst us"] = firstPassWorst; // the first blocks after Prepare in it
    if (const char* dump = std::getenv("AMBRIN_BLOCK_TIMES"))
        if (FILE* out = std::fopen(dump, "w"))
        {
            for (std::size_t b = 0; b < blocks; ++b)
                std::fprintf(out, "%zu %.3f\n", b, least[b]);
            std::fclose(out);
        }
}
BENCHMARK(BM_AmbrinMiniBlockSpread)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("violin")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
