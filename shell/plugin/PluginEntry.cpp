#include "shell/Vl2AudioProcessor.h"

// The plug-in wrappers call this once per instance; the product name decides the edition.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ambrin::Vl2AudioProcessor(JucePlugin_Name, JucePlugin_VersionString);
}
