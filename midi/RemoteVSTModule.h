#pragma once

#include "midi/ExternalVSTModule.h"

// The module of the maker's amp plug-in: a hosted plug-in module whose empty knob places open
// no parameter list.
class RemoteVSTModule : public ExternalVSTModule
{
public:
    RemoteVSTModule(ModuleAPI& api, int hostIndex, TidewellEngine& engine, juce::AudioPluginInstance* plugin,
                    int inputs, int outputs, bool midi, const LoadData& state)
        : ExternalVSTModule(api, hostIndex, engine, plugin, inputs, outputs, midi, false, state)
    {
    }
};
