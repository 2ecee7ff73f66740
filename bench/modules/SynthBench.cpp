// The built-in synthesisers per 256-sample block through the processor the factory builds
// (frame to MIDI, engine, stereo block): one held note, eight held notes, and eight held notes
// of which one is replaced every block, so that released notes ring on and the sampled
// instruments reach their 32 voices (the FM engine has eight). Reported: mean (the
// benchmark's time) and worst block, the mean of sounding voices and allocations per block.
// Also the one-time generation of the two sample tables.

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/instruments/BuiltInSynths.h"
#include "modules/instruments/SampleTables.h"
#include "tests/modules/instruments/FactoryRig.h"
#include "tests/modules/instruments/SynthTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::AllocationCounter;

const char* const kSynths[] = {"DX10 FM Synth", "MDA E-Piano", "MDA Piano"};

int SoundingVoices(Processor2& synth)
{
    if (auto* dx = dynamic_cast<DX10Synth*>(&synth))
        return static_cast<int>(std::count_if(std::begin(dx->engine.voices), std::end(dx->engine.voices),
                                              [](const DX10Voice& v) { return v.env > 0.0003f; }));
    if (auto* e = dynamic_cast<EPianoSynth*>(&synth))
        return e->engine.activeVoices;
    if (auto* p = dynamic_cast<PianoSynth*>(&synth))
        return p->engine.activeVoices;
    return 0;
}

// Ends the voices that released notes left ringing, between timed blocks.
void SilenceVoices(Processor2& synth)
{
    if (auto* dx = dynamic_cast<DX10Synth*>(&synth))
        for (DX10Voice& v : dx->engine.voices)
            v.env = v.cenv = 0.0f;
    if (auto* e = dynamic_cast<EPianoSynth*>(&synth))
        e->engine.activeVoices = 0;
    if (auto* p = dynamic_cast<PianoSynth*>(&synth))
        p->engine.activeVoices = 0;
}

// args: synth index, notes (1, 8 or 32). Blocks are timed one by one; with 1 and 8 notes the
// held notes are struck anew every 32 blocks, the released ones silenced untimed in between.
void BM_SynthBlock(benchmark::State& state)
{
    ambrin::test::FactoryRig rig;
    auto synth = rig.Create(kSynths[state.range(0)]);
    synth->SetSampleRate(44100, 256);
    const int notes = static_cast<int>(state.range(1));
    const int held = std::min(notes, 8);
    const bool replacing = notes > 8;
    ambrin::test::FrameScript script;
    std::int32_t id = 1;
    SignalValue value(256);
    const auto block = [&] {
        value.count = 256;
        synth->ProcessAudio(&value, &script.frame);
        script.Step();
    };
    const auto strike = [&] {
        while (script.frame.noteCount > 0)
            script.End(script.frame.notes[0].id);
        block();
        SilenceVoices(*synth);
        for (int i = 0; i < held; ++i)
            script.Start(id++, 48.0f + 3.0f * i, 100.0f);
    };
    strike();
    for (int i = 0; i < 200; ++i) // into steady state
    {
        if (replacing)
        {
            script.End(script.frame.notes[0].id);
            script.Start(id, 40.0f + static_cast<float>(id % 40), 100.0f);
            ++id;
        }
        block();
    }

    double worst = 0.0;
    double voices = 0.0;
    std::int64_t blocks = 0;
    std::int64_t allocations = 0;
    for (auto _ : state)
    {
        if (replacing)
        {
            script.End(script.frame.notes[0].id);
            script.Start(id, 40.0f + static_cast<float>(id % 40), 100.0f);
            ++id;
        }
        else if (++blocks % 32 == 0)
            strike();
        AllocationCounter counter;
        const auto start = std::chrono::steady_clock::now();
        block();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += counter.count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds * 1e6);
        voices += SoundingVoices(*synth);
        benchmark::DoNotOptimize(value.AsStereo()->left[255]);
    }
    state.counters["allocs_per_block"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["worst_us"] = worst;
    state.counters["voices"] = benchmark::Counter(voices, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SynthBlock)->ArgsProduct({{0, 1, 2}, {1, 8, 32}})->ArgNames({"synth", "notes"})->UseManualTime();

void BM_GenerateEPianoTable(benchmark::State& state)
{
    std::vector<std::int16_t> table(kEPianoSamples);
    for (auto _ : state)
    {
        GenerateEPianoSamples(table.data());
        ApplyEPianoLoopBlend(table.data());
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_GenerateEPianoTable)->Unit(benchmark::kMillisecond);

void BM_GeneratePianoTable(benchmark::State& state)
{
    std::vector<std::int16_t> table(kPianoSamples);
    for (auto _ : state)
    {
        GeneratePianoSamples(table.data());
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_GeneratePianoTable)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
