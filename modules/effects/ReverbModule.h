#pragma once

#include "engine/core/ObjectHandOver.h"
#include "engine/modules/TidewellModule.h"
#include "modules/effects/dsp/ConvolverProcessor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ambrin {

struct LoadData;
struct NotationNode;

// The "Reverb": a convolution reverb whose impulse response is generated from a 64-bit seed
// (slots 2-4 set the room size, damping and reflections of the next GENERATE) or read from an
// audio file. Slot 0 is DRY / WET.
//
// Engines are built and prepared off the audio thread (constructor, Prepare for a new rate or
// block, GENERATE, file loads) and handed over (ObjectHandOver): the audio thread adopts the
// newest at its next block and the one it replaces leaves through the retire ring, so it never
// destroys one. ProcessAudio allocates nothing.
class ReverbModule : public TidewellModule
{
public:
    static constexpr std::uint64_t kDefaultSeed = 0x26303F8FA0DEAAB4ULL;
    static constexpr int kDryWetSlot = 0;
    static constexpr int kRoomSizeSlot = 2;
    static constexpr int kDampingSlot = 3;
    static constexpr int kReflectionSlot = 4;
    static constexpr double kLongestFileSeconds = 30.0;

    ReverbModule(ModuleAPI& api, const LoadData& state);
    ~ReverbModule() override;

    void GenerateImpulseResponse(std::uint64_t seed);
    bool LoadImpulseResponseFile(const juce::File& file);
    std::string LoadResource(const std::string& path) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    bool LoadBinaryState(const void* data, int size) override;
    void DrawNamePlate(const std::string& title) override;
    void DrawImpulseResponse();
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;

    std::uint64_t Seed() const noexcept { return seed.load(); }
    std::string FileName() const;
    // The newest engine, waiting or running (panels and tests).
    ConvolverProcessor* Engine() const
    {
        return engines.WithNewest([](ConvolverProcessor* newest) { return newest; });
    }
    const juce::AudioBuffer<float>& ImpulseResponse() const noexcept { return impulseResponse; }
    SecretTexture* PictureTexture() const noexcept { return pictureTexture; }

private:
    void BuildEngine();
    void SetSlotsFromSeed(std::uint64_t s);
    void StoreSlot(int slot, float value);
    // "roomsize", "damping", "reflection": set after the seed's bytes.
    void ApplyKnobEntries(const NotationNode* tree);

    mutable std::recursive_mutex stateLock; // impulse response, file name
    std::atomic<std::uint64_t> seed{0};
    juce::AudioBuffer<float> impulseResponse;
    int impulseResponseRate = 0;
    std::string fileName;
    std::atomic<int> sampleRate{0};
    std::atomic<int> blockSize{0};
    SecretTexture* generateTexture = nullptr;
    SecretTexture* pictureTexture = nullptr;
    juce::AudioBuffer<float> work{2, 256};
    juce::MidiBuffer midi;
    ObjectHandOver<ConvolverProcessor> engines; // declared last: engines go first
};

} // namespace ambrin
