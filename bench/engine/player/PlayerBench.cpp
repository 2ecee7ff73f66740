// One host block through engine, player and output stage, and the additive resynthesis of
// partial tracks. Allocation counts are per block, measured after warm-up.

#include "engine/player/PartialsResynthesis.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace ambrin {

using namespace ambrin::test;

namespace {

// range(0): block size; range(1): chains of one pass-through module each (0 = empty patch).
void BM_EngineBlock(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const int chains = static_cast<int>(state.range(1));
    PlayerRig rig;
    // With three chains the modules go to 6, 7 and 8; with 0 the loop adds nothing and the patch
    // stays empty.
    for (int c = 0; c < chains; ++c)
        rig.AddChain({rig.Place(6 + c, PassThrough("pass"))});
    rig.engine.Prepare(48000, block);

    SignalValue input(block);
    MonoBlock* in = input.ToMono();
    for (int i = 0; i < block; ++i)
        in->samples[i] = static_cast<float>(std::sin(0.05 * i));
    StereoBlock output{};
    for (int warm = 0; warm < 16; ++warm)
    {
        output.count = block;
        rig.engine.ProcessBlock(&input, &output, -1, {}, nullptr, -1);
    }

    AllocationCounter counter;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        // Written anew for each block, as in the warm-up, so that no call depends on what the
        // previous one left there.
        output.count = block;
        rig.engine.ProcessBlock(&input, &output, -1, {}, nullptr, -1);
        benchmark::DoNotOptimize(output.left[0]);
        ++blocks;
    }
    // Only timed blocks are in the divisor, and the counter was made after the warm-up, so the
    // sixteen warm-up blocks enter neither figure.
    state.counters["allocs/block"] = static_cast<double>(counter.count()) / static_cast<double>(blocks);
}
BENCHMARK(BM_EngineBlock)
    ->Args({128, 0})
    ->Args({256, 0})
    ->Args({128, 3})
    ->Args({256, 3})
    ->Unit(benchmark::kMicrosecond);

void BM_ResynthesizePartials(benchmark::State& state)
{
    PartialsBlock p{};
    // Starts at 1 because 0.5f / i would divide by zero at 0; entry 0 keeps its initial value.
    // Entry 2 gets frequency 220 and amplitude 0.25.
    for (int i = 1; i < 256; ++i)
    {
        p.frequency[i] = 110.0f * i;
        p.amplitude[i] = 0.5f / i;
        p.phase[i] = static_cast<float>(std::fmod(0.7 * i, 6.283185307179586));
    }
    // Kept across iterations, so only the first block starts from a fresh state.
    ResynthState resynthesis;
    float out[256];
    AllocationCounter counter;
    for (auto _ : state)
    {
        ResynthesizePartials(p, resynthesis, out, 1.0f);
        benchmark::DoNotOptimize(out[0]);
        // Runs inside the timed loop, so its 255 remainder calls are part of the figure. The
        // remainder wraps to between -pi and pi: 3.0 + 0.9 = 3.9 becomes about -2.38.
        for (int i = 1; i < 256; ++i) // the next block's measurement
            p.phase[i] = std::remainder(p.phase[i] + 0.9f, 6.2831855f);
    }
    state.counters["allocs"] = static_cast<double>(counter.count());
}
BENCHMARK(BM_ResynthesizePartials)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
