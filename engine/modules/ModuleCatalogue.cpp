/*
 * Gathers the modules a user can pick, one list per category, from fixed names, skin files,
 * plug-in description files and sample banks. Everything is collected in plain arrays first, where
 * Append keeps entries unique and in order, and Publish then replaces the contents of the
 * framework's lists in one go at the end. Categories are plain indices into both arrays, so a
 * list's number has to mean the same to the caller as it does here.
 */
#include "engine/modules/ModuleCatalogue.h"

#include "engine/api/ModuleAPI.h"
#include "formats/MotherFileTree.h"
#include "platform/UserDataFolder.h"

#include <algorithm>
#include <ctime>
#include <exception>

namespace ambrin {

namespace {

using Descriptions = juce::Array<juce::PluginDescription>;

// The description files that the plug-in scanner writes, one per format prefix.
constexpr const char* kDescriptionFiles = "AudioUnit_*.txt;VST3_*.txt;LV2_*.txt";
// Applied after the banks are sorted, so the first thousand in path order are the ones kept.
constexpr int kMaxSampleBanks = 1000;

// 1 February of year, 01:01:00 local time.
juce::Time FirstOfFebruary(int year)
{
    // Months count from 0 and years from 1900, so February is 1 and 2021 becomes 121. The -1 lets
    // mktime work out whether daylight saving applies.
    std::tm t{};
    t.tm_min = 1;
    t.tm_hour = 1;
    t.tm_mday = 1;
    t.tm_mon = 1;
    t.tm_year = year - 1900;
    t.tm_isdst = -1;
    // mktime answers in seconds and juce::Time takes milliseconds; the cast comes before the
    // multiplication so that the product is formed in 64 bits.
    return juce::Time(static_cast<juce::int64>(std::mktime(&t)) * 1000);
}

// Appends, or replaces an equal entry in place.
void Append(Descriptions& list, const juce::PluginDescription& entry)
{
    // JUCE compares the file or identifier and the unique ids here, not the displayed name.
    // Entries built in this file leave the ids at their defaults, so for them the identifier alone
    // decides.
    for (auto& existing : list)
        if (existing.isDuplicateOf(entry))
        {
            existing = entry;
            return;
        }
    list.add(entry);
}

// The framework's list puts new entries first: adding the entries last to first leaves them in
// order.
void Publish(juce::KnownPluginList& list, const Descriptions& entries)
{
    list.clear();
    // For A, B, C this adds C, then B, then A, each in front of the last.
    for (int i = entries.size(); --i >= 0;)
        list.addType(entries.getReference(i));
}

// Sets no format name, category or maker. The text doubles as the identifier, which is what Append
// needs to tell such entries apart.
juce::PluginDescription ShortEntry(const juce::String& text)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = d.fileOrIdentifier = text;
    return d;
}

// The name is also the identifier, so a second entry of the same name replaces the first even when
// maker or year differ. The category prefix is fixed and does not follow the maker.
juce::PluginDescription BuiltInEntry(const juce::String& name, const juce::String& descriptiveName,
                                     const juce::String& maker, int year)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = descriptiveName;
    d.pluginFormatName = "Built-in";
    d.category = "QUENBY/" + name;
    d.manufacturerName = maker;
    d.version = "1.0";
    d.fileOrIdentifier = name;
    d.lastFileModTime = FirstOfFebruary(year);
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

// The match is on the start of the name and respects case, so "Virelo 3" matches and "virelo 3"
// does not.
bool IsOwnFamily(const juce::String& name)
{
    for (const char* prefix : {"Virelo", "Dunmere", "Ambrin", "Sorrel", "Halvard"})
        if (name.startsWith(prefix))
            return true;
    return false;
}

void Log(ModuleAPI& api, const juce::String& text) { api.Log(text.toRawUTF8(), true); }

void AddSkins(ModuleAPI& api, Descriptions& effects)
{
    Log(api, "Reading Skins");
    std::shared_ptr<FileTree> skins = MakeUserFileTree("Skins");
    if (skins == nullptr)
        return;
    std::vector<std::string> names;
    skins->List(names, true, "*.skin");
    const juce::String folder = juce::String::fromUTF8(skins->RelativePath().c_str());
    for (const std::string& listed : names)
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = folder + "/" + juce::String::fromUTF8(listed.c_str());
        // Cuts six characters in front and the five of ".skin" behind: "Skins/Warm.skin" has 15
        // characters, and 6 up to 10 leaves "Warm". The offsets are tied to the folder's name and
        // the extension, so they must change along with either.
        d.name = d.descriptiveName = d.fileOrIdentifier.substring(6, d.fileOrIdentifier.length() - 5);
        d.pluginFormatName = "Skin";
        Append(effects, d);
    }
}

void AddSampleBanks(ModuleAPI& api, Descriptions& instruments)
{
    Log(api, "  - SFZ samplebanks");
    const std::string path = GetUserDataFolder("Instruments");
    if (path.empty() || !juce::File(path).isDirectory())
        return;
    Log(api, "Loading SFZ samplebanks from: " + juce::String::fromUTF8(path.c_str()));
    juce::Array<juce::File> banks = juce::File(path).findChildFiles(juce::File::findFiles, true, "*.sfz");
    // The file search promises no order; sorting makes both the listing and the cut below
    // repeatable.
    std::sort(banks.begin(), banks.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    for (int i = 0; i < std::min(banks.size(), kMaxSampleBanks); ++i)
    {
        Log(api, "  - " + banks[i].getFileNameWithoutExtension());
        Append(instruments, ShortEntry(banks[i].getFileName()));
    }
}

} // namespace

void AddCatalogueEntry(juce::KnownPluginList& list, const juce::String& name, const juce::String& maker,
                       const juce::String& description)
{
    // Works on a copy, since Publish clears the list before refilling it. A known name keeps its
    // place and a new one goes last, whereas adding straight to the list would put it first.
    Descriptions entries = list.getTypes();
    Append(entries, BuiltInEntry(name, description, maker, 2021));
    Publish(list, entries);
}

juce::PluginDescription MakeCatalogueEntry(const juce::String& name, const juce::String& descriptiveName)
{
    return BuiltInEntry(name, descriptiveName, "QUENBY", 2015);
}

juce::Array<juce::PluginDescription> ReadHostedPluginDescriptions()
{
    Descriptions found;
    const std::string path = GetUserDataFolder("Plugins");
    if (path.empty() || !juce::File(path).isDirectory())
        return found;
    juce::Array<juce::File> files = juce::File(path).findChildFiles(juce::File::findFiles, true, kDescriptionFiles);
    // Path order, so that of two descriptions of one plug-in the same one wins on every run.
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    for (const juce::File& file : files)
    {
        juce::XmlDocument document(file.loadFileAsString());
        std::unique_ptr<juce::XmlElement> xml = document.getDocumentElement();
        // A description that cannot be parsed or has another root tag is passed over, so one bad
        // file does not stop the rest.
        if (xml == nullptr || document.getLastParseError().isNotEmpty() ||
            !xml->getTagName().equalsIgnoreCase("PLUGIN"))
            continue;
        // The test above ignores case, so "plugin" gets this far; the tag is then put into the
        // exact spelling that loadFromXml looks for.
        xml->setTagName("PLUGIN");
        juce::PluginDescription d;
        if (!d.loadFromXml(*xml))
            continue;
        std::string relative;
        if (!MakeUserRelativePath("Plugins", file.getFullPathName().toStdString(), relative))
            d.category = d.isInstrument ? "Synth" : "Effect";
        else
        {
            const juce::String r = juce::String::fromUTF8(relative.c_str());
            // A path that already has a folder serves as the category unchanged, "Delays/Echo" for
            // instance. A bare "Echo" by the maker "Acme" becomes "ACME/Echo", and stays "Echo"
            // when no maker is given.
            if (r.containsChar('/') || d.manufacturerName.isEmpty())
                d.category = r;
            else
                d.category = d.manufacturerName.toUpperCase() + "/" + r;
        }
        if (!IsOwnFamily(d.name))
            Append(found, d);
    }
    return found;
}

// Rebuilds every category, and those given no entries here end up empty. Entries that
// AddCatalogueEntry put into a list other than the tone family's are therefore lost on a rebuild.
// The order of the steps below is the order of the entries within each list.
void BuildModuleCatalogue(ModuleAPI& api, std::span<juce::KnownPluginList, kCatalogueCategories> lists,
                          const std::function<juce::Array<juce::PluginDescription>()>& readHostedPlugins)
{
    std::array<Descriptions, kCatalogueCategories> entries;
    // The tone family's list is kept: its entries are replaced in place.
    entries[3] = lists[3].getTypes();

    for (auto [name, maker] : {std::pair{"BEHRINGER FCB1010", "Behringer"}, std::pair{"AKAI PRO FIRE", "AKAI"}})
        Append(entries[9], BuiltInEntry(name, {}, maker, 2021));

    for (const char* name : {"Dynamics", "Sustainer", "Transposer", "Modulators", "Looper", "Bass Filter",
                             "Pitch Filter", "Scale Filter", "Strike Filter", "Vibrato", "Chromatic", "Retuning",
                             "Sequencer", "Arpeggiator", "Shredder", "MIDI Output", "Poly Tuner"})
        Append(entries[2], ShortEntry(name));

    Append(entries[0], BuiltInEntry("Test Synth", {}, "QUENBY", 2021));

    for (const char* name : {"Umber Expressor", "RadovUdur", "Cabinet"})
        Append(entries[1], MakeCatalogueEntry(name, name));

    const std::pair<const char*, const char*> toneFamily[] = {
        {"Umber Sustainer", "Sustain without compression"},
        {"Umber Compressor", "Compression without artifacts"},
        {"Harmonics", "Direct harmonic access."},
        {"Bow MOD", "Bowy."},
        {"Umber Freezer", "Not available yet"},
        {"Umber Transposer", "Poly pitch shifting"},
        {"Umber Drop", "Pitch Shift without artifacts"},
        {"Whammy", "Poly pitch shifting"},
        {"Umber Swell", ""},
        {"Umber Chorus", ""},
    };
    // A kept entry of the same name is overwritten where it stands, so repeated builds neither
    // duplicate nor reorder the family.
    for (auto [name, description] : toneFamily)
        Append(entries[3], BuiltInEntry(name, description, "Quenby", 2021));

    juce::PluginDescription reverb = BuiltInEntry("Reverb", "Reverb", "QUENBY", 2016);
    // Changed after building, so that this entry differs from the other built-in effects in its
    // format name; its identifier stays "Reverb".
    reverb.pluginFormatName = "Reverb";
    Append(entries[1], reverb);
    Append(entries[1], MakeCatalogueEntry("Delay", "Digital Delay"));
    Append(entries[1], BuiltInEntry("Mute", {}, "QUENBY", 2021));
    Append(entries[1], MakeCatalogueEntry("Backing Track", "Backing Track"));
    Append(entries[1], ShortEntry("..."));

    AddSkins(api, entries[1]);

    Log(api, "Reading plugins List");
    // A failure in reading or sorting leaves out the hosted plug-ins but not the catalogue: what
    // was gathered before stays, and the steps after the handlers still run.
    try
    {
        Descriptions plugins;
        // An empty function selects the reader of the description files.
        for (const auto& d : readHostedPlugins ? readHostedPlugins() : ReadHostedPluginDescriptions())
            Append(plugins, d);
        // Natural order without regard to case puts "Echo 2" before "Echo 10". Being stable, the
        // sort leaves equal names in the order they were read.
        std::stable_sort(plugins.begin(), plugins.end(),
                         [](const auto& a, const auto& b) { return a.name.compareNatural(b.name, false) < 0; });
        for (const auto& d : plugins)
            Append(entries[d.isInstrument ? 0 : 1], d);
    }
    catch (const std::exception& e)
    {
        Log(api, "Error while building list of plugins!");
        Log(api, juce::String::fromUTF8(e.what()));
    }
    catch (...)
    {
        Log(api, "Error while building list of plugins!");
    }

    // Comes after the plug-ins, so the banks follow the hosted instruments in the list.
    AddSampleBanks(api, entries[0]);

    juce::PluginDescription tracker;
    tracker.pluginFormatName = "Built-in";
    tracker.manufacturerName = "QUENBY";
    tracker.descriptiveName = "In development";
    for (auto [name, product] : {std::pair{"Virelo 3", "Virelo"}, std::pair{"Virelo HEX", "Virelo"},
                                 std::pair{"Dunmere 2", "Dunmere"}, std::pair{"Ambrin", "Ambrin"}})
    {
        // One description is reused for all four; Append stores a copy, so changing it in the next
        // round leaves earlier entries alone.
        tracker.name = tracker.fileOrIdentifier = name;
        tracker.category = product;
        Append(entries[8], tracker);
    }

    // The caller's lists are first touched here, so an exception that escapes earlier leaves them
    // as they were.
    for (int c = 0; c < kCatalogueCategories; ++c)
        Publish(lists[static_cast<std::size_t>(c)], entries[static_cast<std::size_t>(c)]);
}

} // namespace ambrin
