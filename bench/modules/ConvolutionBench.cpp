// The convolution engine per 256-sample stereo block at 48 kHz for impulse responses of 485,
// 19456, 51200 and 130560 samples: the processor as the audio thread runs it (head, plus any
// wait for the tail thread), the same two-stage convolution with its tail step run inline (all
// the work, on one thread), and a direct FIR of the same length beside them. Then the reverb
// generator at N 51200 and 130560, and cabinet search candidates. Allocations are counted per
// iteration. The stages of the threaded convolver are timed apart: head, hand-over to the
// tail thread and blocked wait per block, and the tail step where it runs.

#include "kits/convolution/TwoStageConvolver.h"
#include "modules/effects/dsp/CabinetImpulseResponse.h"
#include "modules/effects/dsp/ConvolverProcessor.h"
#include "modules/effects/dsp/ReverbImpulseResponse.h"
#include "tests/support/AllocationCounter.h"

#include "../trackers/FrameTiming.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace ambrin {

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

void Noise(std::vector<float>& block, juce::Random& random)
{
    for (float& x : block)
        x = random.nextFloat() - 0.5f;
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
        Noise(in, random);
        convolver.process(in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out[0]);
    }
    ReportAllocations(state, counter);
}
BENCHMARK(BM_TwoStageInlineBlock)->Arg(485)->Arg(19456)->Arg(51200)->Arg(130560)->Unit(benchmark::kMicrosecond);

// The processor's own threaded convolver (one channel, a response with a tail) with its stages
// timed apart. Per block: the head (the call less the hand-over and the wait), the hand-over
// to the tail thread and the wait blocked on it, which only blocks that start a tail step
// have. The tail step itself is timed where it runs, from a second convolver of the same
// response that runs it inline. Times are elapsed (steady clock).
class TimedConvolver : public Convolver
{
public:
    double handOverUs = 0.0; // this block's
    double waitUs = 0.0;
    bool stepped = false;

protected:
    void startTailProcessing() override
    {
        const auto t0 = std::chrono::steady_clock::now();
        Convolver::startTailProcessing();
        handOverUs += ambrin::bench::Microseconds(t0, std::chrono::steady_clock::now());
        stepped = true;
    }
    void waitForTailProcessing() override
    {
        const auto t0 = std::chrono::steady_clock::now();
        Convolver::waitForTailProcessing();
        waitUs += ambrin::bench::Microseconds(t0, std::chrono::steady_clock::now());
    }
};

class InlineTimedConvolver : public ambrin::convolution::TwoStageConvolver
{
public:
    std::vector<double> stepUs;

protected:
    void startTailProcessing() override
    {
        const auto t0 = std::chrono::steady_clock::now();
        runTailStep();
        stepUs.push_back(ambrin::bench::Microseconds(t0, std::chrono::steady_clock::now()));
    }
};

void BM_ConvolverStages(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const juce::AudioBuffer<float> ir = Response(1, length);
    TimedConvolver threaded;
    InlineTimedConvolver inlined;
    constexpr std::size_t kTail = 8192;
    if (!threaded.init(kBlock, kTail, ir.getReadPointer(0), static_cast<std::size_t>(length)) ||
        !inlined.init(kBlock, kTail, ir.getReadPointer(0), static_cast<std::size_t>(length)) || !threaded.hasTail())
    {
        state.SkipWithError("no tail at this length");
        return;
    }
    const auto blocks = static_cast<std::size_t>(state.max_iterations);
    std::vector<double> head, handOver, waits;
    head.reserve(blocks);
    handOver.reserve(blocks / 8 + 1);
    waits.reserve(blocks / 8 + 1);
    inlined.stepUs.reserve(blocks / 8 + 1);
    std::vector<float> in(kBlock), out(kBlock);
    juce::Random random(5);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        Noise(in, random);
        threaded.handOverUs = threaded.waitUs = 0.0;
        threaded.stepped = false;
        const auto t0 = std::chrono::steady_clock::now();
        threaded.process(in.data(), out.data(), kBlock);
        const double call = ambrin::bench::Microseconds(t0, std::chrono::steady_clock::now());
        state.SetIterationTime(call * 1e-6);
        head.push_back(call - threaded.handOverUs - threaded.waitUs);
        if (threaded.stepped)
        {
            handOver.push_back(threaded.handOverUs);
            waits.push_back(threaded.waitUs);
        }
        inlined.process(in.data(), out.data(), kBlock);
    }
    ReportAllocations(state, counter);
    ambrin::bench::ReportSpread(state, "head", head);
    if (!waits.empty())
    {
        ambrin::bench::ReportSpread(state, "handover", handOver);
        ambrin::bench::ReportSpread(state, "wait", waits);
        state.counters["tail_steps"] = double(waits.size());
    }
    if (!inlined.stepUs.empty())
        ambrin::bench::ReportSpread(state, "tail_step", inlined.stepUs);
    state.counters["block_ms"] = 1e3 * kBlock / kRate;
}
BENCHMARK(BM_ConvolverStages)->Arg(19456)->Arg(51200)->Arg(130560)->Iterations(32 * 200)->UseManualTime();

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

} // namespace ambrin

BENCHMARK_MAIN();
