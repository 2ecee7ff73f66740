/*
 * Works through the pending plug-ins one by one and leaves a text file for each in the plug-ins
 * folder. Run fills the pending list by screening, then hands each key and identifier to
 * ScanPlugin, which puts down an empty marker file, obtains the descriptions and has
 * WriteDescription replace the marker with XML. A marker that is still there afterwards records a
 * plug-in that failed or ended the scan. Stopping is polled between plug-ins and while a VST3
 * bundle is described.
 */
#include "midi/PluginScan.h"

#include "midi/PluginDescriber.h"
#include "midi/PluginScreening.h"

#include <set>
#include <utility>
#include <vector>

namespace ambrin {

namespace {

constexpr int kFileBufferSize = 16384;
constexpr int kStepPauseMilliseconds = 10;
// A file of at most this many characters is a marker: a description that never completed.
constexpr int kMarkerCharacters = 4;

// Copies a chosen set of fields, so other details a format reports do not reach the file. The
// identifier is the one scanned, not the one found.
juce::PluginDescription FileDescription(const juce::PluginDescription& found, const juce::String& formatName,
                                        const juce::String& identifier)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = found.name;
    d.pluginFormatName = formatName;
    d.manufacturerName = found.manufacturerName;
    d.version = found.version;
    d.fileOrIdentifier = identifier;
    // The formats open a plug-in only when an id matches what they find.
    d.uniqueId = found.uniqueId;
    d.deprecatedUid = found.deprecatedUid;
    d.isInstrument = found.isInstrument;
    // Fixed times keep the text the same from scan to scan as long as the plug-in is unchanged.
    d.lastFileModTime = d.lastInfoUpdateTime = juce::Time(0);
    return d;
}

} // namespace

juce::String DescriptionFileText(const juce::PluginDescription& d)
{
    const std::unique_ptr<juce::XmlElement> xml = d.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

PluginScan::PluginScan(PluginScanner& s, PluginRegistry& r, juce::String product)
    : scanner(s), registry(r), productName(std::move(product))
{
}

void PluginScan::Run()
{
    pending.clear();
    ScreenPlugins(
        pending, scanner.rescan, [this] { return Stopping(); }, registry, productName);
    scanner.PostMessage("Scanning for plugins...");
    // An entry leaves the list before it is scanned, so the loop moves on whatever becomes of the
    // plug-in. An empty key means that none is left.
    const auto next = [this] {
        auto entry = NextPendingPlugin(pending);
        if (entry.first.isNotEmpty())
            pending.remove(juce::StringRef(entry.first));
        return entry;
    };
    for (auto [key, identifier] = next(); !Stopping() && key.isNotEmpty(); std::tie(key, identifier) = next())
    {
        scanner.PostMessage("Scanning: " + key);
        juce::Thread::sleep(kStepPauseMilliseconds);
        ScanPlugin(key, identifier);
        const juce::File file = GetPluginsFolder().getChildFile(key + ".txt");
        // Catches the cases that leave neither marker nor description, such as a helper that could
        // not be started. A stopped scan removes its marker on purpose and is not reported.
        if (!Stopping() && !file.existsAsFile())
            scanner.PostMessage("Error: Couldnt find " + file.getFullPathName());
    }
}

void PluginScan::ScanPlugin(const juce::String& key, const juce::String& identifier)
{
    const juce::File folder = GetPluginsFolder();
    // Without a plug-ins folder there is nowhere to put a marker or a result.
    if (folder == juce::File())
        return;
    const juce::File marker = folder.getChildFile(key + ".txt");
    bool markerWritten = false;
    // The maker's own products are never marked: they are trusted not to take the host down.
    if (!NamesOwnProduct(identifier))
    {
        // An existing file changes just the message: up to 4 characters reads as failed, 5 or more
        // as verified, and the description goes ahead either way. markerWritten stays false, so a
        // cancelled scan does not delete a file left by an earlier one.
        if (marker.existsAsFile())
            scanner.PostMessage(
                (marker.loadFileAsString().length() <= kMarkerCharacters ? "Already failed: " : "Already verified: ") +
                key);
        else if (auto out = marker.createOutputStream(kFileBufferSize))
        {
            // The empty file has to be on disk before the plug-in is described, or a scan that
            // dies there would leave no trace.
            out->flush();
            markerWritten = true;
        }
    }
    const juce::String couldNotOpen =
        "... Error: " + identifier + " could not be opened. Are you sure it's correctly installed?";
    const juce::String formatName = key.upToFirstOccurrenceOf("_", false, false);
    // Without "_" the text before it is the whole key, so a bare "VST3" would pass for a format
    // name if this were not tested.
    RegistryFormat* format = key.contains("_") ? registry.Find(formatName) : nullptr;
    if (format == nullptr)
    {
        scanner.PostMessage(couldNotOpen);
        return;
    }

    std::vector<juce::PluginDescription> found;
    // Describe is not part of the common interface, hence the cast. LV2 metadata is read in this
    // process, while a VST3 bundle goes to the child process.
    if (auto* lv2 = dynamic_cast<LV2RegistryFormat*>(format))
    {
        juce::PluginDescription d;
        if (lv2->Describe(identifier, d))
            found.push_back(d);
    }
    else if (formatName == "VST3")
    {
        DescribeResult r = DescribeVST3Bundle(identifier, [this] { return Stopping(); });
        if (r.outcome == DescribeOutcome::NotStarted || r.outcome == DescribeOutcome::Cancelled)
        {
            // Neither says anything about the plug-in: it is tried again by the next scan.
            if (markerWritten)
                marker.deleteFile();
            if (r.outcome == DescribeOutcome::NotStarted)
                scanner.PostMessage("Error: could not start " + VST3DescriberHelper());
            return;
        }
        found = std::move(r.descriptions);
    }
    // Returning here leaves the marker in place, and that is what a later scan reports as failed.
    if (found.empty() || found.front().name.isEmpty())
    {
        scanner.PostMessage(couldNotOpen);
        return;
    }

    // The first class replaces the key's own marker, whatever its name; further classes of a
    // bundle get files of their own keys.
    std::set<juce::String> written;
    // The file name made from the identifier instead of the plug-in's name:
    // "/usr/lib/vst3/Foo.vst3" gives "VST3_usrlibvst3Foovst3.txt".
    const juce::File obsolete = folder.getChildFile(PluginKey(formatName, identifier) + ".txt");
    for (std::size_t i = 0; i < found.size(); ++i)
    {
        const juce::PluginDescription d = FileDescription(found[i], formatName, identifier);
        if (d.name.isEmpty() || HasLineBreak(d.name))
            continue;
        scanner.PostMessage("Found: " + d.name);
        // For key "VST3_Foo" with classes "Foo Synth" and "Foo FX", the files are VST3_Foo.txt and
        // VST3_FooFX.txt.
        const juce::File file = i == 0 ? marker : folder.getChildFile(PluginKey(formatName, d.name) + ".txt");
        // Names that lead to the same file, upper and lower case alike, are written once, and the
        // first class keeps it.
        if (!written.insert(file.getFullPathName().toLowerCase()).second)
            continue;
        // If the obsolete file is the marker itself, an empty File is passed, as WriteDescription
        // would otherwise delete what it has just written.
        WriteDescription(file, d, obsolete == marker ? juce::File() : obsolete);
    }
}

bool PluginScan::WriteDescription(const juce::File& file, const juce::PluginDescription& d, const juce::File& obsolete)
{
    const juce::String text = DescriptionFileText(d);
    // The text is checked before the delete, so a description that gives no XML leaves the marker
    // standing. The delete is needed because JUCE's output stream appends to an existing file.
    if (text.isEmpty() || !file.deleteFile())
        return false;
    auto out = file.createOutputStream(kFileBufferSize);
    if (out == nullptr)
        return false;
    out->writeText(text, false, false, nullptr);
    if (obsolete != juce::File())
        obsolete.deleteFile();
    out->flush();
    return true;
}

void RunPluginScan(PluginScanner& scanner, const juce::String& productName)
{
    // Made on the calling thread, since an LV2 world must stay on one thread, and declared before
    // the scan, which keeps a reference to it.
    PluginRegistry registry = PluginRegistry::Standard();
    PluginScan scan(scanner, registry, productName);
    scan.Run();
}

} // namespace ambrin
