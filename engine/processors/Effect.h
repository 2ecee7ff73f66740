#pragma once

#include "engine/processors/JUCEVSTHostProcessor.h"

namespace ambrin {

// The default processor with a stored name and description, two inputs and two outputs;
// every module wrapper derives from it. Still abstract.
class Effect : public JUCEVSTHostProcessor
{
public:
    static constexpr std::int32_t kTypeCode = 20;

    Effect(const juce::String& name, const juce::String& description);

    juce::String GetName() override { return name; }
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
    // A built-in effect: format "Built-in", category "Effects", the name as identifier.
    void FillDescription(juce::PluginDescription& d) override;

    juce::String name;
    juce::String description;
};

} // namespace ambrin
