#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <cstdint>

namespace ambrin {

struct LoadData;

// Reshapes the expression of the notes of its chain: gains for strike, pressure and
// brightness (slots 0 to 2, 0.5 is unity), compression of strike and pressure with a power
// curve (3), a pressure hold that lets the pressure fall no faster than a set time allows
// (4, up to 10 s) and a tilt of the level over the keyboard (5, 0.5 is flat). The brightness
// setting also tilts each note's harmonic spectrum. It keeps one output frame of at most 8
// copies that carry the input notes' ids.
//
// The frame operation reads the edit row directly (a knob turn takes effect in the next
// frame), runs on the audio thread and allocates nothing.
class DynamicsModule : public TidewellModule
{
public:
    static constexpr int kStrikeSlot = 0;
    static constexpr int kPressureSlot = 1;
    static constexpr int kBrightnessSlot = 2;
    static constexpr int kCompressSlot = 3;
    static constexpr int kHoldSlot = 4;
    static constexpr int kToneSlot = 5;

    DynamicsModule(ModuleAPI& api, const LoadData& state);

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // "strike", "pressure", "brightness", "compression", "hold" and "tone": the stored values
    // of slots 0 to 5 with two decimals.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // True when there is a state tree; those entries are clamped to 0..1 and stored into
    // slots 0 to 5 (a cable entry is not read); a missing one leaves its slot as it is.
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    double sampleRate = 0.0;
    // The settings of the current frame.
    float strikeGain = 1.0f;
    float pressureGain = 1.0f;
    float brightness = 0.5f; // b: brightness gain 2b, harmonic tilt exponent b - 0.5
    float compression = 0.0f;
    float toneTilt = 0.0f;   // 2 (t - 0.5)
    float holdFactor = 0.0f; // how far the held pressure may fall per frame
    TidewellFrame outputFrame;

private:
    // The first value of a note's pressure ring after the tilt, gain and compression.
    float ShapedPressure(const NoteRecord& input, std::int32_t note) const noexcept;
};

// The level tilt of a MIDI note: 1 everywhere with tilt 0; tilt 1 fades notes from MIDI 76
// down to 0 at MIDI 40, tilt -1 fades them from MIDI 40 up to 0 at MIDI 76. Within 0..1.
float DynamicsToneFactor(std::int32_t note, float tilt) noexcept;

// x^(1 / (1 + c)) for c > 0, x^(1 - c) for c < 0, x for c = 0.
float DynamicsCompress(float x, float compression) noexcept;

// Multiplies both levels of each of the note's 11 harmonics h by (h f)^(b - 0.5), f the
// frequency of the note's newest pitch: b = 0.5 changes nothing, a larger b lifts the upper
// harmonics.
void TiltHarmonics(NoteRecord& note, float b) noexcept;

class DynamicsProcessor : public ModuleHostProcessor
{
public:
    DynamicsProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
