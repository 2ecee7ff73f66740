#pragma once

// The convolution engine of the cabinet and reverb modules: a stereo processor that copies
// its owner's impulse response when prepared (resampled to the processing rate, with one
// normalising gain) and convolves each block with it at zero latency. The slow tail stage of
// each channel runs on a background thread of its own.

#include "engine/core/RecursivePriorityMutex.h"
#include "kits/convolution/TwoStageConvolver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace ambrin {

class Convolver;

// Reference-counted impulse-response channel.
class FloatBuffer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FloatBuffer>;

    FloatBuffer() = default;
    explicit FloatBuffer(std::vector<float> s) : samples(std::move(s)) {}

    // A copy of one channel; null when the buffer is empty or has no such channel.
    static Ptr FromChannel(const juce::AudioBuffer<float>& buffer, int channel);
    // The samples at the target rate (the same buffer when the rates agree); null for null.
    static Ptr Resample(const Ptr& buffer, double sourceRate, double targetRate);

    std::vector<float> samples;
};

// Lets JUCE's resampler read a FloatBuffer into channel 0.
class FloatBufferSource : public juce::AudioSource
{
public:
    explicit FloatBufferSource(const FloatBuffer::Ptr& b) : buffer(b) {}
    void prepareToPlay(int, double) override { position = 0; }
    void releaseResources() override { position = 0; }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

private:
    const FloatBuffer::Ptr& buffer;
    juce::int64 position = 0;
};

class ConvolverProcessor : public juce::AudioProcessor
{
public:
    ConvolverProcessor(const juce::AudioBuffer<float>* impulseResponse, int impulseResponseRate);
    ~ConvolverProcessor() override;

    const juce::String getName() const override { return "Convolver"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
    void numChannelsChanged() override {}

    // Inspection for owners and tests.
    std::size_t headBlockSize() const noexcept { return headBlock; }
    std::size_t tailBlockSize() const noexcept { return tailBlock; }
    float gain() const noexcept { return outputGain; }
    int mode() const noexcept { return convolutionMode; }
    std::size_t convolverCount() const noexcept { return convolvers.size(); }
    std::size_t impulseResponseLength() const noexcept { return preparedLength; }
    bool dualMono() const noexcept { return dualMonoInput; }

    // Test seam: the right channel's kit initialisation fails.
    static std::atomic<bool>& failRightInitialisationForTesting() noexcept;

private:
    void convolveInto(std::size_t index, const float* input, int channel, int count) noexcept;
    // At most the prepared block's samples of one or two channels, in place.
    void processPiece(float* const* channelData, int channels, int n) noexcept;

    const juce::AudioBuffer<float>* impulseResponse;
    int impulseResponseRate;
    juce::AudioBuffer<float> output;
    std::vector<float> work;
    std::vector<float> mid;
    RecursivePriorityMutex lock;
    std::vector<std::unique_ptr<Convolver>> convolvers;
    std::size_t headBlock = 0;
    std::size_t tailBlock = 0;
    std::size_t preparedLength = 0;
    bool dualMonoInput = false;
    float outputGain = 1.0f;
    int convolutionMode = 0;
};

// One channel's convolver with its tail thread. The audio thread hands a tail step over
// through one atomic state and takes the result a whole tail block later: a step the worker
// has not started by then the audio thread runs itself, and only a step the worker is still
// running is waited for (with the processor running faster than real time; in real time the
// worker has the whole tail block's duration). No mutex on the audio thread.
class Convolver : public ambrin::convolution::TwoStageConvolver
{
public:
    Convolver();
    ~Convolver() override;

    // Steps the audio thread had to wait for, and steps it ran itself (for benchmarks).
    int WaitedSteps() const noexcept { return waitedSteps.load(std::memory_order_relaxed); }
    int InlineSteps() const noexcept { return inlineSteps.load(std::memory_order_relaxed); }

protected:
    void startTailProcessing() override;
    void waitForTailProcessing() override;

private:
    enum Step : int
    {
        kIdle = 0,    // no step pending: the last result is there
        kPending = 1, // handed over, not yet started
        kRunning = 2, // being computed
        kExit = 3,    // the worker leaves
    };

    class BackgroundThread;
    std::unique_ptr<BackgroundThread> thread;
    std::atomic<int> step{kIdle};
    std::atomic<int> waitedSteps{0};
    std::atomic<int> inlineSteps{0};
    bool threaded = false;
};

} // namespace ambrin
