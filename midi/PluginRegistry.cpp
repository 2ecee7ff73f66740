/*
 * Finds installed VST3 bundles and LV2 plug-ins, reads the folder setting and builds the keys
 * plug-ins are known by. The VST3 format walks folders on disk, sharing one visited set over all
 * the roots of a search; the LV2 format asks the framework and answers its questions through
 * Describe. PluginRegistry owns the formats and finds them by name. ReadPluginFolderSetting yields
 * the text that ParsePluginFolderList splits into folders.
 */
#include "midi/PluginRegistry.h"

#include "platform/UserDataFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

namespace ambrin {

namespace {

// PluginKey drops characters outside this set, which also keeps "/" and "." out of file names
// built from a key.
constexpr const char* kKeyCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+";
constexpr int kMaxFolderDepth = 32;

namespace fs = std::filesystem;

// Ignores case, so "Foo.VST3" is a bundle. A folder named just ".vst3" has no extension and is
// walked like any other.
bool IsBundleName(const fs::path& p) { return juce::String(p.extension().string()).equalsIgnoreCase(".vst3"); }

// Depth-first in name order. visited holds the canonical form of every folder entered.
void WalkForBundles(const fs::path& folder, int depth, std::set<fs::path>& visited, juce::StringArray& found,
                    const std::function<bool()>& stop)
{
    // The calls below take this error code instead of throwing, so a missing or unreadable folder
    // costs its own entries and not the search.
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    // A root has depth 0, so folders down to depth 32 are entered. Comparing canonical paths
    // catches a folder reached again through a link, and a root listed twice. When stop answers
    // true, the bundles found so far remain in found.
    if (ec || depth > kMaxFolderDepth || !visited.insert(canonical).second || (stop && stop()))
        return;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec))
        entries.push_back(it->path());
    // The file system lists entries in no particular order; sorting makes repeated scans agree.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries)
    {
        if (IsBundleName(entry))
        {
            // Follows links, so a link whose target is gone is left out.
            if (fs::exists(entry, ec))
                found.add(juce::String::fromUTF8(entry.c_str()));
        }
        else if (fs::is_directory(entry, ec))
            WalkForBundles(entry, depth + 1, visited, found, stop);
    }
}

// False when the file lacks the key.
bool ValueFrom(const juce::File& file, const juce::String& key, juce::String& value)
{
    if (!file.existsAsFile())
        return false;
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Read only: nothing is changed, so the destructor writes nothing back.
    juce::PropertiesFile settings(file, options);
    // A key with an empty value counts as present. Where false is returned, value is left as it
    // was.
    if (!settings.containsKey(key))
        return false;
    value = settings.getValue(key);
    return true;
}

} // namespace

// VST3 ------------------------------------------------------------------------------------

juce::Array<juce::File> VST3RegistryFormat::StandardFolders()
{
    juce::Array<juce::File> folders;
    const fs::path home = HomeFolder();
    // Without a known home folder just the two system folders remain.
    if (!home.empty())
        folders.add(juce::File(juce::String::fromUTF8((home / ".vst3").c_str())));
    folders.add(juce::File("/usr/lib/vst3"));
    folders.add(juce::File("/usr/local/lib/vst3"));
    return folders;
}

VST3RegistryFormat::VST3RegistryFormat(juce::Array<juce::File> standard) : standardFolders(std::move(standard)) {}

juce::StringArray VST3RegistryFormat::FindIdentifiers(const juce::Array<juce::File>& folders,
                                                      const std::function<bool()>& stop)
{
    juce::StringArray found;
    std::set<fs::path> visited;
    juce::Array<juce::File> all(folders);
    all.addArray(standardFolders);
    for (const juce::File& folder : all)
        WalkForBundles(fs::path(folder.getFullPathName().toStdString()), 0, visited, found, stop);
    return found;
}

juce::String VST3RegistryFormat::ScreeningName(const juce::String& identifier)
{
    // "/usr/lib/vst3/My.Synth.vst3" gives "My.Synth": only the last extension goes. The path is
    // taken as it stands, without a look at the disk.
    return juce::File::createFileWithoutCheckingPath(identifier).getFileNameWithoutExtension();
}

// LV2 -------------------------------------------------------------------------------------

LV2RegistryFormat::LV2RegistryFormat() : format(std::make_unique<juce::LV2PluginFormat>()) {}

LV2RegistryFormat::~LV2RegistryFormat() = default;

juce::StringArray LV2RegistryFormat::FindIdentifiers(const juce::Array<juce::File>&, const std::function<bool()>&)
{
    return format->searchPathsForPlugins({}, true, true);
}

bool LV2RegistryFormat::Describe(const juce::String& uri, juce::PluginDescription& out)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, uri);
    // Accepts a result only if it carries the very URI asked for; otherwise out stays untouched.
    if (found.isEmpty() || found[0]->fileOrIdentifier != uri)
        return false;
    out = *found[0];
    return true;
}

juce::String LV2RegistryFormat::ScreeningName(const juce::String& identifier)
{
    juce::PluginDescription d;
    return Describe(identifier, d) ? d.name : juce::String();
}

bool LV2RegistryFormat::IsMidiProcessor(const juce::String& identifier)
{
    juce::PluginDescription d;
    // A URI that cannot be described counts as not being a MIDI processor.
    return Describe(identifier, d) && d.category == "MIDI";
}

// The registry ------------------------------------------------------------------------------

PluginRegistry PluginRegistry::Standard()
{
    PluginRegistry registry;
    registry.formats.push_back(std::make_unique<VST3RegistryFormat>());
    registry.formats.push_back(std::make_unique<LV2RegistryFormat>());
    return registry;
}

RegistryFormat* PluginRegistry::Find(const juce::String& formatName) const
{
    for (const auto& f : formats)
        if (f->Name() == formatName)
            return f.get();
    // Names are compared exactly, so "vst3" finds nothing. The pointer returned stays owned by the
    // registry.
    return nullptr;
}

juce::Array<juce::File> ParsePluginFolderList(const juce::String& text)
{
    juce::StringArray entries;
    // Quoted entries keep their quotes here, which is why each is unquoted below. The text "/a;b"
    // ; rel ;; /c, with the first entry in quotes, gives the folders /a;b and /c.
    entries.addTokens(text, ";", "\"");
    entries.trim();
    juce::Array<juce::File> folders;
    for (const juce::String& entry : entries)
    {
        // Trimmed a second time because blanks may also stand inside the quotes.
        const juce::String path = entry.unquoted().trim();
        if (path.isNotEmpty() && juce::File::isAbsolutePath(path) && !HasLineBreak(path))
            folders.add(juce::File(path));
    }
    return folders;
}

juce::String ReadPluginFolderSetting(const juce::String& productName)
{
    static constexpr const char* kKey = "pluginFolders64";
    // The name becomes part of a path, so one that could lead to another folder is refused.
    if (productName.isEmpty() || productName.containsAnyOf("/\\") || productName.startsWith("."))
        return {};
    const juce::String fileName = "Quenby/" + productName + ".settings";

    juce::String configHome = juce::String::fromUTF8(std::getenv("XDG_CONFIG_HOME"));
    // An unset variable gives an empty text, which is not absolute. JUCE counts a leading "~" as
    // absolute, hence the separate test.
    if (!juce::File::isAbsolutePath(configHome) || configHome.startsWith("~"))
    {
        const fs::path home = HomeFolder();
        configHome = home.empty() ? juce::String() : juce::String::fromUTF8((home / ".config").c_str());
    }
    juce::String value;
    // The user's file wins as soon as it has the key, even with an empty value, which thus
    // switches the system-wide one off.
    if (configHome.isNotEmpty() && ValueFrom(juce::File(configHome).getChildFile(fileName), kKey, value))
        return value;
    ValueFrom(juce::File("/etc/xdg").getChildFile(fileName), kKey, value);
    return value;
}

juce::String PluginKey(const juce::String& formatName, const juce::String& name)
{
    // "VST3" and "My Synth (v2)" give "VST3_MySynthv2". Names that differ only in dropped
    // characters, such as "A B" and "AB", share one key.
    return formatName + "_" + name.retainCharacters(kKeyCharacters);
}

bool NamesOwnProduct(const juce::String& text)
{
    // A match anywhere is enough, so for a bundle's path a folder name counts as well.
    for (const char* product : {"Virelo", "Dunmere", "Ambrin", "Sorrel", "Halvard"})
        if (text.contains(product))
            return true;
    return false;
}

bool HasLineBreak(const juce::String& text) { return text.containsAnyOf("\r\n"); }

} // namespace ambrin
