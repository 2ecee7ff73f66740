// The module framework's recurring work: painting a rack of module panels, on frames where
// nothing changed and after a refresh that redraws every slot; the wrapper's audio entry; and
// the sine-voice bank at full load. Each benchmark reports heap allocations per iteration.

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace ambrin {

namespace {

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// A module with the default panel: sockets, six knobs and toggles for its 24 slots.
class PlainProcessor : public ModuleHostProcessor
{
public:
    PlainProcessor(ModuleAPI* parent, int host) : ModuleHostProcessor(parent, "Plain Module", "Plain Module", host)
    {
        module = new TidewellModule(api, 1);
    }
};

struct Rack
{
    static constexpr int kModules = 36;

    Rack()
    {
        for (int host = 0; host < kModules; ++host)
            processors.push_back(std::make_unique<PlainProcessor>(&main, host));
        for (int host = 0; host < kModules; ++host)
            for (int slot = 2; slot < 8; ++slot)
                main.grid.EditGrid().cells[host][slot].a = 0.1f * float(slot);
        area.w = 120;
        area.h = 400;
        // Two rounds, so that every texture layer and sprite list has reached its size.
        for (int round = 0; round < 2; ++round)
        {
            RefreshAll();
            PaintAll();
        }
    }

    void RefreshAll()
    {
        for (auto& p : processors)
            p->Refresh();
    }

    void PaintAll()
    {
        for (auto& p : processors)
            p->Paint(area, mouse, keys, nullptr);
    }

    ambrin::test::FakeMainAPI main;
    std::vector<std::unique_ptr<PlainProcessor>> processors;
    SpriteEntry area;
    InputSnapshot mouse;
    KeyPressList keys;
};

// A frame of the rack in which no slot changed: panels only, no slot redrawn.
void BM_PaintUnchangedModules(benchmark::State& state)
{
    Rack rack;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
        rack.PaintAll();
    reportAllocations(state, counter);
}
BENCHMARK(BM_PaintUnchangedModules);

// Refresh of every module, then the frame that redraws all 24 slots of each (864 slots).
void BM_PaintAfterRefresh(benchmark::State& state)
{
    Rack rack;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        rack.RefreshAll();
        rack.PaintAll();
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_PaintAfterRefresh);

// The wrapper's audio entry around a module that passes its frame on: the try-lock and the
// observation.
void BM_WrapperProcessAudio(benchmark::State& state)
{
    ambrin::test::FakeMainAPI main;
    PlainProcessor processor(&main, 4);
    SignalValue value(256);
    value.ToMono();
    TidewellFrame frame;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
        benchmark::DoNotOptimize(processor.ProcessAudio(&value, &frame));
    reportAllocations(state, counter);
}
BENCHMARK(BM_WrapperProcessAudio);

// One block of the sine-voice bank with all 128 voices sounding and gliding: 32768 sines.
void BM_RawVoiceBank128Voices(benchmark::State& state)
{
    ambrin::test::FakeMainAPI main;
    SecretModuleAPI api(&main, 3);
    api.SetRawVoiceRate(1, 48000.0);
    RawVoiceBlock block;
    block.count = 256;
    float f = 0.001f;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        api.ResetRawVoices(1);
        f = f > 0.2f ? 0.001f : f * 1.01f;
        for (int v = 0; v < RawVoiceBank::kVoices; ++v)
            api.FeedRawVoice(v, false, false, f * float(v + 1) / 64.0f, 1.0f / 128.0f, 0.0f);
        api.RenderRawVoices(&block, nullptr, nullptr);
        benchmark::DoNotOptimize(block.left[255]);
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_RawVoiceBank128Voices);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
