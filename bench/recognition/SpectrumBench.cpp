// Cost of the recognisers' spectral front end per 256-sample frame, and of the raw FFTs the
// other front ends will build on. Each benchmark also reports heap allocations per call.

#include "kits/fft/FourierTransform.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/STFT.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

std::vector<float> tone(std::size_t n, double step)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = float(0.4 * std::sin(step * double(i)) + 0.1 * std::sin(3.1 * step * double(i)));
    return x;
}

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_call"] = benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// Push one 256-sample frame, then the Welch-windowed 8192-point magnitude spectrum of the
// 2048-sample history: the recognisers' per-frame work at 44.1 kHz.
void BM_WindowedSpectrum8192(benchmark::State& state)
{
    ambrin::STFT stft(2048, 8192, ambrin::windowWelch, std::uint32_t(state.range(0)));
    const auto block = tone(256, 0.05);
    std::vector<float> magnitudes(1024);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        stft.PushSamples(block.data(), 256, 0.33f);
        stft.WindowedFFT(magnitudes.data(), 1024);
        benchmark::DoNotOptimize(magnitudes.data());
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_WindowedSpectrum8192)->Arg(0)->Arg(1)->ArgName("backend");

// The spectrum processor's block at each rate family and multiple (spectrum every 256 x k).
void BM_SpectrumProcessorBlock(benchmark::State& state)
{
    auto processor = ambrin::CreateGuitarSpectrumProcessor(int(state.range(0)), ambrin::SpectrumOwner::polyphonic);
    const auto block = tone(256, 0.05);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(processor->PushBlock(block.data(), 256, 0.33f));
        processor->pendingSamples = 0;
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_SpectrumProcessorBlock)->Arg(44100)->Arg(48000)->Arg(96000)->ArgName("rate");

template <typename T>
void BM_RealForward(benchmark::State& state)
{
    const auto n = std::size_t(state.range(0));
    ambrin::fft::RealFFT<T> fft(n);
    ambrin::fft::AlignedBuffer<T> x(n);
    ambrin::fft::AlignedBuffer<std::complex<T>> spectrum(fft.bins());
    const auto signal = tone(n, 0.01);
    std::copy(signal.begin(), signal.end(), x.begin());
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        fft.forward(x.data(), spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_RealForward<float>)->Arg(512)->Arg(2048)->Arg(4096)->Arg(8192)->Arg(16384);
BENCHMARK(BM_RealForward<double>)->Arg(4096)->Arg(8192);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
