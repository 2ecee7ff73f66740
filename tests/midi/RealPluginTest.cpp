// The hosted processor and module around real plug-ins: the project's own VST3 fixtures and,
// where it is installed, an LV2 plug-in from the distribution, each loaded by the framework's
// plug-in formats as the program loads them.
#include "midi/ExternalVSTProcessor.h"

#include "tests/midi/HostedModuleFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ambrin {

namespace {

using ambrin::test::Block;
using ambrin::test::FakeMainAPI;
using ambrin::test::kOutputHost;

// A stereo pass-through at its defaults (unity trim, centred balance, no delay).
constexpr const char* kLV2PassThroughURI = "http://gareus.org/oss/lv2/balance";
constexpr const char* kLV2Bundle = "/usr/lib/lv2/balance.lv2";

// Load finds and creates an instance, Host wraps it in a processor and prepares its module, and a
// Block then runs audio through that module. The order of the fields matters. The folder comes
// first because the log path is built from it, and the processor comes last so that it is
// destroyed first, while the engine, the main API and the JUCE initialiser are still alive.
class RealPlugin : public ::testing::Test
{
protected:
    // Returns null after recording a failure, so a test checks the result with ASSERT_NE before
    // handing it to Host. The rate and block size match those Host gives to Prepare.
    std::unique_ptr<juce::AudioPluginInstance> Load(juce::AudioPluginFormat& format, const juce::String& identifier)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        // A VST3 is found by its bundle's path and an LV2 by its URI; when several types are
        // found, the first is taken.
        format.findAllTypesForFile(found, identifier);
        if (found.isEmpty())
        {
            ADD_FAILURE() << "nothing found for " << identifier;
            return nullptr;
        }
        juce::String error;
        auto instance = format.createInstanceFromDescription(*found[0], 48000.0, 256, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    std::unique_ptr<juce::AudioPluginInstance> LoadVST3(const char* bundle)
    {
        juce::VST3PluginFormat format;
        return Load(format, bundle);
    }

    // The processor around the instance, its module prepared for 256-sample blocks.
    ExternalVSTModule& Host(std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        // The processor takes over the instance, which the tests then reach through
        // processor->plugin. What a test wants from its own pointer has to be read before this
        // call.
        processor = std::make_unique<ExternalVSTProcessor>(main, engine, kOutputHost, std::move(instance),
                                                           juce::String(), LoadData{});
        auto* module = dynamic_cast<ExternalVSTModule*>(processor->module);
        EXPECT_NE(module, nullptr);
        main.grid.PublishGrid();
        main.grid.CopyPendingGrid();
        module->Prepare(0, 48000, 256);
        return *module;
    }

    ambrin::test::TemporaryFolder folder;
    ambrin::test::ScopedEnvironment log{"FIXTURE_PLUGIN_LOG", (folder / "lifecycle.txt").string()};
    juce::ScopedJuceInitialiser_GUI gui;
    FakeMainAPI main;
    TidewellEngine engine;
    std::unique_ptr<ExternalVSTProcessor> processor;
};

TEST_F(RealPlugin, AMonoGainIsMixedWithTheDrySignalByTheEnableSlot)
{
    auto instance = LoadVST3(FIXTURE_VST3_MONO_GAIN);
    ASSERT_NE(instance, nullptr);
    ExternalVSTModule& module = Host(std::move(instance));
    EXPECT_EQ(module.inputChannels, 1);
    EXPECT_EQ(module.outputChannels, 1);
    // The plug-in triples its input: 0.4 dry, 1.2 wet.
    for (const auto& [mix, expected] : {std::pair{0.0f, 0.4f}, std::pair{0.5f, 0.8f}, std::pair{1.0f, 1.2f}})
    {
        // The slot blends linearly, dry * (1 - mix) + wet * mix: at 0.5 that is 0.2 + 0.6 = 0.8.
        // Checking the first and last samples would show a block processed only in part.
        Block b(main, module, mix, false);
        ASSERT_EQ(b.audio.kind, SignalKind::Mono);
        EXPECT_NEAR(b.audio.AsMono()->samples[0], expected, 1e-6f) << "mix " << mix;
        EXPECT_NEAR(b.audio.AsMono()->samples[255], expected, 1e-6f) << "mix " << mix;
    }
}

TEST_F(RealPlugin, EightChannelsGetBackWhatThePluginLeftInTheExtraChannels)
{
    auto instance = LoadVST3(FIXTURE_VST3_EIGHT);
    ASSERT_NE(instance, nullptr);
    ExternalVSTModule& module = Host(std::move(instance));
    EXPECT_EQ(module.inputChannels, 8);
    EXPECT_EQ(module.outputChannels, 8);
    // Channel 0 gains what channel 7 held, and channel 7 counts the blocks it was kept for.
    for (int block = 0; block < 3; ++block)
    {
        // A new Block is made each round, so the count in channel 7 has to survive outside it. The
        // left side reads 0.4, then 1.4, then 2.4; if the extra channels were cleared between
        // blocks it would stay at 0.4.
        Block b(main, module, 1.0f, true);
        ASSERT_EQ(b.audio.kind, SignalKind::Stereo);
        EXPECT_NEAR(b.audio.AsStereo()->left[10], 0.4f + static_cast<float>(block), 1e-6f) << block;
        EXPECT_NEAR(b.audio.AsStereo()->right[10], 0.8f, 1e-6f) << block;
    }
}

TEST_F(RealPlugin, ThreeHundredProgramsListTheFirst128)
{
    auto instance = LoadVST3(FIXTURE_VST3_EIGHT);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getNumPrograms(), 300);
    ExternalVSTModule& module = Host(std::move(instance));
    EXPECT_EQ(module.programSelector.GetItemCount(), 128);
    EXPECT_EQ(module.programSelector.GetItemName(0), "Program 0");
    EXPECT_EQ(module.programSelector.GetItemName(127), "Program 127");
    EXPECT_EQ(module.programSelector.GetItemName(128), "");
    module.programSelector.Select(7);
    EXPECT_EQ(processor->plugin->getCurrentProgram(), 7);
}

TEST_F(RealPlugin, TeardownReleasesThePluginOnceBeforeDeletingIt)
{
    auto instance = LoadVST3(FIXTURE_VST3_MONO_GAIN);
    ASSERT_NE(instance, nullptr);
    std::filesystem::remove(folder / "lifecycle.txt"); // the format's scan made an instance of its own
    Host(std::move(instance));
    Block b(main, *dynamic_cast<ExternalVSTModule*>(processor->module), 1.0f, false);
    // The log is complete only once the processor is gone, so the file is read afterwards. The
    // block run before this adds no line of its own to the expected text.
    processor.reset();

    juce::StringArray lines;
    lines.addLines(juce::String(ambrin::test::readFile(folder / "lifecycle.txt")));
    lines.removeEmptyStrings();
    // Comparing the whole text checks order and number together: a second release, or a delete
    // ahead of the release, would change it.
    EXPECT_EQ(lines.joinIntoString(", "), "prepare 48000 256, release, delete");
}

TEST_F(RealPlugin, AnLV2PluginLoadedByItsURIPassesAudioThroughTheModule)
{
    if (!std::filesystem::exists(kLV2Bundle))
        GTEST_SKIP() << kLV2Bundle << " is not installed (Debian package x42-plugins)";
    juce::LV2PluginFormat format;
    auto instance = Load(format, kLV2PassThroughURI);
    ASSERT_NE(instance, nullptr);
    ExternalVSTModule& module = Host(std::move(instance));
    EXPECT_EQ(module.inputChannels, 2);
    EXPECT_EQ(module.outputChannels, 2);
    for (int block = 0; block < 4; ++block)
    {
        // With the mix at 1 only the plug-in's output is heard, so a silent plug-in would fail
        // here instead of being hidden by the dry signal. The unequal sides, 0.4 and 0.8, would
        // also show a swap.
        Block b(main, module, 1.0f, true);
        ASSERT_EQ(b.audio.kind, SignalKind::Stereo);
        EXPECT_NEAR(b.audio.AsStereo()->left[200], 0.4f, 1e-5f) << block;
        EXPECT_NEAR(b.audio.AsStereo()->right[200], 0.8f, 1e-5f) << block;
    }
}

} // namespace

} // namespace ambrin
