/*
 * Checks the lists that BuildModuleCatalogue fills: the built-in entries with their order and
 * fields, and the entries it adds from skins, plug-in descriptions and sample banks found in the
 * user data folder. Each test writes its files under a temporary XDG_DATA_HOME, calls Build and
 * then compares names, fields and log lines. The lists belong to the fixture and stay as they are
 * between two builds, while the log starts afresh with each one. The time zone is fixed to UTC for
 * the length of a test, since the expected dates are exact milliseconds.
 */
#include "engine/modules/ModuleCatalogue.h"
#include "platform/UserDataFolder.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;
namespace fs = std::filesystem;

std::vector<std::string> Names(const juce::KnownPluginList& list)
{
    std::vector<std::string> names;
    for (const auto& d : list.getTypes())
        names.push_back(d.name.toStdString());
    return names;
}

// Gives the first entry of that name. A missing name records a failure but doesn't stop the test,
// so the checks that follow then run on an empty description.
juce::PluginDescription Entry(const juce::KnownPluginList& list, const juce::String& name)
{
    for (const auto& d : list.getTypes())
        if (d.name == name)
            return d;
    ADD_FAILURE() << "no entry " << name;
    return {};
}

// The category and the uniqueId are marks to follow through a build: the catalogue replaces the
// first with one of its own and keeps the second.
juce::PluginDescription Plugin(const juce::String& name, const juce::String& id, const juce::String& maker = {},
                               bool instrument = false)
{
    juce::PluginDescription d;
    d.name = name;
    d.fileOrIdentifier = id;
    d.pluginFormatName = "VST3";
    d.manufacturerName = maker;
    d.category = "from the scanner";
    d.isInstrument = instrument;
    d.uniqueId = 7;
    return d;
}

class ModuleCatalogueTest : public ::testing::Test
{
protected:
    // The entries' dates are local times.
    ModuleCatalogueTest()
    {
        // The C library holds on to the zone it has read, so tzset must follow each change of TZ
        // before a date is worked out.
        timeZone.emplace("TZ", "UTC");
        tzset();
    }
    ~ModuleCatalogueTest() override
    {
        // The old TZ has to be back before tzset reads it. Left to the member's own destructor,
        // the restoring would come after tzset, and later tests in the process would go on in UTC.
        timeZone.reset();
        tzset();
    }

    void Build(const std::function<juce::Array<juce::PluginDescription>()>& plugins = {})
    {
        // Clearing here lets log checks see the last build alone. The lists are deliberately
        // passed on uncleared, because emptying them is the builder's work and is tested as such.
        api.logLines.clear();
        BuildModuleCatalogue(api, lists, plugins);
    }
    fs::path Folder(const std::string& name) { return GetUserDataFolder(name); }
    void WriteDescription(const std::string& file, const juce::PluginDescription& d)
    {
        ambrin::test::writeFile(Folder("Plugins") / file, d.createXml()->toString().toStdString());
    }
    bool Logged(const std::string& line) const
    {
        return std::find(api.logLines.begin(), api.logLines.end(), line) != api.logLines.end();
    }

    // Optional so that the destructor can end the override at a chosen moment, ahead of its call
    // to tzset.
    std::optional<ambrin::test::ScopedEnvironment> timeZone;
    // Must stand before environment, which reads its path on construction. Destruction runs the
    // other way round, so the variable is restored before the folder goes.
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    FakeMainAPI api;
    juce::KnownPluginList lists[kCatalogueCategories];
};

TEST_F(ModuleCatalogueTest, BuiltInListsInTheirOrderWithTheirFields)
{
    Build();
    const std::vector<std::string> notes = {"Dynamics",    "Sustainer",    "Transposer",   "Modulators",    "Looper",
                                            "Bass Filter", "Pitch Filter", "Scale Filter", "Strike Filter", "Vibrato",
                                            "Chromatic",   "Retuning",     "Sequencer",    "Arpeggiator",   "Shredder",
                                            "MIDI Output", "Poly Tuner"};
    EXPECT_EQ(Names(lists[2]), notes);
    // These entries carry their name as identifier as well and leave the format empty. The
    // identifier is what the module factory looks up, so a changed name here would also change
    // what gets built.
    for (const auto& d : lists[2].getTypes())
    {
        EXPECT_EQ(d.descriptiveName, d.name);
        EXPECT_EQ(d.fileOrIdentifier, d.name);
        EXPECT_EQ(d.pluginFormatName, "");
        EXPECT_EQ(d.numInputChannels, 0);
    }

    EXPECT_EQ(Names(lists[1]), (std::vector<std::string>{"Umber Expressor", "RadovUdur", "Cabinet", "Reverb", "Delay",
                                                         "Mute", "Backing Track", "..."}));
    const juce::PluginDescription delay = Entry(lists[1], "Delay");
    EXPECT_EQ(delay.descriptiveName, "Digital Delay");
    EXPECT_EQ(delay.pluginFormatName, "Built-in");
    EXPECT_EQ(delay.category, "QUENBY/Delay");
    EXPECT_EQ(delay.manufacturerName, "QUENBY");
    EXPECT_EQ(delay.version, "1.0");
    EXPECT_EQ(delay.fileOrIdentifier, "Delay");
    EXPECT_EQ(delay.numInputChannels, 2);
    EXPECT_EQ(delay.numOutputChannels, 2);
    // Local times, here in UTC.
    EXPECT_EQ(delay.lastFileModTime.toMilliseconds(), 1422752460000);
    const juce::PluginDescription reverb = Entry(lists[1], "Reverb");
    // Reverb has a format of its own instead of "Built-in". The factory builds a reverb for this
    // format whatever the identifier says.
    EXPECT_EQ(reverb.pluginFormatName, "Reverb");
    EXPECT_EQ(reverb.category, "QUENBY/Reverb");
    EXPECT_EQ(reverb.lastFileModTime.toMilliseconds(), 1454288460000);
    const juce::PluginDescription mute = Entry(lists[1], "Mute");
    EXPECT_EQ(mute.descriptiveName, "");
    EXPECT_EQ(mute.lastFileModTime.toMilliseconds(), 1612141260000);
    // juce::Time counts months from 0, so month 1 is February, and the arguments after it are day
    // 1, 01:01.
    EXPECT_EQ(mute.lastFileModTime, juce::Time(2021, 1, 1, 1, 1, 0, 0, true));

    EXPECT_EQ(Names(lists[0]), std::vector<std::string>{"Test Synth"});
    EXPECT_EQ(Names(lists[9]), (std::vector<std::string>{"BEHRINGER FCB1010", "AKAI PRO FIRE"}));
    EXPECT_EQ(Entry(lists[9], "AKAI PRO FIRE").manufacturerName, "AKAI");

    EXPECT_EQ(Names(lists[3]),
              (std::vector<std::string>{"Umber Sustainer", "Umber Compressor", "Harmonics", "Bow MOD", "Umber Freezer",
                                        "Umber Transposer", "Umber Drop", "Whammy", "Umber Swell", "Umber Chorus"}));
    EXPECT_EQ(Entry(lists[3], "Bow MOD").descriptiveName, "Bowy.");
    EXPECT_EQ(Entry(lists[3], "Bow MOD").manufacturerName, "Quenby");

    EXPECT_EQ(Names(lists[8]), (std::vector<std::string>{"Virelo 3", "Virelo HEX", "Dunmere 2", "Ambrin"}));
    for (const auto& d : lists[8].getTypes())
    {
        EXPECT_EQ(d.descriptiveName, "In development");
        EXPECT_EQ(d.version, "");
        EXPECT_EQ(d.fileOrIdentifier, d.name);
        EXPECT_EQ(d.pluginFormatName, "Built-in");
    }
    EXPECT_EQ(Entry(lists[8], "Dunmere 2").category, "Dunmere");
}

TEST_F(ModuleCatalogueTest, RebuildingEmptiesEveryListButTheToneFamilyAndDuplicatesNothing)
{
    // One leftover entry goes into each of three lists: the one in list 3 has to survive the
    // build, the ones in lists 5 and 2 have to go.
    lists[3].addType(Plugin("Foreign Tone", "foreign"));
    lists[5].addType(Plugin("Stale", "stale"));
    lists[2].addType(Plugin("Stale", "stale"));
    ambrin::test::writeFile(Folder("Skins") / "Old.skin", "");
    Build();
    std::vector<std::vector<std::string>> first;
    for (auto& list : lists)
        first.push_back(Names(list));
    EXPECT_TRUE(first[5].empty());
    EXPECT_EQ(std::count(first[2].begin(), first[2].end(), "Stale"), 0);
    // Ten built-in tones and the foreign one make 11. The foreign entry doesn't end up last, as
    // the next check shows.
    EXPECT_EQ(first[3].size(), 11u);
    EXPECT_EQ(first[3].back(), "Umber Chorus");
    EXPECT_EQ(std::count(first[1].begin(), first[1].end(), "Old"), 1);

    fs::remove(Folder("Skins") / "Old.skin");
    Build();
    for (int c = 0; c < kCatalogueCategories; ++c)
    {
        // List 1 held the removed skin and so can't equal its first state. It is checked on its
        // own below and must be exactly one entry shorter.
        if (c != 1)
        {
            EXPECT_EQ(Names(lists[c]), first[static_cast<std::size_t>(c)]) << c;
        }
    }
    const std::vector<std::string> effects = Names(lists[1]);
    EXPECT_EQ(std::count(effects.begin(), effects.end(), "Old"), 0);
    EXPECT_EQ(effects.size(), first[1].size() - 1);
}

TEST_F(ModuleCatalogueTest, SkinsAreListedByTheirPathWhateverTheyHold)
{
    // Blue holds valid skin notation and Red doesn't, yet both are expected: listing goes by path
    // and extension without judging the text. Notes.txt is passed over for its extension.
    ambrin::test::writeFile(Folder("Skins") / "Amp" / "Blue.skin", "Blue : \"Great Amp\"");
    ambrin::test::writeFile(Folder("Skins") / "Red.skin", "not notation at all {{{");
    ambrin::test::writeFile(Folder("Skins") / "Notes.txt", "");
    Build();
    const std::vector<std::string> names = Names(lists[1]);
    // List 1 begins with its eight built-in entries, so whatever was found on disk starts at index
    // 8.
    const std::vector<std::string> tail(names.begin() + 8, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Amp/Blue", "Red"}));
    const juce::PluginDescription blue = Entry(lists[1], "Amp/Blue");
    EXPECT_EQ(blue.descriptiveName, "Amp/Blue");
    EXPECT_EQ(blue.fileOrIdentifier, "Skins/Amp/Blue.skin");
    EXPECT_EQ(blue.pluginFormatName, "Skin");
    EXPECT_EQ(blue.manufacturerName, "");
    EXPECT_TRUE(Logged("Reading Skins"));
}

TEST_F(ModuleCatalogueTest, HostedPluginDescriptionsByFormatPrefixWithCategoriesFromTheirPlace)
{
    WriteDescription("VST3_zeta.txt", Plugin("Zeta Verb", "/vst3/zeta.vst3", "Acme"));
    WriteDescription("Amps/LV2_amp.txt", Plugin("amp 10", "urn:amp", "Acme"));
    WriteDescription("LV2_amp9.txt", Plugin("Amp 9", "urn:amp9"));
    WriteDescription("AudioUnit_keys.txt", Plugin("Keys", "AudioUnit:Synths/aumu,keys,Acme", "", true));
    // This one is left out of the list while "virelo thing" below is kept, so the rule that drops
    // such names minds case.
    WriteDescription("VST3_own.txt", Plugin("Virelo Thing", "/vst3/own.vst3"));
    WriteDescription("VST3_lower.txt", Plugin("virelo thing", "/vst3/lower.vst3"));
    // Both twins share identifier and uniqueId, which KnownPluginList takes for the same plug-in.
    // The entry added later replaces the earlier one, so Twin B remains.
    WriteDescription("VST3_dup_a.txt", Plugin("Twin A", "/vst3/twin.vst3"));
    WriteDescription("VST3_dup_b.txt", Plugin("Twin B", "/vst3/twin.vst3"));
    // Its prefix names no known format, so the file isn't listed although its content is a valid
    // description.
    WriteDescription("Other_x.txt", Plugin("Other", "/vst3/other.vst3"));
    // Three kinds of unusable content follow: no markup, markup that breaks off, and a well-formed
    // element of the wrong name. Each is skipped without keeping the other files from being read.
    ambrin::test::writeFile(Folder("Plugins") / "VST3_broken.txt", "no markup here");
    ambrin::test::writeFile(Folder("Plugins") / "VST3_unclosed.txt", "<PLUGIN name=\"Unclosed\" file=\"u\"><");
    ambrin::test::writeFile(Folder("Plugins") / "VST3_wrong.txt", "<SOMETHING name=\"Wrong\"/>");
    // The element name is in lower case here and is still accepted.
    ambrin::test::writeFile(Folder("Plugins") / "LV2_lower.txt",
                            "<plugin name=\"Quiet\" file=\"urn:quiet\" format=\"LV2\" uniqueId=\"9\"/>");
    Build();

    const std::vector<std::string> names = Names(lists[1]);
    const std::vector<std::string> plugins(names.begin() + 8, names.end());
    // The order ignores case and compares digits as numbers: "Amp 9" comes before "amp 10" because
    // 9 is less than 10, where a plain text comparison would put the 1 first.
    EXPECT_EQ(plugins, (std::vector<std::string>{"Amp 9", "amp 10", "Quiet", "Twin B", "virelo thing", "Zeta Verb"}));
    EXPECT_EQ(Names(lists[0]), (std::vector<std::string>{"Test Synth", "Keys"}));
    // The scanner's category is gone. A file at the top of the folder gets its maker in capitals
    // before the file name, a file in a subfolder gets its relative path, and one without a maker
    // gets the file name alone.
    EXPECT_EQ(Entry(lists[1], "Zeta Verb").category, "ACME/VST3_zeta.txt");
    EXPECT_EQ(Entry(lists[1], "amp 10").category, "Amps/LV2_amp.txt");
    EXPECT_EQ(Entry(lists[1], "Amp 9").category, "LV2_amp9.txt");
    EXPECT_EQ(Entry(lists[0], "Keys").category, "AudioUnit_keys.txt");
    EXPECT_EQ(Entry(lists[0], "Keys").fileOrIdentifier, "AudioUnit:Synths/aumu,keys,Acme");
    EXPECT_EQ(Entry(lists[1], "Zeta Verb").fileOrIdentifier, "/vst3/zeta.vst3");
    EXPECT_EQ(Entry(lists[1], "Zeta Verb").uniqueId, 7);
    EXPECT_TRUE(Logged("Reading plugins List"));
}

TEST_F(ModuleCatalogueTest, AThrowWhileReadingPluginsIsLoggedAndTheOtherStepsRun)
{
    // Gives a later step something to find, so the test can see that it still ran.
    ambrin::test::writeFile(Folder("Instruments") / "Strings.sfz", "<region>");
    Build([]() -> juce::Array<juce::PluginDescription> { throw std::runtime_error("disk gone"); });
    const auto error = std::find(api.logLines.begin(), api.logLines.end(), "Error while building list of plugins!");
    ASSERT_NE(error, api.logLines.end());
    // The line after the error is read by index below, so it must be known to exist first.
    ASSERT_NE(error + 1, api.logLines.end());
    EXPECT_EQ(error[1], "disk gone");
    EXPECT_EQ(Names(lists[0]), (std::vector<std::string>{"Test Synth", "Strings.sfz"}));
    // Eight and four are the counts of the built-in entries alone: the failed step added nothing
    // and took nothing away.
    EXPECT_EQ(Names(lists[1]).size(), 8u);
    EXPECT_EQ(Names(lists[8]).size(), 4u);
}

TEST_F(ModuleCatalogueTest, SampleBanksOfTheInstrumentsFolderUpToAThousand)
{
    const fs::path folder = Folder("Instruments");
    ambrin::test::writeFile(folder / "Strings.sfz", "");
    ambrin::test::writeFile(folder / "Keys" / "Grand.sfz", "");
    ambrin::test::writeFile(folder / "Readme.txt", "");
    Build();
    // Banks are sorted by file name, not by folder or by the order of writing: Grand lies in a
    // subfolder and still comes before Strings.
    EXPECT_EQ(Names(lists[0]), (std::vector<std::string>{"Test Synth", "Grand.sfz", "Strings.sfz"}));
    const juce::PluginDescription bank = Entry(lists[0], "Strings.sfz");
    EXPECT_EQ(bank.descriptiveName, "Strings.sfz");
    EXPECT_EQ(bank.fileOrIdentifier, "Strings.sfz");
    EXPECT_EQ(bank.pluginFormatName, "");
    // Compared from the heading to the end of the log, which makes the sample banks the last step
    // to write there. The log drops the extension that the list entries keep.
    const std::vector<std::string> expectedLog = {
        "  - SFZ samplebanks", "Loading SFZ samplebanks from: " + folder.string(), "  - Grand", "  - Strings"};
    const auto start = std::find(api.logLines.begin(), api.logLines.end(), expectedLog[0]);
    ASSERT_NE(start, api.logLines.end());
    EXPECT_EQ(std::vector<std::string>(start, api.logLines.end()), expectedLog);

    // With Grand and Strings this makes 1007 banks, seven over the limit. The names differ because
    // the list would merge entries with equal identifiers. The expected total is 1000 banks plus
    // Test Synth.
    for (int i = 0; i < 1005; ++i)
        ambrin::test::writeFile(folder / "Many" / ("Bank" + std::to_string(i) + ".sfz"), "");
    Build();
    EXPECT_EQ(lists[0].getNumTypes(), 1 + 1000);
}

} // namespace

} // namespace ambrin
