/*
 * Turns the installed plug-ins into the pending list of a scan and picks the next entry to work
 * on. ScreenPlugins collects the pairs from the registry's formats and writes them to a text file
 * as well; NextPendingPlugin compares pending keys with the .txt files on disk, so the folder's
 * content decides what is still to do. Both get the folder from GetPluginsFolder and give up when
 * it is not a directory.
 */
#include "midi/PluginScreening.h"

#include "platform/UserDataFolder.h"

#include <set>

namespace ambrin {

namespace {

constexpr const char* kScreeningFile = "screening.txt";
constexpr int kFileBufferSize = 16384;

} // namespace

juce::File GetPluginsFolder()
{
    const std::string path = GetUserDataFolder("Plugins");
    return path.empty() ? juce::File() : juce::File(juce::String::fromUTF8(path.c_str()));
}

// The prefix test keeps screening.txt out, so the rescan loop leaves that file to its own deletion
// step.
bool IsDescriptionFile(const juce::File& file)
{
    const juce::String name = file.getFileName();
    return name.endsWith(".txt") &&
           (name.startsWith("AudioUnit_") || name.startsWith("VST3_") || name.startsWith("LV2_"));
}

juce::String ScreenPlugins(juce::StringPairArray& pending, bool rescan, const std::function<bool()>& stop,
                           PluginRegistry& registry, const juce::String& productName)
{
    static constexpr const char* kCannotWrite = "Could not write to screening file";
    pending.clear();
    const juce::File folder = GetPluginsFolder();
    if (folder == juce::File() || !folder.isDirectory())
        return kCannotWrite;
    // Deleting the descriptions is what makes their plug-ins eligible again: NextPendingPlugin
    // passes over a key for as long as its file exists.
    if (rescan)
    {
        // Only what scans write: the user's own files and folders here stay.
        for (const juce::File& f : folder.findChildFiles(juce::File::findFiles, false, "*.txt"))
            if (IsDescriptionFile(f))
                f.deleteFile();
    }

    const juce::String folderList = ReadPluginFolderSetting(productName);
    const juce::File screeningFile = folder.getChildFile(kScreeningFile);
    // deleteFile also succeeds when there is no such file, so a first scan gets past this test.
    if (!screeningFile.deleteFile())
        return kCannotWrite;

    const juce::Array<juce::File> folders = ParsePluginFolderList(folderList);
    juce::String report;
    for (const juce::File& f : folders)
        report << "Folder: " << f.getFullPathName() << "\n";
    report << "\n";

    juce::String screened;
    for (const auto& format : registry.formats)
    {
        if (stop && stop())
            break;
        report << "Format: " << format->Name() << "\n";
        for (const juce::String& identifier : format->FindIdentifiers(folders, stop))
        {
            // This break leaves only the identifier loop; the same test at the next format ends
            // the outer one, and the pairs gathered so far are still written.
            if (stop && stop())
                break;
            // ScreeningName is asked only for identifiers that pass the first two tests.
            const bool skip = [&] {
                if (HasLineBreak(identifier) || format->IsMidiProcessor(identifier))
                    return true;
                const juce::String name = format->ScreeningName(identifier);
                return HasLineBreak(name) || NamesOwnProduct(name);
            }();
            if (skip)
            {
                report << "  Skipping: " << identifier << "\n";
                continue;
            }
            report << "  Screening: " << identifier << "\n";
            const juce::String key = PluginKey(format->Name(), format->ScreeningName(identifier));
            pending.set(key, identifier);
            screened << key << "\n" << identifier << "\n";
        }
    }
    report << "\n";

    if (auto out = screeningFile.createOutputStream(kFileBufferSize))
    {
        // The arguments ask for UTF-8 without a byte order mark and leave the line feeds
        // unchanged.
        out->writeText(screened, false, false, nullptr);
        out->flush();
    }
    return report;
}

std::pair<juce::String, juce::String> NextPendingPlugin(const juce::StringPairArray& pending)
{
    const juce::File folder = GetPluginsFolder();
    if (folder == juce::File() || !folder.isDirectory())
        return {{}, "Error: plugin directory doesnt exist"};
    std::set<juce::String> present;
    for (const juce::File& f : folder.findChildFiles(juce::File::findFiles, true, "*.txt"))
        present.insert(f.getFileNameWithoutExtension());
    const juce::StringArray& keys = pending.getAllKeys();
    // With A and B pending and A.txt present, this returns B and its identifier.
    for (int i = 0; i < keys.size(); ++i)
        if (present.count(keys[i]) == 0)
            return {keys[i], pending.getAllValues()[i]};
    return {};
}

} // namespace ambrin
