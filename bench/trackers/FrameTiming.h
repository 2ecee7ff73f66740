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

// On a shared machine the plain spread is mostly other processes' time. A benchmark that
// loops its input reports also the spread of each input frame's least time over the loops:
// the work's own worst frames. positions[i] is the input frame timed in us[i].
inline void ReportSteadySpread(benchmark::State& state, const std::string& name, const std::vector<double>& us,
                               const std::vector<std::size_t>& positions)
{
    std::vector<double> least;
    for (std::size_t i = 0; i < us.size() && i < positions.size(); ++i)
    {
        if (positions[i] >= least.size())
            least.resize(positions[i] + 1, -1.0);
        double& t = least[positions[i]];
        t = t < 0.0 ? us[i] : std::min(t, us[i]);
    }
    least.erase(std::remove(least.begin(), least.end(), -1.0), least.end());
    if (least.empty())
        return;
    std::sort(least.begin(), least.end());
    state.counters[name + "_steady_p99_us"] = least[std::size_t(double(least.size() - 1) * 0.99)];
    state.counters[name + "_steady_max_us"] = least.back();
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
