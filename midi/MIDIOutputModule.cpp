/*
 * Sends a patch's MIDI out, either through a virtual port or through the engine's queue. The
 * constructor decides by host format whether to ask the opener for a port; if none results, port
 * stays null, and the status text and the delivery branch on that null. DeliverMidi handles one
 * block at a time and notes in an atomic flag whether it held events, which DrawPanel reads to
 * light the status texture. The text on that texture is painted with the name plate, not on each
 * panel draw.
 */
#include "midi/MIDIOutputModule.h"

#include "engine/api/ProductInfo.h"
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"
#include "engine/processors/ProcessorTable.h"
#include "render/SecretTexture.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <random>

namespace ambrin {

namespace {

constexpr int kVST3Host = 2;

class SystemMidiPort : public MidiPort
{
public:
    explicit SystemMidiPort(std::unique_ptr<juce::MidiOutput> output_) : output(std::move(output_)) {}
    std::string Name() const override { return output->getName().toStdString(); }
    void Send(const juce::MidiMessage& message) override { output->sendMessageNow(message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

int HostFormat(ModuleAPI& api)
{
    // Without product info the result is 0, which differs from kVST3Host, so a module without a
    // port then shows an empty status.
    const ProductInfo* info = api.GetProductInfo();
    return info != nullptr ? info->hostFormat : 0;
}

} // namespace

std::unique_ptr<MidiPort> OpenVirtualMidiPort(const std::string& name)
{
    std::unique_ptr<juce::MidiOutput> output = juce::MidiOutput::createNewDevice(juce::String::fromUTF8(name.c_str()));
    // SystemMidiPort uses its output without a null check, so a refused device has to end here as
    // a null port.
    if (output == nullptr)
        return nullptr;
    return std::make_unique<SystemMidiPort>(std::move(output));
}

MIDIOutputModule::MIDIOutputModule(ModuleAPI& api_, int hostIndex_, TidewellEngine& engine_, const LoadData& state,
                                   const VirtualPortOpener& openPort)
    : ExternalVSTModule(api_, hostIndex_, engine_, nullptr, 0, 0, true, true, state),
      statusTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
    const int format = HostFormat(api);
    // The opener itself is tested because calling an empty std::function throws.
    if ((format == ProductInfo::kStandalone || format == 3 || format == 4) && port == nullptr && openPort)
        OpenPort(openPort);
}

MIDIOutputModule::~MIDIOutputModule() { port.reset(); }

std::string MIDIOutputModule::FirstPortName()
{
    int n = 0, chains = 0;
    for (int index = 0; index < 100; ++index)
    {
        const ModuleSlotRecord* record = api.GetModuleSlotRecord(index);
        if (record == nullptr || record->name != "Chain")
            continue;
        if (index > hostIndex)
            n = chains;
        ++chains;
    }
    return std::string(kPortBaseName) + " (" + static_cast<char>('1' + n) + ")";
}

void MIDIOutputModule::OpenPort(const VirtualPortOpener& openPort)
{
    port = openPort(FirstPortName());
    if (port != nullptr)
        return;
    // The first name was refused, so one more try follows under a random number from 4 to 99, such
    // as "VIRELO OUT (57)". If that fails too, port stays null and DeliverMidi uses the engine's
    // queue.
    std::mt19937 generator{std::random_device{}()};
    const int number = std::uniform_int_distribution<int>{4, 99}(generator);
    port = openPort(std::string(kPortBaseName) + " (" + std::to_string(number) + ")");
}

std::string MIDIOutputModule::StatusText()
{
    if (port != nullptr)
        return "SENDING MIDI TO: " + port->Name();
    return HostFormat(api) == kVST3Host ? "SENDING MIDI OUT TO THE TRACK" : "";
}

void MIDIOutputModule::DrawNamePlate(const std::string& title)
{
    ExternalVSTModule::DrawNamePlate(title);
    if (statusTexture == nullptr)
        return;
    const HostSettings* settings = GetSkin();
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(settings));
    // Clearing comes first, or an earlier status text could remain when the new one is empty.
    statusTexture->ClearLayers();
    statusTexture->PaintPlainButton(skin, 1);
    const std::string text = StatusText();
    if (!text.empty())
        statusTexture->PaintText(text.c_str(), 1, 1, {0.0f, 0.25f, 1.0f, 0.5f}, skin.labelLevel);
}

void MIDIOutputModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    ExternalVSTModule::DrawPanel(area, mouse, input);
    SpriteEntry status;
    // The box is centred across the area: it starts at 0.01 + 0.26 * 0.98 = 0.2648 of the width
    // and is 0.4704 wide, so it ends at 0.7352.
    status.x = area.x + 0.01f * area.w + 0.26f * 0.98f * area.w;
    status.y = area.y + 0.11f * area.h;
    status.w = 0.48f * 0.98f * area.w;
    status.h = 0.21f * area.h;
    api.AddTextureSpriteIn(0.0f, activity.load() ? 1.0f : 0.0f, status, statusTexture);
}

void MIDIOutputModule::DeliverMidi(SignalValue* audio, TidewellFrame*, juce::MidiBuffer& midi, juce::MidiBuffer&)
{
    // The flag describes this block alone; the next empty block clears it.
    activity.store(!midi.isEmpty());
    for (const juce::MidiMessageMetadata event : midi)
    {
        juce::MidiMessage message = event.getMessage();
        if (port != nullptr)
        {
            message.setTimeStamp(static_cast<double>(event.samplePosition));
            port->Send(message);
        }
        else
            engine.midiQueue.PushDroppingOldest(message);
    }
    if (audio != nullptr)
        audio->Silence();
}

MIDIOutputProcessor::MIDIOutputProcessor(ModuleAPI& parent, int hostIndex, TidewellEngine& engine,
                                         const LoadData& state, const VirtualPortOpener& openPort)
    : ModuleHostProcessor(&parent, "MIDI Output", "MIDI Output", hostIndex)
{
    // release() gives up the unique_ptr's ownership, so module holds a raw pointer from here on.
    module = std::make_unique<MIDIOutputModule>(api, hostIndex, engine, state, openPort).release();
}

} // namespace ambrin
