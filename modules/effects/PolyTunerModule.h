#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ambrin {

struct LoadData;

// The "Poly Tuner": up to six notes of the frame at once, one line across the panel per note,
// placed by pitch (the range's lowest note at 0.7 of the height, 64 semitones higher at the
// top), coloured by pitch class around the circle of fifths and thicker the further the note
// lies from the nearest semitone. It reads the frame only; the audio passes as it came.
//
// The notes cross to the panel as one snapshot under a sequence counter, so the panel never
// draws a half-written set; the audio side never waits.
class PolyTunerModule : public TidewellModule
{
public:
    static constexpr int kShownNotes = 6;

    // What one block leaves for the panel.
    struct Notes
    {
        std::int32_t count = 0; // the frame's note count, uncapped
        std::array<float, kShownNotes> pitch{};
        std::array<float, kShownNotes> level{};
        float levelSum = 0.0f;
    };

    explicit PolyTunerModule(ModuleAPI& api);

    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The latest whole snapshot; false (out untouched) when the audio side kept writing.
    bool ReadNotes(Notes& out) const noexcept;
    // Hue (turns) of a pitch's class on the circle of fifths: ((28 - f[p mod 12]) mod 12) / 12
    // with p the pitch rounded half away from zero.
    static float HueOf(float pitch) noexcept;
    // Line thickness: the distance to the nearest semitone / 3 + 0.005.
    static float ThicknessOf(float pitch) noexcept;

    int sampleRate = 0;
    int flag = 1;
    SecretTexture* captionTexture = nullptr;
    // The panel's copies: the line end points AddCurveOfKind reads until the frame is drawn.
    Notes shown;
    std::array<std::array<float, 4>, kShownNotes> lines{};

private:
    std::array<std::atomic<float>, kShownNotes> publishedPitch{};
    std::array<std::atomic<float>, kShownNotes> publishedLevel{};
    std::atomic<float> publishedSum{0.0f};
    std::atomic<std::int32_t> publishedCount{0};
    std::atomic<std::uint32_t> sequence{0};
};

class PolyTunerProcessor : public ModuleHostProcessor
{
public:
    PolyTunerProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
