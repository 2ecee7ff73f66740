// Loads the built VST3 bundle through JUCE's VST3 hosting, as a DAW does.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <memory>

namespace {

class PluginLoad : public ::testing::Test
{
protected:
    // The plug-in keeps its log and preferences in the user data folder.
    ambrin::test::TemporaryFolder home;
    ambrin::test::ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    juce::ScopedJuceInitialiser_GUI juce;

    std::unique_ptr<juce::AudioPluginInstance> load(juce::String& error)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, AMBRIN_VST3_BUNDLE);
        if (found.isEmpty())
        {
            error = "no plug-in found in the bundle";
            return nullptr;
        }
        description = *found[0];
        return format.createInstanceFromDescription(description, 48000.0, 256, error);
    }

    juce::PluginDescription description;
};

TEST_F(PluginLoad, BundleHasTheLinuxLayout)
{
    const std::filesystem::path bundle(AMBRIN_VST3_BUNDLE);
    EXPECT_EQ(bundle.filename(), "Ambrin.vst3");
    EXPECT_TRUE(std::filesystem::is_regular_file(bundle / "Contents" / "x86_64-linux" / "Ambrin.so"));
}

TEST_F(PluginLoad, DescribesItselfAndPassesAudio)
{
    juce::String error;
    auto plugin = load(error);
    ASSERT_NE(plugin, nullptr) << error;

    EXPECT_EQ(description.name, "Ambrin");
    EXPECT_EQ(description.manufacturerName, "Quenby");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_TRUE(description.category.contains("Analyzer")) << description.category;
    EXPECT_TRUE(plugin->producesMidi());
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_EQ(plugin->getBusCount(true), 1);
    EXPECT_EQ(plugin->getBusCount(false), 1);
    // The VST3 wrapper adds the host's bypass switch; the plug-in has no parameters of its own.
    for (auto* p : plugin->getParameters())
        EXPECT_EQ(p->getName(100), "Bypass");

    plugin->setPlayConfigDetails(2, 2, 48000.0, 256);
    plugin->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(ch, i, 0.25f * std::sin(0.05f * float(block * 256 + i)));
        plugin->processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
    }
    plugin->releaseResources();
}

} // namespace
