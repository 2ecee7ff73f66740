// The dearest patch files a load accepts, each just inside the bounds of formats/PatchText.h:
// an archive of incompressible module files as large as a patch file may be, an archive that
// decompresses to the bound from a few kilobytes, a text of nearly the most tokens and a
// previous-generation document of nearly the most bytes its reader takes. A load
// may run on the host's thread in prepareToPlay, so its time and the memory it holds at its
// peak (the resident set's high-water mark above what was resident before) are its cost.
// Modules are made by a factory that only loads their states, so what is measured is reading.

#include "formats/ArchiveFileTree.h"
#include "formats/PatchText.h"
#include "patches/loading/PreviousPatchReading.h"
#include "tests/formats/CompressionTestSupport.h"
#include "tests/patches/loading/PatchTestSupport.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>

namespace ambrin {

namespace {

using namespace ambrin::test;
namespace fs = std::filesystem;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return 0;
}

// Gives freed heap back (so that what a load allocates shows as resident even where an earlier
// case freed as much) and sets the high-water mark back to what is resident now.
void ResetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string WriteArchive(const fs::path& folder, const std::string& name, const std::string& text,
                         const std::string& moduleFile)
{
    ArchiveFileTree archive;
    archive.WriteFile(name + ".patch", text.data(), static_cast<std::int32_t>(text.size()));
    if (!moduleFile.empty())
        archive.CreateTree(name)->WriteFile("take.bin", moduleFile.data(),
                                            static_cast<std::int32_t>(moduleFile.size()));
    const std::string path = (folder / (name + ".patch")).string();
    archive.Save(path);
    return path;
}

// Just under the token bound: a hundred modules, each with entries of three tokens, which
// count five as read (the parser looks ahead at two of them).
std::string TextNearTheTokenBound()
{
    std::string text = "Tokens : Patch\n{\n   host 5 : Chain\n   {\n   }\n";
    const std::int64_t perModule = (kMaxPatchTokens - 2000) / 100 / 5;
    for (int m = 0; m < 100; ++m)
    {
        text += "   host " + std::to_string(6 + m % 20) + " : Dynamics\n   {\n";
        for (std::int64_t e = 0; e < perModule; ++e)
            text += "      k" + std::to_string(e) + " : 0.50\n";
        text += "   }\n";
    }
    return text + "}";
}

// A previous-generation document just inside its reader's bounds: elements with long values
// up to the byte bound, fewer than the element bound.
std::string DocumentNearTheXmlBound()
{
    const std::string value(200, 'v');
    std::string text = "<PATCH>";
    for (int i = 0; text.size() + 300 < static_cast<std::size_t>(previous_patch::kMaxFileBytes); ++i)
        text += "<k" + std::to_string(i % 1000) + " value=\"" + value + "&amp;\"/>";
    return text + "</PATCH>";
}

void BM_LoadPatchAtTheBound(benchmark::State& state)
{
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    InterfaceRig r;
    r.patches.factory = [](ModuleAPI&, TidewellEngine&, const juce::PluginDescription& d, const LoadData& load, int,
                           juce::String&) -> std::unique_ptr<Processor2> {
        auto p = std::make_unique<StateProcessor>(d.name);
        p->LoadState(load);
        return p;
    };
    r.patches.LoadDefaultModules();
    const std::string small = "Big : Patch\n{\n   host 5 : Chain\n   {\n   }\n   host 9 : Recorder\n   {\n      file : "
                              "\"take.bin\"\n   }\n}";
    const std::int64_t fileBytes = kMaxPatchBytes - (1 << 20);
    std::string path;
    switch (state.range(0))
    {
    case 0: path = WriteArchive(home.path(), "Big", small, RandomBytes(static_cast<std::size_t>(fileBytes), 7)); break;
    case 1:
        path = WriteArchive(home.path(), "Big", small, std::string(static_cast<std::size_t>(fileBytes), '\0'));
        break;
    case 2: path = WriteArchive(home.path(), "Big", TextNearTheTokenBound(), ""); break;
    default:
        path = (home.path() / "Old.opatch").string();
        writeFile(path, DocumentNearTheXmlBound());
        break;
    }
    state.SetLabel(std::to_string(fs::file_size(path) >> 10) + " kB on disk");
    long peakKb = 0;
    for (auto _ : state)
    {
        std::string message;
        ResetPeak();
        const long before = StatusKb("VmRSS");
        const bool loaded = r.patches.LoadPatch(path, message);
        peakKb = std::max(peakKb, StatusKb("VmHWM") - before);
        if (!loaded)
            state.SkipWithError(("not loaded: " + message).c_str());
        r.log.clear();
    }
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
}
BENCHMARK(BM_LoadPatchAtTheBound)
    ->ArgName("incompressible_compressible_tokens_opatch")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
