// Cost of rasterising recorded textures: one 64 x 64 knob region (its colour, depth and level
// layers, as the sprite server updates a changed knob) and a whole module panel of 24 slots
// (background plus 24 slot textures, dark skin: colour, depth and level) redrawn into atlas
// images after a reset.

#include "render/Rasteriser.h"
#include "render/SecretTexture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace ambrin {

namespace {

// A list of the layer's commands behind one region, as the atlas copier writes it.
void AppendRegion(DrawCommandBuffer& list, const DrawCommandBuffer& layer, int x, int y, int w, int h)
{
    list.BeginRegion(x, y, w, h);
    list.AppendBytes(layer.data(), static_cast<std::size_t>(layer.length()));
}

void BM_RasteriseKnobRegion(benchmark::State& state)
{
    SecretTexture knob;
    knob.PaintKnob(true, SkinRecord::Depth(), "GAIN", nullptr, 0, 0.6f);
    DrawCommandBuffer colour, depth, level;
    AppendRegion(colour, knob.GetLayer(kColourLayer), 0, 0, 64, 64);
    AppendRegion(depth, knob.GetLayer(kDepthLayer), 0, 0, 64, 64);
    AppendRegion(level, knob.GetLayer(kLevelLayer), 0, 0, 64, 64);

    TypefaceCache typefaces;
    std::vector<juce::Image> images;
    std::vector<juce::Rectangle<int>> rectangles;
    for (auto _ : state)
    {
        images.clear();
        rectangles.clear();
        RasteriseRegions(colour, images, rectangles, false, typefaces, 0.5f);
        RasteriseRegions(depth, images, rectangles, false, typefaces, 0.5f);
        RasteriseRegions(level, images, rectangles, true, typefaces, 0.5f);
        benchmark::DoNotOptimize(images.data());
    }
}
BENCHMARK(BM_RasteriseKnobRegion)->Unit(benchmark::kMicrosecond);

// A panel of 24 slots in three rows: 16 knobs, 4 sockets and 4 toggles, 64 x 64 each, on a
// 512 x 256 panel background.
void BM_RasterisePanel24Slots(benchmark::State& state)
{
    const SkinRecord skin = SkinRecord::Depth();
    SecretTexture panel;
    panel.PaintPanel(0, 0, 1, 1, skin);
    const char* const labels[9] = {"INPUT", "DRIVE", "TONE", "LOW", "MID", "HIGH", "MIX", "OUT", "GATE"};
    panel.PaintLabelGrid3x3(labels, 1);

    std::vector<std::unique_ptr<SecretTexture>> slots;
    for (int i = 0; i < 24; ++i)
    {
        auto t = std::make_unique<SecretTexture>();
        if (i % 6 == 4)
            t->PaintSocket(i % 12 == 4 ? 'S' : ' ', false, 1, skin);
        else if (i % 6 == 5)
            t->PaintRoundToggle(i % 2 == 0, 0, skin, "ON");
        else
            t->PaintKnob(true, skin, labels[i % 9], nullptr, i % 3 == 0 ? 5 : 0, static_cast<float>(i) / 24);
        slots.push_back(std::move(t));
    }

    DrawCommandBuffer colour, depth, level;
    AppendRegion(colour, panel.GetLayer(kColourLayer), 0, 0, 512, 256);
    AppendRegion(depth, panel.GetLayer(kDepthLayer), 0, 0, 512, 256);
    AppendRegion(level, panel.GetLayer(kLevelLayer), 0, 0, 512, 256);
    for (int i = 0; i < 24; ++i)
    {
        const int x = 512 + (i % 8) * 64, y = (i / 8) * 64;
        AppendRegion(colour, slots[static_cast<std::size_t>(i)]->GetLayer(kColourLayer), x, y, 64, 64);
        AppendRegion(depth, slots[static_cast<std::size_t>(i)]->GetLayer(kDepthLayer), x, y, 64, 64);
        AppendRegion(level, slots[static_cast<std::size_t>(i)]->GetLayer(kLevelLayer), x, y, 64, 64);
    }

    TypefaceCache typefaces;
    juce::Image colourAtlas(juce::Image::ARGB, 1024, 256, true);
    juce::Image depthAtlas(juce::Image::ARGB, 1024, 256, true);
    juce::Image levelAtlas(juce::Image::SingleChannel, 1024, 256, true);
    for (auto _ : state)
    {
        RasteriseLayer(colour, colourAtlas, 0.5f, typefaces);
        RasteriseLayer(depth, depthAtlas, 0.5f, typefaces);
        RasteriseLayer(level, levelAtlas, 0.5f, typefaces);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RasterisePanel24Slots)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
