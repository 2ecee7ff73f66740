// The remote display's costs: one server round's datagrams for 200 changed textures and 2,000
// sprites (serialising only: the socket is not measured), the peer's reading of one texture
// and one sprite datagram, and the Remote module's frame without a script and with a
// pass-through "Example.lua", with the worst of 10,000 single blocks as a counter against the
// budget of 5 % of a 128-sample block at 48 kHz (2.67 ms). Each reports heap allocations per
// iteration.
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "platform/UserDataFolder.h"
#include "render/RemoteDisplay.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/support/AllocationCounter.h"
#include "ui/remote/RemoteModule.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

namespace fs = std::filesystem;

double ThreadMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

void ReportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// A drawn texture with about 300 bytes of commands in its colour and depth layers.
void Paint(SecretTexture& t, int i)
{
    t.ClearLayers();
    for (int k = 0; k < 8; ++k)
    {
        t.GetLayer(kColourLayer).SetColour(GreyColour(0.1f * static_cast<float>(k)));
        t.GetLayer(kColourLayer).FillRect(0.1f * static_cast<float>(k), 0.0f, 0.1f, 1.0f, 0.0f);
    }
    t.GetLayer(kDepthLayer).DrawText("KNOB", 1, 1, 0.0f, 0.0f, 1.0f, static_cast<float>(i % 7) * 0.1f);
}

void BM_ServerRoundOf200TexturesAnd2000Sprites(benchmark::State& state)
{
    std::vector<std::unique_ptr<SecretTexture>> textures;
    for (int i = 0; i < 200; ++i)
    {
        textures.push_back(std::make_unique<SecretTexture>());
        Paint(*textures.back(), i);
    }
    std::vector<SpriteEntry> sprites(2000);
    for (std::size_t i = 0; i < sprites.size(); ++i)
    {
        sprites[i].x = static_cast<float>(i % 40) * 20.0f;
        sprites[i].y = static_cast<float>(i / 40) * 10.0f;
        sprites[i].w = 18.0f;
        sprites[i].h = 8.0f;
        sprites[i].texture = textures[i % textures.size()].get();
    }
    std::vector<std::uint8_t> datagram;
    datagram.reserve(remotedisplay::kMaxDatagram);
    std::uint8_t list[remotedisplay::kMaxSpriteDatagram];
    std::size_t bytes = 0;
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        bytes = 0;
        std::uint8_t marker[remotedisplay::kRoundMarkerBytes];
        bytes += static_cast<std::size_t>(remotedisplay::WriteRoundMarker(1, marker));
        for (const auto& t : textures)
            bytes += static_cast<std::size_t>(remotedisplay::WriteTextureDatagram(*t, datagram));
        for (std::size_t first = 0; first < sprites.size(); first += remotedisplay::kSpritesPerDatagram)
        {
            const std::size_t n = std::min<std::size_t>(remotedisplay::kSpritesPerDatagram, sprites.size() - first);
            bytes += static_cast<std::size_t>(
                remotedisplay::WriteSpriteDatagram(std::span<const SpriteEntry>(sprites).subspan(first, n), list));
        }
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, counter);
    state.counters["bytes_per_round"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ServerRoundOf200TexturesAnd2000Sprites)->Unit(benchmark::kMicrosecond);

void BM_PeerReadsOneDatagram(benchmark::State& state)
{
    SecretTexture t;
    Paint(t, 3);
    std::vector<std::uint8_t> texture;
    remotedisplay::WriteTextureDatagram(t, texture);
    std::vector<SpriteEntry> sprites(remotedisplay::kSpritesPerDatagram);
    for (SpriteEntry& s : sprites)
        s.texture = &t;
    std::vector<std::uint8_t> list(remotedisplay::kMaxSpriteDatagram);
    list.resize(static_cast<std::size_t>(remotedisplay::WriteSpriteDatagram(sprites, list.data())));
    const std::vector<std::uint8_t>& datagram = state.range(0) == 0 ? texture : list;

    auto inbox = std::make_unique<remotedisplay::PeerInbox>();
    // Every slot's layers grown once, as a running link leaves them.
    for (int i = 0; i < 2 * remotedisplay::kRingEntries; ++i)
    {
        remotedisplay::ReadPeerDatagram(texture.data(), static_cast<int>(texture.size()), *inbox);
        if (inbox->textures.Front() != nullptr)
            inbox->textures.Release();
    }
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        remotedisplay::ReadPeerDatagram(datagram.data(), static_cast<int>(datagram.size()), *inbox);
        // The panel's side, so that the rings never fill.
        while (inbox->textures.Front() != nullptr)
            inbox->textures.Release();
        while (inbox->sprites.Front() != nullptr)
            inbox->sprites.Release();
    }
    ReportAllocations(state, counter);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(datagram.size()));
}
BENCHMARK(BM_PeerReadsOneDatagram)->Arg(0)->Arg(1)->ArgNames({"sprites"});

void BM_RemoteModuleFrame(benchmark::State& state)
{
    const fs::path home = fs::temp_directory_path() / ("ambrin-remote-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.string().c_str(), 1);
    if (state.range(0) != 0)
        std::ofstream(fs::path(GetUserDataFolder("Lua")) / "Example.lua")
            << "function Initialize() Parameter(0, 'Level') end\n"
               "function Render() for i = 1, 20 do DrawSprite(1 + i % 19, 0.05 * i, 0.5, 0.1, 0.1) end end\n"
               "function Process(notes, a, b) return notes end\n";
    // The link's thread waits on a port of its own, away from a running display.
    RemoteModule::peerPortForNewModules = 40000 + static_cast<int>(::getpid() % 1000) * 2;
    ambrin::test::FakeMainAPI api;
    RemoteModule module(api, LoadData{});
    module.Prepare(0, 48000, 256);
    ambrin::test::NoteInputs in;
    for (int i = 0; i < TidewellFrame::kNewNoteLimit; ++i)
        in.Start(1 + i, 40.0f + static_cast<float>(i), 40.0f);
    SignalValue audio(256);
    audio.ToStereo();
    RemoteModule::LuaSprite drained;
    const auto Block = [&] {
        benchmark::DoNotOptimize(module.ProcessFrame(&in.frame));
        module.ProcessAudio(&audio, &in.frame);
        in.Next();
        while (module.luaSpriteRing.Pop(drained))
        {
        }
    };
    // The first blocks build the script's tables; the measured ones follow them.
    for (int i = 0; i < 100; ++i)
        Block();
    // Wall time and the thread's own CPU time per block: on a loaded machine the worst wall
    // times are the scheduler's slices, which the CPU time leaves out.
    std::vector<double> micros(10000), cpuMicros(10000);
    for (std::size_t i = 0; i < micros.size(); ++i)
    {
        const double cpu0 = ThreadMicros();
        const auto start = std::chrono::steady_clock::now();
        Block();
        micros[i] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        cpuMicros[i] = ThreadMicros() - cpu0;
    }
    std::sort(micros.begin(), micros.end());
    std::sort(cpuMicros.begin(), cpuMicros.end());
    const double worst = micros.back();
    state.counters["p999_of_10000_us"] = micros[micros.size() * 999 / 1000];
    state.counters["p99_of_10000_us"] = micros[micros.size() * 99 / 100];
    state.counters["worst_cpu_of_10000_us"] = cpuMicros.back();
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
        Block();
    ReportAllocations(state, counter);
    state.counters["worst_of_10000_us"] = worst;
    state.counters["budget_us"] = 0.05 * 128.0 / 48000.0 * 1e6;
    if (module.lua != nullptr)
        state.counters["script_arena_bytes"] = static_cast<double>(module.lua->arena().Used());
    fs::remove_all(home);
}
BENCHMARK(BM_RemoteModuleFrame)->Arg(0)->Arg(1)->ArgNames({"script"})->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
