#include "platform/MidiInputSystem.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ambrin {

namespace {

class NoCallback : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override {}
};

// Without an ALSA sequencer (no /dev/snd/seq, as on build machines) the list is empty and
// nothing fails; with one, whatever it lists can be asked for again.
TEST(SystemMidiInputs, WorkWithoutASequencer)
{
    juce::ScopedJuceInitialiser_GUI framework;
    MidiInputSystem& inputs = SystemMidiInputs();
    const auto devices = inputs.AvailableDevices();
    if (!std::filesystem::exists("/dev/snd/seq"))
    {
        EXPECT_TRUE(devices.empty());
    }
    EXPECT_EQ(inputs.AvailableDevices(), devices);

    NoCallback callback;
    EXPECT_EQ(inputs.Open("no such input", callback), nullptr);

    int reports = 0;
    auto watch = inputs.WatchDeviceList([&] { ++reports; });
    ASSERT_NE(watch, nullptr);
    watch.reset();
    EXPECT_EQ(reports, 0);
}

} // namespace

} // namespace ambrin
