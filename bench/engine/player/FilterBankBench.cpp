/*
 * Times a filter bank that is fed a sine one sample at a time and read out once per block, and
 * reports throughput in samples; the bank is set up once, so its state carries over from one block
 * to the next.
 */
#include "engine/player/FilterBank.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

namespace ambrin {

namespace {

// One 256-sample block through the owners' bank (256 bands, order 3) and its read-out.
void BM_FilterBankBlock(benchmark::State& state)
{
    std::vector<double> centres(256);
    // Even steps from 0 up to and including 5000: k = 51 gives 1000 and k = 255 gives 5000.
    for (std::size_t k = 0; k < centres.size(); ++k)
        centres[k] = static_cast<double>(k) * 5000.0 / 255.0;
    FilterBank bank;
    const double* p = centres.data();
    bank.Setup(&p, centres.size(), 3, 48000.0f);
    std::vector<float> input(256);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    std::complex<float> out[256];
    float deviations[256];
    for (auto _ : state)
    {
        for (float x : input)
            bank.Update(x);
        bank.ReadBands(out, 0, 256, deviations);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(deviations);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_FilterBankBlock);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
