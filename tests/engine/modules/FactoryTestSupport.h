/*
 * Stands in for hosted plug-ins and for a sandboxed main API, so that module creation can be
 * tested without a plug-in binary on disk. A description made by Describe goes to the fake format,
 * which notes the request and answers through the callback, before the call returns, with either
 * an instance that does nothing or an error text. The instance keeps the description it was made
 * from, so its name leads back to the entry that was asked for.
 */
#pragma once

#include "engine/api/ModuleAPI.h"
#include "tests/engine/ModuleTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace ambrin::test {

// A hosted plug-in that does nothing.
class FakePluginInstance : public juce::AudioPluginInstance
{
public:
    explicit FakePluginInstance(juce::PluginDescription d) : description(std::move(d)) {}

    void fillInPluginDescription(juce::PluginDescription& out) const override { out = description; }
    const juce::String getName() const override { return description.name; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::PluginDescription description;
};

// A plug-in format "FAKE" whose plug-ins with an identifier beginning "good" instantiate;
// every request is recorded.
class FakePluginFormat : public juce::AudioPluginFormat
{
public:
    struct Request
    {
        juce::String identifier;
        double rate;
        int block;
    };

    juce::String getName() const override { return "FAKE"; }
    void findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    // JUCE's format manager picks a format by its name and by this answer, so a description must
    // say "FAKE" to get here. Accepting every identifier leaves the choice between success and
    // failure to createPluginInstance.
    bool fileMightContainThisPluginType(const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier(const juce::String& id) override { return id; }
    bool pluginNeedsRescanning(const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist(const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins(const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

    // Borrowed from the test, so the vector must live as long as instances are requested. Null
    // switches the recording off.
    std::vector<Request>* requests = nullptr;

protected:
    void createPluginInstance(const juce::PluginDescription& d, double rate, int block,
                              PluginCreationCallback callback) override
    {
        // Recorded before the outcome is decided, so refused identifiers count as requests too.
        if (requests != nullptr)
            requests->push_back({d.fileOrIdentifier, rate, block});
        // The comparison minds case: "good-amp" gives an instance, while "bad" and "Good-amp" give
        // null and a text.
        if (d.fileOrIdentifier.startsWith("good"))
            callback(std::make_unique<FakePluginInstance>(d), {});
        else
            callback(nullptr, "no such plug-in");
    }
    bool requiresUnblockedMessageThreadDuringCreation(const juce::PluginDescription&) const override { return false; }
};

// A main API that reports running sandboxed.
class SandboxedMainAPI : public FakeMainAPI
{
public:
    bool IsAppSandboxed() override { return true; }
};

// Fields that aren't given here keep JUCE's defaults, isInstrument being false, for example. Tests
// set further fields on the returned copy.
inline juce::PluginDescription Describe(const juce::String& identifier, const juce::String& format = {},
                                        const juce::String& name = {})
{
    juce::PluginDescription d;
    d.fileOrIdentifier = identifier;
    d.pluginFormatName = format;
    d.name = name;
    return d;
}

} // namespace ambrin::test
