#pragma once

#include "engine/modules/TidewellModule.h"
#include "modules/effects/dsp/CabinetImpulseResponse.h"
#include "modules/effects/dsp/ConvolverProcessor.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct LoadData;

// The "Cabinet": convolves the audio with a cabinet impulse response generated from a seed or
// read from a WAV file. The panel shows the current and a reference spectrum and offers
// RANDOM, SET AS REFERENCE and SIMILAR TO REFERENCE.
//
// Engines are built off the audio thread: at construction from the API's audio settings, by
// the actions on their own thread, and by a builder thread of the module when Prepare brings
// a new rate or block. The audio thread only adopts a pending engine (with its seed) by
// try-lock; replaced engines wait in a retire list freed by the other threads.
class ConvolverModule : public TidewellModule
{
public:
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
    std::shared_ptr<ConvolverProcessor> ActiveEngine() const { return std::atomic_load(&active); }
    bool HasPendingEngine() const { return std::atomic_load(&pending) != nullptr; }
    int ImpulseResponseLength() const;
    SecretTexture* CurrentPicture() const noexcept { return currentPicture; }
    SecretTexture* ReferencePicture() const noexcept { return referencePicture; }
    int searchBatches = 0; // batches of the last search, for tests

private:
    void CommonConstruction();
    void ReadWholeFile(const juce::File& file);
    // A new engine over a copy of the response, published as pending with its seed.
    void BuildPending(std::int64_t pendingSeed);
    std::shared_ptr<ConvolverProcessor> MakeEngine();
    void Retire(std::shared_ptr<ConvolverProcessor> engine);
    void BuilderLoop();
    void RefreshPictures();

    mutable std::recursive_mutex stateLock; // response, file name, reference, retire list
    std::atomic<std::int64_t> seed{0};
    std::int64_t lastDrawnSeed = -1;
    std::string lastDrawnReference;
    std::int64_t pendingSeed = 0; // written with `pending` under handOver
    juce::AudioBuffer<float> impulseResponse;
    int impulseResponseRate = 0;
    std::string fileName;
    std::string referenceText;
    std::atomic<int> sampleRate{0};
    std::atomic<int> blockSize{0};
    std::shared_ptr<ConvolverProcessor> active;
    std::shared_ptr<ConvolverProcessor> pending;
    std::shared_ptr<ConvolverProcessor> outgoing; // replaced by the audio thread, freed by the builder
    juce::MidiBuffer midi;
    std::mutex handOver; // the audio thread only tries it
    std::vector<std::shared_ptr<ConvolverProcessor>> retired;
    std::array<float, kCabinetSpectrumBins> currentSpectrum{};
    std::array<float, kCabinetSpectrumBins> referenceSpectrum{};
    SecretTexture* similarTexture = nullptr;
    SecretTexture* randomTexture = nullptr;
    SecretTexture* referenceTexture = nullptr;
    SecretTexture* currentPicture = nullptr;
    SecretTexture* referencePicture = nullptr;

    std::mutex builderMutex;
    std::condition_variable builderWake;
    bool builderExit = false;
    std::atomic<bool> rebuildRequested{false};
    std::thread builder;
};
