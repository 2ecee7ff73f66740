#pragma once

#include "engine/modules/TidewellModule.h"
#include "modules/instruments/sampler/QuenplerDescription.h"
#include "modules/instruments/sampler/SamplerVoices.h"

#include <string>
#include <vector>

namespace juce {
class AudioFormatManager;
class File;
} // namespace juce

namespace ambrin {

class SecretTexture;

// The Quenpler sampler: plays an instrument description whose layers each cover a pitch and a
// strike range of one bank group; a note sounds one region of every layer that covers it.
// Layers are built once, at construction, and only read afterwards.
class QuenSamplerModule : public TidewellModule
{
public:
    // Two items, both "?"; choosing does nothing.
    class LayerSelector : public SlotMachineSelector
    {
    public:
        using SlotMachineSelector::SlotMachineSelector;
        int GetItemCount() override { return 2; }
        std::string GetItemName(int index) override { return index == 0 || index == 1 ? "?" : ""; }
        void Select(int) override {}
        int GetCurrent() override { return 0; }
    };

    // What the description or its banks leave out or silent is reported as this, the sample or
    // layer and the reason.
    static constexpr const char* kRefused = "Quenpler: ";

    // formats may be null (no sample opens then).
    QuenSamplerModule(ModuleAPI& api, const juce::File& description, juce::AudioFormatManager* formats);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    PanelStyle GetPanelStyle() override;

    // Appends the nearest region of every layer that takes the voice (audio thread).
    void ChooseRegions(SamplerVoice& voice) const;

    const std::vector<QuenplerLayer>& Layers() const noexcept { return layers; }
    const std::string& DescriptionPath() const noexcept { return descriptionPath; }
    const SamplerVoiceEngine& VoiceEngine() const noexcept { return engine; }
    SecretTexture* PathTexture() const noexcept { return pathTexture; }

private:
    std::string descriptionPath;
    juce::AudioFormatManager* formats;
    double sampleRate = 0.0;
    std::vector<QuenplerLayer> layers;
    LayerSelector layerSelector{this};
    SecretTexture* spareTexture = nullptr;
    SecretTexture* fillTexture = nullptr;
    SecretTexture* pathTexture = nullptr;
    SamplerVoiceEngine engine;
};

} // namespace ambrin
