// The samplers: one 256-sample block of the sample-bank sampler and of the Quenpler at 1, 8 and
// 32 sounding voices (with heap allocations per block), the scan of a consolidated CAF bank per
// minute of audio, and loading and resampling a group of 30 MB of samples.

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/instruments/sampler/ConsolidatedBank.h"
#include "modules/instruments/sampler/QuenSamplerModule.h"
#include "modules/instruments/sampler/SFZSamplerModule.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/instruments/sampler/MemoryReader.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace ambrin {

namespace {

namespace fs = std::filesystem;
constexpr int kBlock = 256;

std::vector<float> Sine(int count, double frequency, double rate, double amplitude)
{
    std::vector<float> s(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        s[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return s;
}

void WriteWav(const fs::path& path, const std::vector<float>& samples, double rate)
{
    fs::create_directories(path.parent_path());
    fs::remove(path);
    juce::WavAudioFormat wav;
    auto* stream = new juce::FileOutputStream(juce::File(path.string()));
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, rate, 1, 32, {}, 0));
    const float* channels[1] = {samples.data()};
    writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
}

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A folder of banks made once per run: looped sines at 44.1 kHz for keys 36 to 96, an SFZ bank
// of them, a Quenpler description over it, and four 7.5 MB samples at 22.05 kHz.
struct RemovedAtExit
{
    ~RemovedAtExit()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

const fs::path& Banks()
{
    static RemovedAtExit made;
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("ambrin-sampler-bench-" + std::to_string(getpid()));
        std::string sfz = "<group>\ngroup_label=Sines\n";
        for (int key = 36; key <= 96; key += 12)
        {
            std::string name = "s";
            name += std::to_string(key);
            name += ".wav";
            WriteWav(f / name, Sine(44100, 440.0 * std::pow(2.0, (key - 69) / 12.0), 44100.0, 0.2), 44100.0);
            sfz += "<region>\nsample=" + (f / name).string() + "\npitch_keycenter=" + std::to_string(key) +
                   "\nloop_start=1000\nloop_end=40000\n";
        }
        sfz += "<group>\ngroup_label=Large\n";
        for (int part = 0; part < 4; ++part)
        {
            const std::string name = "large" + std::to_string(part) + ".wav";
            WriteWav(f / name, Sine(1875000, 220.0 * (part + 1), 22050.0, 0.2), 22050.0);
            sfz += "<region>\nsample=" + name + "\npitch_keycenter=" + std::to_string(48 + 12 * part) + "\n";
        }
        WriteText(f / "bank.sfz", sfz);
        made.path = f;
        WriteText(f / "inst.txt", "Bench : Instrument\n{\n  source : \"bank.sfz\"\n"
                                  "  all : Layer { program : Sines\n pitch : 1 .. 128\n strike : 1 .. 128 }\n}\n");
        return f;
    }();
    return folder;
}

juce::AudioFormatManager& Formats()
{
    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        formats.registerBasicFormats();
    return formats;
}

void ReportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_block"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// Blocks of a module with voices notes held: the frame ages every block, as a tracker writes it.
void Blocks(benchmark::State& state, TidewellModule& module, ambrin::test::FakeMainAPI& api)
{
    api.grid.PublishGrid();
    api.grid.CopyPendingGrid();
    module.Prepare(0, 48000, kBlock);
    const int voices = static_cast<int>(state.range(0));
    TidewellFrame frame;
    for (int i = 0; i < voices; ++i)
        frame.notes[frame.noteCount++] = NoteRecord::Prefilled(1000 + i, 40.0f + static_cast<float>(i), 100.0f);
    SignalValue value(kBlock);
    module.ProcessAudio(&value, &frame);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        value.count = kBlock;
        module.ProcessAudio(&value, &frame);
        for (int i = 0; i < frame.noteCount; ++i)
            ++frame.notes[i].age;
        benchmark::DoNotOptimize(value.AsStereo()->left[0]);
    }
    ReportAllocations(state, counter);
}

void BM_SampleBankSamplerBlock(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    SFZSamplerModule module(api, juce::File((Banks() / "bank.sfz").string()), LoadData{}, &Formats());
    Blocks(state, module, api);
}
BENCHMARK(BM_SampleBankSamplerBlock)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_QuenplerBlock(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    QuenSamplerModule module(api, juce::File((Banks() / "inst.txt").string()), &Formats());
    Blocks(state, module, api);
}
BENCHMARK(BM_QuenplerBlock)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// One minute of three alternating tones at 44.1 kHz scanned against a list of three records,
// then of three records after a run of others that match nothing.
void BM_ConsolidatedScanPerMinute(benchmark::State& state)
{
    std::vector<float> audio;
    for (int second = 0; second < 60; ++second)
    {
        const std::vector<float> s = Sine(44100, 200.0 * (second % 3 + 1), 44100.0, 0.4);
        audio.insert(audio.end(), s.begin(), s.end());
    }
    ambrin::test::MemoryReader reader({audio}, 44100.0);
    std::string list = "Tones:\n";
    for (int other = 0; other < state.range(0); ++other)
        list += std::string(63, 'F') + static_cast<char>('0' + other % 10) + " 60 00,\n";
    for (char level : {'3', '7', 'B'})
        list += std::string(64, level) + " 60 00,\n";
    const std::vector<RegionListLine> lines = ReadRegionList(list);
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanConsolidatedAudio(reader, lines).size());
}
BENCHMARK(BM_ConsolidatedScanPerMinute)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);

// The groups of a list of n map lines in one group with a stored position for every line.
void BM_ConsolidatedGroups(benchmark::State& state)
{
    std::string list = "Tones:\n";
    std::map<std::int64_t, int> positions;
    for (int i = 0; i < state.range(0); ++i)
    {
        std::string levels(64, '0');
        for (int digit = 0, n = i; digit < 4; ++digit, n /= 16)
            levels[static_cast<std::size_t>(digit)] = "0123456789ABCDEF"[n % 16];
        list += levels + " 60 00,\n";
        positions[256 * static_cast<std::int64_t>(i)] = i + 1;
    }
    const std::vector<RegionListLine> lines = ReadRegionList(list);
    for (auto _ : state)
    {
        SampleGroupList groups;
        BuildConsolidatedGroups(lines, positions, "/banks/Studio Violas.caf", groups);
        benchmark::DoNotOptimize(groups.size());
    }
}
BENCHMARK(BM_ConsolidatedGroups)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// Four samples of 1,875,000 floats at 22.05 kHz (30 MB), read and resampled onto 44.1 kHz.
void BM_LoadAndResample30MBGroup(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    SFZSamplerModule module(api, juce::File((Banks() / "bank.sfz").string()), LoadData{}, &Formats());
    for (auto _ : state)
        benchmark::DoNotOptimize(module.LoadGroup(1, 1, 44100.0));
}
BENCHMARK(BM_LoadAndResample30MBGroup)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
