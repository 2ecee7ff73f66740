#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <span>

namespace ambrin {

class ModuleAPI;

// The module catalogue: what the module browsers offer and what patches are looked up in, as
// the engine's ten plug-in lists (TidewellEngine::pluginLists), one per category:
//
//   0 instruments   1 effects and players   2 note and control modules   3 the Umber tone family
//   4 to 7 unused   8 edition trackers      9 MIDI controller presets
//
// Each entry's fileOrIdentifier and format lead the module factory to the right module.
// Rebuilt on the message thread after every finished plug-in scan; readers take copies.
inline constexpr int kCatalogueCategories = 10;

// Entries are appended in the order given; an entry equal to an existing one in
// fileOrIdentifier and both ids replaces it in place.
void AddCatalogueEntry(juce::KnownPluginList& list, const juce::String& name, const juce::String& maker,
                       const juce::String& description);
juce::PluginDescription MakeCatalogueEntry(const juce::String& name, const juce::String& descriptiveName);

// The hosted plug-in descriptions of the "Plugins" folder of the user data folder and its
// sub-folders: every description file of a plug-in format ("AudioUnit_", "VST3_" or "LV2_"
// followed by the identifier and ".txt"), read in path order, with its category replaced by
// where the file lies; descriptions of this product family's own plug-ins are left out.
juce::Array<juce::PluginDescription> ReadHostedPluginDescriptions();

// Rebuilds the lists from the built-in tables, the skins, the hosted plug-in descriptions
// (readHostedPlugins, ReadHostedPluginDescriptions when empty), the SFZ banks and the
// trackers, logging each step through api. A throw while the hosted plug-ins are read is
// logged; the other steps still run.
void BuildModuleCatalogue(ModuleAPI& api, std::span<juce::KnownPluginList, kCatalogueCategories> lists,
                          const std::function<juce::Array<juce::PluginDescription>()>& readHostedPlugins = {});

} // namespace ambrin
