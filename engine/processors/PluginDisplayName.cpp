/*
 * Turns a plug-in description into its display text by exact, case-sensitive comparison of the
 * format; the first match decides.
 */
#include "engine/processors/PluginDisplayName.h"

namespace ambrin {

juce::String PluginDisplayName(const juce::PluginDescription& description)
{
    const juce::String& format = description.pluginFormatName;
    const juce::String& name = description.name;
    if (format == "VST")
        return name + " (VST)";
    if (format == "VST3")
        return name + " (VST3)";
    if (format == "SFZ")
        return name + " (SFZ)";
    // A built-in "Piano" with identifier "12_3" becomes "Piano (12_3)"; a letter in the identifier
    // leaves the bare name.
    if (format == "Built-in" && description.fileOrIdentifier.containsOnly("0123456789_"))
        return name + " (" + description.fileOrIdentifier + ")";
    return name; // "AudioUnit" and every other format
}

} // namespace ambrin
