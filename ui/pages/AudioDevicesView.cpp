/*
 * A settings page on which four wheels choose the input device, output device, input channel and
 * buffer size. The constructor loads the names and preselects the current setup; from then on the
 * choices live in the wheels, and the device provider gets them together when APPLY is pressed.
 * The wheels' GetCurrent methods ask the provider for the setup in use, which can differ from what
 * is chosen. Wheel indices are translated to names, masks and sizes here, so the item texts and
 * their conversions must change together.
 */
#include "ui/pages/AudioDevicesView.h"

#include "engine/api/AudioDeviceProvider.h"
#include "engine/api/InterfaceServices.h"
#include "engine/api/ModuleAPI.h"
#include "engine/modules/Widgets.h"
#include "render/SecretTexture.h"
#include "ui/MainComponent.h"

namespace ambrin {

AudioDevicesView::DeviceSelector::DeviceSelector(AudioDevicesView& page_, bool input_)
    : SlotMachineSelector(nullptr, 3), page(page_), input(input_)
{
}

// The size is cast to int so that a negative index compares as negative; out of range gives an
// empty name, as item 0 does.
std::string AudioDevicesView::DeviceSelector::GetItemName(int index)
{
    return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(index)]
                                                                : std::string();
}

// The first item with the name of the device in use. With names "", "A", "B" and "B" in use this
// gives 2; -1 means no provider or a name not listed.
int AudioDevicesView::DeviceSelector::GetCurrent()
{
    AudioDeviceProvider* provider = page.Provider();
    if (provider == nullptr)
        return -1;
    const std::string current = provider->GetCurrentDeviceName(input);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == current)
            return static_cast<int>(i);
    return -1;
}

std::string AudioDevicesView::BufferSizeSelector::GetItemName(int index)
{
    return index == 0 ? "128 (FASTER. CPU INTENSIVE FOR NOW!)" : "256 (SLOWER)";
}

int AudioDevicesView::BufferSizeSelector::GetCurrent()
{
    AudioDeviceProvider* provider = page.Provider();
    if (provider == nullptr)
        return -1;
    const std::int32_t size = provider->GetBufferSize();
    // Another size, such as 512, matches no item, although the constructor preselects 256 for it.
    return size == 128 ? 0 : size == 256 ? 1 : -1;
}

std::string AudioDevicesView::ChannelName(int index)
{
    if (index == 0)
        return "No Input!";
    if (index == 1)
        return "Channel 1 (default)";
    if (index >= 2 && index <= 16)
        return "Channel " + std::to_string(index);
    switch (index)
    {
    case 17: return "Channel 1+2";
    case 18: return "Channel 1 ... 6";
    case 19: return "Channel 3 ... 8 (BOSS GP10)";
    default: return "Unknown configuration";
    }
}

// Channel k is bit k - 1: index 5 gives 16, and index 17 gives 3, the bits of channels 1 and 2.
// Index 0 gives no bits.
std::uint64_t AudioDevicesView::ChannelMask(int index)
{
    if (index >= 1 && index <= 16)
        return std::uint64_t{1} << (index - 1);
    return index == 17 ? 3 : 0;
}

// The way back from ChannelMask: 3 gives 17, 4 gives 3, while 5 (channels 1 and 3) matches no item
// and gives 0.
int AudioDevicesView::ChannelIndexOf(std::uint64_t channels)
{
    if (channels == 3)
        return 17;
    for (int k = 1; k <= 16; ++k)
        if (channels == std::uint64_t{1} << (k - 1))
            return k;
    return 0; // none, or a set the wheel does not offer
}

AudioDevicesView::AudioDevicesView(ModuleAPI* mainAPI_, MainComponent* owner_, InterfaceServices* interface_)
    : SettingsPage(mainAPI_, owner_, interface_)
{
    if (AudioDeviceProvider* provider = Provider())
    {
        for (DeviceSelector* s : {&inputDevice, &outputDevice})
        {
            provider->GetDeviceNames(s->input, s->names);
            // Inserted after the provider's call, which moves each device one place up: the
            // provider's first name becomes item 1.
            s->names.insert(s->names.begin(), std::string()); // item 0: no device
            s->chosen = provider->GetCurrentDeviceName(s->input);
        }
        inputChannel.chosen = ChannelIndexOf(provider->GetActiveInputChannels());
        provider->GetInputChannelNames();
        bufferSize.chosen = provider->GetBufferSize() != 128 ? 1 : 0;
    }
    // Without an API no textures are made, and Draw returns before using them.
    if (ModuleAPI* own = GetAPI())
    {
        apply = own->NewButtonTexture("APPLY");
        moreOptions = own->NewButtonTexture("MORE OPTIONS");
        for (SecretTexture*& wheel : wheels)
            wheel = own->NewTexture(SecretTexture::kDrawnTexture);
    }
    if (message != nullptr)
        message->PaintText(kTip, 2, 1, {0, 0, 1, 1}, 0.5f);
}

// Null when the services or their provider are missing, so callers test it at each use. The
// pointer is borrowed; the services keep ownership.
AudioDeviceProvider* AudioDevicesView::Provider() const
{
    return interface != nullptr ? interface->deviceProvider.get() : nullptr;
}

bool AudioDevicesView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList&)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;
    DrawLighting();
    SetSpriteColour(0xFF208850u);
    DrawBackground(parent);

    const SpriteEntry area = Place(parent, 0.1f, 0.3f, 0.8f, 0.3f);
    TidewellModule::SlotMachineSelector* selectors[4] = {&inputDevice, &outputDevice, &inputChannel, &bufferSize};
    const HostSettings* skin = static_cast<const ModuleAPI*>(api)->GetSkin();
    for (int i = 0; i < 4; ++i)
    {
        // Two by two, in the order of the array: 0.45 of the area each, with a gap of 0.1. In an
        // area 800 wide at x 100, the right column starts at 540 and ends at 900, the area's edge.
        SpriteEntry r = area;
        r.x = area.x + (i % 2 == 1 ? 0.55f * area.w : 0.0f);
        r.y = area.y + (i >= 2 ? 0.55f * area.h : 0.0f);
        r.w = 0.45f * area.w;
        r.h = 0.45f * area.h;
        r.texture = nullptr;
        DrawSelectorWheel(*selectors[i], *api, r, wheels[i], input, skin, -1);
    }

    if (DrawButton(Place(parent, 0.4f, 0.7f, 0.2f, 0.1f), apply, input))
        if (AudioDeviceProvider* provider = Provider())
        {
            const std::string error = provider->ApplySetup(inputDevice.chosen, ChannelMask(inputChannel.chosen),
                                                           outputDevice.chosen, 3, bufferSize.chosen == 0 ? 128 : 256);
            // An empty string means success. After an error the page goes on with the choices
            // kept, so they can be corrected and applied again.
            if (error.empty())
            {
                // Removes the tip or an earlier error from the message texture.
                if (message != nullptr)
                    message->ClearLayers();
                return false;
            }
            // On top of what the message area holds.
            if (message != nullptr)
                message->PaintText(error.c_str(), 2, 1, {0, 0, 1, 1}, 0.5f);
        }
    if (DrawButton(Place(parent, 0.7f, 0.67f, 0.2f, 0.1f), moreOptions, input))
    {
        if (owner != nullptr)
            owner->OpenAudioSettings();
        return false;
    }
    // The tip and any error stand above the wheels on this page.
    if (message != nullptr && !message->IsEmpty())
        DrawField(Place(parent, 0.05f, 0.1f, 0.9f, 0.12f), message);
    // Also reached after a failed APPLY; as the message is drawn after the buttons, the error
    // shows in the same frame.
    return true;
}

} // namespace ambrin
