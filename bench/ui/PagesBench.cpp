// One frame of the agreement page and of a console holding 9,999 characters: CPU time, and
// the glyph textures painted at construction and never again.
#include "render/SecretTexture.h"
#include "tests/ui/pages/PageTestSupport.h"
#include "ui/core/InputSnapshot.h"
#include "ui/pages/ConsoleView.h"
#include "ui/pages/EULAView.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace ambrin {

namespace {

const SpriteEntry kPage{0, 0.0f, 0.0f, 1600.0f, 1000.0f, 0.5f};

// The layers' lengths of every glyph: what a repaint would change.
std::vector<std::int64_t> GlyphLayers(const GlyphSet& glyphs)
{
    std::vector<std::int64_t> lengths;
    for (int c = GlyphSet::kFirst; c < GlyphSet::kFirst + GlyphSet::kCount; ++c)
        lengths.push_back(glyphs.Glyph(static_cast<std::uint8_t>(c))->GetLayer(kColourLayer).length());
    return lengths;
}

void AgreementFrame(benchmark::State& state)
{
    ambrin::test::PageAPI api;
    EULAView view(&api, nullptr);
    view.SetScroll(-30.0f);
    const std::vector<std::int64_t> painted = GlyphLayers(view.GetGlyphs());
    InputSnapshot input;
    input.x = 800;
    input.y = 500;
    for (auto _ : state)
    {
        view.Frame(kPage, input, {});
        benchmark::DoNotOptimize(view.GetSprites().data());
    }
    state.counters["sprites"] = static_cast<double>(view.GetSprites().size());
    state.counters["repainted"] = GlyphLayers(view.GetGlyphs()) == painted ? 0.0 : 1.0;
}
BENCHMARK(AgreementFrame);

void ConsoleFrame(benchmark::State& state)
{
    ambrin::test::PageAPI api;
    ConsoleView view(&api, 40);
    // 9,999 characters in lines of 60 that the console keeps: the 40 rows' worth and a long
    // line being received.
    std::string text;
    for (int i = 0; i < 39; ++i)
        text += std::string(59, static_cast<char>('A' + i % 26)) + "\n";
    text += std::string(9999 - text.size(), 'z');
    api.Queue(text);
    const std::vector<std::int64_t> painted = GlyphLayers(view.GetGlyphs());
    InputSnapshot input;
    view.Frame(kPage, input, {});
    for (auto _ : state)
    {
        view.Frame(kPage, input, {});
        benchmark::DoNotOptimize(view.GetSprites().data());
    }
    state.counters["held"] = view.GetTextLength();
    state.counters["sprites"] = static_cast<double>(view.GetSprites().size());
    state.counters["repainted"] = GlyphLayers(view.GetGlyphs()) == painted ? 0.0 : 1.0;
}
BENCHMARK(ConsoleFrame);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
