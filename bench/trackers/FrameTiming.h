#pragma once

// Per-frame timing for the tracker benchmarks: each iteration's frame timed on its own (the
// manual time), the spread reported as mean, 99th percentile and maximum.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <vector>

namespace ambrin::bench {

inline double Microseconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

inline void ReportSpread(benchmark::State& state, const std::string& name, std::vector<double>& us)
{
    std::sort(us.begin(), us.end());
    state.counters[name + "_mean_us"] = std::accumulate(us.begin(), us.end(), 0.0) / double(us.size());
    state.counters[name + "_p99_us"] = us[std::size_t(double(us.size() - 1) * 0.99)];
    state.counters[name + "_max_us"] = us.back();
}

// Runs frame(i) once per iteration, timing only the call; the times go to us.
template <class Frame>
void TimeFrames(benchmark::State& state, std::vector<double>& us, Frame&& frame)
{
    std::size_t i = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        frame(i++);
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(Microseconds(t0, t1));
        state.SetIterationTime(Microseconds(t0, t1) * 1e-6);
    }
}

} // namespace ambrin::bench
