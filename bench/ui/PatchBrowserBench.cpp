// Filling the patch browser over 5,000 patches in 200 folders: at construction, and on a
// click on a folder.
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/pages/PatchSelectorView.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace ambrin {

namespace {

constexpr int kFolders = 200;
constexpr int kPerFolder = 25;

// A fresh user data folder holding the patches, removed afterwards.
struct PatchesFolder
{
    PatchesFolder()
    {
        // mkdtemp writes the chosen name over the X's in place, so this has to be a writable
        // array, and afterwards it holds the path itself.
        char pattern[] = "/tmp/ambrin-bench-XXXXXX";
        home = ::mkdtemp(pattern) != nullptr ? pattern : "";
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        const std::filesystem::path root = std::filesystem::path(home) / "Virelo" / "Patches" / "Ambrin";
        for (int f = 0; f < kFolders; ++f)
        {
            const std::filesystem::path folder = root / ("Folder " + std::to_string(f));
            std::filesystem::create_directories(folder);
            // Each stream is a temporary that closes at the end of its statement, so one file at a
            // time is open.
            for (int p = 0; p < kPerFolder; ++p)
                std::ofstream(folder / ("Patch " + std::to_string(p) + ".patch")) << "x";
        }
        api.product.editionCode = 30;
    }
    ~PatchesFolder()
    {
        // The error_code overload reports a failed removal here instead of throwing out of a
        // destructor.
        std::error_code ignored;
        if (!home.empty())
            std::filesystem::remove_all(home, ignored);
    }
    std::string home;
    racktest::PatchesFolderAPI api;
};

// The files are written once, before the loop; each iteration then builds and destroys a whole
// view, so the time covers both.
void BrowserConstruction(benchmark::State& state)
{
    PatchesFolder folder;
    std::size_t rows = 0;
    for (auto _ : state)
    {
        PatchSelectorView view(&folder.api, nullptr);
        rows = view.Column(0).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BrowserConstruction)->Unit(benchmark::kMillisecond);

void BrowserFolderClick(benchmark::State& state)
{
    PatchesFolder folder;
    PatchSelectorView view(&folder.api, nullptr);
    // The last row of the first column: 201 rows would give index 200. It is looked up before the
    // loop, so the search is not timed.
    const int index = static_cast<int>(view.Column(0).size()) - 1;
    std::size_t rows = 0;
    for (auto _ : state)
    {
        // The same view takes the same click each time, which leaves its construction out of the
        // measurement.
        view.ItemClicked(index, 0);
        rows = view.Column(1).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BrowserFolderClick)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ambrin
