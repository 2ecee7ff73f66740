#pragma once

#include "modules/umber/radovudur/RadovUdurFilters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace ambrin {

struct StereoBlock;

namespace RadovUdur {

// The tone engine of the RadovUdur: input gain, scoop, low cut, noise gate, mid band, a
// look-ahead limiter, drive and high cut over the left channel of a block. Eight parameters
// (index order below) set it; the panel writes them with setValue while the audio thread reads
// each parameter's current value without a lock. The framework's processBlock is not the
// audio path: RunChain is.
class GainProcessor final : public juce::AudioProcessor
{
public:
    enum Parameter
    {
        kGain = 0,      // "limiter": input gain, 0 .. 30 dB
        kNoisegate = 1, // "noisegate": gate threshold, -120 .. 0 dB
        kLow = 2,       // "bassCut": low-cut note, 14 .. 70
        kAmount = 3,    // "midGain": mid band gain, -20 .. 20 dB
        kMid = 4,       // "midFreq": mid band note, 40 .. 128
        kHigh = 5,      // "driveTone": high-cut note, 69 .. 136
        kOverdrive = 6, // "gain": drive, 0 .. 40 dB
        kMaster = 7,    // "level": output level, -30 .. 0 dB
        kParameterCount = 8
    };
    static constexpr int kRingSize = 9600;
    static constexpr int kHighestRate = 192000;
    static constexpr int kPrograms = 8;
    static constexpr int kXmlMagic = 0x21324356;

    explicit GainProcessor(int sampleRate);
    ~GainProcessor() override;

    int Rate() const noexcept { return rate; }

    const juce::String getName() const override { return "Radovudur"; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Recomputes the five sections from the rate and the rounded notes, keeping their states.
    void DesignFilters() noexcept;
    // The derived values, then the chain over the left channel's count samples, copied to the
    // right. Only for a prepared processor; denormals are flushed for the call.
    void RunChain(StereoBlock& block, int count) noexcept;
    // Every state back to a new processor's (gate, follower, makeup, last-used values, ring,
    // sections); the parameters stay.
    void ResetState() noexcept;

    bool IsPrepared() const noexcept { return prepared; }
    int LookAhead() const noexcept { return lookAhead; }
    juce::RangedAudioParameter& ParameterAt(int index) const noexcept
    {
        return *parameters[static_cast<std::size_t>(index)];
    }
    // The parameter's current value in its own units (notes rounded).
    float Value(int index) const noexcept;
    // Sets the parameter from a normalised value 0 .. 1 (snapped to its step) without
    // notifying a host: the panel's and the module's path.
    void SetNormalised(int index, float value) noexcept;

    // Derived values and states, for the module and tests.
    struct Derived
    {
        float inputGain = 0, midFactor = 0, gateThreshold = 0, level = 0, driveFactor = 0, makeup = 1;
        float gate = 0, c5 = 0, c100 = 0, c1000 = 0, follower = 1.5f;
    };
    const Derived& State() const noexcept { return derived; }

    LockedBiquad scoop, lowCut, midBand, smoother, highCut;
    bool modulePrepared = false; // set by the module once it has prepared this processor

private:
    void UpdateDerived() noexcept;
    void LoadProgram(int row);

    const int rate;
    int currentProgram = 0;
    bool prepared = false;
    Derived derived;
    bool derivedOnce = false;
    // Last-used settings.
    double lastGateDb = 0, lastDriveDb = 0, lastInputDb = 0, lastLevelDb = -1.0, lastMidDb = 0;
    int lastLow = 0, lastMid = 0, lastHigh = 0;
    std::array<float, kRingSize> ring{};
    int lookAhead = 0;
    int writeIndex = 0;
    std::array<juce::RangedAudioParameter*, kParameterCount> parameters{};
    std::array<juce::AudioParameterFloat*, kParameterCount> floats{}; // null for the note parameters
    std::array<juce::AudioParameterInt*, kParameterCount> ints{};     // null for the others
};

} // namespace RadovUdur

} // namespace ambrin
