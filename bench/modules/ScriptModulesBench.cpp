// The Lua script module's frame with the interpreter only (the sandbox keeps the JIT off): a
// script that passes 64 notes through and draws 100 sprites per frame, with the mean from the
// benchmark and the 99th percentile of single frames as a counter; and the code module's
// "SAVE" on a generated tree of 10,000 entries. Each reports heap allocations per iteration.

#include "engine/core/LoadData.h"
#include "modules/notes/CodeTree.h"
#include "modules/notes/LuaModule.h"
#include "platform/UserDataFolder.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ambrin {

namespace {

namespace fs = std::filesystem;

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// A data home of its own for the script, removed afterwards.
struct ScriptHome
{
    ScriptHome()
    {
        home = fs::temp_directory_path() / ("ambrin-bench-" + std::to_string(::getpid()));
        fs::create_directories(home);
        ::setenv("XDG_DATA_HOME", home.string().c_str(), 1);
    }
    ~ScriptHome() { fs::remove_all(home); }
    fs::path Write(const std::string& name, const std::string& text) const
    {
        const fs::path file = fs::path(GetUserDataFolder("Lua")) / name;
        std::ofstream(file) << text;
        return file;
    }
    fs::path home;
};

void BM_LuaPassThroughWith64NotesAnd100Sprites(benchmark::State& state)
{
    ScriptHome home;
    const fs::path file =
        home.Write("Bench.lua", "function Initialize() Parameter(0, 'Level') end\n"
                                "function Render(notes, time, x, y)\n"
                                "  for i = 1, 100 do DrawSprite(2 + i % 20, 0.01 * i, y, 0.1, 0.1) end\n"
                                "  return notes\n"
                                "end\n");
    ambrin::test::FakeMainAPI api;
    LuaModule module(api, juce::File(juce::String(file.string())), LoadData{});
    module.Prepare(0, 48000, 256);
    ambrin::test::NoteInputs in;
    for (int i = 0; i < TidewellFrame::kMaxNotes; ++i)
        in.Start(1 + i, 30.0f + static_cast<float>(i), 40.0f);
    module.ProcessFrame(&in.frame);
    std::vector<double> micros;
    micros.reserve(1 << 20);
    LuaModule::LuaSprite drained;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(module.ProcessFrame(&in.frame));
        const auto end = std::chrono::steady_clock::now();
        if (micros.size() < micros.capacity())
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        in.Next();
        while (module.spriteQueue.Pop(drained))
        {
        }
    }
    reportAllocations(state, counter);
    if (module.failed.load())
        state.SkipWithError("the script failed");
    if (!micros.empty())
    {
        std::sort(micros.begin(), micros.end());
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_LuaPassThroughWith64NotesAnd100Sprites)->Unit(benchmark::kMicrosecond);

// 100 blocks of 99 entries each, every third one naming an earlier entry instead of a number.
std::string GeneratedTree()
{
    std::string text = "root : {\n";
    for (int block = 0; block < 100; ++block)
    {
        // Appended piece by piece: g++ 12 misreads "lit" + std::string as overlapping copies.
        text += "  b";
        text += std::to_string(block);
        text += " : {\n";
        for (int entry = 0; entry < 99; ++entry)
        {
            std::string value = entry % 3 == 2 ? "e" : "";
            value += std::to_string(entry % 3 == 2 ? entry - 1 : entry);
            text += "    e";
            text += std::to_string(entry);
            text += " : ";
            text += value;
            text += "\n";
        }
        text += "  }\n";
    }
    text += "}\n";
    return text;
}

void BM_CodeSaveOnTenThousandEntries(benchmark::State& state)
{
    CodeTree tree;
    tree.Load(GeneratedTree());
    std::size_t length = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        const std::string text = tree.GenerateCode();
        length = text.size();
        benchmark::DoNotOptimize(length);
    }
    reportAllocations(state, counter);
    state.counters["text_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_CodeSaveOnTenThousandEntries)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
