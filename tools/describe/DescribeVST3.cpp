// The plug-in describer: loads one VST3 bundle through the framework's VST3 hosting and prints
// one line per class, "AMBRIN-DESCRIPTION " and its PLUGIN element. It runs as a child of the
// plug-in scan so that a plug-in that crashes or hangs while it is described ends only this
// process. Exit code 0 when at least one class was described.
#include "midi/PluginDescriber.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s BUNDLE.vst3\n", argv[0]);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::String bundle = juce::File(juce::String::fromUTF8(argv[1])).getFullPathName();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle);
    juce::String text;
    for (const juce::PluginDescription* d : found)
        if (const std::unique_ptr<juce::XmlElement> xml = d->createXml())
            text << ambrin::kDescriberLinePrefix
                 << xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()) << "\n";
    std::fputs(text.toRawUTF8(), stdout);
    std::fflush(stdout);
    return found.isEmpty() ? 1 : 0;
}
