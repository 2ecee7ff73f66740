// The media players: a backing track per 256-sample block through its processor (WAV and
// FLAC files, playing and restarting on the beat), the read-ahead thread's decoding time per
// second of audio (WAV, FLAC, and WAV at another rate), and All Notes per block with 8 notes.
// Each reports heap allocations per block on the calling thread.

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/player/TidewellEngine.h"
#include "formats/Notation.h"
#include "modules/control/AllNotesModule.h"
#include "modules/control/MediaStream.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace ambrin {

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;

struct ScratchFolder
{
    ScratchFolder()
    {
        char pattern[] = "/tmp/ambrin-media-bench-XXXXXX";
        path = ::mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (path != "/tmp")
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

ScratchFolder& Scratch()
{
    static ScratchFolder folder;
    return folder;
}

// A stereo file of seconds of two sines in the given format ("wav" 24-bit or "flac").
std::string AudioFile(const std::string& kind, double seconds, int rate)
{
    std::string path = Scratch().path + "/music" + std::to_string(rate) + "_" +
                       std::to_string(static_cast<int>(seconds * 10)) + "." + kind;
    if (std::filesystem::exists(path))
        return path;
    std::unique_ptr<juce::AudioFormat> format;
    if (kind == "wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::FlacAudioFormat>();
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path));
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(stream.get(), rate, 2, 24, {}, 0));
    static_cast<void>(stream.release());
    const int frames = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> buffer(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        buffer.setSample(0, i, 0.3f * std::sin(0.05f * static_cast<float>(i)));
        buffer.setSample(1, i, 0.3f * std::sin(0.031f * static_cast<float>(i)));
    }
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    return path;
}

void ReportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(counter.count()), benchmark::Counter::kAvgIterations);
}

struct FactoryRig
{
    FactoryRig()
    {
        engine.audioFormats->registerBasicFormats();
        api.transport.playing = true;
        api.transport.tempo = 120;
    }
    std::unique_ptr<Processor2> Create(const std::string& type, const std::string& stateText)
    {
        tree = ParseNotationText("state : {\n" + stateText + "\n}");
        LoadData state;
        state.stateTree = tree.get();
        juce::PluginDescription d;
        d.fileOrIdentifier = type;
        juce::String error;
        auto p = CreateModule(*table, api, engine, d, state, 6, error);
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
        return p;
    }
    ambrin::test::FakeMainAPI api; // 48 kHz
    TidewellEngine engine;
    std::shared_ptr<ModuleConstructors> table = MakeModuleFactoryTable();
    std::unique_ptr<NotationNode> tree;
};

// A backing track per block: a 2.5 s file, decoded ahead into memory, playing and starting
// again on each fifth beat, as the audio thread sees it.
void BM_BackingTrackBlock(benchmark::State& state, const char* kind)
{
    FactoryRig rig;
    auto processor = rig.Create("Backing Track", "file : \"" + AudioFile(kind, 2.5, kRate) + "\"");
    if (processor == nullptr)
    {
        state.SkipWithError("no backing track");
        return;
    }
    SignalValue value(kBlock);
    TidewellFrame frame;
    double beat = 0.0;
    processor->ProcessAudio(&value, &frame);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        rig.api.transport.beatPosition = beat;
        beat += kBlock * 2.0 / kRate;
        value.ToMono();
        benchmark::DoNotOptimize(processor->ProcessAudio(&value, &frame));
    }
    ReportAllocations(state, counter);
}
BENCHMARK_CAPTURE(BM_BackingTrackBlock, wav, "wav");
BENCHMARK_CAPTURE(BM_BackingTrackBlock, flac, "flac");

// The read-ahead decoder's time for one second of audio at the engine's rate: the decoder
// fills the ring while reads empty it.
void BM_ReadAheadSecond(benchmark::State& state, const char* kind, int fileRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::string path = AudioFile(kind, 60.0, fileRate);
    auto stream = std::make_unique<MediaStream>(
        std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(juce::File(path))), kRate);
    static float left[4096], right[4096];
    stream->Seek(stream->HeadLength());
    for (auto _ : state)
    {
        int decoded = 0;
        while (decoded < kRate)
        {
            if (stream->ReadPosition() + 8192 >= stream->TotalLength())
            {
                state.PauseTiming();
                stream->Seek(stream->HeadLength());
                state.ResumeTiming();
            }
            stream->useTimeSlice();
            const int ready = static_cast<int>(std::min<std::int64_t>(stream->FramesReady(), 4096));
            if (ready > 0)
            {
                stream->Read(left, right, ready);
                decoded += ready;
            }
        }
    }
    state.SetLabel("per second of audio");
}
BENCHMARK_CAPTURE(BM_ReadAheadSecond, wav, "wav", kRate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAheadSecond, flac, "flac", kRate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAheadSecond, wav_44100, "wav", 44100)->Unit(benchmark::kMillisecond);

// All Notes per block: 8 notes of the frame each playing its own 2 s sample.
void BM_AllNotesBlock(benchmark::State& state)
{
    const std::string folder = Scratch().path + "/notes";
    std::filesystem::create_directories(folder);
    for (int k = 0; k < 8; ++k)
    {
        std::ofstream out(folder + "/" + std::to_string(60 + k) + "_100.stereo", std::ios::binary);
        const std::int32_t header[3] = {0, 0, 2 * kRate};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        const std::vector<float> samples(2 * kRate, 0.01f * static_cast<float>(k));
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(4 * samples.size()));
        out.write(reinterpret_cast<const char*>(&header[2]), 4);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(4 * samples.size()));
    }
    FactoryRig rig;
    auto processor = rig.Create("All Notes", "folder : \"" + folder + "\"");
    if (processor == nullptr)
    {
        state.SkipWithError("no All Notes");
        return;
    }
    TidewellFrame frame;
    frame.noteCount = 8;
    for (int k = 0; k < 8; ++k)
    {
        frame.notes[k] = NoteRecord::Prefilled(100 + k, 60.0f + static_cast<float>(k), 100.0f);
        frame.notes[k].startLevel = 100.0f;
    }
    SignalValue value(kBlock);
    int blocks = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        value.ToMono();
        processor->ProcessFrame(&frame);
        benchmark::DoNotOptimize(processor->ProcessAudio(&value, &frame));
        // Restart the notes before their samples run out (new ids, as a tracker does).
        if (++blocks == 300)
        {
            blocks = 0;
            for (int k = 0; k < 8; ++k)
            {
                frame.notes[k].id += 10000;
                frame.notes[k].age = 1;
            }
        }
        else
            for (int k = 0; k < 8; ++k)
                ++frame.notes[k].age;
    }
    ReportAllocations(state, counter);
}
BENCHMARK(BM_AllNotesBlock);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
