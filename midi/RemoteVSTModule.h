#pragma once

#include "midi/ExternalVSTModule.h"

// The module of the maker's amp plug-in: a hosted plug-in module whose empty knob places open
// no parameter list.
class RemoteVSTModule : public ExternalVSTModule
{
public:
    RemoteVSTModule(ModuleAPI& api_, int hostIndex_, TidewellEngine& engine_, juce::AudioPluginInstance* plugin_,
                    int inputs, int outputs, bool midi, const LoadData& state)
        : ExternalVSTModule(api_, hostIndex_, engine_, plugin_, inputs, outputs, midi, false, state)
    {
    }
};
