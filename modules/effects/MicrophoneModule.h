#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <atomic>
#include <string>

namespace ambrin {

struct LoadData;

// The "Microphone": brings one channel of the plug-in's input, as the player received it for
// the block, into a chain as mono audio with a gain of 4 v^2 (slot 1, unity at 0.5) and an
// on/off switch (slot 0; off reports the module bypassed and keeps it silent). Whatever the
// chain gave the module is replaced. The device wheel offers "Select Audio Device" (none:
// silence) and "Plug-in Input"; the channel wheel one "Channel n" per input channel.
//
// ProcessAudio reads the audio row and the block input, allocates nothing and never waits;
// the choices and the level are atomics shared with the panel.
class MicrophoneModule : public TidewellModule
{
public:
    static constexpr int kSwitchSlot = 0;
    static constexpr int kGainSlot = 1;
    static constexpr int kDeviceSlot = 2;
    static constexpr int kChannelSlot = 3;
    static constexpr int kListSlot = 7;
    static constexpr float kDefaultGain = 0.5f;
    static constexpr int kNoDevice = 0;
    static constexpr int kPluginInput = 1;

    class AudioDeviceSelector : public SlotMachineSelector
    {
    public:
        explicit AudioDeviceSelector(MicrophoneModule* module) noexcept : SlotMachineSelector(module) {}
        int GetItemCount() override;
        std::string GetItemName(int index) override;
        // A click on the wheel asks for the full list (shown by the next panel pass).
        int ReservedSelectorQuery() override;
        void Select(int index) override;
        int GetCurrent() override;
    };

    class ChannelSelector : public SlotMachineSelector
    {
    public:
        explicit ChannelSelector(MicrophoneModule* module) noexcept : SlotMachineSelector(module) {}
        int GetItemCount() override;
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override;
    };

    MicrophoneModule(ModuleAPI& api, const LoadData& state);

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    // "on" and "gain" (the slots), "device" (the device's name) and "channel" (from 0).
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    bool IsBypassed() override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    // The names of the device wheel, in order.
    static const char* DeviceName(int index) noexcept;
    static constexpr int kDeviceCount = 2;

    AudioDeviceSelector deviceSelector{this};
    ChannelSelector channelSelector{this};
    std::atomic<int> device{kNoDevice};
    // Channels of the input: 1 until a block shows otherwise, 0 without a device.
    std::atomic<int> channelCount{0};
    std::atomic<int> selectedChannel{0};
    std::atomic<float> level{0.0f};
    // The device list view is asked for (user-interface thread only).
    bool listRequest = false;

private:
    float scratch[256] = {};
};

class MicrophoneProcessor : public ModuleHostProcessor
{
public:
    MicrophoneProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
