/*
 * Feeds a signal through a bank of resonators and shows their levels as a curve over a logarithmic
 * frequency axis. Prepare spaces the bands and sets up the bank, ProcessAudio feeds it and stores
 * one display value per band in atomics, and DrawPanel copies these and draws them over a grid. A
 * press on the panel freezes or releases the stored values.
 */
#include "modules/effects/SpectrumModule.h"

#include "engine/core/SignalValue.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace ambrin {

namespace {

constexpr std::uint32_t kCurveColour = 0xff008000; // red and blue exchanged by the API
constexpr float kFineLine = 0.002f;
constexpr float kBoldLine = 0.008f;

} // namespace

SpectrumModule::SpectrumModule(ModuleAPI& api_) : TidewellModule(api_, 1)
{
    bandwidths.fill(kBandwidth);
    gridTexture = api.NewTexture(1);
}

// 0 is full level and 1 is silence, over a range of 100 dB: a magnitude of 0.1 is -20 dB and gives
// 0.2. Zero and NaN return 1 before the logarithm, and magnitudes above 1 give 0.
float SpectrumModule::DisplayValue(float magnitude) noexcept
{
    if (!(magnitude != 0.0f) || std::isnan(magnitude))
        return 1.0f;
    const double db = std::max(20.0 * std::log10(static_cast<double>(magnitude)), -100.0);
    return std::clamp(static_cast<float>(-db / 100.0), 0.0f, 1.0f);
}

// low lands at 0 and high at 255/256. Equal frequency ratios take equal widths, which matches the
// spacing Prepare gives the bands.
float SpectrumModule::PlaceOf(float frequency) const noexcept
{
    return std::log(frequency / low) / std::log(high / low) * 255.0f / 256.0f;
}

void SpectrumModule::Prepare(int, int rate, int)
{
    sampleRate = rate;
    for (int i = 0; i < kBands; ++i)
        frequencies[static_cast<std::size_t>(i)] =
            static_cast<float>(low * std::pow(static_cast<double>(high) / low, static_cast<double>(i) / (kBands - 1)));
    bank.bandwidths = bandwidths.data();
    const double* centres = frequencies.data();
    bank.Setup(&centres, kBands, kResonators, static_cast<float>(rate));
}

TidewellFrame* SpectrumModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    const float* samples = nullptr;
    // A stereo signal is analysed by its left channel alone.
    if (const MonoBlock* mono = value->AsMono())
        samples = mono->samples;
    else if (const StereoBlock* stereo = value->AsStereo())
        samples = stereo->left;
    if (samples == nullptr)
        return frame;
    const int n = ClampSignalCount(value->count);
    for (int i = 0; i < n; ++i)
        bank.Update(samples[i]);
    // The bank has already taken the samples, so it keeps following the signal while the display
    // is frozen.
    if (frozen.load(std::memory_order_relaxed))
        return frame;
    std::complex<float> bands[kBands];
    bank.ReadBands(bands, 1, kBands, nullptr);
    // The bands are stored one by one, so a curve drawn meanwhile can mix values of two blocks.
    for (int k = 0; k < kBands; ++k)
        display[static_cast<std::size_t>(k)].store(DisplayValue(std::abs(bands[k])), std::memory_order_relaxed);
    return frame;
}

void SpectrumModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (gridTexture == nullptr)
        return;
    gridTexture->ClearLayers();
    gridTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.2f);
}

void SpectrumModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop*)
{
    if (mouse.pressed != 0 && mouse.handled == 0 && PointerInside(mouse, area.x, area.y, area.w, area.h))
        frozen.store(!frozen.load(std::memory_order_relaxed), std::memory_order_relaxed);

    if (gridTexture != nullptr)
    {
        const auto line = [&](float f, float width) {
            api.AddTextureSprite(PlaceOf(f) - width / 2.0f, 0.0f, width, 1.0f, 0.0f, area, gridTexture);
        };
        // Fine lines below low and bold lines above high are left out. At 1000, 2000 and 3000 the
        // bold line covers the fine one.
        for (int f = 100; f <= 3000; f += 100)
            if (static_cast<float>(f) >= low)
                line(static_cast<float>(f), kFineLine);
        for (const float f : {1000.0f, 2000.0f, 3000.0f})
            if (high >= f)
                line(f, kBoldLine);
    }

    api.SetDrawColourSwapped(kCurveColour);
    for (int k = 0; k < kBands; ++k)
        shown[static_cast<std::size_t>(k)] = display[static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
    api.AddCurve(0.01f, 0.0f, 1.0f, area, shown.data(), kBands);
}

PanelStyle SpectrumModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 6.0f;
    return style;
}

SpectrumProcessor::SpectrumProcessor(ModuleAPI& parent, int hostIndex, const LoadData&)
    : ModuleHostProcessor(&parent, "Spectrum", "Spectrum", hostIndex)
{
    module = std::make_unique<SpectrumModule>(api).release();
}

} // namespace ambrin
