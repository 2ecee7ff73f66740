// What the stand-alone app decides at start: the block size its audio device runs at (over a
// device type of the test's own, as CI has no audio device) and the editor's size on a screen.
#include "shell/StandaloneSetup.h"
#include "tests/shell/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <memory>

namespace ambrin {

namespace {

// A device that offers the given block sizes and opens at its default (512) when asked for
// none, like a sound card's default ALSA device.
class SizedDevice : public ambrin::test::SilentAudioDevice
{
public:
    SizedDevice(juce::Array<int> sizes_, int defaultSize_)
        : SilentAudioDevice("Card", "Sized"), sizes(std::move(sizes_)), defaultSize(defaultSize_)
    {
    }
    juce::StringArray getOutputChannelNames() override { return {"Out 1", "Out 2"}; }
    juce::StringArray getInputChannelNames() override { return {"In 1", "In 2"}; }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return sizes; }
    int getDefaultBufferSize() override { return defaultSize; }
    // An offered size is taken as it is, and any other request falls back to the default: with
    // sizes 512 and 1024, asking for 256 opens at 512. The rate is ignored, since the device has
    // just one.
    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int size) override
    {
        in = inputs, out = outputs, buffer = sizes.contains(size) ? size : defaultSize;
        opened = true;
        return {};
    }
    double getCurrentSampleRate() override { return 44100.0; }

private:
    juce::Array<int> sizes;
    int defaultSize;
};

// Offers a single device, Card, for both input and output. Its name is fixed, so a scan has
// nothing to look for.
class SizedType : public juce::AudioIODeviceType
{
public:
    explicit SizedType(juce::Array<int> sizes_) : AudioIODeviceType("Sized"), sizes(std::move(sizes_)) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return {"Card"}; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override
    {
        // The caller owns the device, which gets its own copy of the sizes. The default of 512 is
        // neither 256 nor 128, so a test that ends at one of those shows that the size was chosen
        // and not just left at the default.
        return new SizedDevice(sizes, 512);
    }

private:
    juce::Array<int> sizes;
};

class StandaloneBlockSize : public ::testing::Test
{
protected:
    // Opens the manager as the stand-alone window does, from saved settings when there are.
    void Open(juce::Array<int> sizes, const juce::XmlElement* saved = nullptr)
    {
        // With a type already registered, the manager does not create the platform's own, so the
        // tests do not depend on the machine's hardware.
        manager.addAudioDeviceType(std::make_unique<SizedType>(std::move(sizes)));
        const juce::AudioDeviceManager::AudioDeviceSetup preferred = PreferredStandaloneSetup();
        // Saved settings go before the preferred setup, which counts only when there are none.
        // That is how a test can start at a size other than the preferred one.
        manager.initialise(2, 2, saved, true, {}, &preferred);
        ASSERT_NE(manager.getCurrentAudioDevice(), nullptr);
    }
    int Size() { return manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(); }

    // Declared before the manager, so that JUCE is initialised before the manager is built and is
    // shut down only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::AudioDeviceManager manager;
};

} // namespace

TEST_F(StandaloneBlockSize, AFirstStartOpensTheDefaultDeviceAt256Samples)
{
    Open({128, 256, 512, 1024});
    EXPECT_EQ(Size(), 256);
    // The preferred setup has already opened the device at 256, so this call changes nothing and
    // only reports.
    const juce::String line = SettleStandaloneBlockSize(manager);
    EXPECT_EQ(Size(), 256);
    EXPECT_EQ(line, "Audio device \"Card\" (Sized) runs at 256 samples, 44100 Hz");
}

TEST_F(StandaloneBlockSize, ADeviceSavedAtASizeTheEngineRefusesIsMovedTo256AndTheLogSaysWhy)
{
    juce::XmlElement saved("DEVICESETUP");
    saved.setAttribute("deviceType", "Sized");
    saved.setAttribute("audioOutputDeviceName", "Card");
    saved.setAttribute("audioInputDeviceName", "Card");
    saved.setAttribute("audioDeviceBufferSize", 512);
    Open({128, 256, 512}, &saved);
    // The device offers 512, so the saved size is honoured at first; the move to 256 is the work
    // of SettleStandaloneBlockSize.
    ASSERT_EQ(Size(), 512);
    const juce::String line = SettleStandaloneBlockSize(manager);
    EXPECT_EQ(Size(), 256);
    EXPECT_TRUE(line.startsWith("Audio device \"Card\" (Sized) runs at 256 samples")) << line;
    EXPECT_TRUE(line.contains("512")) << line;
}

TEST_F(StandaloneBlockSize, ADeviceWithout256RunsAt128)
{
    Open({64, 128, 512});
    // 256 is not offered, so 128 is the next choice, ahead of both the smaller 64 and the device's
    // default of 512.
    SettleStandaloneBlockSize(manager);
    EXPECT_EQ(Size(), 128);
}

TEST_F(StandaloneBlockSize, ADeviceOfferingNeitherSizeStaysAndTheLogSaysSo)
{
    Open({512, 1024});
    const juce::String line = SettleStandaloneBlockSize(manager);
    EXPECT_EQ(Size(), 512);
    EXPECT_TRUE(line.contains("512 samples")) << line;
    EXPECT_TRUE(line.contains("neither 256 nor 128")) << line;
}

TEST(StandaloneInput, AFirstStartHearsTheInputAndASavedChoiceStays)
{
    juce::PropertySet fresh;
    UnmuteStandaloneInputByDefault(fresh);
    EXPECT_TRUE(fresh.containsKey("shouldMuteInput"));
    // The fallback passed here is the opposite of the expected value, so the result can only come
    // from the stored setting. The check on the saved choice below does the same with false.
    EXPECT_FALSE(fresh.getBoolValue("shouldMuteInput", true));

    juce::PropertySet muted;
    muted.setValue("shouldMuteInput", true);
    UnmuteStandaloneInputByDefault(muted);
    EXPECT_TRUE(muted.getBoolValue("shouldMuteInput", false));
}

TEST(StandaloneWindowSize, TheEditorShrinksWithItsAspectUntilTheWholeWindowFitsTheUserArea)
{
    const juce::Rectangle<int> editor(0, 0, 1320, 900);
    const juce::BorderSize<int> titleBar(27, 0, 0, 0);
    const juce::Rectangle<int> laptop(0, 0, 1280, 800);
    const juce::Rectangle<int> fitted = FitEditorToArea(editor, titleBar, laptop);
    // The height is the limit here: 800 - 27 leaves 773, which at 1320:900 gives a width of about
    // 1134, well within 1280. The lower bound of 799 allows for one pixel lost to rounding.
    EXPECT_LE(fitted.getWidth(), 1280);
    EXPECT_LE(fitted.getHeight() + 27, 800);
    EXPECT_GE(fitted.getHeight() + 27, 799);
    // One pixel of rounding in the height shifts the ratio by about 0.002, which the tolerance
    // covers.
    EXPECT_NEAR(static_cast<double>(fitted.getWidth()) / fitted.getHeight(), 1320.0 / 900.0, 0.003);

    // A narrow screen limits the width instead.
    const juce::Rectangle<int> narrow = FitEditorToArea(editor, titleBar, {0, 0, 1000, 1400});
    // At a width of 1000 the height is about 682, far below the 1400 available, so the full width
    // is used.
    EXPECT_EQ(narrow.getWidth(), 1000);
    EXPECT_NEAR(static_cast<double>(narrow.getWidth()) / narrow.getHeight(), 1320.0 / 900.0, 0.003);
}

TEST(StandaloneWindowSize, AnEditorThatFitsKeepsItsSize)
{
    const juce::Rectangle<int> editor(0, 0, 1320, 900);
    // 900 + 27 = 927 fits into 1080, and the editor is not enlarged to fill the room left over.
    EXPECT_EQ(FitEditorToArea(editor, {27, 0, 0, 0}, {0, 0, 1920, 1080}), editor);
    // Without room at all the editor is left as it is.
    EXPECT_EQ(FitEditorToArea(editor, {27, 0, 0, 0}, {0, 0, 0, 0}), editor);
}

} // namespace ambrin
