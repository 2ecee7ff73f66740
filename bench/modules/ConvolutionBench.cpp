// The convolution engine per 256-sample stereo block at 48 kHz for impulse responses of 485,
// 19456, 51200 and 130560 samples: the processor as the audio thread runs it (head, plus any
// wait for the tail thread), the same two-stage convolution with its tail step run inline (all
// the work, on one thread), and a direct FIR of the same length beside them. Then the reverb
// generator at N 51200 and 130560, and cabinet search candidates. Allocations are counted per
// iteration.

#include "kits/convolution/TwoStageConvolver.h"
#include "modules/effects/dsp/CabinetImpulseResponse.h"
#include "modules/effects/dsp/ConvolverProcessor.h"
#include "modules/effects/dsp/ReverbImpulseResponse.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;

void ReportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// A decaying noise response of the given length in each channel.
juce::AudioBuffer<float> Response(int channels, int length)
{
    juce::AudioBuffer<float> ir(channels, length);
    juce::Random random(7);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < length; ++n)
            ir.setSample(c, n, (random.nextFloat() - 0.5f) * std::exp(-3.0f * n / length));
    return ir;
}

void Noise(juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample(c, i, random.nextFloat() - 0.5f);
}

// Mode 1 convolves a mono response into both channels, mode 2 a stereo one.
void BM_ConvolverProcessorBlock(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const juce::AudioBuffer<float> ir = Response(mode == 2 ? 2 : 1, length);
    ConvolverProcessor engine(&ir, kRate);
    engine.setPlayConfigDetails(2, 2, kRate, kBlock); // the rate prepareToPlay reads
    engine.prepareToPlay(kRate, kBlock);
    if (engine.mode() != mode)
    {
        state.SkipWithError("the engine did not prepare in the requested mode");
        return;
    }
    juce::AudioBuffer<float> block(2, kBlock);
    juce::MidiBuffer midi;
    juce::Random random(3);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        state.PauseTiming();
        Noise(block, random);
        // A different left and right keep mode 1 from taking its dual-mono shortcut.
        block.setSample(1, 0, block.getSample(0, 0) + 0.1f);
        state.ResumeTiming();
        engine.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0)[0]);
    }
    ReportAllocations(state, counter);
    engine.releaseResources();
}
BENCHMARK(BM_ConvolverProcessorBlock)
    ->ArgsProduct({{485, 19456, 51200, 130560}, {1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// One channel with its tail step inline: the whole work of a block, head and tail.
void BM_TwoStageInlineBlock(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const juce::AudioBuffer<float> ir = Response(1, length);
    ambrin::convolution::TwoStageConvolver convolver;
    if (!convolver.init(kBlock, 8192, ir.getReadPointer(0), static_cast<std::size_t>(length)))
    {
        state.SkipWithError("init failed");
        return;
    }
    std::vector<float> in(kBlock), out(kBlock);
    juce::Random random(5);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        for (float& x : in)
            x = random.nextFloat() - 0.5f;
        convolver.process(in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out[0]);
    }
    ReportAllocations(state, counter);
}
BENCHMARK(BM_TwoStageInlineBlock)->Arg(485)->Arg(19456)->Arg(51200)->Arg(130560)->Unit(benchmark::kMicrosecond);

// The same response as a direct FIR over a history ring, one channel.
void BM_DirectFirBlock(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const juce::AudioBuffer<float> ir = Response(1, length);
    const float* h = ir.getReadPointer(0);
    std::vector<float> history(static_cast<std::size_t>(length) + kBlock, 0.0f), out(kBlock);
    juce::Random random(5);
    for (auto _ : state)
    {
        // The newest block at the end of the history, the oldest samples dropped.
        std::copy(history.begin() + kBlock, history.end(), history.begin());
        for (int i = 0; i < kBlock; ++i)
            history[static_cast<std::size_t>(length) + static_cast<std::size_t>(i)] = random.nextFloat() - 0.5f;
        for (int i = 0; i < kBlock; ++i)
        {
            const float* x = history.data() + length + i;
            float sum = 0.0f;
            for (int k = 0; k < length; ++k)
                sum += h[k] * x[-k];
            out[static_cast<std::size_t>(i)] = sum;
        }
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_DirectFirBlock)->Arg(485)->Arg(19456)->Arg(51200)->Arg(130560)->Unit(benchmark::kMicrosecond);

// GENERATE: the reverb response of a seed whose top byte gives N = 512 x that byte.
void BM_GenerateReverb(benchmark::State& state)
{
    const std::uint64_t top = static_cast<std::uint64_t>(state.range(0)) / 512;
    const std::uint64_t seed = (top << 56) | 0x0030F8FA0DEAAB4ull;
    juce::AudioBuffer<float> buffer;
    for (auto _ : state)
    {
        GenerateReverbImpulseResponse(seed, buffer);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
    }
    state.counters["N"] = buffer.getNumSamples();
}
BENCHMARK(BM_GenerateReverb)->Arg(51200)->Arg(130560)->Unit(benchmark::kMillisecond);

// One candidate of the cabinet search: a generated response and its spectrum.
void BM_CabinetSearchCandidate(benchmark::State& state)
{
    juce::AudioBuffer<float> ir(1, 512);
    float spectrum[kCabinetSpectrumBins];
    std::int64_t seed = 1;
    for (auto _ : state)
    {
        GenerateCabinetImpulseResponse(seed++, ir);
        ComputeCabinetSpectrum(512, ir.getReadPointer(0), spectrum);
        benchmark::DoNotOptimize(spectrum[0]);
    }
    state.counters["candidates_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CabinetSearchCandidate)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
