#pragma once

#include "midi/PluginRegistry.h"
#include "midi/PluginScanner.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ambrin {

// The scan that a PluginScanner runs: screening, then one pending plug-in at a time, each
// described into its description file in the plug-ins folder.
//
// A description is crash-safe: the key's file is written empty (the marker) before the
// plug-in is looked at and replaced by the description once it is complete, and a key that
// has a file is never picked again; so a plug-in that failed stays failed instead of being
// tried by every scan. VST3 bundles are described by the describer helper in a child process
// (a crash or hang leaves the marker), LV2 plug-ins in this process from their metadata.
//
// Description file: the framework's XML text of one PLUGIN element (header, CR LF line ends,
// attributes wrapped after 60 characters): name, format, maker, version, file = identifier,
// the format's ids and instrument flag; times, channel counts and category zero or empty.
class PluginScan
{
public:
    PluginScan(PluginScanner& scanner, PluginRegistry& registry, juce::String productName);

    // The whole scan on the calling (scanner) thread; ends early when the scanner is asked to
    // stop.
    void Run();
    // Describes one pending plug-in.
    void ScanPlugin(const juce::String& key, const juce::String& identifier);

    // Key to identifier, keys compared ignoring case; an entry leaves it once picked, so that
    // each key is tried at most once per scan.
    juce::StringPairArray pending{true};

private:
    bool Stopping() const { return scanner.ShouldStop(); }
    // Writes one description over the file; false when the old file cannot be deleted.
    bool WriteDescription(const juce::File& file, const juce::PluginDescription& d, const juce::File& obsolete);

    PluginScanner& scanner;
    PluginRegistry& registry;
    juce::String productName;
};

// The scan step the application shell hands its scanner: a PluginScan over the standard
// registry, made on the scanner thread.
void RunPluginScan(PluginScanner& scanner, const juce::String& productName);

// The text of a description file.
juce::String DescriptionFileText(const juce::PluginDescription& d);

} // namespace ambrin
