#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ChoiceSelector.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/NoteFollowing.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ambrin {

struct LoadData;

// Holds notes past their end like a pedal while its switch (slot 0) is on, in one of three
// kinds chosen on its wheel:
//  - infinite: a released note keeps sounding, at the mean of its last pitches, until the
//    next note starts (its notes carry ids of their own, paired with the input's);
//  - freeze: the chord sounding when the switch went on repeats unchanged, whatever is
//    played;
//  - piano: a released note dies away by 60 dB over the release time, 10 r^2 seconds for
//    the value r of slot 3.
// Both frames are kept up to date every frame; the kind chooses which one is handed on.
// Turning the switch off, or choosing a kind (which turns it off), releases at once. State
// text: "kind" ("infinite", "freeze", "piano"), "enabled", and "release" in kind piano.
class SustainModule : public TidewellModule
{
public:
    static constexpr int kEnableSlot = 0;
    static constexpr int kReleaseSlot = 3;
    enum Kind : std::int32_t
    {
        kInfinite = 0,
        kFreeze = 1,
        kPiano = 2,
    };

    // The kind wheel; choosing a kind turns the switch off first.
    class Selector : public BasicChoiceSelector<TidewellModule::SlotMachineSelector, std::atomic<std::int32_t>>
    {
    public:
        explicit Selector(SustainModule* m) noexcept;
        void Select(int index) override;

    private:
        SustainModule* module;
    };

    SustainModule(ModuleAPI& api, const LoadData& state);

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // True when there is a state tree; an unknown kind reads as infinite.
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    // Allocates nothing. Reads its settings from the audio grid.
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    // Slot 0 as the switch, slot 3 as the "RELEASE TIME" knob.
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The per-frame factor of a released note's pressure for a frame of frameMs and release
    // value r: exp(-ln(1000) T / (10000 r^2)); 0 for r = 0, 1 for a frame without duration.
    static float DecayFactor(float frameMs, float r) noexcept;
    // "4.8s": 10 r^2 seconds, whole seconds and the first decimal, both truncated.
    static std::string ReleaseText(float r);

    std::atomic<std::int32_t> kind{kInfinite};
    Selector selector{this};
    SecretTexture* wheelTexture = nullptr;
    std::atomic<float> level{0.0f}; // the last output note's pressure / 127, for the panel
    double sampleRate = 0.0;
    TidewellFrame copyFrame;
    TidewellFrame sustainFrame;
    NoteIdMap pairing; // input id -> sustain frame id

private:
    // The sustain frame's following and holding; hold: the switch is on.
    void FollowSustained(const TidewellFrame& input, bool hold) noexcept;
};

class SustainProcessor : public ModuleHostProcessor
{
public:
    SustainProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

class FreezeProcessor : public ModuleHostProcessor
{
public:
    FreezeProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
