#pragma once

#include "engine/modules/TidewellModule.h"
#include "ui/pages/SettingsPage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ambrin {

class AudioDeviceProvider;

// The stand-alone application's audio devices page: wheels for the input and output device,
// the input channels and the buffer size; "APPLY" hands the choice to the interface's device
// provider and "MORE OPTIONS" opens the framework's audio settings. Without a provider the
// device wheels are empty and APPLY does nothing.
//
// Sprite-server thread only.
class AudioDevicesView : public SettingsPage
{
public:
    static constexpr const char* kTip = "Use the same physical interface for input and output! Use this interface "
                                        "exclusively for VIRELO. Otherwise you get latency.";

    // A wheel over device names; the choice is kept as a name, so a changed list keeps it.
    class DeviceSelector : public TidewellModule::SlotMachineSelector
    {
    public:
        DeviceSelector(AudioDevicesView& page_, bool input_);
        int GetItemCount() override { return static_cast<int>(names.size()); }
        std::string GetItemName(int index) override;
        void Select(int index) override { chosen = GetItemName(index); }
        // The first name equal to the provider's current device; -1 for none.
        int GetCurrent() override;
        AudioDevicesView& page;
        bool input;
        std::vector<std::string> names;
        std::string chosen;
    };

    class InputChannelSelector : public TidewellModule::SlotMachineSelector
    {
    public:
        InputChannelSelector() : SlotMachineSelector(nullptr, 3) {}
        int GetItemCount() override { return 18; }
        std::string GetItemName(int index) override { return ChannelName(index); }
        void Select(int index) override { chosen = index; }
        int GetCurrent() override { return chosen; }
        int chosen = 1;
    };

    class BufferSizeSelector : public TidewellModule::SlotMachineSelector
    {
    public:
        explicit BufferSizeSelector(AudioDevicesView& page_) : SlotMachineSelector(nullptr, 3), page(page_) {}
        int GetItemCount() override { return 2; }
        std::string GetItemName(int index) override;
        void Select(int index) override { chosen = index; }
        // 0 while the provider runs at 128, 1 at 256, else -1.
        int GetCurrent() override;
        AudioDevicesView& page;
        int chosen = 0;
    };

    AudioDevicesView(ModuleAPI* mainAPI_, MainComponent* owner_, InterfaceServices* interface_);

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    static std::string ChannelName(int index);
    static std::uint64_t ChannelMask(int index);
    // The channel item that stands for an active channel set.
    static int ChannelIndexOf(std::uint64_t channels);

    AudioDeviceProvider* Provider() const;

    DeviceSelector inputDevice{*this, true};
    DeviceSelector outputDevice{*this, false};
    InputChannelSelector inputChannel;
    BufferSizeSelector bufferSize{*this};

private:
    SecretTexture* apply = nullptr;
    SecretTexture* moreOptions = nullptr;
    SecretTexture* wheels[4] = {};
};

} // namespace ambrin
