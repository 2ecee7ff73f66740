#pragma once

#include "engine/core/SampleFifo.h"
#include "engine/core/SignalBlocks.h"
#include "shell/PressureAsPolyPressure.h"
#include "shell/QueuedPatch.h"
#include "shell/VireloInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ambrin {

// The plug-in processor that the host creates. It owns the application interface, which it
// builds in place, and re-blocks host audio into the engine: host blocks of 128 or 256
// samples go through sample rings into one engine frame each and come back in the same block,
// with the engine's MIDI at sample 0. It reads no host MIDI. Blocks of any other size are
// answered with silence and never reach the engine.
//
// The patch it queues at construction, or that a restored state names, is in place before the
// first block after prepareToPlay: prepareToPlay loads it unless the queued command has
// already, so a host that processes at once (an offline bounce, a batch tool) gets the patch's
// MIDI from its first block. Until that patch is in place the saved state names it.
//
// Threads: processBlock runs on the host's audio thread, takes no lock and allocates nothing
// (every buffer it uses is built with the processor); the rest runs on the host's message
// thread.
class Vl2AudioProcessor : public juce::AudioProcessor, public juce::VST3ClientExtensions
{
public:
    static constexpr int kRingCapacity = 4096;
    static constexpr int kInputRings = 8;
    static constexpr int kLeftRing = 8;
    static constexpr int kRightRing = 9;
    static constexpr int kSmallBlock = VireloInterface::kSmallHostBlock;
    static constexpr int kLargeBlock = VireloInterface::kLargeHostBlock;
    static constexpr std::int32_t kLowestEngineRate = 1000;

    // productName is the compiled product name; its edition decides the default patch.
    Vl2AudioProcessor(const juce::String& productName, const juce::String& version);
    ~Vl2AudioProcessor() override;

    const juce::String getName() const override { return compiledName; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    // The one program carries the product's name: hosts list it as the plug-in's preset.
    const juce::String getProgramName(int index) override { return index == 0 ? compiledName : juce::String(); }
    void changeProgramName(int, const juce::String&) override {}

    // A mono or stereo main output and an input bus with at least one channel.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    // Message thread; while no block runs. Loads the queued patch unless its command has.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Message thread; while no block runs.
    void releaseResources() override;
    void memoryWarningReceived() override;
    // Audio thread; takes no lock, allocates nothing.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool hasEditor() const override { return true; }
    // Message thread only.
    juce::AudioProcessorEditor* createEditor() override;

    // Message thread; never waits for a patch load.
    void getStateInformation(juce::MemoryBlock& destData) override;
    // Message thread; queues the saved patch, loads nothing itself.
    void setStateInformation(const void* data, int sizeInBytes) override;

    // The VST3 wrapper hands over the host's context once it is connected: a host known to
    // drop channel pressure from a plug-in gets it as per-note key pressure instead.
    void setIHostApplication(Steinberg::FUnknown* hostContext) override;
    // Any thread; lock-free.
    // Whether the MIDI out turns channel pressure into per-note key pressure for this host.
    bool SendsPressurePerNote() const noexcept { return pressurePerNote.load(std::memory_order_relaxed); }

    VireloInterface& Interface() noexcept { return vireloInterface; }
    // The product name the interface runs under: the compiled name without a trailing
    // positive number ("Virelo 3" runs as "Virelo").
    const juce::String& ProductName() const noexcept { return productName; }

    // The process-wide count of processors built so far; each takes the current value.
    static std::atomic<std::int32_t> instanceCount;

private:
    using Ring = BasicSampleFifo<kRingCapacity>;

    bool IsRemoteDisplay() const { return productName == "Virelo Remote"; }
    void LoadRemotePatch();
    // Queues the patch for loading: the command runs it unless prepareToPlay does first.
    void QueuePatch(const std::string& name);
    // Audio thread (or while no block runs); allocates nothing.
    void ResetRings() noexcept;
    // The current patch's path as the state saves it (host's message thread).
    std::string SavedPatchPath();
    // Audio thread; allocates nothing.
    // One engine frame of all the samples in ring 0.
    void RunFrame(int hostInputs, int bufferChannels) noexcept;
    // Audio thread; allocates nothing.
    // Runs the engine on the frame's channels; the output frame holds its result.
    void CallEngine(int frameChannels, int samples) noexcept;

    juce::String compiledName;
    juce::String productName;
    juce::String version;
    VireloInterface vireloInterface;
    std::array<Ring, 10> rings;
    // One frame's input channels, taken from the input rings (at most a full ring each).
    std::array<std::array<float, kRingCapacity>, kInputRings> frameInput{};
    StereoBlock outputFrame{};
    bool hexInput = false;
    bool midiThroughHost = true; // the Audio Unit wrappers get no MIDI
    std::atomic<bool> pressurePerNote{false};
    PressureAsPolyPressure perNotePressure; // audio thread
    const std::shared_ptr<QueuedPatch> queuedPatch = std::make_shared<QueuedPatch>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Vl2AudioProcessor)
};

} // namespace ambrin
