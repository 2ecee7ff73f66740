// A plug-in scan through the interface, as the user starts it: the installed VST3 fixture and
// LV2 plug-ins are described, the next tick puts them into the catalogue, and the module
// factory builds each from its entry.
#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "midi/ExternalVSTModule.h"
#include "tests/midi/PluginScanFixtures.h"
#include "tests/shell/InterfaceTestSupport.h"

#include <algorithm>

namespace ambrin {

using namespace shelltest;

namespace {

namespace fs = std::filesystem;

// Gives each test its own plug-in folder, settings and environment under the base class's home.
// The members are built before SetUp runs, so both environment variables already point there when
// the settings file is written, and each test calls Make() only after that.
class PluginScanEndToEnd : public InterfaceTest
{
protected:
    void SetUp() override
    {
        fs::create_directories(bundles);
        // The links give the bundles fixed names in a folder of the test's own, which has to exist
        // first.
        fs::create_directory_symlink(FIXTURE_VST3_MONO_GAIN, bundles / "FixtureMonoGain.vst3");
        fs::create_directory_symlink(FIXTURE_VST3_CRASH, bundles / "FixtureCrash.vst3");
        // This is the XML of a JUCE properties file, VALUE elements with name and val under
        // PROPERTIES; its one entry names the bundles folder.
        juce::XmlElement properties("PROPERTIES");
        auto* entry = properties.createNewChildElement("VALUE");
        entry->setAttribute("name", "pluginFolders64");
        entry->setAttribute("val", juce::String(bundles.string()));
        fs::create_directories(home / "config/Quenby");
        ambrin::test::writeFile(home / "config/Quenby/Ambrin.settings", properties.toString().toStdString());
    }

    // Finds the first catalogue entry with exactly this name and returns a copy, so the caller
    // does not depend on the list afterwards; an unknown name gives nullopt.
    std::optional<juce::PluginDescription> Effect(VireloInterface& vi, const juce::String& name)
    {
        for (const juce::PluginDescription& d : vi.engine->pluginLists[1].getTypes())
            if (d.name == name)
                return d;
        return std::nullopt;
    }

    // One block of constant input (0.25 left or mono, 0.5 right) through the module, all wet.
    static void Pass(VireloInterface& vi, ExternalVSTModule& module, int host, SignalValue& audio, bool stereo)
    {
        ParameterSlot* row = vi.MainApi().GetEditRow(host);
        row[0].type = SlotType::Plain;
        row[0].StoreValue(1.0f);
        // The row is published before the pending grid is copied, so that the copy takes in the
        // wet value just stored.
        vi.Player()->grid.PublishGrid();
        vi.Player()->grid.CopyPendingGrid();
        if (stereo)
        {
            StereoBlock* s = audio.ToStereo();
            std::fill(std::begin(s->left), std::end(s->left), 0.25f);
            std::fill(std::begin(s->right), std::end(s->right), 0.5f);
        }
        else
        {
            MonoBlock* m = audio.ToMono();
            std::fill(std::begin(m->samples), std::end(m->samples), 0.25f);
        }
        // audio carries the input in and the result out; each call fills it anew, so an earlier
        // block's output is not processed again.
        juce::MidiBuffer in, out;
        module.DeliverMidi(&audio, nullptr, in, out);
    }

    ambrin::test::ScopedDescriber describer{20000};
    fs::path bundles = home / "bundles";
    ambrin::test::ScopedEnvironment config{"XDG_CONFIG_HOME", (home / "config").string()};
    ambrin::test::ScopedEnvironment userHome{"HOME", (home / "home").string()};
};

TEST_F(PluginScanEndToEnd, ScannedPluginsAreOfferedAndBuiltByTheFactory)
{
    const bool lv2 = fs::exists("/usr/lib/lv2/balance.lv2");
    auto vi = Make();
    ASSERT_TRUE(vi->MainApi().StartPluginScan());
    std::vector<std::string> messages;
    std::string text;
    int count = -1;
    // Polls until the scan reports its end with false. An empty text only means that nothing new
    // has arrived, so it is not recorded.
    while (vi->MainApi().NextScanMessage(text, &count))
    {
        if (!text.empty())
            messages.push_back(text);
        juce::Thread::sleep(1);
    }
    // Finished: no more messages, even when some are left in the ring.
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(vi->MainApi().NextScanMessage(text, &count));
    EXPECT_EQ(messages.front(), "Scanning for plugins...");
    EXPECT_TRUE(std::find(messages.begin(), messages.end(), "Found: Fixture Mono Gain") != messages.end());
    // The crashing bundle took only the describer down.
    EXPECT_EQ(fs::file_size(Data("Plugins/VST3_FixtureCrash.txt")), 0u);

    // The scanner is gone once a tick has taken over its results; an entry looked up earlier might
    // not be there yet.
    ASSERT_TRUE(TickUntil(*vi, [&] { return vi->PluginScanner() == nullptr; }));
    const auto mono = Effect(*vi, "Fixture Mono Gain");
    ASSERT_TRUE(mono.has_value());
    EXPECT_EQ(vi->scanCount.load(), vi->engine->pluginLists[1].getNumTypes());

    vi->engine->sampleRate = 48000;
    vi->engine->blockSize = 256;
    constexpr int kHost = 6;
    juce::String error;
    auto processor = CreateModule(vi->MainApi(), *vi->engine, *mono, LoadData{}, kHost, error);
    ASSERT_NE(processor, nullptr) << error;
    auto* host = dynamic_cast<ModuleHostProcessor*>(processor.get());
    ASSERT_NE(host, nullptr);
    auto* module = dynamic_cast<ExternalVSTModule*>(host->module);
    ASSERT_NE(module, nullptr);
    module->Prepare(0, 48000, 256);
    SignalValue audio(256);
    // The mono fixture triples its input.
    Pass(*vi, *module, kHost, audio, false);
    ASSERT_EQ(audio.kind, SignalKind::Mono);
    // 0.25 times 3 is 0.75, with no dry share at a wet value of 1.
    EXPECT_NEAR(audio.AsMono()->samples[100], 0.75f, 1e-6f);

    // Skipping only here lets the VST3 half run on machines without the LV2 plug-ins.
    if (!lv2)
        GTEST_SKIP() << "x42-plugins is not installed";
    const auto balance = Effect(*vi, "Stereo Balance Control");
    ASSERT_TRUE(balance.has_value());
    auto lv2Processor = CreateModule(vi->MainApi(), *vi->engine, *balance, LoadData{}, kHost + 1, error);
    ASSERT_NE(lv2Processor, nullptr) << error;
    auto* lv2Host = dynamic_cast<ModuleHostProcessor*>(lv2Processor.get());
    ASSERT_NE(lv2Host, nullptr);
    auto* lv2Module = dynamic_cast<ExternalVSTModule*>(lv2Host->module);
    ASSERT_NE(lv2Module, nullptr);
    lv2Module->Prepare(0, 48000, 256);
    // Only the last of four blocks is judged: 968 samples come before its sample 200, which leaves
    // room for a start-up ramp. The unequal sides would reveal swapped channels.
    for (int block = 0; block < 4; ++block)
        Pass(*vi, *lv2Module, kHost + 1, audio, true);
    ASSERT_EQ(audio.kind, SignalKind::Stereo);
    EXPECT_NEAR(audio.AsStereo()->left[200], 0.25f, 1e-5f);
    EXPECT_NEAR(audio.AsStereo()->right[200], 0.5f, 1e-5f);
}

TEST_F(PluginScanEndToEnd, AnAbortIsLoggedAndEndsTheScan)
{
    auto vi = Make();
    TakeConsole(*vi);
    ASSERT_TRUE(vi->MainApi().StartPluginScan());
    vi->MainApi().AbortPluginScan();
    // No tick runs here, so the scanner is polled directly, and the console is searched only after
    // it has finished.
    while (!vi->HeldPluginScanner()->IsFinished())
        juce::Thread::sleep(1);
    const TextLines lines = ConsoleLines(*vi);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Abort plugin scanning") != lines.end());
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Scan for plugins") != lines.end());
}

} // namespace

} // namespace ambrin
