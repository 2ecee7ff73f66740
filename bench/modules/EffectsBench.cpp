// The effect modules per 256-sample block through their processors (mono and stereo): the WOOG
// Filter and the VA Ladder, the Delay, Flanger, Chorus and Clean Drive, the Tube Amp at DRIVE 1
// (its triode solved by Newton's method at twice the rate) and the RadovUdur; each clipper kind
// over 512 oversampled samples, Oversampling<F, 4> per 256 input samples, and the RadovUdur's
// response curve as a knob drag recomputes it. Each benchmark reports heap allocations per
// iteration; the modules' blocks their mean, 99th percentile and largest time, also as shares
// of the block's duration (the Tube Amp's time is that of its blocks alone).

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/effects/ChorusModule.h"
#include "modules/effects/DelayModule.h"
#include "modules/effects/FlangerModule.h"
#include "modules/effects/OverdriveModule.h"
#include "modules/effects/TubeAmpModule.h"
#include "modules/effects/VALadderModule.h"
#include "modules/effects/WernerMoogModule.h"
#include "modules/effects/dsp/HardClippers.h"
#include "modules/effects/dsp/Oversampling.h"
#include "modules/umber/radovudur/RadovUdurModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include "BlockTiming.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

constexpr int kBlock = 256;

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// One second of a 220 Hz sine at 48 kHz, computed once; the benchmarks copy their blocks from it
// so that they time the filters and not the sine.
const std::vector<float>& Signal()
{
    static const std::vector<float> signal = [] {
        std::vector<float> x(48000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5f * std::sin(0.0288f * static_cast<float>(i));
        return x;
    }();
    return signal;
}

// count samples of the signal from offset (wrapping), scaled.
void Fill(float* samples, int offset, int count = kBlock, float gain = 1.0f)
{
    const std::vector<float>& x = Signal();
    for (int i = 0; i < count; ++i)
        samples[i] = gain * x[static_cast<std::size_t>(offset + i) % x.size()];
}

template <class Processor>
void ModuleBlocks(benchmark::State& state, bool stereo, void (*settings)(ambrin::test::FakeMainAPI&, int))
{
    constexpr int kHost = 6;
    ambrin::test::FakeMainAPI api;
    settings(api, kHost);
    LoadData data;
    Processor processor(api, kHost, data);
    processor.SetSampleRate(48000, kBlock);
    SignalValue value(kBlock);
    TidewellFrame frame;
    int offset = 0;
    std::vector<double> times = ambrin::bench::BlockTimes();
    ambrin::test::AllocationCounter counter;
    ambrin::bench::TimeBlocks(state, times, [&] {
        if (stereo)
        {
            StereoBlock* s = value.ToStereo();
            Fill(s->left, offset);
            Fill(s->right, offset + 7);
        }
        else
            Fill(value.ToMono()->samples, offset);
        offset += kBlock;
        processor.ProcessAudio(&value, &frame);
        benchmark::DoNotOptimize(value.block);
    });
    reportAllocations(state, counter);
    ambrin::bench::ReportBlockShares(state, times, kBlock * 1000.0 / 48000.0);
}

void WoogSettings(ambrin::test::FakeMainAPI& api, int host)
{
    const float values[] = {0.5f, 0.0f, 0.4f, 0.0f, 1.0f, 0.0f, 0.3f};
    for (int slot = 0; slot < 7; ++slot)
        api.grid.GetAudioRow(host)[slot].StoreValue(values[slot]);
}

void NoSettings(ambrin::test::FakeMainAPI&, int) {}

void BM_WoogFilterMono(benchmark::State& state) { ModuleBlocks<SynthFilterProcessor>(state, false, WoogSettings); }
void BM_WoogFilterStereo(benchmark::State& state) { ModuleBlocks<SynthFilterProcessor>(state, true, WoogSettings); }
void BM_VALadderMono(benchmark::State& state) { ModuleBlocks<VALadderProcessor>(state, false, NoSettings); }
void BM_VALadderStereo(benchmark::State& state) { ModuleBlocks<VALadderProcessor>(state, true, NoSettings); }
BENCHMARK(BM_WoogFilterMono);
BENCHMARK(BM_WoogFilterStereo);
BENCHMARK(BM_VALadderMono);
BENCHMARK(BM_VALadderStereo);

// The effect kit at its default settings (the Delay's echo of half a second with feedback, the
// Clean Drive's 2x ADAA1 clipping at 4 dB).
void DelaySettings(ambrin::test::FakeMainAPI& api, int host)
{
    const float values[] = {0.5f, 0.25f, 1.0f, 0.0f};
    for (int slot = 0; slot < 4; ++slot)
        api.grid.GetAudioRow(host)[slot].StoreValue(values[slot]);
}
void DriveSettings(ambrin::test::FakeMainAPI& api, int host) { api.grid.GetAudioRow(host)[0].StoreValue(0.1f); }

void BM_DelayMono(benchmark::State& state) { ModuleBlocks<DelayProcessor>(state, false, DelaySettings); }
void BM_DelayStereo(benchmark::State& state) { ModuleBlocks<DelayProcessor>(state, true, DelaySettings); }
void BM_FlangerMono(benchmark::State& state) { ModuleBlocks<FlangerProcessor>(state, false, NoSettings); }
void BM_FlangerStereo(benchmark::State& state) { ModuleBlocks<FlangerProcessor>(state, true, NoSettings); }
void BM_ChorusMono(benchmark::State& state) { ModuleBlocks<ChorusProcessor>(state, false, NoSettings); }
void BM_ChorusStereo(benchmark::State& state) { ModuleBlocks<ChorusProcessor>(state, true, NoSettings); }
void BM_CleanDriveMono(benchmark::State& state) { ModuleBlocks<OverdriveProcessor>(state, false, DriveSettings); }
void BM_CleanDriveStereo(benchmark::State& state) { ModuleBlocks<OverdriveProcessor>(state, true, DriveSettings); }
BENCHMARK(BM_DelayMono);
BENCHMARK(BM_DelayStereo);
BENCHMARK(BM_FlangerMono);
BENCHMARK(BM_FlangerStereo);
BENCHMARK(BM_ChorusMono);
BENCHMARK(BM_ChorusStereo);
BENCHMARK(BM_CleanDriveMono);
BENCHMARK(BM_CleanDriveStereo);

// The pre-amp stages: the Tube Amp at full drive, the RadovUdur at its defaults (its chain runs
// on the left channel and is copied; a mono block becomes stereo).
void FullDrive(ambrin::test::FakeMainAPI& api, int host) { api.grid.GetAudioRow(host)[0].StoreValue(1.0f); }
void RadovUdurDefaults(ambrin::test::FakeMainAPI& api, int host)
{
    for (int slot = 0; slot < RadovUdur::RadovUdurModule::kSlots; ++slot)
        api.grid.GetAudioRow(host)[slot].StoreValue(RadovUdur::RadovUdurModule::kDefaults[slot]);
}

void BM_TubeAmpMono(benchmark::State& state) { ModuleBlocks<TubeAmpProcessor>(state, false, FullDrive); }
void BM_TubeAmpStereo(benchmark::State& state) { ModuleBlocks<TubeAmpProcessor>(state, true, FullDrive); }
void BM_RadovUdurMono(benchmark::State& state) { ModuleBlocks<RadovUdurProcessor>(state, false, RadovUdurDefaults); }
void BM_RadovUdurStereo(benchmark::State& state) { ModuleBlocks<RadovUdurProcessor>(state, true, RadovUdurDefaults); }
BENCHMARK(BM_TubeAmpMono)->UseManualTime();
BENCHMARK(BM_TubeAmpStereo)->UseManualTime();
BENCHMARK(BM_RadovUdurMono);
BENCHMARK(BM_RadovUdurStereo);

// UpdateResponseCurve as during a drag of the Mid knob: the parameter moves every time.
void BM_RadovUdurResponseCurve(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    LoadData data;
    RadovUdurProcessor processor(api, 6, data);
    processor.SetSampleRate(48000, kBlock);
    auto& module = *static_cast<RadovUdur::RadovUdurModule*>(processor.module);
    RadovUdur::GainProcessor* const gain = module.CurrentProcessor();
    int step = 0;
    for (auto _ : state)
    {
        gain->SetNormalised(RadovUdur::GainProcessor::kMid, static_cast<float>(step++ % 89) / 88.0f);
        module.UpdateResponseCurve(*gain);
        benchmark::DoNotOptimize(module.Curve().values.data());
    }
}
BENCHMARK(BM_RadovUdurResponseCurve);

template <class Kind>
void BM_HardClip512(benchmark::State& state)
{
    std::unique_ptr<BaseNL> clipper = std::make_unique<HardClip<Kind>>();
    clipper->Prepare(96000.0, 512);
    float samples[512];
    int offset = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        Fill(samples, offset, 512, 6.0f); // mostly clipped
        offset += 512;
        clipper->ProcessBlock(samples, 512);
        benchmark::DoNotOptimize(samples);
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_HardClip512<StandardNL>);
BENCHMARK(BM_HardClip512<ADAA1>);
BENCHMARK(BM_HardClip512<ADAA2>);

template <int F>
void BM_Oversampling256(benchmark::State& state)
{
    std::unique_ptr<BaseOversampling> os = std::make_unique<Oversampling<F, 4>>();
    os->Prepare(48000.0f);
    float samples[kBlock];
    int offset = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        Fill(samples, offset);
        offset += kBlock;
        for (float& s : samples)
        {
            os->Upsample(s);
            s = os->Downsample();
        }
        benchmark::DoNotOptimize(samples);
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_Oversampling256<1>);
BENCHMARK(BM_Oversampling256<2>);
BENCHMARK(BM_Oversampling256<4>);
BENCHMARK(BM_Oversampling256<8>);
BENCHMARK(BM_Oversampling256<16>);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
