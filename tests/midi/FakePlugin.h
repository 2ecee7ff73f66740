/*
 * Implements JUCE's AudioPluginInstance with plain public fields, which a test sets to steer what
 * the host meets and reads to learn what the host did. Buses and parameters are settled in the
 * constructor, while gain, hooks, MIDI acceptance and state may change between calls. State runs
 * in a circle: what setStateInformation receives is what getStateInformation returns next. Nothing
 * is locked or atomic, so a test that processes on another thread has to order its own reads and
 * writes.
 */
#pragma once

// An in-process plug-in instance for the hosted module's tests: channel counts, programs,
// parameters and state bytes as a test sets them; processBlock multiplies every channel by
// gain, adds channel index × offset, and counts its calls and the MIDI it was handed.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace ambrin::test {

class FakePlugin : public juce::AudioPluginInstance
{
public:
    FakePlugin(int inputs, int outputs, int programs = 0, int parameters = 0, int sidechain = 0)
        : juce::AudioPluginInstance(Buses(inputs, outputs, sidechain)), programCount(programs)
    {
        // The base class takes ownership of each parameter. Only Parameter objects are added, and
        // the cast in ParameterAt relies on that.
        for (int i = 0; i < parameters; ++i)
            addHostedParameter(std::make_unique<Parameter>("Parameter " + juce::String(i)));
    }

    ~FakePlugin() override
    {
        // Runs in the destructor's body, while the fields still exist. The check is needed because
        // calling an empty std::function throws.
        if (onDelete)
            onDelete();
    }

    // Static, because its result goes to the base class constructor, before any member of this
    // class exists. A count of zero adds no bus at all.
    static BusesProperties Buses(int inputs, int outputs, int sidechain)
    {
        BusesProperties b;
        if (inputs > 0)
            b = b.withInput("In", juce::AudioChannelSet::discreteChannels(inputs), true);
        if (outputs > 0)
            b = b.withOutput("Out", juce::AudioChannelSet::discreteChannels(outputs), true);
        // The last argument leaves the sidechain off by default, so its channels are missing from
        // the buffer until the host enables the bus.
        if (sidechain > 0)
            b = b.withInput("Sidechain", juce::AudioChannelSet::discreteChannels(sidechain), false);
        return b;
    }

    class Parameter : public juce::HostedAudioProcessorParameter
    {
    public:
        explicit Parameter(juce::String name_) : name(std::move(name_)) {}
        float getValue() const override { return value; }
        void setValue(float v) override
        {
            value = v;
            // Counts calls, not changes: setting the same value twice counts as two.
            ++sets;
        }
        float getDefaultValue() const override { return 0.0f; }
        juce::String getName(int maximumLength) const override { return name.substring(0, maximumLength); }
        juce::String getLabel() const override { return {}; }
        float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }
        juce::String getParameterID() const override { return name; }

        juce::String name;
        float value = 0.0f;
        int sets = 0;
    };

    const juce::String getName() const override { return name; }
    void fillInPluginDescription(juce::PluginDescription& d) const override
    {
        d.name = name;
        d.descriptiveName = name;
        d.pluginFormatName = "Fake";
    }
    void prepareToPlay(double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
    }
    void releaseResources() override { ++releases; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++calls;
        channelsSeen = buffer.getNumChannels();
        // Taken before onMidi runs, since the hook may replace the events with its own.
        midiSeen = midi.getNumEvents();
        if (onMidi)
            onMidi(midi);
        // Read before the gain is applied. Channels past the array's 64 are not recorded, and a
        // buffer with channels must hold at least one sample.
        for (int c = 0; c < buffer.getNumChannels() && c < static_cast<int>(firstIn.size()); ++c)
            firstIn[static_cast<std::size_t>(c)] = buffer.getSample(c, 0);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            float* d = buffer.getWritePointer(c);
            // With a gain of 2 and an offset of 0.5, a sample of 0.25 on channel 3 becomes 0.5 +
            // 1.5 = 2. The offset makes channels tell apart, so a swapped pair shows.
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                d[i] = d[i] * gain + static_cast<float>(c) * offset;
        }
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return midiIn; }
    // Follows the hook, so the answer changes as soon as a test sets or clears onMidi.
    bool producesMidi() const override { return static_cast<bool>(onMidi); }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return programCount; }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram(int index) override { currentProgram = index; }
    const juce::String getProgramName(int index) override { return "Program " + juce::String(index); }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& out) override { out.replaceAll(state.data(), state.size()); }
    void setStateInformation(const void* data, int size) override
    {
        // The length is passed along, so zero bytes inside the state are kept. This copy holds the
        // host's bytes even if a test later changes state.
        restored.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
        state = restored;
        ++restores;
    }

    // The index must be in range: JUCE's array yields null beyond its end, and that would be
    // dereferenced here.
    Parameter& ParameterAt(int i) { return *static_cast<Parameter*>(getParameters()[i]); }

    juce::String name = "Fake";
    std::function<void()> onDelete;
    // Sees the block's MIDI and may replace it with the plug-in's own output.
    std::function<void(juce::MidiBuffer&)> onMidi;
    std::array<float, 64> firstIn{}; // each channel's first sample as processBlock found it
    bool midiIn = true;
    int programCount;
    // Stays -1 until the host picks a program, which tells no choice from a choice of program 0.
    int currentProgram = -1;
    float gain = 1.0f;
    float offset = 0.0f;
    std::string state;
    std::string restored;
    int restores = 0;
    int calls = 0;
    int channelsSeen = 0;
    int midiSeen = 0;
    int releases = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
};

} // namespace ambrin::test
