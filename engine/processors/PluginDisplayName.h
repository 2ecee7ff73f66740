#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ambrin {

// The name under which a processor or plug-in description is shown and looked up: the name
// with its format (" (VST)", " (VST3)", " (SFZ)"), a built-in entry with a numeric
// identifier as the name followed by the identifier in parentheses, otherwise the name alone.
juce::String PluginDisplayName(const juce::PluginDescription& description);

} // namespace ambrin
