#pragma once

#include "engine/modules/TidewellModule.h"
#include "modules/instruments/banks/SampleBank.h"
#include "modules/instruments/sampler/GroupExchange.h"
#include "modules/instruments/sampler/SamplerVoices.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace juce {
class AudioFormatManager;
class File;
} // namespace juce

namespace ambrin {

struct LoadData;
struct NotationNode;
class SecretTexture;

// The sample-bank sampler ("Quenpler", SFZ, EXS and consolidated CAF banks): three layers, each
// playing one group of the bank chosen on the panel, a layer optionally kept to notes struck
// at least as hard as a threshold. One region per voice.
//
// Group exchange: a group chosen on the panel is read and resampled on the module's loader
// thread, published to the audio thread through an atomic pointer (GroupExchange), and the
// audio thread removes every voice at the start of its next block. An exchanged group stays
// alive until the audio thread reports that no voice and no layer plays it; it is then released
// by whichever non-audio thread looks next (the loader, the panel, the destructor).
class SFZSamplerModule : public TidewellModule
{
public:
    static constexpr int kLayers = 3;
    static constexpr int kEnableSlot = 0;
    static constexpr int kStrikeSlot = 2;
    static constexpr int kPressureSlot = 3;
    static constexpr int kBrightnessSlot = 4;
    static constexpr int kGlideSlot = 5;
    static constexpr int kGainSlot = 9;
    static constexpr int kPanelValues = 15; // slots 2 to 16
    static constexpr int kLayerTextures = 9;
    // Of a layer's textures: the group wheel, the strike wheel, the region map's bars.
    static constexpr int kGroupWheelTexture = 0;
    static constexpr int kStrikeWheelTexture = 1;
    static constexpr int kLightRegionTexture = 2;
    static constexpr int kDarkRegionTexture = 3;
    static constexpr const char* kCaption = "SAMPLER IS UNDER CONSTRUCTION!";
    // A group that cannot load is reported as this, ": " and the sample and the reason.
    static constexpr const char* kLoadError = "Error loading sampler";
    // A region the bank's text leaves out is reported as this and the reason.
    static constexpr const char* kRegionRefused = "Sample bank region left out: ";

    // One group of the bank with its sample data loaded and converted to the engine's rate.
    struct Group
    {
        std::string name;
        std::vector<SampleRegion> regions;
        std::uint64_t generation = 0;
    };

    class GroupSelector : public DarkSlotMachineSelector
    {
    public:
        GroupSelector(SFZSamplerModule* module, int layer_) : DarkSlotMachineSelector(module), layer(layer_) {}
        int GetItemCount() override;
        std::string GetItemName(int index) override;
        int ReservedSelectorQuery() override;
        void Select(int index) override;
        int GetCurrent() override;
        int layer;
    };

    class StrikeTriggerSelector : public DarkSlotMachineSelector
    {
    public:
        StrikeTriggerSelector(SFZSamplerModule* module, int layer_) : DarkSlotMachineSelector(module), layer(layer_) {}
        int GetItemCount() override { return 10; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override;
        int layer;
    };

    // The pitch, brightness, fade-in and fade-out selectors: ten items each, not shown; a
    // choice stores nothing and the current item is always 0.
    class InertSelector : public DarkSlotMachineSelector
    {
    public:
        InertSelector(SFZSamplerModule* module, const char* format_, int step_, bool anyFirst_, const char* any_)
            : DarkSlotMachineSelector(module), format(format_), any(any_), step(step_), anyFirst(anyFirst_)
        {
        }
        int GetItemCount() override { return 10; }
        std::string GetItemName(int index) override;
        void Select(int) override {}
        int GetCurrent() override { return 0; }
        const char* format;
        const char* any;
        int step;
        bool anyFirst;
    };

    struct Layer
    {
        Layer(SFZSamplerModule* module, int index_);
        int index;
        InertSelector pitchTrigger;
        StrikeTriggerSelector strikeTrigger;
        InertSelector brightnessTrigger;
        GroupSelector groupSelector;
        InertSelector fadeIn;
        InertSelector fadeOut;
        std::array<SecretTexture*, kLayerTextures> textures{};
        // Inclusive bounds; only the strike low bound changes.
        std::atomic<std::int32_t> strikeLow{1};
        std::int32_t strikeHigh = 127;
        std::int32_t noteLow = 1;
        std::int32_t noteHigh = 127;
        std::int32_t brightnessLow = 1;
        std::int32_t brightnessHigh = 127;
    };

    // bank: the bank file, or a default-constructed file for none. formats may be null (no
    // sample opens then).
    SFZSamplerModule(ModuleAPI& api, const juce::File& bank, const LoadData& state, juce::AudioFormatManager* formats);
    ~SFZSamplerModule() override;

    // Loads group groupIndex of the bank into layer at rate on the calling thread (never the
    // audio thread). All voices go at the audio thread's next block, also when loading fails;
    // on failure the layer keeps its group and the message names the sample and the reason.
    bool LoadGroup(int layer, int groupIndex, double rate);
    // The group selector's choice: 0 empties the layer at once, i >= 1 loads group i - 1 on the
    // loader thread.
    void ChooseGroup(int layer, int item);
    // Blocks until the loader thread has no request left.
    void WaitForGroupLoads();
    // Appends at most one region to a new voice (audio thread).
    void ChooseRegion(SamplerVoice& voice);
    void LoadLayer(const NotationNode* layerState, int layer);
    // A slot following the note by type (strike, pressure, brightness) with the default fields.
    static ParameterSlot NoteFollowingSlot(std::int32_t type) noexcept;

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    bool IsBypassed() override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    const std::string& BankPath() const noexcept { return bankPath; }
    const SampleGroupList& Groups() const noexcept { return groups; }
    // The group layer plays, or null (any non-audio thread).
    std::shared_ptr<const Group> LayerGroup(int layer) const;
    Layer& LayerAt(int layer) noexcept { return *layers[static_cast<std::size_t>(layer)]; }
    float PanelValue(int slot) const noexcept;
    double SampleRate() const noexcept { return sampleRate.load(); }
    SecretTexture* CaptionTexture() const noexcept { return captionTexture; }
    SecretTexture* FillTexture() const noexcept { return fillTexture; }
    const SamplerVoiceEngine& VoiceEngine() const noexcept { return engine; }
    // Groups kept alive for the audio thread: the layers' own and the exchanged ones not yet
    // released.
    int HeldGroupCount() const;
    // Releases exchanged groups that no voice plays any more (any non-audio thread).
    void CollectRetiredGroups();

private:
    void RequestVoiceRemoval() noexcept;
    // The chosen group's samples read and resampled; null when a sample fails, with why naming
    // the sample and the reason.
    std::shared_ptr<Group> ReadGroup(int groupIndex, double rate, std::string& why) const;
    void LoaderLoop();
    void UpdatePanelValues(const TidewellFrame& frame, int n, double beat) noexcept;
    void DrawRegionMap(int layer, const SpriteEntry& area);

    std::string bankPath;
    juce::AudioFormatManager* formats;
    std::atomic<double> sampleRate{0.0};
    SampleGroupList groups;
    std::array<std::unique_ptr<Layer>, kLayers> layers;
    SecretTexture* fillTexture = nullptr;
    SecretTexture* captionTexture = nullptr;
    SecretTexture* spareTexture = nullptr;
    std::atomic<int> listRequest{-1};

    // The layers' groups, handed to the audio thread.
    GroupExchange<Group, kLayers> exchange;
    std::array<const Group*, kLayers> blockGroups{}; // audio thread only: this block's groups
    std::atomic<std::uint32_t> removalRequests{0};
    std::uint32_t removalsDone = 0; // audio thread only

    SamplerVoiceEngine engine{1};
    std::array<std::atomic<float>, kPanelValues> panelValues{};

    // Loader thread.
    std::mutex loaderLock;
    std::condition_variable loaderWake;
    std::condition_variable loaderIdle;
    std::array<int, kLayers> pendingLoads{-1, -1, -1};
    bool loaderBusy = false;
    bool loaderStop = false;
    std::thread loader;
};

} // namespace ambrin
