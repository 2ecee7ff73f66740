#pragma once

// Per-block timing for the module benchmarks: each iteration's block timed on its own (the
// manual time), the spread reported as mean, 99th percentile and maximum, each also as a share
// of the time the block lasts at its rate.

#include "../trackers/FrameTiming.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace ambrin::bench {

// Room for every block's time, made before the caller starts counting allocations.
inline std::vector<double> BlockTimes()
{
    std::vector<double> us;
    us.reserve(1 << 18);
    return us;
}

// Runs block() once per iteration, timing only the call, into us (BlockTimes()).
template <class Block>
void TimeBlocks(benchmark::State& state, std::vector<double>& us, Block&& block)
{
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        block();
        const auto t1 = std::chrono::steady_clock::now();
        if (us.size() < us.capacity())
            us.push_back(Microseconds(t0, t1));
        state.SetIterationTime(Microseconds(t0, t1) * 1e-6);
    }
}

// The spread of the blocks' times; blockMs is the block's duration at its rate.
inline void ReportBlockShares(benchmark::State& state, std::vector<double>& us, double blockMs)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    const double mean = std::accumulate(us.begin(), us.end(), 0.0) / double(us.size());
    const double p99 = us[std::size_t(double(us.size() - 1) * 0.99)];
    state.counters["block_mean_us"] = mean;
    state.counters["block_p99_us"] = p99;
    state.counters["block_max_us"] = us.back();
    state.counters["share_mean_pct"] = mean / (blockMs * 10.0);
    state.counters["share_p99_pct"] = p99 / (blockMs * 10.0);
    state.counters["block_ms"] = blockMs;
}

} // namespace ambrin::bench
