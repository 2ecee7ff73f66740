// The device provider over a framework device manager with a device type of the test's own
// (CI has no audio device): names, the devices in use, channel bits, buffer size, switching.
#include "shell/JuceAudioDeviceProvider.h"
#include "engine/api/InterfaceServices.h"
#include "shell/StandaloneDevices.h"
#include "tests/shell/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

namespace ambrin {

namespace {

// A device that needs no hardware. Its 16 inputs let a test select bit 15 of the channel mask, and
// a broken one refuses to open.
class FakeDevice : public ambrin::test::SilentAudioDevice
{
public:
    FakeDevice(const juce::String& name_, bool broken_) : SilentAudioDevice(name_, "Fake"), broken(broken_) {}
    juce::StringArray getOutputChannelNames() override { return {"Out 1", "Out 2"}; }
    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 1; i <= 16; ++i)
            names.add("In " + juce::String(i));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {64, 128, 256, 512}; }
    int getDefaultBufferSize() override { return 512; }
    // JUCE takes an empty string as success and other text as the error. A broken device returns
    // before it touches any state, and a size of 0 or less falls back to the default of 512.
    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int size) override
    {
        if (broken)
            return "The device is busy";
        in = inputs, out = outputs, buffer = size > 0 ? size : 512, opened = true;
        return {};
    }
    double getCurrentSampleRate() override { return 48000.0; }

    bool broken;
};

class FakeType : public juce::AudioIODeviceType
{
public:
    FakeType() : AudioIODeviceType("Fake") {}
    void scanForDevices() override {}
    // The input list has a repeated name and a non-ASCII one, which needs fromUTF8 because JUCE
    // reads a plain char string as ASCII.
    juce::StringArray getDeviceNames(bool input) const override
    {
        return input ? juce::StringArray{"Card", "Card", "Broken", juce::String::fromUTF8("K\xc3\xa4rtchen")}
                     : juce::StringArray{"Card", "Broken"};
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    // JUCE expects -1 for no device, and indexOf gives -1 for an unknown name too. Two inputs are
    // called Card, so a lookup by name finds the first, index 0.
    int getIndexOfDevice(juce::AudioIODevice* device, bool input) const override
    {
        return device != nullptr ? getDeviceNames(input).indexOf(device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // The output name wins and the input name counts only when there is no output, so one object
    // serves both directions. The caller owns the returned object.
    juce::AudioIODevice* createDevice(const juce::String& output, const juce::String& input) override
    {
        const juce::String name = output.isNotEmpty() ? output : input;
        return new FakeDevice(name, name == "Broken");
    }
};

class DeviceProvider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The type must be added before it is chosen, because the manager looks it up by name.
        manager.addAudioDeviceType(std::make_unique<FakeType>());
        manager.setCurrentAudioDeviceType("Fake", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = setup.outputDeviceName = "Card";
        setup.inputChannels.setRange(0, 2, true);
        setup.outputChannels.setRange(0, 2, true);
        // With the defaults left on, the manager would pick the channels itself instead of using
        // the ranges set above.
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.bufferSize = 512;
        ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), "");
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::AudioDeviceManager manager;
    // Built over manager, so it must be declared after it and is destroyed before it.
    JuceAudioDeviceProvider provider{manager};
};

TEST_F(DeviceProvider, AnswersTheManagersDevicesChannelsAndBufferSize)
{
    std::vector<std::string> inputs, outputs;
    provider.GetDeviceNames(true, inputs);
    provider.GetDeviceNames(false, outputs);
    EXPECT_EQ(inputs, (std::vector<std::string>{"Card", "Card", "Broken", "K\xc3\xa4rtchen"}));
    EXPECT_EQ(outputs, (std::vector<std::string>{"Card", "Broken"}));
    EXPECT_EQ(provider.GetCurrentDeviceName(true), "Card");
    EXPECT_EQ(provider.GetCurrentDeviceName(false), "Card");
    // Channels 0 and 1 are active, so the mask is 1 + 2 = 3.
    EXPECT_EQ(provider.GetActiveInputChannels(), 3u);
    EXPECT_EQ(provider.GetBufferSize(), 512);
    EXPECT_EQ(provider.GetInputChannelNames().size(), 16u);
}

TEST_F(DeviceProvider, ApplySetupSwitchesOrAnswersTheManagersError)
{
    // 1u << 15 selects the input In 16 alone, and 3 selects both outputs. The empty answer means
    // success.
    EXPECT_EQ(provider.ApplySetup("Card", 1u << 15, "Card", 3, 128), "");
    EXPECT_EQ(provider.GetActiveInputChannels(), 1u << 15);
    EXPECT_EQ(provider.GetBufferSize(), 128);
    EXPECT_EQ(provider.ApplySetup("Card", 1, "Card", 3, 256), "");
    EXPECT_EQ(provider.GetBufferSize(), 256);

    EXPECT_EQ(provider.ApplySetup("Broken", 1, "Broken", 3, 256), "The device is busy");
}

// At namespace scope because the lookup lambda below captures nothing and could not reach a local
// or a fixture member.
juce::AudioDeviceManager* registeredManager = nullptr;

// Just enough to make InterfaceServices concrete; the test looks only at its deviceProvider.
struct BareServices : InterfaceServices
{
    void QueueCommand(const CommandRequest&) override {}
    void StartPluginScanner() override {}
    PluginScanProgress* PluginScanner() override { return nullptr; }
    void WriteLogFile(const std::string&) override {}
};

// The stand-alone program registers its wrapper's device manager; the interface then takes a
// provider over it once, and without a registered lookup (a plug-in) it has none.
TEST_F(DeviceProvider, TheStandaloneProgramsManagerIsInstalledOnce)
{
    BareServices services;
    SetStandaloneDeviceLookup(nullptr);
    EXPECT_FALSE(InstallStandaloneDeviceProvider(services));
    SetStandaloneDeviceLookup([]() -> juce::AudioDeviceManager* { return nullptr; });
    EXPECT_FALSE(InstallStandaloneDeviceProvider(services)) << "no window yet";
    EXPECT_EQ(services.deviceProvider, nullptr);

    registeredManager = &manager;
    SetStandaloneDeviceLookup([] { return registeredManager; });
    ASSERT_TRUE(InstallStandaloneDeviceProvider(services));
    AudioDeviceProvider* installed = services.deviceProvider.get();
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->GetCurrentDeviceName(true), "Card");
    // A second call also answers true but keeps the provider, as the unchanged address shows.
    EXPECT_TRUE(InstallStandaloneDeviceProvider(services));
    EXPECT_EQ(services.deviceProvider.get(), installed);
    // The lookup outlives this test while manager dies with the fixture, so it is removed here.
    SetStandaloneDeviceLookup(nullptr);
}

} // namespace

} // namespace ambrin
