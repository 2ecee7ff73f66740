// The edition's default patch ("AMBRIN MINI": input module, Dynamics, MIDI Output and the
// fixed modules) as the patch loader builds it, one second of audio per iteration at 48 kHz in
// 128-sample blocks: the generated bowed phrase, and a sampled violin rendered by fluidsynth
// (skipped without it). Reports the worst block and the allocations per second of audio after
// warm-up.

#include "tests/support/AllocationCounter.h"
#include "tests/support/RenderedViolin.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/BowedPhrase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace ambrin::test;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 128;

void BM_AmbrinMiniSecond(benchmark::State& state)
{
    // Preferences the fixed modules write go to a folder of their own.
    char folder[] = "/tmp/ambrin-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("XDG_DATA_HOME", folder, 1);

    auto system = std::make_unique<SystemRig>();
    system->keepMidi = false; // emptied as the plug-in processor empties it, only counted
    if (!system->LoadMiniPatch())
    {
        state.SkipWithError("AMBRIN MINI does not load");
        return;
    }
    system->Prepare(kRate, kBlock);

    const bool violin = state.range(0) == 1;
    if (violin && !ViolinRendererAvailable())
    {
        state.SkipWithError("fluidsynth or the sound font is not installed");
        return;
    }
    const std::vector<float> phrase = violin ? RenderViolin(ViolinLine(), kRate, folder)
                                             : ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), kRate);
    if (phrase.empty())
    {
        state.SkipWithError("the violin does not render");
        return;
    }
    state.SetLabel(violin ? "sampled violin" : "bowed phrase");
    std::size_t at = 0;
    const auto block = [&] {
        system->RunBlock(phrase, at);
        at = (at + kBlock) % phrase.size();
    };
    for (int warm = 0; warm < kRate / kBlock * 5; ++warm) // the phrase once through
        block();

    constexpr int kBlocksPerSecond = kRate / kBlock;
    double worst = 0.0;
    std::int64_t over = 0;
    std::int64_t seconds = 0;
    const std::int64_t queuedBefore = system->queued;
    AllocationCounter counter;
    for (auto _ : state)
    {
        for (int b = 0; b < kBlocksPerSecond; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            block();
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            worst = std::max(worst, took.count());
            over += took.count() > 1e6 * kBlock / kRate ? 1 : 0;
        }
        ++seconds;
    }
    const double perSecond = double(seconds);
    state.counters["allocs/s"] = double(counter.count()) / perSecond;
    state.counters["worst block us"] = worst;
    state.counters["blocks over budget/s"] = double(over) / perSecond;
    state.counters["MIDI msgs/s"] = double(system->queued - queuedBefore) / perSecond;
    system.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AmbrinMiniSecond)->Arg(0)->Arg(1)->ArgName("violin")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
