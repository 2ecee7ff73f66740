// Loads the built VST3 bundle through JUCE's VST3 hosting, as a DAW does.
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"
#include "tools/host/HostedState.h"
#include "tools/signals/BowedPhrase.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace ambrin {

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

    // The plug-in's own state bytes, through the host's state.
    static std::string PluginState(juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation(hostState);
        const juce::MemoryBlock component = ambrin::host::ComponentState(hostState);
        return std::string(static_cast<const char*>(component.getData()), component.getSize());
    }

    static void SetPluginState(juce::AudioPluginInstance& plugin, const std::string& bytes)
    {
        const juce::MemoryBlock hostState = ambrin::host::HostStateWithComponent(bytes.data(), bytes.size());
        plugin.setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
    }

    // The plug-in loads patches on its own threads; waits until its state names one.
    static bool WaitForPatch(juce::AudioPluginInstance& plugin)
    {
        for (int i = 0; i < 400; ++i)
        {
            juce::MemoryBlock hostState;
            plugin.getStateInformation(hostState);
            if (ambrin::host::PatchNameInState(ambrin::host::ComponentState(hostState)).isNotEmpty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // The plug-in's own state bytes alone, without the wrapper's private data.
    static std::string OwnState(juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation(hostState);
        const juce::MemoryBlock own = ambrin::host::OwnState(ambrin::host::ComponentState(hostState));
        return std::string(static_cast<const char*>(own.getData()), own.getSize());
    }

    juce::PluginDescription description;
};

// The blob of patch "AMBRIN MINI" with an editor of 800 x 500.
const std::string kMiniState("com.quenby.virelo.patch : AMBRIN MINI\0window : [800, 500]\0\0", 59);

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

TEST_F(PluginLoad, StateRoundTripsThroughTheHost)
{
    juce::String error;
    auto first = load(error);
    ASSERT_NE(first, nullptr) << error;
    ASSERT_TRUE(WaitForPatch(*first));
    // No editor has been opened: no window entry. The wrapper's own data follows the blob.
    const std::string loaded("com.quenby.virelo.patch : AMBRIN MINI\0\0", 39);
    EXPECT_EQ(PluginState(*first).substr(0, loaded.size()), loaded);

    SetPluginState(*first, kMiniState);
    const std::string saved = PluginState(*first);
    EXPECT_EQ(saved.substr(0, kMiniState.size()), kMiniState);

    // Foreign or broken blobs change nothing.
    for (const std::string& foreign : {std::string("com.quenby.virelo.patcX : OTHER\0window : [900, 600]\0\0", 48),
                                       std::string("com.quenby.virelo.patch : "), std::string()})
    {
        SetPluginState(*first, foreign);
        EXPECT_EQ(PluginState(*first), saved);
    }

    // A new instance given the saved state loads the patch it names.
    auto second = load(error);
    ASSERT_NE(second, nullptr) << error;
    juce::MemoryBlock hostState;
    first->getStateInformation(hostState);
    second->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
    ASSERT_TRUE(WaitForPatch(*second));
    EXPECT_EQ(PluginState(*second).substr(0, kMiniState.size()), kMiniState);
}

TEST_F(PluginLoad, AHostThatProcessesRightAfterPreparingGetsThePhrasesNotes)
{
    // An offline bounce: prepared and then run faster than real time, with no pause for the
    // plug-in's timer.
    juce::String error;
    auto plugin = load(error);
    ASSERT_NE(plugin, nullptr) << error;
    const std::string saved("com.quenby.virelo.patch : AMBRIN MINI\0\0", 39);
    EXPECT_EQ(OwnState(*plugin), saved) << "created: the queued start-up patch";
    plugin->setPlayConfigDetails(2, 2, 48000.0, 128);
    plugin->prepareToPlay(48000.0, 128);
    EXPECT_EQ(OwnState(*plugin), saved) << "prepared";

    std::vector<float> phrase = ambrin::signals::RenderBowedPhrase(ambrin::signals::DemoPhrase(), 48000);
    phrase.resize(phrase.size() + 96000, 0.0f); // the last note ends
    std::vector<std::pair<std::int64_t, juce::MidiMessage>> events;
    juce::AudioBuffer<float> buffer(2, 128);
    juce::MidiBuffer midi;
    for (std::size_t start = 0; start + 128 <= phrase.size(); start += 128)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, phrase.data() + start, 128);
        midi.clear();
        plugin->processBlock(buffer, midi);
        for (const auto event : midi)
            events.emplace_back(static_cast<std::int64_t>(start) + event.samplePosition, event.getMessage());
    }
    const std::vector<ambrin::test::HeardNote> heard = ambrin::test::NotesOf(events);
    const auto played = ambrin::signals::SoundedNotes(ambrin::signals::DemoPhrase());
    ASSERT_EQ(heard.size(), played.size());
    for (std::size_t k = 0; k < played.size(); ++k)
        EXPECT_EQ(heard[k].note, played[k].note) << k;
    EXPECT_EQ(OwnState(*plugin), saved) << "after playback";
    plugin->releaseResources();
}

// A steady bowed-like tone near G4 at 48 kHz: harmonics falling as 1/h.
float BowedSample(int i)
{
    double v = 0.0;
    for (int h = 1; h <= 10; ++h)
        v += std::sin(0.05 * h * static_cast<double>(i)) / h;
    return static_cast<float>(0.1 * v);
}

TEST_F(PluginLoad, OnlyBlocksOf128Or256SamplesAreProcessed)
{
    juce::String error;
    auto plugin = load(error);
    ASSERT_NE(plugin, nullptr) << error;
    // Prepared for the largest block the test sends.
    plugin->setPlayConfigDetails(2, 2, 48000.0, 512);
    plugin->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(WaitForPatch(*plugin));
    int start = 0;
    // A run of blocks of a tone (or of silence): the loudest output and the note-ons sent.
    struct Heard
    {
        float loudest = 0.0f;
        int noteOns = 0;
    };
    const auto play = [&](int size, int samples, bool tone) {
        Heard heard;
        for (int done = 0; done < samples; done += size, start += size)
        {
            juce::AudioBuffer<float> buffer(2, size);
            for (int i = 0; i < size; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample(ch, i, tone ? BowedSample(start + i) : 0.0f);
            juce::MidiBuffer midi;
            plugin->processBlock(buffer, midi);
            heard.loudest = std::max({heard.loudest, buffer.getMagnitude(0, 0, size), buffer.getMagnitude(1, 0, size)});
            for (const auto event : midi)
                heard.noteOns += event.getMessage().isNoteOn() ? 1 : 0;
        }
        return heard;
    };
    // The patch's first notes need a moment of bowing before they start.
    bool hearing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!hearing && std::chrono::steady_clock::now() < deadline)
    {
        play(256, 24576, false);
        hearing = play(256, 24576, true).noteOns > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(hearing);

    // The default patch sends what it hears as MIDI and leaves its audio silent; blocks of
    // other sizes reach nothing at all.
    struct Case
    {
        int size;
        bool processed;
    } cases[] = {{64, false}, {128, true}, {512, false}, {256, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        play(256, 24576, false); // the last note ends
        const Heard heard = play(c.size, 19456, true);
        EXPECT_EQ(heard.noteOns > 0, c.processed);
        EXPECT_EQ(heard.loudest, 0.0f);
    }
    plugin->releaseResources();
}

} // namespace

} // namespace ambrin
