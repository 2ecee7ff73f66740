#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace ambrin {

// The registry of installed plug-ins that a scan screens: one format object per plug-in
// format, each naming its plug-ins by an identifier (a VST3 bundle's path, an LV2 plug-in's
// URI) without loading them.
//
// Threads: a registry belongs to the thread that made it (an LV2 world is not thread-safe,
// so the scanner makes its own).
class RegistryFormat
{
public:
    virtual ~RegistryFormat() = default;
    // "VST3" or "LV2": the prefix of the format's keys.
    virtual juce::String Name() const = 0;
    // The identifiers in a fixed order; folders are the ones the settings add. stop is polled
    // while the search runs.
    virtual juce::StringArray FindIdentifiers(const juce::Array<juce::File>& folders,
                                              const std::function<bool()>& stop) = 0;
    // The name a plug-in is screened by (its key is built from it); empty when unknown.
    virtual juce::String ScreeningName(const juce::String& identifier) = 0;
    // A plug-in that only processes MIDI, which the program does not host.
    virtual bool IsMidiProcessor(const juce::String& identifier) = 0;
};

// VST3 bundles: the folders of the settings first, then the standard folders; each folder's
// entries in name order, bundles inside folders that are not bundles found too. A bundle is
// never entered, links are followed, a folder already walked (a link loop) or unreadable
// ends that part of the walk. Screening name: the bundle's file name without ".vst3".
class VST3RegistryFormat : public RegistryFormat
{
public:
    // ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3.
    static juce::Array<juce::File> StandardFolders();

    explicit VST3RegistryFormat(juce::Array<juce::File> standardFolders = StandardFolders());
    juce::String Name() const override { return "VST3"; }
    juce::StringArray FindIdentifiers(const juce::Array<juce::File>& folders,
                                      const std::function<bool()>& stop) override;
    juce::String ScreeningName(const juce::String& identifier) override;
    bool IsMidiProcessor(const juce::String&) override { return false; }

private:
    juce::Array<juce::File> standardFolders;
};

// LV2 plug-ins by URI, from the framework's LV2 format (its own world, over the standard LV2
// folders; the settings' folders are not LV2 folders). Everything comes from the plug-ins'
// metadata: nothing is instantiated.
class LV2RegistryFormat : public RegistryFormat
{
public:
    LV2RegistryFormat();
    ~LV2RegistryFormat() override;
    juce::String Name() const override { return "LV2"; }
    juce::StringArray FindIdentifiers(const juce::Array<juce::File>& folders,
                                      const std::function<bool()>& stop) override;
    juce::String ScreeningName(const juce::String& identifier) override;
    // Of the class lv2:MIDIPlugin (labelled "MIDI").
    bool IsMidiProcessor(const juce::String& identifier) override;
    // The metadata's description (name, maker, instrument flag, ids); false when the URI is
    // unknown.
    bool Describe(const juce::String& uri, juce::PluginDescription& out);

private:
    std::unique_ptr<juce::LV2PluginFormat> format;
};

struct PluginRegistry
{
    // A VST3 and an LV2 format over the standard folders.
    static PluginRegistry Standard();

    RegistryFormat* Find(const juce::String& formatName) const;

    std::vector<std::unique_ptr<RegistryFormat>> formats;
};

// The folders of a "pluginFolders64" text: entries separated by ";", an entry in double
// quotes may hold ";", blanks at either end trimmed, empty entries and entries that are not
// absolute paths dropped.
juce::Array<juce::File> ParsePluginFolderList(const juce::String& text);

// The "pluginFolders64" value of the product's settings: the user's file
// ($XDG_CONFIG_HOME, else ~/.config, then "Quenby/<product>.settings") first, then the one in
// /etc/xdg/Quenby. Read only; a missing or unreadable file or value gives the empty text.
juce::String ReadPluginFolderSetting(const juce::String& productName);

// The key of a plug-in: the format name, "_" and the name kept to letters, digits and "_-+".
juce::String PluginKey(const juce::String& formatName, const juce::String& name);

// Whether the text names one of the maker's own string-to-MIDI products (case-sensitive).
bool NamesOwnProduct(const juce::String& text);

// Whether the text holds a CR, LF or NUL, which would break the screening file's lines.
bool HasLineBreak(const juce::String& text);

} // namespace ambrin
