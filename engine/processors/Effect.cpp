/*
 * Stores a module's name and description, then describes the module to JUCE from them and fixed
 * values.
 */
#include "engine/processors/Effect.h"

namespace ambrin {

Effect::Effect(const juce::String& name_, const juce::String& description_) : name(name_), description(description_)
{
    // An inherited member cannot go in the initialiser list, so it is set in the body.
    typeCode = kTypeCode;
}

void Effect::FillDescription(juce::PluginDescription& d)
{
    // Virtual: an override changes this name, while fileOrIdentifier keeps the stored one.
    d.name = GetName();
    d.descriptiveName = description;
    d.pluginFormatName = "Built-in";
    d.category = "Effects";
    d.manufacturerName = "Quenby";
    d.version = "1.0";
    d.fileOrIdentifier = name;
    // 1 February 2015, 01:01:00 local time (months count from 0).
    d.lastFileModTime = juce::Time(2015, 1, 1, 1, 1, 0, 0, true);
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
}

} // namespace ambrin
