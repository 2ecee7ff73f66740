#pragma once

#include "engine/core/ObjectHandOver.h"
#include "engine/modules/TidewellModule.h"
#include "modules/effects/dsp/CabinetImpulseResponse.h"
#include "modules/effects/dsp/ConvolverProcessor.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ambrin {

struct LoadData;

// The "Cabinet": convolves the audio with a cabinet impulse response generated from a seed or
// read from a WAV file. The panel shows the current and a reference spectrum and offers
// RANDOM, SET AS REFERENCE and SIMILAR TO REFERENCE.
//
// Engines are built off the audio thread and handed over (ObjectHandOver): at construction
// from the API's audio settings, by the actions on their own thread, and by Prepare for a new
// rate or block. The audio thread adopts the newest engine (with its seed) at its next block
// and convolves with the old one until then; a block larger than the engine was prepared for
// runs in pieces, so nothing goes silent in between.
class ConvolverModule : public TidewellModule
{
public:
    // One engine and the seed of the response it was built from.
    struct Engine
    {
        std::unique_ptr<ConvolverProcessor> processor;
        std::int64_t seed = 0;
    };

    static constexpr std::int64_t kDefaultSeed = 7208130393260858084LL;
    static constexpr double kFileSeconds = 5.0;
    static constexpr double kLongestFileSeconds = 30.0;

    ConvolverModule(ModuleAPI& api, const LoadData& state);
    ConvolverModule(ModuleAPI& api, const juce::File& file);
    ConvolverModule(ModuleAPI& api, const juce::String& name, std::int64_t seed);
    ~ConvolverModule() override;

    std::string GetReferenceText() const;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    std::string LoadResource(const std::string& path) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    PanelStyle GetPanelStyle() override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawCabinetSpectrum(const char* title, SecretTexture* texture, const float* spectrum);

    // The panel's actions, on the calling thread.
    void RandomCabinet();
    void SetAsReference();
    void SearchSimilarCabinet();

    std::int64_t Seed() const noexcept { return seed.load(); }
    std::string FileName() const;
    // The engine the audio thread runs, and whether a newer one waits; for panels and tests.
    ConvolverProcessor* ActiveEngine() const
    {
        return engines.Inspect(
            [](Engine* running, Engine*) { return running != nullptr ? running->processor.get() : nullptr; });
    }
    bool HasPendingEngine() const noexcept { return engines.HasWaiting(); }
    int ImpulseResponseLength() const;
    SecretTexture* CurrentPicture() const noexcept { return currentPicture; }
    SecretTexture* ReferencePicture() const noexcept { return referencePicture; }
    int searchBatches = 0; // batches of the last search, for tests

private:
    void CommonConstruction();
    void ReadWholeFile(const juce::File& file);
    // A new engine over a copy of the response, published with its seed.
    void BuildPending(std::int64_t pendingSeed);
    std::unique_ptr<Engine> MakeEngine(std::int64_t engineSeed);
    void RefreshPictures();

    mutable std::recursive_mutex stateLock; // response, file name, reference
    std::atomic<std::int64_t> seed{0};
    std::int64_t lastDrawnSeed = -1;
    std::string lastDrawnReference;
    juce::AudioBuffer<float> impulseResponse;
    int impulseResponseRate = 0;
    std::string fileName;
    std::string referenceText;
    std::atomic<int> sampleRate{0};
    std::atomic<int> blockSize{0};
    juce::MidiBuffer midi;
    std::array<float, kCabinetSpectrumBins> currentSpectrum{};
    std::array<float, kCabinetSpectrumBins> referenceSpectrum{};
    SecretTexture* similarTexture = nullptr;
    SecretTexture* randomTexture = nullptr;
    SecretTexture* referenceTexture = nullptr;
    SecretTexture* currentPicture = nullptr;
    SecretTexture* referencePicture = nullptr;
    ObjectHandOver<Engine> engines; // declared last: engines go before the response they copied
};

} // namespace ambrin
