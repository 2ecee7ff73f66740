// The scan: pending plug-ins described one at a time into their description files, VST3
// bundles through the describer helper in a child process, LV2 plug-ins from their metadata.
#include "midi/PluginScan.h"
#include "midi/PluginDescriber.h"
#include "midi/PluginScreening.h"

#include "tests/midi/PluginScanFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::readFile;
using ambrin::test::ScanFolders;
using ambrin::test::writeFile;
namespace fs = std::filesystem;

using Messages = std::vector<std::string>;

// Only the URIs a test names, from the real LV2 world.
class ChosenLV2 : public LV2RegistryFormat
{
public:
    explicit ChosenLV2(juce::StringArray uris_) : uris(std::move(uris_)) {}
    // Hands back the fixed list and ignores both the folders and the stop check, so a test decides
    // exactly which identifiers reach the screening, even one that is not installed.
    juce::StringArray FindIdentifiers(const juce::Array<juce::File>&, const std::function<bool()>&) override
    {
        return uris;
    }
    juce::StringArray uris;
};

// Runs real scans in private folders. ScanFolders is a base class, so the environment variables
// and folders are in place before the describer, registry and framework members are built, and
// they are still there while those members are destroyed.
class Scan : public ::testing::Test, protected ScanFolders
{
protected:
    // Each test starts with a settings file that names the bundles folder. That file is how the
    // fixture bundles come into the search, since VST3Only passes the format an empty folder list.
    void SetUp() override { AddBundleFolder(); }

    // A whole scan on its scanner thread, its messages collected while it runs. onMessage may
    // ask the scanner to stop.
    Messages RunScan(bool rescan = false, const std::function<void(PluginScanner&, const std::string&)>& onMessage = {})
    {
        // The lambda runs on the scanner's thread and builds the PluginScan there. It uses the
        // fixture's registry through this, which stays valid because the loop below does not
        // return before the scanner has finished.
        PluginScanner scanner(rescan, [this](PluginScanner& s) {
            PluginScan scan(s, registry, "Ambrin");
            scan.Run();
        });
        EXPECT_TRUE(scanner.Start());
        Messages messages;
        std::string m;
        for (bool finished = false; !finished;)
        {
            // The finished flag is read before the messages are drained, not after. A message
            // posted between an empty drain and a later check would be lost; in this order one
            // more drain always follows the moment the scan is seen to be finished.
            finished = scanner.IsFinished();
            while (scanner.NextMessage(m))
            {
                messages.push_back(m);
                // Runs on the test's thread while the scan goes on, so a stop asked for here
                // arrives in the middle of the work.
                if (onMessage)
                    onMessage(scanner, m);
            }
            juce::Thread::sleep(1);
        }
        return messages;
    }

    static bool Has(const Messages& messages, const std::string& m)
    {
        return std::find(messages.begin(), messages.end(), m) != messages.end();
    }
    static int CountContaining(const Messages& messages, const std::string& part)
    {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [&](const std::string& m) { return m.find(part) != std::string::npos; }));
    }
    // The text carries the whole identifier, the bundle path or plug-in URI, while the "Scanning:"
    // messages carry the key.
    static std::string CouldNotOpen(const fs::path& identifier)
    {
        return "... Error: " + identifier.string() + " could not be opened. Are you sure it's correctly installed?";
    }

    // Takes a name relative to the plug-ins folder. A file that is missing, is not XML or has
    // another root element fails the test under its file name, and the caller gets an unfilled
    // description back.
    juce::PluginDescription ReadDescription(const std::string& file)
    {
        juce::PluginDescription d;
        const auto xml = juce::XmlDocument::parse(juce::String::fromUTF8(readFile(Plugins() / file).c_str()));
        EXPECT_TRUE(xml != nullptr && xml->hasTagName("PLUGIN") && d.loadFromXml(*xml)) << file;
        return d;
    }

    // Four seconds is what ends a hanging fixture. The member's destructor puts the default
    // settings back, so tests may change the describer settings without restoring them.
    ambrin::test::ScopedDescriber describer{4000};
    PluginRegistry registry = VST3Only();
    // Keeps JUCE's message manager alive for the test body, which opens a plug-in instance on this
    // thread. Declared last, it is shut down before the registry and the describer settings go.
    juce::ScopedJuceInitialiser_GUI framework;
};

TEST_F(Scan, TheFixturesAreDescribedIntoFilesThePluginFormatOpens)
{
    Bundle("FixtureMonoGain.vst3", FIXTURE_VST3_MONO_GAIN);
    Bundle("FixtureEight.vst3", FIXTURE_VST3_EIGHT);
    const Messages messages = RunScan();
    // The whole list is compared, so the order counts: FixtureEight comes first although its
    // bundle was made second. "Found:" shows the name the plug-in gives itself, with its space,
    // not the bundle's file name.
    EXPECT_EQ(messages, (Messages{"Scanning for plugins...", "Scanning: VST3_FixtureEight", "Found: Fixture Eight",
                                  "Scanning: VST3_FixtureMonoGain", "Found: Fixture Mono Gain"}));

    const std::string text = readFile(Plugins() / "VST3_FixtureMonoGain.txt");
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // how the file begins.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGIN name=\"Fixture Mono Gain\"", 0),
              0u);
    EXPECT_EQ(text.substr(text.size() - 4), "/>\r\n");
    // Every line end is CR LF; long attribute lists wrap onto indented lines.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << at;
    // A line end followed by seven spaces is a wrapped attribute line.
    EXPECT_NE(text.find("\r\n       "), std::string::npos);

    const juce::PluginDescription d = ReadDescription("VST3_FixtureMonoGain.txt");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_EQ(d.fileOrIdentifier, juce::String((Bundles() / "FixtureMonoGain.vst3").string()));
    EXPECT_EQ(d.manufacturerName, "Ambrin Tests");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_NE(d.uniqueId, 0);
    EXPECT_EQ(d.numInputChannels, 0);
    juce::VST3PluginFormat format;
    juce::String error;
    // The description read back from disk has to be enough to open the plug-in; it is not passed
    // on from the scan in memory.
    EXPECT_NE(format.createInstanceFromDescription(d, 48000.0, 256, error), nullptr) << error;

    // Described plug-ins are not described again.
    EXPECT_EQ(RunScan(), Messages{"Scanning for plugins..."});
}

// A failing plug-in must cost only itself. The crash ends its child process, the hang runs into
// the four second limit, and FixtureMonoGain after them is still described. The empty file left
// under each failed key makes the next scan pass it by.
TEST_F(Scan, APluginThatCrashesOrHangsStaysMarkedAndIsPassedByLaterScans)
{
    const fs::path crash = Bundle("FixtureCrash.vst3", FIXTURE_VST3_CRASH);
    const fs::path hang = Bundle("FixtureHang.vst3", FIXTURE_VST3_HANG);
    Bundle("FixtureMonoGain.vst3", FIXTURE_VST3_MONO_GAIN);
    const Messages messages = RunScan();
    EXPECT_EQ(messages, (Messages{"Scanning for plugins...", "Scanning: VST3_FixtureCrash", CouldNotOpen(crash),
                                  "Scanning: VST3_FixtureHang", CouldNotOpen(hang), "Scanning: VST3_FixtureMonoGain",
                                  "Found: Fixture Mono Gain"}));
    for (const char* marker : {"VST3_FixtureCrash.txt", "VST3_FixtureHang.txt"})
    {
        // Has to be an ASSERT, because file_size throws for a file that is not there.
        ASSERT_TRUE(fs::exists(Plugins() / marker)) << marker;
        EXPECT_EQ(fs::file_size(Plugins() / marker), 0u) << marker;
    }
    EXPECT_EQ(RunScan(), Messages{"Scanning for plugins..."});
    // Still empty, so the second scan left the marker as it was.
    EXPECT_EQ(fs::file_size(Plugins() / "VST3_FixtureCrash.txt"), 0u);
}

// Neither content is XML, so the message does not depend on reading a description: three
// characters are reported as failed and five as verified. In both cases the file is then replaced
// by a real description.
TEST_F(Scan, APresentFileIsReportedAndThePluginDescribedAgain)
{
    const fs::path bundle = Bundle("FixtureMonoGain.vst3", FIXTURE_VST3_MONO_GAIN);
    for (const auto& [content, message] :
         {std::pair{"abc", "Already failed: "}, std::pair{"abcde", "Already verified: "}})
    {
        writeFile(Plugins() / "VST3_FixtureMonoGain.txt", content);
        Messages messages;
        // This scanner is never started and serves as the message queue alone. ScanPlugin is
        // called directly on the test's thread, because a whole scan would pass over a key that
        // already has a file.
        PluginScanner scanner(false, {});
        PluginScan scan(scanner, registry, "Ambrin");
        scan.ScanPlugin("VST3_FixtureMonoGain", bundle.string());
        for (std::string m; scanner.NextMessage(m);)
            messages.push_back(m);
        EXPECT_EQ(messages, (Messages{std::string(message) + "VST3_FixtureMonoGain", "Found: Fixture Mono Gain"}));
        EXPECT_EQ(ReadDescription("VST3_FixtureMonoGain.txt").name, "Fixture Mono Gain");
    }
}

TEST_F(Scan, WhatCannotBeDescribedLeavesAMarkerExceptForTheMakersProducts)
{
    PluginScanner scanner(false, {});
    PluginScan scan(scanner, registry, "Ambrin");
    const struct
    {
        const char* key;
        const char* identifier;
        bool marker;
    } cases[] = {
        {"VST3_Missing", "/nowhere/Missing.vst3", true},
        {"VST3_Own", "/nowhere/Halvard/Own.vst3", false},
        {"AudioUnit_Old", "AudioUnit:Effects/aufx,dely,appl", true},
        {"Plain", "/nowhere/Plain.vst3", true},
    };
    for (const auto& c : cases)
    {
        scan.ScanPlugin(c.key, c.identifier);
        std::string m, last;
        // Drains the queue for each case, as the scanner is shared; what stays in last is the
        // closing message of this case.
        while (scanner.NextMessage(m))
            last = m;
        EXPECT_EQ(last, CouldNotOpen(c.identifier)) << c.key;
        EXPECT_EQ(fs::exists(Plugins() / (std::string(c.key) + ".txt")), c.marker) << c.key;
    }
}

// A helper that does not start says nothing about the plug-in, so no marker is written. A file is
// what takes a key off the pending list, so without it the same key would come up again; the exact
// message list shows the scan moving on after one try for each.
TEST_F(Scan, AHelperThatCannotStartFailsNoPluginAndEachKeyIsTriedOnce)
{
    Bundle("FixtureMonoGain.vst3", FIXTURE_VST3_MONO_GAIN);
    Bundle("FixtureEight.vst3", FIXTURE_VST3_EIGHT);
    VST3DescriberSettings s;
    // A path inside the test's own folder where nothing was made.
    s.helperPath = (root / "no-such-helper").string();
    SetVST3DescriberSettings(s);
    const Messages messages = RunScan();
    const std::string couldNotStart = "Error: could not start " + s.helperPath.toStdString();
    const std::string missing = "Error: Couldnt find " + (Plugins() / "VST3_FixtureEight.txt").string();
    EXPECT_EQ(messages, (Messages{"Scanning for plugins...", "Scanning: VST3_FixtureEight", couldNotStart, missing,
                                  "Scanning: VST3_FixtureMonoGain", couldNotStart,
                                  "Error: Couldnt find " + (Plugins() / "VST3_FixtureMonoGain.txt").string()}));
    EXPECT_FALSE(fs::exists(Plugins() / "VST3_FixtureEight.txt"));
}

TEST_F(Scan, AnAbortDuringADescriptionKillsTheChildAndLeavesNoMarker)
{
    // Starts from the current settings to keep the helper path, and raises the limit to 120
    // seconds so that the time limit cannot be what ends the hang.
    VST3DescriberSettings s = GetVST3DescriberSettings();
    s.timeLimitMilliseconds = 120000;
    SetVST3DescriberSettings(s);
    Bundle("FixtureHang.vst3", FIXTURE_VST3_HANG);
    Bundle("FixtureMonoGain.vst3", FIXTURE_VST3_MONO_GAIN);
    const auto started = std::chrono::steady_clock::now();
    const Messages messages = RunScan(false, [](PluginScanner& scanner, const std::string& m) {
        if (m == "Scanning: VST3_FixtureHang")
        {
            // Gives the child time to start and hang, so the stop arrives during the description
            // and not before it.
            juce::Thread::sleep(200);
            scanner.RequestStop();
        }
    });
    // Half the time limit: finishing inside 60 seconds shows that the stop ended the child.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    // The stopped plug-in gets no error message and FixtureMonoGain is not begun. With no marker
    // left, a later scan can take both up again.
    EXPECT_EQ(messages, (Messages{"Scanning for plugins...", "Scanning: VST3_FixtureHang"}));
    EXPECT_FALSE(fs::exists(Plugins() / "VST3_FixtureHang.txt"));
    EXPECT_FALSE(fs::exists(Plugins() / "VST3_FixtureMonoGain.txt"));
}

// The helper's output also carries whatever the plug-in prints, so only lines with the describer's
// prefix count, and each must be a PLUGIN element of the VST3 format for the bundle that was asked
// about.
TEST_F(Scan, TheHelpersOutputIsCheckedBeforeItIsBelieved)
{
    const juce::String bundle = "/b/Fx.vst3";
    const auto line = [&](const juce::String& tag, const juce::String& format, const juce::String& file) {
        return (kDescriberLinePrefix + ("<" + tag + " name=\"Fx\" format=\"" + format + "\" file=\"" + file +
                                        "\" uniqueId=\"1a\" uid=\"2b\"/>\n"))
            .toStdString();
    };
    // One wrong line spoils the whole output: a good line followed by one for /b/Other.vst3 gives
    // 0 classes, not 1. Two good lines with chatter around them give 2.
    const struct
    {
        std::string output;
        bool accepted;
        std::size_t classes;
    } cases[] = {
        {line("PLUGIN", "VST3", bundle), true, 1},
        {"chatter from the plug-in\n" + line("PLUGIN", "VST3", bundle) + "more\n" + line("PLUGIN", "VST3", bundle),
         true, 2},
        {"", false, 0},
        {"nothing but chatter\n", false, 0},
        {line("PLUGINS", "VST3", bundle), false, 0},
        {line("PLUGIN", "LV2", bundle), false, 0},
        {line("PLUGIN", "VST3", "/b/Other.vst3"), false, 0},
        {line("PLUGIN", "VST3", bundle) + line("PLUGIN", "VST3", "/b/Other.vst3"), false, 0},
        {std::string(kDescriberLinePrefix) + "<PLUGIN name=\"Fx\" format=\"VST3\"\n", false, 0},
    };
    for (const auto& c : cases)
    {
        std::vector<juce::PluginDescription> found;
        EXPECT_EQ(ParseDescriberOutput(c.output, bundle, found), c.accepted) << c.output;
        EXPECT_EQ(found.size(), c.classes) << c.output;
    }

    // Output past the bound is a failure, like a crash.
    const fs::path mono = Bundle("FixtureMonoGain.vst3", FIXTURE_VST3_MONO_GAIN);
    // The first test describes this same bundle under the normal limit, so the limit of 64 is the
    // one thing that can make it fail here.
    VST3DescriberSettings s = GetVST3DescriberSettings();
    s.outputLimit = 64;
    SetVST3DescriberSettings(s);
    EXPECT_EQ(DescribeVST3Bundle(mono.string(), {}).outcome, DescribeOutcome::Failed);
}

TEST_F(Scan, LV2PluginsAreDescribedFromTheirMetadata)
{
    if (!HasLV2Fixtures())
        GTEST_SKIP() << "x42-plugins is not installed";
    // Takes the VST3 format out, so that the chosen URIs are the whole scan.
    registry.formats.clear();
    registry.formats.push_back(std::make_unique<ChosenLV2>(juce::StringArray{
        ambrin::test::kBalanceURI, "http://gareus.org/oss/lv2/midifilter#channelfilter", "urn:ambrin:not-installed"}));
    const Messages messages = RunScan();
    // The key comes from the plug-in's name with the spaces dropped, not from its URI; the URI is
    // kept as the identifier in the description.
    EXPECT_TRUE(Has(messages, "Scanning: LV2_StereoBalanceControl"));
    EXPECT_TRUE(Has(messages, "Found: Stereo Balance Control"));
    EXPECT_EQ(CountContaining(messages, "midifilter"), 0);
    const juce::PluginDescription d = ReadDescription("LV2_StereoBalanceControl.txt");
    EXPECT_EQ(d.pluginFormatName, "LV2");
    EXPECT_EQ(d.fileOrIdentifier, ambrin::test::kBalanceURI);
    EXPECT_EQ(d.manufacturerName, "Robin Gareus");
    EXPECT_NE(d.uniqueId, 0);
}

} // namespace

} // namespace ambrin
