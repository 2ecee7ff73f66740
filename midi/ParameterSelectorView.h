#pragma once

#include "midi/ExternalVSTModule.h"
#include "ui/views/ListView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

class RenderLoop;

// The full-screen list from which one knob of a hosted plug-in module is bound: column 0 the
// learn row and the plug-in's parameter groups, column 1 the parameters of the chosen group
// with their values, column 2 the MIDI controllers 1 to 127. Touching a control in the
// plug-in's editor while the list is open teaches the knob that parameter: the gesture is
// noted on whatever thread the plug-in reports it, and taken by the list on frames 99, 199, …
// of the render component. The list listens to every parameter of the plug-in while it
// exists and closes itself once a choice is made.
//
// The list points into the module and its plug-in, which the processor owns; it holds that
// processor (holder) so that neither can go while it is open, even when the patch removes or
// replaces the plug-in meanwhile. On closing it hands the processor to the engine's keep-alive
// list, so the plug-in is still destroyed on the message thread, never by the list.
class ParameterSelectorView : public ListView, public juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int kLabelLength = 10;
    static constexpr int kPollPeriod = 100;

    // group: the plug-in's parameter tree, or null for a module without a plug-in. holder:
    // the processor that owns the module (and so the plug-in), or null when nothing owns them
    // but the caller.
    ParameterSelectorView(ExternalVSTModule* module, int knobIndex, const juce::AudioProcessorParameterGroup* group,
                          RenderLoop* renderLoop, std::shared_ptr<Processor2> holder = nullptr);
    ~ParameterSelectorView() override;

    bool DrawItem(SecretTexture* texture, int index, int column) override;
    bool ItemClicked(int index, int column) override;
    bool DrawList(const SpriteEntry& strip, InputSnapshot& input, ListColumnState& state, int column) override;
    int ItemCount(int column) override;

    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    // The knob label of a parameter: its name cut to 10 characters (code points).
    static std::string Label(const juce::AudioProcessorParameter& parameter);

    // Written by the plug-in's gesture thread, taken by the list's drawing.
    std::atomic<std::int32_t> learnedIndex{-1};
    // First: released after everything below, which points into it.
    std::shared_ptr<Processor2> holder;
    ExternalVSTModule* module;
    std::int32_t knobIndex;
    const juce::AudioProcessorParameterGroup* group;
    std::vector<const juce::AudioProcessorParameterGroup*> subGroups;
    std::vector<juce::AudioProcessorParameter*> allParameters;
    std::vector<juce::AudioProcessorParameter*> shownParameters;
    RenderLoop* renderLoop;

private:
    static void ForgetRows(ListColumnState& state) noexcept;
    juce::AudioProcessorParameterGroup emptyGroup;
};

} // namespace ambrin
