// The CPU side of the sprite server's frames: a full reset of atlas 0 with 500 textures, a
// steady frame of 2,000 sprites in which 20 textures changed (packing, run cutting, geometry
// and the rasterisation of the changed regions), and run cutting with geometry alone for
// 10,000 quads. The GPU's share (uploads, draws) is not measured here. Each reports heap
// allocations per frame.

#include "render/SecretTexture.h"
#include "render/SpriteFrame.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace ambrin {

namespace {

struct NullTarget final : AtlasTarget
{
    void Upload(int, int, const juce::Image&) override {}
};

void ReportAllocations(benchmark::State& state, const ambrin::test::AllocationCounter& counter)
{
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(counter.count()), benchmark::Counter::kAvgIterations);
}

// A panel's worth of textures: knobs, buttons and labels of a few sizes.
struct Panel
{
    explicit Panel(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto t = std::make_unique<SecretTexture>();
            Paint(*t, i, 0.3f);
            textures.push_back(std::move(t));
        }
    }
    static void Paint(SecretTexture& t, int i, float value)
    {
        t.ClearLayers();
        switch (i % 3)
        {
        case 0:
            t.width = t.height = 64;
            t.PaintKnob(true, SkinRecord::Depth(), "GAIN", "0.3", 0, value);
            break;
        case 1:
            t.width = 120;
            t.height = 40;
            t.PaintTextButton("PRESET", 0, SkinRecord::Depth(), 1, 1);
            break;
        default:
            t.width = 90;
            t.height = 24;
            t.PaintText("LABEL", 1, 1, {0, 0, 1, 1}, 0.6f);
            break;
        }
    }
    // count sprites over the textures, in runs of ten with the same threshold.
    std::vector<SpriteEntry> Sprites(int count) const
    {
        std::vector<SpriteEntry> sprites;
        for (int i = 0; i < count; ++i)
        {
            SpriteEntry s;
            s.x = static_cast<float>(i % 40) * 30.0f;
            s.y = static_cast<float>(i / 40) * 14.0f;
            s.w = 28.0f;
            s.h = 12.0f;
            s.param = static_cast<float>(i / 10 % 5) * 0.2f;
            s.colour = 0xFFFFFFFFu;
            s.texture = textures[static_cast<std::size_t>(i) % textures.size()].get();
            sprites.push_back(s);
        }
        return sprites;
    }
    std::vector<std::unique_ptr<SecretTexture>> textures;
};

// A root view of sprites over a panel's textures, and the frame that packs it.
struct Rig
{
    Rig(int textures, int spriteCount) : panel(textures), sprites(panel.Sprites(spriteCount)) {}

    Panel panel;
    const std::vector<SpriteEntry> sprites;
    SpriteFrame frame;
    NullTarget target;
    TypefaceCache typefaces;
    bool warn[2] = {};
};

void BM_FullResetOfAtlasZero500Textures(benchmark::State& state)
{
    Rig rig(500, 500);
    const SpriteFrame::View views[] = {{&rig.sprites, 0, true, false}};
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        rig.frame.Pack(views, rig.warn);
        benchmark::DoNotOptimize(rig.frame.Upload(rig.target, rig.target, false, 1.0f, rig.typefaces));
    }
    ReportAllocations(state, counter);
}
BENCHMARK(BM_FullResetOfAtlasZero500Textures)->Unit(benchmark::kMillisecond);

// state.range(0) textures changed per frame; with none the frame is the server's own work.
void BM_SteadyFrame2000Sprites(benchmark::State& state)
{
    Rig rig(500, 2000);
    SpriteFrame& frame = rig.frame;
    const SpriteFrame::View first[] = {{&rig.sprites, 0, true, false}};
    frame.Pack(first, rig.warn);
    frame.Upload(rig.target, rig.target, true, 1.0f, rig.typefaces);
    const SpriteFrame::View steady[] = {{&rig.sprites, 0, false, false}};
    int round = 0;
    std::int64_t allocations = 0;
    for (auto _ : state)
    {
        // The panels' own repainting is not the server's work.
        state.PauseTiming();
        ++round;
        for (int k = 0; k < state.range(0); ++k)
            Panel::Paint(*rig.panel.textures[static_cast<std::size_t>(k) * 3], static_cast<int>(k) * 3,
                         0.01f * static_cast<float>(round % 90));
        ambrin::test::AllocationCounter counter;
        state.ResumeTiming();
        frame.Pack(steady, rig.warn);
        frame.Upload(rig.target, rig.target, false, 1.0f, rig.typefaces);
        frame.Build(1280, 800);
        benchmark::DoNotOptimize(frame.geometry.records.data());
        allocations += counter.count();
    }
    state.counters["allocs_per_frame"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SteadyFrame2000Sprites)->Arg(20)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_RunsAndGeometry10000Quads(benchmark::State& state)
{
    Panel panel(300);
    const std::vector<SpriteEntry> sprites = panel.Sprites(10000);
    std::vector<DrawRun> runs;
    SpriteGeometry geometry;
    CutRuns(sprites, runs);
    geometry.Begin(1280, 800);
    geometry.AddView(runs, sprites, 0);
    ambrin::test::AllocationCounter counter;
    for (auto _ : state)
    {
        CutRuns(sprites, runs);
        geometry.Begin(1280, 800);
        geometry.AddView(runs, sprites, 0);
        benchmark::DoNotOptimize(geometry.lit.positions.get());
    }
    ReportAllocations(state, counter);
    state.counters["records"] = static_cast<double>(geometry.records.size());
}
BENCHMARK(BM_RunsAndGeometry10000Quads)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
