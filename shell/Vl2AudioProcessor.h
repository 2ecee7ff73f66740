#pragma once

#include "shell/VireloInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

// The plug-in processor that the host creates. It owns the application interface, which it
// builds in place, and re-blocks host audio into the engine.
class Vl2AudioProcessor : public juce::AudioProcessor
{
public:
    Vl2AudioProcessor(const juce::String& productName, const juce::String& version);
    ~Vl2AudioProcessor() override;

    const juce::String getName() const override { return productName; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    VireloInterface& Interface() noexcept { return vireloInterface; }

    // The process-wide count of processors built so far; each takes the current value.
    static std::atomic<std::int32_t> instanceCount;

private:
    juce::String productName;
    juce::String version;
    VireloInterface vireloInterface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Vl2AudioProcessor)
};
