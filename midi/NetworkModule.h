#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "midi/AbstractMIDIOutputModule.h"

namespace ambrin {

struct LoadData;

// A MIDI output module with an output list and its own format wheel. It renders the patch's
// notes like every output module and sends them nowhere; the output choice has no effect.
class NetworkModule : public AbstractMIDIOutputModule
{
public:
    class OutputSelector : public SlotMachineSelector
    {
    public:
        explicit OutputSelector(NetworkModule* module) noexcept : SlotMachineSelector(module) {}
        int GetItemCount() override;
        // "No Output", "LOCALHOST", a device address and a host name; empty outside.
        std::string GetItemName(int index) override;
        void Select(int) override {}
        int GetCurrent() override { return 0; }
    };

    NetworkModule(ModuleAPI& api, TidewellEngine& engine);

    // The module's plain panel, then the output wheel and the format wheel.
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DeliverMidi(SignalValue* audio, TidewellFrame* frame, juce::MidiBuffer& midi,
                     juce::MidiBuffer& returned) override;

    OutputSelector outputSelector{this};
    FormatSelector networkFormatSelector{this};
    SecretTexture* outputTexture;
    SecretTexture* networkFormatTexture;
};

class NetworkProcessor : public ModuleHostProcessor
{
public:
    NetworkProcessor(ModuleAPI& api, int hostIndex, TidewellEngine& engine, const LoadData& state);
};

} // namespace ambrin
