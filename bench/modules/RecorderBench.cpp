// The note recorders per 256-sample block: recording 8 held notes, and playing back a loop of
// 32 tracks; the LiveTrack's panel drawing 12 x 128 coloured bars and 256 white ones, each with
// heap allocations per block (or per panel frame); and the transcription of a minute of a
// bowed phrase from a WAV file.

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "modules/control/LiveTrackModule.h"
#include "modules/control/LooperModule.h"
#include "platform/UserDataFolder.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"
#include "tools/signals/BowedPhrase.h"

#include "ui/core/InputSnapshot.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

// The grid row given to each processor's constructor and to GetEditRow. Both must use the same
// number, or a switch set here would land in a row that the module under test does not own.
constexpr int kHost = 6;
using LiveTracks::LiveTracksModule;

// Appends v as four bytes, lowest first: 258 becomes 2, 1, 0, 0. The cast to unsigned before the
// shift makes a negative value shift as its plain bit pattern.
void PutInt(std::vector<std::uint8_t>& f, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        f.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// A recording file of `count` tracks of n frames each, `spacing` frames apart, pitches
// stepping through all twelve classes.
std::vector<std::uint8_t> Recording(int count, int n, int spacing)
{
    // The bytes are the integer 1, the track count, then for each track its start, its length n
    // and 13 arrays of n two-byte codes, and last two zero integers. That makes 16 + count * (8 +
    // 26 * n) bytes, so 32 tracks of 60 frames take 50,192.
    std::vector<std::uint8_t> f;
    PutInt(f, 1);
    PutInt(f, count);
    for (int t = 0; t < count; ++t)
    {
        PutInt(f, spacing * t);
        PutInt(f, n);
        for (int array = 0; array < 13; ++array)
            for (int i = 0; i < n; ++i)
            {
                // Array 0 holds the pitch times 100, from 4800 for track 0 to 8300 for track 35;
                // track 36 starts again at 4800. Array 1 is 500 throughout and the other eleven
                // are 80.
                const int code = array == 0 ? 100 * (48 + t % 36) : array == 1 ? 500 : 80;
                // The codes go high byte first, unlike the integers from PutInt: 4800 is written
                // as 0x12, 0xC0.
                f.push_back(static_cast<std::uint8_t>(code >> 8));
                f.push_back(static_cast<std::uint8_t>(code & 0xff));
            }
    }
    PutInt(f, 0);
    PutInt(f, 0);
    return f;
}

void Publish(ambrin::test::FakeMainAPI& api)
{
    api.grid.PublishGrid();
    api.grid.CopyPendingGrid();
}

void reportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter, const char* name)
{
    // The max keeps the divisor at 1 or more, so a run without iterations still gives a finite
    // figure.
    state.counters[name] = benchmark::Counter(static_cast<double>(counter.count()) /
                                              static_cast<double>(std::max<std::int64_t>(1, state.iterations())));
}

void BM_RecorderRecordingEightNotes(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    api.transport.playing = true;
    api.transport.tempo = 120;
    auto processor = std::make_unique<LooperProcessor>(api, kHost, LoadData{});
    auto& module = *static_cast<LooperModule*>(processor->module);
    module.Prepare(0, 44100, 256);
    Publish(api);
    // The switch is written to the edit row, so a second Publish has to follow before the first
    // ProcessFrame.
    api.grid.GetEditRow(kHost)[LiveTracksModule::kRecordSlot].StoreValue(1.0f);
    Publish(api);
    // The tempo and rate repeat those given to the transport and to Prepare and must change with
    // them. Half a second at 44100 Hz is 22,050 samples, about 86.1 blocks of 256.
    const double perBeat = LiveTracksModule::FramesPerBeat(120.0, 44100.0);
    TidewellFrame input;
    std::int32_t nextId = 1;
    std::int64_t block = 0;
    // Overwrites all eight records under ids not used before (1 to 8, then 9 to 16), at the same
    // pitches, 55 to 69 in steps of two.
    const auto restart = [&] {
        input.noteCount = 8;
        for (int i = 0; i < 8; ++i)
            input.notes[i] = NoteRecord::Prefilled(nextId++, 55.0f + 2.0f * static_cast<float>(i), 5.0f);
    };
    restart();
    // Constructed after the setup, so that the allocations of the processor and the first notes
    // stay out of the figure.
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        // Fresh notes every 100 frames close eight tracks; a new recording before the Looper's limit.
        if (block % 100 == 99)
            restart();
        else
            for (int i = 0; i < 8; ++i)
            {
                input.notes[i].pitchRing.Append(55.0f + 2.0f * static_cast<float>(i));
                input.notes[i].levelRing.Append(5.0f);
                ++input.notes[i].age;
            }
        // The position runs from beat 4 for 4000 blocks, about 46 beats, then jumps back to 4.
        // Block 3999 also restarts the notes, so the jump comes right after a change of ids.
        api.transport.beatPosition = 4.0 + static_cast<double>(block % 4000) / perBeat;
        benchmark::DoNotOptimize(module.ProcessFrame(&input));
        ++block;
    }
    reportAllocations(state, counter, "allocs_per_block");
}
BENCHMARK(BM_RecorderRecordingEightNotes);

void BM_RecorderPlayingThirtyTwoTracks(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    api.transport.playing = true;
    api.transport.tempo = 120;
    auto processor = std::make_unique<LooperProcessor>(api, kHost, LoadData{});
    auto& module = *static_cast<LooperModule*>(processor->module);
    module.Prepare(0, 44100, 256);
    Publish(api);
    const std::vector<std::uint8_t> file = Recording(32, 60, 10); // 32 tracks over 4 beats, ~6 sounding
    module.ReadRecording(file.data(), file.size());
    // Set after the read, so this value holds whatever the read leaves there. Four beats of about
    // 86.1 blocks are 344.5, rounded up to 345.
    module.length = 345;
    const double perBeat = LiveTracksModule::FramesPerBeat(120.0, 44100.0);
    TidewellFrame input;
    std::int64_t block = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        // The position only grows here; coming round to the start of the loop is left to the
        // module.
        api.transport.beatPosition = static_cast<double>(block) / perBeat;
        benchmark::DoNotOptimize(module.ProcessFrame(&input));
        ++block;
    }
    state.counters["tracks"] = module.TrackCount();
    reportAllocations(state, counter, "allocs_per_block");
}
BENCHMARK(BM_RecorderPlayingThirtyTwoTracks);

void BM_LiveTrackPanel(benchmark::State& state)
{
    ambrin::test::FakeMainAPI api;
    api.transport.tempo = 120;
    auto processor = std::make_unique<LiveTrackProcessor>(api, kHost, LoadData{});
    auto& module = *static_cast<TrackModule*>(processor->module);
    module.Prepare(0, 44100, 256);
    Publish(api);
    // 12 x 128 tracks, one class after another, all on the panel; the first 256 sound at once.
    const std::vector<std::uint8_t> file = Recording(12 * 128, 4, 0);
    // With a spacing of 0 every track starts at frame 0 and lasts 4 frames, within the length of 8
    // set next.
    module.ReadRecording(file.data(), file.size());
    module.length = 8;
    SpriteEntry area;
    area.w = 1200.0f;
    area.h = 280.0f;
    InputSnapshot mouse;
    KeyPressList keys;
    std::size_t sprites = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        // Emptied on each pass, so that the sprite count read below is that of one panel frame and
        // not a running total.
        module.api.ClearSprites();
        module.RenderPanel(area, mouse, keys, nullptr);
        sprites = module.api.GetSprites().size();
    }
    state.counters["sprites"] = static_cast<double>(sprites);
    reportAllocations(state, counter, "allocs_per_frame");
}
BENCHMARK(BM_LiveTrackPanel);

void BM_TranscribeAMinute(benchmark::State& state)
{
    // The folder is declared before the variable that points to it and so is destroyed after it.
    // Both must come before the first GetUserDataPath call, so that the audio file goes under the
    // temporary folder.
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    std::filesystem::create_directories(GetUserDataPath());
    const std::vector<float> phrase = ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), 44100);
    std::vector<float> minute;
    // Whole copies of the phrase are appended until there are at least 2,646,000 samples, then the
    // resize cuts the excess. The loop ends only if the phrase is not empty.
    while (minute.size() < 60u * 44100u)
        minute.insert(minute.end(), phrase.begin(), phrase.end());
    minute.resize(60u * 44100u);
    {
        // The inner block matters: the writer's destructor completes the WAV header and closes the
        // stream, which must happen before Transcribe opens the file.
        const juce::File file(GetUserDataPath("minute.wav").string());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), 44100, 1, 24, {}, 0));
        const float* channels[] = {minute.data()};
        if (writer == nullptr || !writer->writeFromFloatArrays(channels, 1, static_cast<int>(minute.size())))
        {
            state.SkipWithError("cannot write the audio file");
            return;
        }
    }
    ambrin::test::FakeMainAPI api;
    auto processor = std::make_unique<LiveTrackProcessor>(api, kHost, LoadData{});
    auto& module = *static_cast<TrackModule*>(processor->module);
    // The recorder keeps at most 8,000 blocks (46 s at 44.1 kHz) of the minute.
    for (auto _ : state)
    {
        // Takes the bare file name, matching the one written under the user data path above.
        // Reading the file is part of the timed work.
        module.Transcribe("minute.wav");
        benchmark::DoNotOptimize(module.TrackCount());
    }
    state.counters["blocks"] = module.length;
}
// The count is fixed at two, so the time is the mean of two whole transcriptions.
BENCHMARK(BM_TranscribeAMinute)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
