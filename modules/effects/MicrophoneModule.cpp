/*
 * Replaces the module's signal with one channel of the block's plug-in input, scaled by a gain
 * knob and silenced by a switch. The two selectors and LoadState set the device and channel in
 * atomics, which ProcessAudio reads for each block. ProcessAudio in turn reports the input's
 * channel count to the channel selector and a meter level to the panel. Within a block the input
 * has to be copied to scratch before the output is written, since both may be the same memory.
 */
#include "modules/effects/MicrophoneModule.h"

#include "engine/core/BlockInput.h"
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/core/TransportState.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/SlotMachineSelectorView.h"
#include "engine/modules/Widgets.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "modules/effects/MuteModule.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr std::uint8_t kBlankGlyph = 32;
// Indexed by device number. SaveState writes these names and LoadState compares against them, so
// renaming one stops saved states from finding it.
constexpr const char* kDeviceNames[MicrophoneModule::kDeviceCount] = {"Select Audio Device", "Plug-in Input"};

// Shared by SaveState and LoadState, so the keys written and read cannot drift apart.
constexpr SlotStateKey kSlotKeys[] = {{"on", MicrophoneModule::kSwitchSlot}, {"gain", MicrophoneModule::kGainSlot}};
constexpr const char* kDeviceKey = "device";
constexpr const char* kChannelKey = "channel";

// The cast is unchecked: the selectors must belong to a MicrophoneModule.
MicrophoneModule& Owner(TidewellModule* owner) { return *static_cast<MicrophoneModule*>(owner); }

// Channels of an input block: 1 for mono, 2 for stereo, 0 for anything else.
int ChannelsOf(const SignalValue& input) noexcept
{
    if (input.AsMono() != nullptr)
        return 1;
    return input.AsStereo() != nullptr ? 2 : 0;
}

} // namespace

// Gives an empty string and not null for an index out of range, so GetItemName can build a
// std::string from the result.
const char* MicrophoneModule::DeviceName(int index) noexcept
{
    return index >= 0 && index < kDeviceCount ? kDeviceNames[index] : "";
}

int MicrophoneModule::AudioDeviceSelector::GetItemCount() { return kDeviceCount; }

std::string MicrophoneModule::AudioDeviceSelector::GetItemName(int index) { return DeviceName(index); }

void MicrophoneModule::AudioDeviceSelector::Select(int index)
{
    if (index < 0 || index >= kDeviceCount)
        return;
    MicrophoneModule& m = Owner(owner);
    m.device.store(index);
    // The plug-in input offers at least one channel until ProcessAudio reports the real count.
    // Without it the channel list is empty.
    m.channelCount.store(index == kPluginInput ? std::max(m.channelCount.load(), 1) : 0);
}

int MicrophoneModule::AudioDeviceSelector::GetCurrent() { return Owner(owner).device.load(); }

// Only raises a flag, because opening the list needs the RenderLoop that DrawPanel receives.
int MicrophoneModule::AudioDeviceSelector::ReservedSelectorQuery()
{
    Owner(owner).listRequest = true;
    return 1;
}

int MicrophoneModule::ChannelSelector::GetItemCount() { return Owner(owner).channelCount.load(); }

// Channels count from 0 inside and from 1 on screen: index 0 reads "Channel 1".
std::string MicrophoneModule::ChannelSelector::GetItemName(int index) { return "Channel " + std::to_string(index + 1); }

// There is no upper limit here. ProcessAudio finds no source for a channel the input lacks and
// outputs silence.
void MicrophoneModule::ChannelSelector::Select(int index)
{
    if (index >= 0)
        Owner(owner).selectedChannel.store(index);
}

int MicrophoneModule::ChannelSelector::GetCurrent() { return Owner(owner).selectedChannel.load(); }

MicrophoneModule::MicrophoneModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    // Stored before the state is loaded, so a saved gain replaces the default.
    if (editRow != nullptr)
        editRow[kGainSlot].StoreValue(kDefaultGain);
    LoadModuleState(*this, state);
}

bool MicrophoneModule::IsBypassed()
{
    if (editRow == nullptr)
        return false;
    // Evaluated at the current beat clock rather than read as a stored number; below 0.5 counts as
    // off.
    return ParameterSlot::Evaluate(&editRow[kSwitchSlot], static_cast<float>(publishedTransport.BeatClock())) < 0.5f;
}

TidewellFrame* MicrophoneModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    const int count = ClampSignalCount(value->count);
    // Read the input before the value is touched: it may be the very block the input came in.
    int taken = 0;
    // For any other device the input stays null, which ends in silence.
    const SignalValue* input = device.load(std::memory_order_relaxed) == kPluginInput ? CurrentBlockInput() : nullptr;
    if (input != nullptr)
    {
        const int channels = ChannelsOf(*input);
        // An unrecognised block layout reports 0 and leaves the last known count in place.
        if (channels > 0)
            channelCount.store(channels, std::memory_order_relaxed);
        const int channel = selectedChannel.load(std::memory_order_relaxed);
        const float* source = nullptr;
        // Mono input serves channel 0 only, and stereo serves 0 and 1. Otherwise source stays null
        // and nothing is taken.
        if (const MonoBlock* mono = input->AsMono(); mono != nullptr && channel == 0)
            source = mono->samples;
        else if (const StereoBlock* stereo = input->AsStereo(); stereo != nullptr && channel < 2)
            source = channel == 0 ? stereo->left : stereo->right;
        if (source != nullptr)
        {
            // The shorter block decides: 64 input samples for a block of 128 fill the first half,
            // and the rest stays silent.
            taken = std::min(count, ClampSignalCount(input->count));
            std::copy_n(source, taken, scratch);
        }
    }

    MonoBlock* out = value->ToMono();
    // Clears the whole array and not just count samples, so nothing of the incoming signal
    // remains, whichever way the method returns.
    std::fill(std::begin(out->samples), std::end(out->samples), 0.0f);
    // Reset before the early return, so the meter drops to 0 when the switch is off or no input
    // arrives.
    level.store(0.0f, std::memory_order_relaxed);
    if (AudioRowValue(*this, kSwitchSlot) < 0.5f || taken == 0)
        return frame;

    const float v = std::clamp(AudioRowValue(*this, kGainSlot), 0.0f, 1.0f);
    // The square gives finer control at low settings: 0.25 gives a gain of 0.25, 0.5 gives 1 and 1
    // gives 4.
    const float gain = 4.0f * v * v;
    double sum = 0.0;
    for (int i = 0; i < taken; ++i)
    {
        out->samples[i] = scratch[i] * gain;
        sum += static_cast<double>(out->samples[i]) * out->samples[i];
    }
    // Divides by count and not taken, so missing samples count as silence. It cannot be 0 here,
    // because taken is above 0 and at most count.
    level.store(MeterLevel(std::sqrt(sum / count)), std::memory_order_relaxed);
    return frame;
}

void MicrophoneModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const HostSettings* skin = GetSkin();
    const SpriteEntry deviceWheel = api.MakeSprite(0.0f, 0.12f, 1.0f, 0.11f, 0.0f, area);
    DrawSelectorWheel(deviceSelector, api, deviceWheel, slotTextures[kDeviceSlot], mouse, skin,
                      deviceSelector.GetCurrent());
    const SpriteEntry channelWheel = api.MakeSprite(0.0f, 0.24f, 1.0f, 0.11f, 0.0f, area);
    DrawSelectorWheel(channelSelector, api, channelWheel, slotTextures[kChannelSlot], mouse, skin,
                      channelSelector.GetCurrent());
    // Set by ReservedSelectorQuery and cleared after one pass, even when there is no RenderLoop to
    // push the list to.
    if (listRequest)
    {
        if (input != nullptr)
            input->RequestPush(new SlotMachineSelectorView(&api, &deviceSelector));
        listRequest = false;
    }

    const SpriteEntry inner = api.MakeSprite(0.05f, 0.0f, 0.9f, 1.0f, 0.0f, area);
    const SpriteEntry knob = api.MakeSprite(0.0f, 0.37f, 1.0f, 0.28f, 1.0f, inner);
    if (editRow != nullptr)
        HandleKnobDrag(api, knob, kGainSlot, editRow[kGainSlot], mouse);
    // The sprite's range ends at the level from the last processed block, so the knob doubles as
    // the meter.
    if (SecretTexture* texture = slotTextures[kGainSlot])
        api.AddTextureSpriteIn(0.0f, level.load(std::memory_order_relaxed), knob, texture);

    if (editRow == nullptr)
        return;
    const SpriteEntry toggle = api.MakeSprite(0.0f, 0.705f, 1.0f, 0.29f, 0.0f, area);
    // Takes the evaluated state, so the toggle shows what the switch currently yields and not just
    // its stored value.
    const float on = IsBypassed() ? 0.0f : 1.0f;
    DrawParameterToggle(*this, toggle, slotTextures[kSwitchSlot], kSwitchSlot, kBlankGlyph, mouse, on);
    api.RegisterSlotControl(0, kSwitchSlot, toggle);
}

void MicrophoneModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    // The device and channel textures are left alone because DrawPanel hands them to
    // DrawSelectorWheel.
    if (texture == nullptr || editRow == nullptr || index == kDeviceSlot || index == kChannelSlot)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    if (index == kGainSlot)
    {
        const float value =
            ParameterSlot::Evaluate(&editRow[kGainSlot], static_cast<float>(publishedTransport.BeatClock()));
        texture->PaintKnob(false, record, "GAIN", nullptr, 0, value);
    }
    else if (index == kListSlot)
        texture->PaintSocket(static_cast<char>(kBlankGlyph), false, highlighted ? 1 : 0, record);
    else
        TidewellModule::DrawSlot(index, texture, highlighted);
}

bool MicrophoneModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotKeys(*this, output, kSlotKeys);
    // The device is saved by name, so the numbering can change without breaking saved states. The
    // channel is saved counting from 0.
    output.buffer->AppendQuotedLine((std::string(kDeviceKey) + " : ").c_str(), DeviceName(device.load()));
    output.buffer->AppendIntLine((std::string(kChannelKey) + " : ").c_str(), selectedChannel.load());
    return true;
}

bool MicrophoneModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    LoadSlotKeys(*this, data.stateTree, kSlotKeys);
    if (const NotationNode* entry = FindChildNode(data.stateTree, kDeviceKey))
    {
        // An unknown device (one of another system) leaves none chosen.
        const std::string name = GetEntryValue(entry);
        for (int i = 0; i < kDeviceCount; ++i)
            if (name == kDeviceNames[i])
                deviceSelector.Select(i);
    }
    // A missing channel entry reads as 0, and a negative one is raised to 0.
    const std::int32_t channel = ReadIntChild(data.stateTree, kChannelKey, 0);
    selectedChannel.store(std::max(channel, 0));
    return true;
}

MicrophoneProcessor::MicrophoneProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Microphone", "Microphone", hostIndex)
{
    module = std::make_unique<MicrophoneModule>(api, state).release();
}

} // namespace ambrin
