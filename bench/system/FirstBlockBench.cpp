// Every module the factory table registers, in a patch behind the default tracker through the
// real player: the time and heap calls of the first audio block after the patch loads
// (prepared at 48 kHz, 128 samples), of the first block after a rate change (from 44.1 kHz,
// 256 samples, to 48 kHz, 128 samples), and of a steady block for comparison. Each iteration
// builds the patch anew outside the timing. After the benchmarks, one table of the least
// times per module, worst first.

#include "tests/support/AllocationCounter.h"
#include "tests/system/RegisteredModules.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/BowedPhrase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

struct Least
{
    double seconds = std::numeric_limits<double>::infinity();
    std::int64_t allocations = 0;
};

struct Row
{
    Least load;
    Least rateChange;
    Least steady;
};

std::map<std::string, Row>& Table()
{
    static std::map<std::string, Row> table;
    return table;
}

const std::vector<float>& Phrase(int rate)
{
    static std::map<int, std::vector<float>> phrases;
    auto& p = phrases[rate];
    if (p.empty())
        p = ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), rate);
    return p;
}

// One block timed and counted.
Least TimeBlock(SystemRig& system, const std::vector<float>& x, std::size_t at)
{
    const AllocationCounter counter;
    const auto start = std::chrono::steady_clock::now();
    system.RunBlock(x, at);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, counter.count()};
}

// The block's time is the iteration's; the least one is kept.
void Record(benchmark::State& state, const Least& block, Least& least)
{
    state.SetIterationTime(block.seconds);
    state.counters["heap_calls"] = static_cast<double>(block.allocations);
    if (block.seconds < least.seconds)
        least = block;
}

std::unique_ptr<SystemRig> Loaded(benchmark::State& state, const std::string& typeName, int rate, int block)
{
    auto system = std::make_unique<SystemRig>();
    system->keepMidi = false;
    system->Prepare(rate, block);
    if (const std::string message = system->LoadPatchText(OneModulePatchText(DefaultEntry(typeName))); !message.empty())
    {
        state.SkipWithError(message.c_str());
        return nullptr;
    }
    return system;
}

void FirstBlockAfterLoad(benchmark::State& state, const std::string& typeName)
{
    Row& row = Table()[typeName];
    for (auto _ : state)
    {
        const auto system = Loaded(state, typeName, 48000, 128);
        if (system == nullptr)
            return;
        Record(state, TimeBlock(*system, Phrase(48000), 0), row.load);
    }
}

void FirstBlockAfterRateChange(benchmark::State& state, const std::string& typeName)
{
    Row& row = Table()[typeName];
    for (auto _ : state)
    {
        const auto system = Loaded(state, typeName, 44100, 256);
        if (system == nullptr)
            return;
        for (int b = 0; b < 20; ++b)
            system->RunBlock(Phrase(44100), std::size_t(b) * 256);
        system->Prepare(48000, 128);
        const Least first = TimeBlock(*system, Phrase(48000), 0);
        for (int b = 1; b < 40; ++b)
            system->RunBlock(Phrase(48000), std::size_t(b) * 128);
        const Least steady = TimeBlock(*system, Phrase(48000), 40 * 128);
        Record(state, first, row.rateChange);
        if (steady.seconds < row.steady.seconds)
            row.steady = steady;
    }
}

void PrintTable()
{
    std::vector<std::pair<std::string, Row>> rows(Table().begin(), Table().end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::max(a.second.load.seconds, a.second.rateChange.seconds) >
               std::max(b.second.load.seconds, b.second.rateChange.seconds);
    });
    std::printf("\n%-24s %14s %6s %14s %6s %10s\n", "module", "load 1st (us)", "heap", "rate 1st (us)", "heap",
                "steady (us)");
    for (const auto& [name, r] : rows)
        std::printf("%-24s %14.1f %6lld %14.1f %6lld %10.1f\n", name.c_str(), r.load.seconds * 1e6,
                    static_cast<long long>(r.load.allocations), r.rateChange.seconds * 1e6,
                    static_cast<long long>(r.rateChange.allocations), r.steady.seconds * 1e6);
}

} // namespace

} // namespace ambrin

int main(int argc, char** argv)
{
    using namespace ambrin;
    char folder[] = "/tmp/ambrin-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    setenv("XDG_DATA_HOME", folder, 1);
    for (const std::string& name : RegisteredTypeNames())
    {
        benchmark::RegisterBenchmark(("FirstBlockAfterLoad/" + name).c_str(), FirstBlockAfterLoad, name)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("FirstBlockAfterRateChange/" + name).c_str(), FirstBlockAfterRateChange, name)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    std::filesystem::remove_all(folder);
    return 0;
}
