#pragma once

// Per-frame timings of the tracker benchmarks: mean, p99 and max of a run of frames, in
// microseconds, as counters of the benchmark.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <vector>

namespace ambrin::bench {

using Clock = std::chrono::steady_clock;

inline double Microseconds(Clock::time_point a, Clock::time_point b)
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

} // namespace ambrin::bench
