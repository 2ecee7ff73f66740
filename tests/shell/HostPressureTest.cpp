// Channel pressure for a host that drops it: the plug-in sends key pressure for the held notes
// instead, and only to such a host.

#include "shell/PressureAsPolyPressure.h"
#include "tests/shell/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <pluginterfaces/vst/ivsthostapplication.h>

#include <cstring>
#include <string>
#include <vector>

namespace ambrin {

using namespace shelltest;

namespace {

using Message = juce::MidiMessage;

// Writes each event as hex bytes without gaps. A note-on for channel 2, key 60, velocity 0.5 reads
// "913c40": 91 is the status with the channel counted from 0, 3c is 60 and 40 is 64.
std::vector<std::string> Texts(const juce::MidiBuffer& buffer)
{
    std::vector<std::string> texts;
    for (const auto event : buffer)
        texts.push_back(juce::String::toHexString(event.data, event.numBytes, 0).toStdString());
    return texts;
}

// A VST3 host application of the given name.
class NamedHost final : public Steinberg::Vst::IHostApplication
{
public:
    explicit NamedHost(const char16_t* hostName) : name(hostName) {}

    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 out) override
    {
        std::size_t i = 0;
        // A String128 has room for 127 characters and the closing zero, so a longer name is cut.
        for (; name[i] != 0 && i < 127; ++i)
            out[i] = name[i];
        out[i] = 0;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID, Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** obj) override
    {
        // A caller may ask for the host interface or for its base; both lead to this object, and
        // each successful query takes a reference that the caller must release.
        if (std::memcmp(wanted, Steinberg::Vst::IHostApplication_iid, sizeof(Steinberg::TUID)) == 0 ||
            std::memcmp(wanted, Steinberg::FUnknown_iid, sizeof(Steinberg::TUID)) == 0)
        {
            addRef();
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    // Only counts and does not delete, because the tests keep the host on the stack. The count
    // starts at 1 for the test itself, so a value of 1 afterwards means that each reference taken
    // was given back.
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    int references = 1;

private:
    const char16_t* name;
};

} // namespace

// A pressure that arrives while no note is held on its channel sends nothing but is remembered. In
// the first case 0 and 64 come before the note, so the note-on is followed by "a13c40", the later
// of the two. The third case shows the same after a note has ended: pressure 9 reaches the next
// note as "a23e09". In the second case 50 goes to both notes, but 20 only to key 64, as key 60 has
// been released.
TEST(PressureAsPolyPressure, EachPressureBecomesKeyPressureForTheNotesHeldOnItsChannel)
{
    struct Case
    {
        const char* what;
        std::vector<Message> in;
        std::vector<std::string> out;
    } cases[] = {
        {"an MPE note: its first pressure follows its note-on",
         {Message::channelPressureChange(2, 0), Message::channelPressureChange(2, 64), Message::noteOn(2, 60, 0.5f),
          Message::channelPressureChange(2, 70), Message::channelPressureChange(2, 0), Message::pitchWheel(2, 8192),
          Message::noteOff(2, 60)},
         {"913c40", "a13c40", "a13c46", "a13c00", "e10040", "813c00"}},
        {"two notes on one channel share it",
         {Message::noteOn(1, 60, 0.5f), Message::noteOn(1, 64, 0.5f), Message::channelPressureChange(1, 50),
          Message::noteOff(1, 60), Message::channelPressureChange(1, 20)},
         {"903c40", "904040", "a03c32", "a04032", "803c00", "a04014"}},
        {"a note-on of velocity 0 ends the note",
         {Message::noteOn(3, 62, 0.5f), Message::noteOn(3, 62, static_cast<juce::uint8>(0)),
          Message::channelPressureChange(3, 9), Message::noteOn(3, 62, 0.5f)},
         {"923e40", "923e00", "923e40", "a23e09"}},
        {"channels apart; other messages pass",
         {Message::noteOn(1, 60, 0.5f), Message::channelPressureChange(5, 10), Message::controllerEvent(1, 74, 3),
          Message::aftertouchChange(1, 60, 7)},
         {"903c40", "b04a03", "a03c07"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new object for each case, since held notes and the last pressure of each channel are
        // carried from one message to the next.
        PressureAsPolyPressure form;
        juce::MidiBuffer out;
        for (const Message& m : c.in)
            form.Add(m, out, 0);
        EXPECT_EQ(Texts(out), c.out);
    }
}

TEST_F(ProcessorTest, OnlyAHostThatDropsChannelPressureGetsKeyPressure)
{
    struct Case
    {
        const char16_t* host; // null: the wrapper never names one
        bool perNote;
    } cases[] = {{u"Ardour", true}, {u"JUCE Plugin Host", false}, {u"", false}, {nullptr, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.host != nullptr ? juce::String(juce::CharPointer_UTF16(
                                             reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(c.host)))
                                       : juce::String("no host"));
        auto p = MakeProcessor();
        NamedHost host(c.host != nullptr ? c.host : u"");
        // Skipped for the null case, which is a different one from a host that gives an empty
        // name.
        if (c.host != nullptr)
            p->setIHostApplication(&host);
        EXPECT_EQ(host.references, 1) << "the host is released after the question";
        EXPECT_EQ(p->SendsPressurePerNote(), c.perNote);

        // The spy stands in for the engine's MIDI output: the processor sends out its list in each
        // block.
        EngineSpy spy(*p->Interface().engine);
        spy.midiToSend = {Message::channelPressureChange(2, 64), Message::noteOn(2, 60, 0.5f),
                          Message::channelPressureChange(2, 70)};
        Prepare(*p, 1, 2);
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        p->processBlock(buffer, midi);
        const std::vector<std::string> perNote{"913c40", "a13c40", "a13c46"};
        // Channel pressure has two bytes, so "d140" is value 64 on channel 2. Other hosts get it
        // unchanged, even ahead of the note, where the converted form holds it back until the
        // note-on.
        const std::vector<std::string> asSent{"d140", "913c40", "d146"};
        EXPECT_EQ(Texts(midi), c.perNote ? perNote : asSent);
    }
}

TEST_F(ProcessorTest, KeyPressureForTheHostAllocatesNothing)
{
    if (!ambrin::test::AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in this build";
    auto p = MakeProcessor();
    NamedHost host(u"Ardour");
    p->setIHostApplication(&host);
    EngineSpy spy(*p->Interface().engine);
    // Six notes held on one channel, each pressure fanned out to all of them.
    for (int note = 60; note < 66; ++note)
        spy.midiToSend.push_back(Message::noteOn(1, note, 0.5f));
    Prepare(*p, 2, 2);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    p->processBlock(buffer, midi); // the MIDI buffer grows once
    // The note-ons are replaced, but the six notes stay held because no note-off was sent. From
    // here on each block carries two pressures for six notes.
    spy.midiToSend = {Message::channelPressureChange(1, 64), Message::channelPressureChange(1, 65)};
    // One uncounted block of the same shape as the counted ones, so that any growth it causes is
    // over before the counter starts.
    p->processBlock(buffer, midi);

    ambrin::test::AllocationCounter counter;
    for (int block = 0; block < 50; ++block)
        p->processBlock(buffer, midi);
    EXPECT_EQ(counter.count(), 0);
    // Two pressures times six notes make 12 events. This proves that the counted blocks really
    // fanned out, and that events do not pile up from block to block.
    EXPECT_EQ(midi.getNumEvents(), 12);
}

} // namespace ambrin
