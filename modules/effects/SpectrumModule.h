#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "engine/player/FilterBank.h"

#include <array>
#include <atomic>

namespace ambrin {

struct LoadData;

// The "Spectrum": the levels of 256 resonator bands, 280 Hz to 5000 Hz on a logarithmic axis,
// drawn as a curve from 0 dB (top) to -100 dB (bottom) over lines every 100 Hz; a press on the
// panel freezes and unfreezes the curve while the bank keeps running. The audio passes as it
// came.
//
// The bank is a member set up in place by Prepare (no allocation on the audio thread); the
// display values reach the panel as relaxed atomic floats, which the panel copies before
// drawing.
class SpectrumModule : public TidewellModule
{
public:
    static constexpr int kBands = 256;
    static constexpr int kResonators = 3;
    static constexpr double kBandwidth = 2048.0; // each band about rate / 2048 Hz wide

    explicit SpectrumModule(ModuleAPI& api);

    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    PanelStyle GetPanelStyle() override;

    // Display value of a band's magnitude: -max(20 log10 m, -100) / 100 held to 0..1; 1 for
    // 0 and NaN.
    static float DisplayValue(float magnitude) noexcept;
    // Horizontal place of a frequency on the panel, 0..255/256.
    float PlaceOf(float frequency) const noexcept;

    FilterBank bank{kBands, kBands};
    std::array<double, kBands> frequencies{};
    std::array<double, kBands> bandwidths{};
    std::array<std::atomic<float>, kBands> display{};
    float low = 280.0f;
    float high = 5000.0f;
    std::atomic<bool> frozen{false};
    int sampleRate = 0;
    SecretTexture* gridTexture = nullptr;
    // The panel's copy of the display values: what AddCurve reads until the frame is drawn.
    std::array<float, kBands> shown{};
};

class SpectrumProcessor : public ModuleHostProcessor
{
public:
    SpectrumProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
