#pragma once

// A private user data folder, settings folder and home for plug-in scans, with the settings
// file that adds VST3 folders and bundles made or linked in a folder of the test's own.

#include "midi/PluginDescriber.h"
#include "midi/PluginRegistry.h"
#include "tests/support/TestSupport.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ambrin::test {

// The describer helper the build made, with a time limit, for the object's lifetime.
struct ScopedDescriber
{
    explicit ScopedDescriber(int timeLimitMilliseconds)
    {
        VST3DescriberSettings s;
        s.helperPath = DESCRIBER_HELPER;
        s.timeLimitMilliseconds = timeLimitMilliseconds;
        SetVST3DescriberSettings(s);
    }
    ~ScopedDescriber() { SetVST3DescriberSettings({}); }
    ScopedDescriber(const ScopedDescriber&) = delete;
    ScopedDescriber& operator=(const ScopedDescriber&) = delete;
};

class ScanFolders
{
public:
    ScanFolders() { std::filesystem::create_directories(Bundles()); }

    std::filesystem::path Plugins() const { return root / "data/Virelo/Plugins"; }
    std::filesystem::path Bundles() const { return root / "bundles"; }
    std::filesystem::path SettingsFile(const std::string& product = "Ambrin") const
    {
        return root / "config/Quenby" / (product + ".settings");
    }

    // The settings file with this "pluginFolders64" value.
    void WriteFolderSetting(const std::string& value, const std::string& product = "Ambrin") const
    {
        juce::XmlElement properties("PROPERTIES");
        auto* entry = properties.createNewChildElement("VALUE");
        entry->setAttribute("name", "pluginFolders64");
        entry->setAttribute("val", juce::String::fromUTF8(value.c_str()));
        std::filesystem::create_directories(SettingsFile(product).parent_path());
        writeFile(SettingsFile(product), properties.toString().toStdString());
    }
    // The bundles folder as the only added folder.
    void AddBundleFolder() const { WriteFolderSetting(Bundles().string()); }

    // An empty bundle (enough for screening) or a link to a real one.
    std::filesystem::path Bundle(const std::string& name, const std::string& linkTo = {}) const
    {
        const std::filesystem::path p = Bundles() / name;
        if (linkTo.empty())
            std::filesystem::create_directories(p / "Contents/x86_64-linux");
        else
            std::filesystem::create_directory_symlink(linkTo, p);
        return p;
    }

    static PluginRegistry VST3Only()
    {
        PluginRegistry r;
        r.formats.push_back(std::make_unique<VST3RegistryFormat>(juce::Array<juce::File>{}));
        return r;
    }

    static bool HasLV2Fixtures()
    {
        return std::filesystem::exists("/usr/lib/lv2/balance.lv2") &&
               std::filesystem::exists("/usr/lib/lv2/midifilter.lv2");
    }

    TemporaryFolder root;
    ScopedEnvironment data{"XDG_DATA_HOME", (root / "data").string()};
    ScopedEnvironment config{"XDG_CONFIG_HOME", (root / "config").string()};
    ScopedEnvironment home{"HOME", (root / "home").string()};
};

inline constexpr const char* kBalanceURI = "http://gareus.org/oss/lv2/balance";

} // namespace ambrin::test
