// The JX10 and the Test Synth per 256-sample block through the processor the factory builds:
// the JX10 at 1 and 8 held notes, low and high; the Test Synth at 1, 8 and 32 held notes.
// Reported: the mean block (the benchmark's time), the voices sounding and allocations per
// block. Also the Test Synth's construction with its tables built (first instance at a rate)
// and shared (a second instance while the first lives), the pad table build alone and the
// tables' memory.

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/instruments/JX10Module.h"
#include "modules/instruments/PadSynthTables.h"
#include "modules/instruments/StringsModule.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace ambrin {

namespace {

using ambrin::test::AllocationCounter;
using ambrin::test::FrameScript;
using ambrin::test::RatedFactory;

struct Played
{
    RatedFactory factory;
    std::unique_ptr<Processor2> processor;
    FrameScript script;
    SignalValue signal{256};

    Played(const char* type, int rate)
    {
        factory.api.rate = rate;
        processor = factory.Create(type);
        factory.Publish();
        processor->SetSampleRate(rate, 256);
    }
    void Block()
    {
        signal.ToMono();
        signal.count = 256;
        processor->ProcessAudio(&signal, &script.frame);
        script.Step();
    }
};

// Settles the held notes, then times one block per iteration; reports allocations per block.
void TimeBlocks(benchmark::State& state, Played& p)
{
    for (int b = 0; b < 8; ++b)
        p.Block();
    AllocationCounter counter;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        p.Block();
        ++blocks;
    }
    state.counters["allocs/block"] =
        static_cast<double>(counter.count()) / static_cast<double>(std::max<std::int64_t>(blocks, 1));
}

// args: notes, lowest note.
void BM_JX10Block(benchmark::State& state)
{
    Played p("JX10 AM Synth", 44100);
    const int notes = static_cast<int>(state.range(0));
    for (int k = 0; k < notes; ++k)
        p.script.Start(100 + k, static_cast<float>(state.range(1) + 3 * k), 100.0f);
    TimeBlocks(state, p);
    auto* module = static_cast<JX10SynthModule*>(static_cast<ModuleHostProcessor*>(p.processor.get())->module);
    state.counters["voices"] = module->engine.activeVoices;
}
BENCHMARK(BM_JX10Block)->Args({1, 40})->Args({1, 90})->Args({8, 40})->Args({8, 90})->Unit(benchmark::kMicrosecond);

void BM_TestSynthBlock(benchmark::State& state)
{
    Played p("Test Synth", 48000);
    const int notes = static_cast<int>(state.range(0));
    for (int k = 0; k < notes; ++k)
        p.script.Start(100 + k, 36.0f + static_cast<float>(k), 100.0f);
    TimeBlocks(state, p);
    auto* module = static_cast<StringsModule*>(static_cast<ModuleHostProcessor*>(p.processor.get())->module);
    state.counters["voices"] = module->VoiceCount();
}
BENCHMARK(BM_TestSynthBlock)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// A first instance at a rate no other instance holds builds the 64 tables.
void BM_TestSynthConstructionBuildingTables(benchmark::State& state)
{
    int rate = 40000;
    for (auto _ : state)
    {
        RatedFactory factory;
        factory.api.rate = rate++;
        auto processor = factory.Create("Test Synth");
        benchmark::DoNotOptimize(processor.get());
    }
    state.counters["table MiB"] =
        static_cast<double>(StringNoteTables::kNotes * StringNoteTables::kTableSize * sizeof(double)) /
        (1024.0 * 1024.0);
}
BENCHMARK(BM_TestSynthConstructionBuildingTables)->Unit(benchmark::kMillisecond)->Iterations(3);

// While one instance lives, the next at its rate shares the tables.
void BM_TestSynthConstructionSharingTables(benchmark::State& state)
{
    RatedFactory first;
    first.api.rate = 48000;
    auto holder = first.Create("Test Synth");
    for (auto _ : state)
    {
        RatedFactory factory;
        factory.api.rate = 48000;
        auto processor = factory.Create("Test Synth");
        benchmark::DoNotOptimize(processor.get());
    }
}
BENCHMARK(BM_TestSynthConstructionSharingTables)->Unit(benchmark::kMillisecond);

// One pad table of the lowest note's harmonics (the Test Synth's dearest).
void BM_PadTableBuild(benchmark::State& state)
{
    PadSynthBuilder builder;
    std::vector<PadHarmonic> harmonics;
    for (int k = 1; k < 458; ++k)
        harmonics.push_back({static_cast<float>(k), static_cast<float>(1e-5 / k), 11.0f});
    std::vector<double> table(PadSynthBuilder::kTableSize);
    for (auto _ : state)
    {
        BuildPadSynthTable(builder, harmonics.data(), harmonics.data() + harmonics.size(), table.data(), 192000.0, 41.2,
                           0.9);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_PadTableBuild)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
