// The step-grid modules' frame operation per 256-sample block with 8 held notes (the
// transport running at 120 BPM, so a new sixteenth every 2.9 blocks at 48 kHz), and the
// Modulators' panel per paint (four plots, the ADSR's 64 points). Reported: the mean
// (the benchmark's time) and allocations per block or paint.

#include "engine/core/SignalValue.h"
#include "modules/control/ModulatorsModule.h"
#include "modules/control/SequencerModule.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <benchmark/benchmark.h>

namespace ambrin {

namespace {

using ambrin::test::AllocationCounter;
using ambrin::test::FrameScript;
using ambrin::test::RatedFactory;

const char* const kGrids[] = {"Sequencer", "Arpeggiator", "Shredder"};

void BM_GridFrame(benchmark::State& state)
{
    RatedFactory factory;
    auto processor = factory.Create(kGrids[state.range(0)]);
    factory.Publish();
    processor->SetSampleRate(48000, 256);
    auto* grid = static_cast<ModuleHostProcessor*>(processor.get());
    FrameScript script;
    for (int k = 0; k < 8; ++k)
        script.Start(100 + k, 48.0f + 2 * k, 80.0f);
    SignalValue signal(256);
    // Cells in every column, so that steps start and end notes.
    if (auto* sequencer = dynamic_cast<SequencerModule*>(grid->module))
        for (int r = 0; r < 8; ++r)
            for (int c = r % 2; c < 16; c += 2)
                sequencer->editGrid[0][static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = 1;
    double quarters = 0.0;
    const double perBlock = 256.0 / 48000.0 * 2.0; // 120 BPM
    factory.api.transport.playing = true;
    std::int64_t blocks = 0;
    AllocationCounter counter;
    for (auto _ : state)
    {
        factory.api.transport.beatPosition = quarters;
        TidewellFrame* out = processor->ProcessFrame(&script.frame);
        processor->ProcessAudio(&signal, out);
        script.Step();
        quarters += perBlock;
        ++blocks;
    }
    state.counters["allocs/block"] =
        static_cast<double>(counter.count()) / static_cast<double>(std::max<std::int64_t>(blocks, 1));
    state.SetLabel(kGrids[state.range(0)]);
}
BENCHMARK(BM_GridFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_ModulatorsPaint(benchmark::State& state)
{
    RatedFactory factory;
    auto processor = factory.Create("Modulators");
    factory.Publish();
    processor->SetSampleRate(48000, 256);
    auto* host = static_cast<ModuleHostProcessor*>(processor.get());
    auto* module = static_cast<ModulatorsModule*>(host->module);
    module->SetKind(0, SlotType::Ramp, true);
    module->SetKind(1, SlotType::Sine, true);
    TidewellFrame frame;
    frame.notes[0] = NoteRecord::Prefilled(1, 60.0f, 90.0f);
    frame.notes[0].age = 40;
    frame.noteCount = 1;
    module->ObserveFrame(&frame);
    SpriteEntry area{};
    area.w = 300;
    area.h = 600;
    host->Refresh();
    std::int64_t paints = 0;
    AllocationCounter counter;
    for (auto _ : state)
    {
        InputSnapshot mouse;
        host->api.GetSprites().clear();
        host->api.GetControlRegions().clear();
        processor->Paint(area, mouse, {}, nullptr);
        ++paints;
    }
    state.counters["allocs/paint"] =
        static_cast<double>(counter.count()) / static_cast<double>(std::max<std::int64_t>(paints, 1));
}
BENCHMARK(BM_ModulatorsPaint)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
