#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <atomic>
#include <span>

namespace ambrin {

struct LoadData;
struct NotationNode;

// The "Mute": an on/off switch (slot 0, off when fresh) and a gain of -60 .. +10 dB (slot 1)
// for the audio of its place in a chain, which always leaves as stereo. The meter, the
// block's level of left + right on a 0..1 scale (-60 dB .. 0 dB, above 1 past full scale),
// shades the gain knob.
//
// ProcessAudio reads the audio row and allocates nothing; the meter is an atomic float.
class MuteModule : public TidewellModule
{
public:
    static constexpr int kSwitchSlot = 0;
    static constexpr int kGainSlot = 1;
    static constexpr float kDefaultGain = 0.85f;

    MuteModule(ModuleAPI& api, const LoadData& state);

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    // "on" and "gain": each slot's value or cable.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    std::atomic<float> meter{0.0f};
};

// Gain in dB of a GAIN value: 70 x - 60, x held to 0..1 (NaN as 0).
float MuteGainDb(float value) noexcept;
// The knob's text: "%idB" of floor(70 x - 60 + 0.5).
void FormatGainDb(float value, char (&text)[8]) noexcept;
// A level on the meter scale: (max(20 log10 rms, -60) + 60) / 60, 0 for rms 0 or less.
float MeterLevel(double rms) noexcept;
// The slot faces shared by the switch-and-gain modules: slot 0 a blank button, slot 1 the
// GAIN knob with its dB text, other slots a "..." knob.
void PaintSwitchAndGainSlot(TidewellModule& module, int index, SecretTexture* texture, bool highlighted);
// Slot of the module's audio row at the published beat clock; 0 without a row or for NaN.
float AudioRowValue(const TidewellModule& module, int slot) noexcept;
// Snaps edit-row slot to 0 or 1 and draws it as the blank switch at (0.2, 0.705, 0.6, 0.29).
void DrawSwitchToggle(TidewellModule& module, const SpriteEntry& area, InputSnapshot& mouse, int slot);

// A state key saved as the value (or cable) of a slot.
struct SlotStateKey
{
    const char* name;
    int slot;
};
void SaveSlotKeys(TidewellModule& module, StateTextOutput& output, std::span<const SlotStateKey> keys);
// The entries of the state tree that are present replace their slots.
void LoadSlotKeys(TidewellModule& module, const NotationNode* tree, std::span<const SlotStateKey> keys);

class MuteProcessor : public ModuleHostProcessor
{
public:
    MuteProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
