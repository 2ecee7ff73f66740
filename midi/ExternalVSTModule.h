#pragma once

#include "midi/AbstractMIDIOutputModule.h"
#include "midi/ParameterQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ambrin {

class Processor2;
struct LoadData;
struct NotationNode;

// The module that plays a hosted plug-in inside a chain: the patch's notes are rendered to
// MIDI as by every output module and handed, with the chain's audio, to the plug-in's
// processBlock; the enable slot mixes the plug-in's output back into the chain. The panel
// adds the plug-in's programs as a wheel (a click opens the plug-in's editor), four knobs
// bound to plug-in parameters or MIDI controllers, places that open the parameter list for
// unbound knobs, and a beat lamp. The module also reads and writes the hosted plug-in state
// text, which the MIDI output module (no plug-in) uses unchanged.
//
// The processor owns the plug-in and deletes it before this module, so the destructor never
// touches it. Threads: DeliverMidi runs on the audio thread and is the only place that sets
// plug-in parameters for knobs; the panel produces the parameter queue, the audio thread
// consumes it. Knob bindings and MIDI settings are the processor's atomics.
class ExternalVSTModule : public AbstractMIDIOutputModule
{
public:
    static constexpr int kModuleKnobs = 4;
    static constexpr int kMaxChannels = 64;
    static constexpr int kScratchSamples = 256;
    static constexpr int kMaxPrograms = 128;
    static constexpr int kPlaceHolders = 6;

    class ProgramSelector : public SlotMachineSelector
    {
    public:
        explicit ProgramSelector(ExternalVSTModule* module_) noexcept : SlotMachineSelector(module_), module(module_) {}
        int GetItemCount() override { return itemCount; }
        std::string GetItemName(int index) override;
        // The plug-in's program i, on the calling (user-interface) thread.
        void Select(int index) override;
        int GetCurrent() override { return currentIndex; }

        ExternalVSTModule* module;
        std::int32_t currentIndex = 0;
        std::int32_t itemCount = 0;
        std::array<std::string, kMaxPrograms> itemNames;
    };

    // plugin: not owned, null for a module without one. inputs and outputs: the plug-in's
    // main-bus channel counts. midi: the plug-in takes MIDI (shows the format, channel,
    // pressure and bend rows). emptyKnobs: an unbound knob place opens the parameter list.
    ExternalVSTModule(ModuleAPI& api, int hostIndex, TidewellEngine& engine, juce::AudioPluginInstance* plugin,
                      int inputs, int outputs, bool midi, bool emptyKnobs, const LoadData& state);
    ~ExternalVSTModule() override;

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // The hosted plug-in state text; the plug-in's state goes to "plugin <host>.bin" in the
    // tree, or inline when there is no tree and it is small enough.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // False, changing nothing, without a parsed tree.
    bool LoadState(const LoadData& data) override;
    void DeliverMidi(SignalValue* audio, TidewellFrame* frame, juce::MidiBuffer& midi,
                     juce::MidiBuffer& returned) override;
    int KnobLimit() const override { return knobLimit; }

    // The panel side of the parameter queue: the change waits when the ring is full.
    void PushParameterChange(int index, float value) noexcept { parameterQueue.Push(index, value); }

    // Opens the parameter list for knob k (the hosted module pushes it onto the render
    // component); the learning knob is already k.
    virtual void OpenParameterList(int k, RenderLoop* input);
    // The processor in this module's host slot when it is the one that owns this module.
    std::shared_ptr<Processor2> OwningProcessor() const;

    std::atomic<std::int32_t> learningKnob{-1};
    std::int32_t hostIndex;
    juce::AudioPluginInstance* plugin;
    bool emptyKnobs;
    std::int32_t inputChannels;
    std::int32_t outputChannels;
    SecretTexture* wheelTexture;
    float position = -1.0f; // play-head position in quarter notes at the last block
    ParameterQueue parameterQueue;
    std::array<SecretTexture*, kPlaceHolders> placeHolders{};
    std::int32_t knobLimit = kModuleKnobs;
    std::array<std::string, kPlaceHolders> pendingCaptions;
    ProgramSelector programSelector{this};

private:
    // The "widgets" block of the state text.
    void LoadWidgets(const NotationNode* block);
    // Points the plug-in's buffer at the scratch channels for a block of count samples.
    void ReferScratch(int channels, int count);

    // Channel c of the plug-in's audio; 0 and 1 are refilled from the chain every block,
    // 2 to 63 keep what the plug-in left in them.
    alignas(16) float scratch[kMaxChannels][kScratchSamples] = {};
    juce::AudioBuffer<float> pluginBuffer;
    std::array<float*, kMaxChannels> channelPointers{};
};

} // namespace ambrin
