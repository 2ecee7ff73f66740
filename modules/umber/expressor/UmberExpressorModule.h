#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/umber/expressor/ExpressorEngine.h"
#include "modules/umber/expressor/ScriptedEffect.h"

#include <array>

namespace ambrin {

struct LoadData;

// "Umber Expressor": one voice per sounding MIDI note number takes the note's first eight
// harmonics out of the mono input, the engine rebuilds each note from them and treats what is
// left, and the sum leaves on both channels. Slots 0 .. 14 mirror the engine's parameters:
// the panel's knobs and sliders and loaded state set the engine, and every panel draw copies
// the engine's values back into the slots. The audio reads no slot.
//
// Voices come from a pool of 128 made at construction (one per note number); Prepare and
// ProcessAudio allocate nothing.
class UmberExpressorModule : public TidewellModule, public ScriptedNHXEffect
{
public:
    static constexpr int kParameters = ExpressorEngine::kParameters;
    static constexpr int kFirstSlider = ExpressorEngine::kFirstLevel;
    static constexpr int kSliders = 8;
    static constexpr int kMirroredSlots = 20;

    UmberExpressorModule(ModuleAPI& api, const LoadData& state);
    ~UmberExpressorModule() override;

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    // Whole 32-bit floats, one per parameter in index order; a value that is not finite
    // leaves its parameter as it is.
    bool LoadBinaryState(const void* data, int size) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The knob text of a slot: the display entry's prefix, number and suffix in capitals, or
    // the get entry's value with six decimals when the display entry writes nothing.
    std::string ValueText(int index) const;
    // Copies the engine's values into slots 0 .. 19 (0 for those beyond its parameters).
    void MirrorEngine();

    const std::vector<ScriptedVoiceRenderer*>& Voices() const noexcept { return voices.Active(); }

    ExpressorEngine engine;
    SecretTexture* trackTexture = nullptr;

private:
    void MatchVoices(const TidewellFrame* frame) noexcept;
    float EvaluatedSlot(int index) const noexcept;
    void SetFromSlot(int index);

    std::array<float, 256> input{};
};

class UmberExpressorProcessor : public ModuleHostProcessor
{
public:
    UmberExpressorProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
