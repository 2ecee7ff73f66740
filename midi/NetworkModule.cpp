/*
 * Draws a module panel with two selector wheels, one for a fixed list of outputs and one for the
 * format, and discards the MIDI it is given. DrawPanel passes each wheel its own texture on every
 * draw, and the output wheel takes its entries from a constant table.
 */
#include "midi/NetworkModule.h"

#include "engine/core/LoadData.h"
#include "engine/modules/Widgets.h"
#include "render/SecretTexture.h"

#include <iterator>

namespace ambrin {

namespace {

// The position in this table is the wheel's item index, and the item count follows from the
// table's size.
constexpr const char* kOutputItems[] = {"No Output", "LOCALHOST", "192.0.2.10", "studio.example.net"};

} // namespace

int NetworkModule::OutputSelector::GetItemCount() { return static_cast<int>(std::size(kOutputItems)); }

std::string NetworkModule::OutputSelector::GetItemName(int index)
{
    // The range check protects the table access: with four entries, -1 and 4 both give an empty
    // name.
    return index >= 0 && index < GetItemCount() ? kOutputItems[index] : "";
}

NetworkModule::NetworkModule(ModuleAPI& api_, TidewellEngine& engine_)
    : AbstractMIDIOutputModule(api_, engine_, true), outputTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      networkFormatTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
}

void NetworkModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    // The plain module panel, not the output modules' knobs.
    TidewellModule::DrawPanel(area, mouse, input); // NOLINT(bugprone-parent-virtual-call)
    const HostSettings* skin = GetSkin();
    DrawSelectorWheel(outputSelector, api, api.MakeSprite(0.1f, 0.15f, 0.8f, 0.15f, 0.0f, area), outputTexture, mouse,
                      skin, -1);
    DrawSelectorWheel(networkFormatSelector, api, api.MakeSprite(0.1f, 0.35f, 0.8f, 0.15f, 0.0f, area),
                      networkFormatTexture, mouse, skin, -1);
}

void NetworkModule::DeliverMidi(SignalValue*, TidewellFrame*, juce::MidiBuffer&, juce::MidiBuffer&) {}

NetworkProcessor::NetworkProcessor(ModuleAPI& parent, int hostIndex, TidewellEngine& engine, const LoadData&)
    : ModuleHostProcessor(&parent, "Network", "Network", hostIndex)
{
    // After release() the unique_ptr no longer owns the module; the raw pointer in module refers
    // to it.
    module = std::make_unique<NetworkModule>(api, engine).release();
}

} // namespace ambrin
