/*
 * Checks how the application chooses its current MIDI output, by display name or by device,
 * through an ExternalAudioSystem and the MidiOutputRouteManager held in its midiRoute. FakePorts
 * plays the system's side: it supplies the list of outputs, refuses openings as told and records
 * what was asked of it. Names are looked up in a list taken when the manager is created and
 * renewed by its timer, so a change in the system's outputs shows after the next timer run. A
 * choice that fails leaves the current output in place.
 */
#include "midi/MidiOutputRoute.h"

#include "engine/player/ShellServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ambrin {

namespace {

// An output that records what it is sent instead of reaching a sequencer.
class RecordingDevice : public MidiOutputDevice
{
public:
    // The base class gets no system output, which works because Send is replaced here.
    explicit RecordingDevice(juce::String name_) : MidiOutputDevice(nullptr, std::move(name_)) {}
    void Send(const juce::MidiMessage& message) override { sent.push_back(message); }
    std::vector<juce::MidiMessage> sent;
};

// The system's outputs as a test sets them: a list, virtual outputs refused a number of times,
// identifiers refused on opening.
class FakePorts : public MidiOutputPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> List() override
    {
        ++listings;
        return listed;
    }
    std::shared_ptr<MidiOutputDevice> CreateVirtual(const juce::String& name) override
    {
        // The name is noted before a refusal, so failed attempts count too: with refusals at 3,
        // the list holds four names once the fourth attempt succeeds.
        virtualNames.add(name);
        if (refusals > 0)
        {
            --refusals;
            return nullptr;
        }
        return std::make_shared<RecordingDevice>(name);
    }
    std::shared_ptr<MidiOutputDevice> Open(const juce::MidiDeviceInfo& device) override
    {
        opened.add(device.identifier);
        if (refusedIdentifiers.contains(device.identifier))
            return nullptr;
        return std::make_shared<RecordingDevice>(device.name);
    }

    juce::Array<juce::MidiDeviceInfo> listed{juce::MidiDeviceInfo{"Synth Port", "20:0"},
                                             juce::MidiDeviceInfo{"Sampler", "24:1"},
                                             juce::MidiDeviceInfo{"Broken", "28:0"}};
    juce::StringArray refusedIdentifiers{"28:0"};
    int refusals = 0;
    int listings = 0;
    juce::StringArray virtualNames;
    juce::StringArray opened;
};

struct RouteRig
{
    RouteRig()
    {
        auto owned = std::make_unique<FakePorts>();
        // The manager takes ownership on the next line, so this pointer is usable as long as
        // system.midiRoute holds that manager.
        ports = owned.get();
        system.midiRoute.reset(new MidiOutputRouteManager("Ambrin", std::move(owned)));
    }

    // Declared first so that it is destroyed last: the route runs a JUCE timer, which needs the
    // message manager.
    juce::ScopedJuceInitialiser_GUI gui;
    ExternalAudioSystem system{"Ambrin", nullptr};
    FakePorts* ports = nullptr;
};

TEST(MidiOutputRoute, TheVirtualOutputIsCreatedOnceUnderConsecutiveNumbers)
{
    RouteRig rig;
    // The first number varies between 0 and 998 and a refusal moves on to the next one. Starting
    // at 17, the names would run from 17 to 20, and the output numbered 20 would be kept.
    rig.ports->refusals = 3;
    ASSERT_TRUE(rig.system.SelectOutputByName("Virtual MIDI"));
    ASSERT_EQ(rig.ports->virtualNames.size(), 4);
    const int first = rig.ports->virtualNames[0].fromFirstOccurrenceOf("Ambrin out #", false, false).getIntValue();
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 998);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(rig.ports->virtualNames[k], "Ambrin out #" + juce::String(first + k));
    const std::shared_ptr<MidiOutputDevice> chosen = rig.system.GetCurrentOutput();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->name, rig.ports->virtualNames[3]);
    EXPECT_EQ(rig.system.GetCurrentOutputName(), "Virtual MIDI");

    EXPECT_TRUE(rig.system.SelectOutputByName("Virtual MIDI"));
    EXPECT_EQ(rig.system.GetCurrentOutput(), chosen) << "a second choice changes nothing";

    // Away and back: the application's output is kept, not created again.
    EXPECT_TRUE(rig.system.SelectOutputByName("Sampler"));
    EXPECT_TRUE(rig.system.SelectOutputByName("Virtual MIDI"));
    EXPECT_EQ(rig.system.GetCurrentOutput(), chosen);
    EXPECT_EQ(rig.ports->virtualNames.size(), 4);

    // A holder keeps the device alive and sending after the route moves on.
    EXPECT_TRUE(rig.system.SelectOutputByName(""));
    EXPECT_EQ(rig.system.GetCurrentOutput(), nullptr);
    EXPECT_EQ(rig.system.GetCurrentOutputName(), "");
    chosen->Send(juce::MidiMessage::noteOn(1, 60, 0.5f));
    // The cast holds because the devices FakePorts makes are RecordingDevice objects.
    EXPECT_EQ(static_cast<RecordingDevice&>(*chosen).sent.size(), 1u);
}

TEST(MidiOutputRoute, TenRefusedVirtualOutputsFailAndKeepTheCurrentOutput)
{
    RouteRig rig;
    ASSERT_TRUE(rig.system.SelectOutputByName("Synth Port"));
    const std::shared_ptr<MidiOutputDevice> before = rig.system.GetCurrentOutput();
    // Just as many refusals as the route makes attempts: an eleventh try would have succeeded, so
    // the failure below proves that it stops at ten.
    rig.ports->refusals = 10;
    EXPECT_FALSE(rig.system.SelectOutputByName("Virtual MIDI"));
    EXPECT_EQ(rig.ports->virtualNames.size(), 10);
    EXPECT_EQ(rig.system.GetCurrentOutput(), before);
    EXPECT_EQ(rig.system.GetCurrentOutputName(), "Synth Port");
}

TEST(MidiOutputRoute, ListedOutputsAreOpenedByIdentifierAndOthersReportedMissing)
{
    struct Case
    {
        const char* name;
        bool chosen;
        const char* opened; // identifier asked for, or empty
        const char* currentName;
    };
    // The cases run in order on one rig, so the output left by one is the starting point of the
    // next. The first makes Synth Port current, which is what the failing cases keep and why
    // asking for it again opens nothing. Names are matched with their case, so synth port is not
    // found.
    const Case cases[] = {
        {"Synth Port", true, "20:0", "Synth Port"},
        {"Sampler", true, "24:1", "Sampler"},
        {"Not Here", false, "", "Synth Port"},
        {"Broken", false, "28:0", "Synth Port"}, // listed, but the system will not open it
        {"synth port", false, "", "Synth Port"},
        {"Synth Port", true, "", "Synth Port"}, // the current output: nothing to open
        {"", true, "", ""},
    };
    RouteRig rig;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.ports->opened.clear();
        EXPECT_EQ(rig.system.SelectOutputByName(c.name), c.chosen);
        EXPECT_EQ(rig.ports->opened.joinIntoString(","), c.opened);
        EXPECT_EQ(rig.system.GetCurrentOutputName(), c.currentName);
        if (juce::String(c.name) == "Sampler") // back for the following cases
        {
            // This opens 20:0 once more; the clear at the start of the next case takes it out of
            // the record.
            ASSERT_TRUE(rig.system.SelectOutputByName("Synth Port"));
        }
    }
    EXPECT_TRUE(rig.ports->virtualNames.isEmpty()) << "no listed choice creates a virtual output";
}

TEST(MidiOutputRoute, SetCurrentOutputKeepsAnEquallyNamedOutputAndNamesTheApplicationsOwn)
{
    struct Case
    {
        const char* deviceName;
        const char* displayName;
    };
    // The displayed name hangs on how the device name begins: both names starting with Ambrin out
    // appear as Virtual MIDI, without their number, while Ambrin alone is too short to match and
    // is shown as it is.
    const Case cases[] = {
        {"Ambrin out #12", "Virtual MIDI"},
        {"Ambrin outlet", "Virtual MIDI"}, // the application's prefix is all that counts
        {"Ambrin", "Ambrin"},
        {"Other out #3", "Other out #3"},
    };
    RouteRig rig;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.deviceName);
        auto device = std::make_shared<RecordingDevice>(c.deviceName);
        EXPECT_TRUE(rig.system.SetCurrentOutput(device));
        EXPECT_EQ(rig.system.GetCurrentOutput(), device);
        EXPECT_EQ(rig.system.GetCurrentOutputName(), c.displayName);
        // This is a second object with the same name. The call reports success but the first
        // object stays current, so a true result does not mean that the device passed in is the
        // one in use.
        EXPECT_TRUE(rig.system.SetCurrentOutput(std::make_shared<RecordingDevice>(c.deviceName)));
        EXPECT_EQ(rig.system.GetCurrentOutput(), device) << "an equal name changes nothing";
    }
    EXPECT_TRUE(rig.system.SetCurrentOutput(nullptr));
    EXPECT_EQ(rig.system.GetCurrentOutput(), nullptr);
}

TEST(MidiOutputRoute, WithoutARouteEveryOperationFails)
{
    // The system does not get a route by itself. Until midiRoute is set, setting or selecting an
    // output answers false, even for names that a route would accept.
    ExternalAudioSystem system{"Ambrin", nullptr};
    EXPECT_EQ(system.GetCurrentOutput(), nullptr);
    EXPECT_EQ(system.GetCurrentOutputName(), "");
    EXPECT_FALSE(system.SetCurrentOutput(std::make_shared<RecordingDevice>("Synth Port")));
    for (const char* name : {"", "Virtual MIDI", "Synth Port"})
        EXPECT_FALSE(system.SelectOutputByName(name)) << name;
}

TEST(MidiOutputRoute, TheListIsTakenAtCreationAndReplacedByEachTimerRun)
{
    RouteRig rig;
    MidiOutputRouteManager::FindMIDIDevicesTimer& list = rig.system.midiRoute->DeviceList();
    EXPECT_EQ(rig.ports->listings, 1);
    EXPECT_TRUE(list.isTimerRunning());
    EXPECT_EQ(list.getTimerInterval(), 5000);
    EXPECT_EQ(list.Devices().size(), 3);

    rig.ports->listed = {juce::MidiDeviceInfo{"Hardware Out", "32:0"}};
    EXPECT_FALSE(rig.system.SelectOutputByName("Hardware Out")) << "not listed until the next run";
    // The callback is run by hand because the test runs no message loop, without which the 5000 ms
    // timer does not fire. The new list replaces the old one and is not merged with it, which is
    // why Sampler can no longer be chosen afterwards.
    list.timerCallback();
    EXPECT_EQ(list.Devices().size(), 1);
    EXPECT_TRUE(rig.system.SelectOutputByName("Hardware Out"));
    EXPECT_FALSE(rig.system.SelectOutputByName("Sampler")) << "gone from the list";
    EXPECT_EQ(rig.system.GetCurrentOutputName(), "Hardware Out");
}

// The framework's own outputs: without an ALSA sequencer (containers) creating the virtual
// output fails and is reported; with one it is chosen. Neither crashes.
TEST(MidiOutputRoute, TheSystemsOutputsReportAFailedCreation)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ExternalAudioSystem system{"Ambrin", nullptr};
    system.midiRoute.reset(new MidiOutputRouteManager("Ambrin", MidiOutputPorts::System()));
    // Either result is accepted, since it depends on the machine; what counts is that the current
    // name agrees with it.
    const bool chosen = system.SelectOutputByName("Virtual MIDI");
    EXPECT_EQ(system.GetCurrentOutputName(), chosen ? "Virtual MIDI" : "");
    if (chosen)
    {
        system.GetCurrentOutput()->Send(juce::MidiMessage::noteOn(1, 60, 0.5f));
    }
    EXPECT_FALSE(system.SelectOutputByName("No Such Output"));

    MidiOutputDevice none(nullptr, "Nothing");
    none.Send(juce::MidiMessage::noteOn(1, 60, 0.5f)); // an output that failed ignores sends
}

} // namespace

} // namespace ambrin
