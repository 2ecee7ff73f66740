#pragma once

#include "engine/processors/Processor2.h"

namespace ambrin {

// The branch of processors that the engine hosts in its processor table (module wrappers,
// built-in synthesisers, hosted plug-ins). Adds the editor and parameter tree of a hosted
// plug-in, which only the hosted-plug-in processor answers.
class VSTHostProcessor : public Processor2
{
public:
    // A new editor that the caller owns, or null when the processor has none.
    virtual juce::AudioProcessorEditor* CreateEditor() { return nullptr; }
    // The hosted plug-in's parameter tree, or null.
    virtual const juce::AudioProcessorParameterGroup* GetParameterGroup() { return nullptr; }
};

} // namespace ambrin
