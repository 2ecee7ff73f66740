#pragma once

#include "midi/PluginRegistry.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>

// The first half of a plug-in scan, on the scanner thread: the installed plug-ins of every
// registry format become a pending list of (key, identifier) pairs, in screening order, and
// the screening file "screening.txt" in the plug-ins folder records the same pairs
// ("key\nidentifier\n" each).

namespace ambrin {

// The folder "Plugins" of the user data folder, created when missing; an invalid file when
// there is no user data folder.
juce::File GetPluginsFolder();

// Whether the file is one a scan writes: a description file ("AudioUnit_", "VST3_" or "LV2_"
// and ".txt").
bool IsDescriptionFile(const juce::File& file);

// Fills pending (keys compared ignoring case: a later plug-in with the same key replaces the
// earlier one's identifier in its place). rescan first deletes the description files and the
// screening file of the plug-ins folder (nothing else there). productName names the settings
// file that adds VST3 folders. Skipped: MIDI processors, the maker's own products, plug-ins
// whose identifier or name would break the screening file's lines. stop is polled before
// each format and plug-in; the screening file then holds the pairs screened so far.
//
// Returns the report: "Folder: " lines, then per format "Format: " and one "  Screening: " or
// "  Skipping: " line per identifier; or "Could not write to screening file" when the old
// one cannot be deleted, with nothing screened.
juce::String ScreenPlugins(juce::StringPairArray& pending, bool rescan, const std::function<bool()>& stop,
                           PluginRegistry& registry, const juce::String& productName);

// The first pending pair whose key has no ".txt" file in the plug-ins folder or below it
// (names compared with letter case); an empty key when none is left, or when the folder is
// missing (then with "Error: plugin directory doesnt exist" as identifier).
std::pair<juce::String, juce::String> NextPendingPlugin(const juce::StringPairArray& pending);

} // namespace ambrin
