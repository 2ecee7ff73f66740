#pragma once

// The guitar input module: the patch's tracker that turns each 256-sample frame of guitar
// audio into the note frame through the note recognisers (a monophonic or a polyphonic one,
// with a monophonic pitch hint in the polyphonic modes), and in the expressive mode through
// the expressive note-event tracker. It owns the spectral front end that tracker reads.
//
// Recognisers are built off the audio thread and swapped in on a mode change through a
// `RecogniserExchange`; the module's service task (the process's off-audio service) refills
// the spare sets every few milliseconds, so modes switch with no panel drawn.

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/OffAudioService.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "recognition/RecognitionProcessor.h"
#include "trackers/DFTModule.h"
#include "trackers/HighwayTrackerModule.h"
#include "trackers/RecogniserExchange.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ambrin {

class Virelo2Module final : public TidewellModule
{
public:
    static constexpr int kModeSlot = 1;
    static constexpr int kGainSlot = 2;
    static constexpr int kGateSlot = 6;
    static constexpr int kNoiseFloorSlot = 8;
    static constexpr int kFrameSamples = 256;

    // Mode value -> m (0 MONOPHONIC, 1 NO BENDS, 2 EXPRESSIVE; not a number counts as 2).
    static int ModeOf(float value) noexcept;
    // m -> recogniser kind.
    static int KindOfMode(int m) noexcept { return m == 0 ? 1 : m == 1 ? 2 : 3; }
    // A set of recognisers for a kind, a rate and a GATE value (allocates: not on the audio thread).
    static std::unique_ptr<RecogniserSet> BuildSet(int kind, int sampleRate, float gate)
    {
        return RecogniserExchange::BuildSet(kind, sampleRate, gate);
    }

    class PolyphonySelector final : public SlotMachineSelector
    {
    public:
        explicit PolyphonySelector(Virelo2Module* module_) noexcept : SlotMachineSelector(module_), module(module_) {}
        int GetItemCount() override { return 3; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override;

    private:
        Virelo2Module* module;
    };

    class LowestNoteSelector final : public SlotMachineSelector
    {
    public:
        explicit LowestNoteSelector(Virelo2Module* module_) noexcept : SlotMachineSelector(module_), module(module_) {}
        // Its own background: a filled box (corner 0.05) a little lighter than the panel.
        void DrawWheel(SecretTexture* texture, const HostSettings* style) override;
        int GetItemCount() override { return module->highestNote - module->lowestNote + 1; }
        std::string GetItemName(int index) override;
        void Select(int index) override { module->selectedLowestNote = module->lowestNote + index; }
        int GetCurrent() override { return module->selectedLowestNote - module->lowestNote; }

    private:
        Virelo2Module* module;
    };

    Virelo2Module(ModuleAPI& api_, const LoadData* state = nullptr);
    ~Virelo2Module() override;

    // The base plate, the maker line and the expressive tracker's plates.
    void DrawNamePlate(const std::string& title) override;
    // Also the message thread's turn to release retired recognisers and refill spares.
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockSize) override;
    TidewellFrame* ProcessAudio(SignalValue* audio, TidewellFrame* frame) override;
    PanelStyle GetPanelStyle() override;

    // Switches to the recogniser set of the current mode when the kind or the rate changed.
    // Audio thread: no allocation, no freeing, no lock.
    void RebuildRecognisers() noexcept;
    // Off the audio thread (the service task, Prepare, the panel): builds missing spares for
    // the current rate.
    void ServiceRecognisers();

    // Shared copies for the panel and tests.
    std::shared_ptr<RecognitionProcessor> MainRecogniser() const { return recognisers.Main(); }
    std::shared_ptr<RecognitionProcessor> SecondaryRecogniser() const { return recognisers.Secondary(); }
    int RecogniserRate() const { return recognisers.SampleRate(); }
    // Sets the recognisers' threshold from the GATE slot (message thread).
    void ApplyGate(float gate);

    float AudioSlotValue(int index, float fallback) const noexcept;
    float EditSlotValue(int index) const noexcept;

    std::atomic<std::int32_t> recogniserKind{0};
    std::int32_t lowestNote = 40;
    std::int32_t highestNote = 40;
    std::int32_t selectedLowestNote = 40;
    std::int32_t editionCode = 10;
    std::atomic<std::int32_t> sampleRate{44100};
    TidewellFrame recognisedFrame;
    TidewellFrame outputFrame;
    TidewellFrame monoFrame;
    std::unique_ptr<DFTModule> frontEnd;
    std::shared_ptr<HighwayTrackerModule> highwayTracker;
    std::atomic<float> inputLevel{0.0f};
    std::atomic<std::int32_t> stripCount{0};
    std::array<std::atomic<float>, 6> stripPitches{};
    std::array<std::atomic<float>, 6> stripLevels{};
    std::atomic<std::int32_t> rebuildCount{0}; // sets swapped in, for tests
    float levelBarPoints[8] = {};
    float fanPoints[48] = {};
    float rayPoints[24] = {};
    PolyphonySelector polyphonySelector{this};
    LowestNoteSelector lowestNoteSelector{this};
    SecretTexture* helpTexture;
    std::int32_t hoveredKnob = -1;

private:
    // The module's turn on the off-audio service.
    class SpareService final : public OffAudioService::Task
    {
    public:
        explicit SpareService(Virelo2Module& owner_) : owner(owner_) {}
        void Service() override { owner.ServiceRecognisers(); }

    private:
        Virelo2Module& owner;
    };

    RecogniserExchange recognisers;
    SignalValue emptyValue;
    std::atomic<int> recogniserRate{0}; // the running set's rate; audio thread
    SpareService spareService{*this};
};

class Virelo2Processor final : public ModuleHostProcessor
{
public:
    Virelo2Processor(ModuleAPI& parent, int hostIndex, const LoadData& state);
};

} // namespace ambrin
