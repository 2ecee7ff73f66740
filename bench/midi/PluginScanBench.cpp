// Plug-in scanning: one NextPendingPlugin step over a folder of 1,000 description files and a
// pending list of 1,000 keys (the step a scan repeats per plug-in), one VST3 description
// through the describer helper in its child process, and the amp link module's own work per
// block around a plug-in that answers with three points.

#include "engine/api/SecretModuleAPI.h"
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"
#include "midi/PluginDescriber.h"
#include "midi/PluginScreening.h"
#include "midi/RemoteVSTModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/midi/FakePlugin.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace ambrin {

namespace {

void BM_NextPendingPlugin(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const juce::File root =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("ambrin-scan-bench", "");
    root.createDirectory();
    setenv("XDG_DATA_HOME", root.getFullPathName().toRawUTF8(), 1);
    const juce::File folder = GetPluginsFolder();
    juce::StringPairArray pending(true);
    for (int i = 0; i < count; ++i)
    {
        const juce::String key = "VST3_Plugin" + juce::String(i);
        pending.set(key, "/plugins/" + key + ".vst3");
        // All but the last are described: the step walks the whole list.
        if (i + 1 < count)
            folder.getChildFile(key + ".txt").create();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(NextPendingPlugin(pending));
    root.deleteRecursively();
}
BENCHMARK(BM_NextPendingPlugin)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_DescribeVST3InChild(benchmark::State& state)
{
    VST3DescriberSettings s;
    s.helperPath = DESCRIBER_HELPER;
    SetVST3DescriberSettings(s);
    for (auto _ : state)
    {
        const DescribeResult r = DescribeVST3Bundle(FIXTURE_VST3_MONO_GAIN, {});
        if (r.outcome != DescribeOutcome::Described)
            state.SkipWithError("the fixture was not described");
    }
}
BENCHMARK(BM_DescribeVST3InChild)->Unit(benchmark::kMillisecond)->Iterations(10);

class Answering : public ambrin::test::FakePlugin
{
public:
    using FakePlugin::FakePlugin;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        midi.clear();
        const juce::uint8 reply[12] = {0xF0, 0x47, 0, 0, 0, 64, 64, 0, 0, 0, 0, 0xF7};
        for (int i = 0; i < 3; ++i)
            midi.addEvent(reply, 12, 0);
    }
};

void BM_AmpLinkBlock(benchmark::State& state)
{
    ambrin::test::FakeMainAPI main;
    SecretModuleAPI api{&main, 20};
    TidewellEngine engine;
    Answering plugin(2, 2);
    plugin.name = "Umber AMP";
    RemoteVSTModule module(api, 20, engine, &plugin, 2, 2, true, LoadData{});
    main.grid.PublishGrid();
    main.grid.CopyPendingGrid();
    module.Prepare(0, 48000, 256);
    SignalValue audio(256);
    audio.ToStereo();
    juce::MidiBuffer in, out;
    in.ensureSize(1024);
    out.ensureSize(1024);
    module.DeliverMidi(&audio, nullptr, in, out);

    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        module.DeliverMidi(&audio, nullptr, in, out);
        benchmark::DoNotOptimize(audio.block);
    }
    state.counters["allocs_per_block"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AmpLinkBlock);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
