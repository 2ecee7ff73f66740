// The edition's default patch ("AMBRIN MINI": input module, Dynamics, MIDI Output and the
// fixed modules) as the patch loader builds it, one second of the generated bowed phrase per
// iteration at 48 kHz in 128-sample blocks. Reports the worst block and the allocations per
// second of audio after warm-up.

#include "engine/ModuleFactory.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/patches/PatchTestSupport.h"
#include "tests/support/AllocationCounter.h"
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

    const std::shared_ptr<const ModuleConstructors> table = MakeModuleFactoryTable();
    auto rig = std::make_unique<InterfaceRig>(true); // with the output stage, which runs the chains
    rig->patches.factory = [table](ModuleAPI& api, TidewellEngine& engine, const juce::PluginDescription& d,
                                   const LoadData& s, int host, juce::String& error) {
        return CreateModule(*table, api, engine, d, s, host, error);
    };
    rig->patches.LoadDefaultModules();
    std::string message;
    if (!rig->patches.LoadPatch("AMBRIN MINI", message))
    {
        state.SkipWithError(("AMBRIN MINI does not load: " + message).c_str());
        return;
    }
    TidewellEngine& engine = rig->rig.engine;
    engine.Prepare(kRate, kBlock);

    const std::vector<float> phrase = ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), kRate);
    std::size_t at = 0;
    SignalValue input(kBlock);
    StereoBlock output{};
    juce::MidiMessage m;
    std::int64_t messages = 0;
    const auto block = [&] {
        input.Clear();
        input.count = kBlock;
        MonoBlock* mono = input.ToMono();
        for (int i = 0; i < kBlock; ++i, at = (at + 1) % phrase.size())
            mono->samples[i] = phrase[at];
        output.count = kBlock;
        engine.ProcessBlock(&input, &output, -1, {}, nullptr, -1);
        while (engine.midiQueue.Pop(m) == 1) // the plug-in processor empties it every block
            ++messages;
    };
    for (int warm = 0; warm < kRate / kBlock * 5; ++warm) // the phrase once through
        block();

    constexpr int kBlocksPerSecond = kRate / kBlock;
    double worst = 0.0;
    std::int64_t over = 0;
    std::int64_t seconds = 0;
    messages = 0;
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
    state.counters["MIDI msgs/s"] = double(messages) / perSecond;
    rig.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AmbrinMiniSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
