// The hosted plug-in module's own work per block around a plug-in that does nothing: MIDI
// copy, parameter queue, knob cables, the copies into the plug-in's channels and the mix
// back, at 1, 2, 8 and 64 channels; with the allocations per block.

#include "engine/api/SecretModuleAPI.h"
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"
#include "midi/ExternalVSTModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/midi/FakePlugin.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace ambrin {

namespace {

// Passes the audio through untouched, so the figures hold only the module's work.
class PassThrough : public ambrin::test::FakePlugin
{
public:
    using FakePlugin::FakePlugin;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
};

void BM_HostedModuleBlock(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    ambrin::test::FakeMainAPI main;
    SecretModuleAPI api{&main, 20};
    TidewellEngine engine;
    PassThrough plugin(channels, channels, 0, 4);
    ExternalVSTModule module(api, 20, engine, &plugin, channels, channels, true, true, LoadData{});
    main.grid.PublishGrid();
    main.grid.CopyPendingGrid();
    module.Prepare(0, 48000, 256);

    SignalValue audio(256);
    StereoBlock* s = audio.ToStereo();
    for (int i = 0; i < 256; ++i)
        s->left[i] = s->right[i] = 0.25f;
    juce::MidiBuffer in, out;
    in.ensureSize(4096);
    out.ensureSize(4096);
    for (int n = 0; n < 16; ++n)
        in.addEvent(juce::MidiMessage::noteOn(1 + n % 8, 40 + n, static_cast<juce::uint8>(90)), n * 16);
    module.DeliverMidi(&audio, nullptr, in, out);

    ambrin::test::AllocationCounter counter;
    int k = 0;
    for (auto _ : state)
    {
        module.PushParameterChange(k++ % 4, 0.5f);
        module.DeliverMidi(&audio, nullptr, in, out);
        benchmark::DoNotOptimize(audio.block);
    }
    state.counters["allocs_per_block"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HostedModuleBlock)->Arg(1)->Arg(2)->Arg(8)->Arg(64);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
