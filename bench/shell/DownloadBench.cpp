// A 50 MB download from the loopback test server through the download command's transfer into
// a file beside its target: throughput, and the most heap in use during the transfer above
// what was in use before it (sampled at every write), which stays near the 32 KB copy buffer
// however large the file.

#include "shell/Downloads.h"
#include "tests/support/LoopbackHttpServer.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ambrin {

namespace {

constexpr std::int64_t kBytes = std::int64_t{50} * 1024 * 1024;

std::int64_t HeapInUse() { return static_cast<std::int64_t>(mallinfo2().uordblks); }

void BM_Download50MB(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    ambrin::test::LoopbackHttpServer server;
    ambrin::test::LoopbackHttpServer::Answer answer;
    answer.generatedBytes = kBytes;
    server.Serve("/big.bin", answer);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ambrin-download-bench";
    std::filesystem::create_directories(folder);

    std::int64_t peak = 0;
    for (auto _ : state)
    {
        SiblingTemporaryFile file(folder / "big.bin");
        const std::int64_t before = HeapInUse();
        std::int64_t most = 0;
        const TransferResult result = TransferToSink(server.Address("/big.bin"),
                                                     [&](const char* bytes, int count) {
                                                         most = std::max(most, HeapInUse() - before);
                                                         return file.Write(bytes, count);
                                                     },
                                                     {});
        if (result.outcome != TransferResult::Outcome::Complete || result.bytes != kBytes)
            state.SkipWithError("transfer incomplete");
        peak = std::max(peak, most);
        file.Commit();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Download50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
