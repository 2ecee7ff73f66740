#pragma once

#include "engine/core/ControllerChange.h"
#include "engine/core/MidiMessageFifo.h"
#include "engine/core/TransportState.h"
#include "engine/player/EngineClock.h"
#include "engine/player/ShellServices.h"
#include "engine/player/TidewellActor.h"
#include "engine/player/TidewellEngineObserver.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ambrin {

class TidewellPlayer;

// The real-time entry of the system. The plug-in processor calls ProcessBlock once per host
// block; the engine keeps the transport, publishes it, runs its single actor (the player)
// and serves transport requests that other threads leave in atomics. It also holds the
// process-wide registries the shell and the modules reach through it: observers, the ten
// plug-in category lists, the MIDI queue for the host, the format managers and the
// keep-alive list of created processors.
//
// Threads: ProcessBlock runs on the audio thread and takes no lock and allocates nothing;
// Prepare and Suspend run where the host prepares the plug-in; construction, destruction and
// changes of observers, actors and plug-in lists happen on the message thread while no block
// runs. Everything the audio thread shares with other threads is atomic.
class TidewellEngine : public TidewellActor, public PlatformObserver
{
public:
    static constexpr int kPluginCategories = 10;

    // The engine's own play head, rewritten every block from the internal transport.
    class TidewellPlayHead : public juce::AudioPlayHead
    {
    public:
        // A copy of the position record, always valid.
        juce::Optional<PositionInfo> getPosition() const override { return info; }

        std::int64_t position = 0; // samples
        std::int32_t tempo = 120;
        double sampleRate = 44100.0;
        bool playing = false;
        bool recording = false;
        double musicalPosition = 0.0; // quarter notes
        double timeInSeconds = 0.0;
        PositionInfo info;
    };

    TidewellEngine();
    ~TidewellEngine() override;

    bool ReservedFlagA() override { return false; }
    bool ReservedFlagB() override { return false; }
    virtual void* ActorPointerB() { return nullptr; }
    virtual void ActorReservedC() {}
    virtual void ActorReservedD() {}

    // Where the host prepares the plug-in, while no block runs.
    // Tells the observers "Tidewell Engine processing <rate> <block size>", stores both,
    // sets blockCounter to 0 and prepares every actor in order.
    void Prepare(int rate, int block) override;
    // Where the host prepares the plug-in, while no block runs.
    // Tells the observers "Tidewell Engine suspending <rate> <block size>", sets blockCounter
    // to -1 and suspends every actor.
    void Suspend() override;

    // Audio thread; takes no lock, allocates nothing.
    // One host block (always 0). Blocks of other than 128 or 256 samples, or whose input and
    // output counts differ, leave a silent output and do nothing else but count. The
    // transport advances from the internal state; while the host's play head reports playing
    // or recording, the host's transport replaces it for the block. The actor runs with the
    // host's play head in that case, else with the engine's own. A transport request made
    // during a block takes effect after it. samplePosition is the audio-file input's position
    // in samples, or -1; fileLength and noteKey are that input's length in samples and the
    // note it plays at the position (-1 for live input), which nothing in the engine reads.
    int ProcessBlock(SignalValue* input, StereoBlock* output, int programChange,
                     const ControllerChangeList& controllerChanges, juce::AudioPlayHead* hostPlayHead,
                     std::int64_t samplePosition, std::int64_t fileLength = -1, std::int32_t noteKey = -1);

    // Position 0, not playing, TransportStopping then TransportStopped on every observer,
    // then ends any audio-file input.
    void StopTransport();
    // Position 0, playing, TransportStarting then TransportStarted on every observer.
    void StartTransport();

    // Any thread; lock-free.
    // From other threads: 1 start, 2 or 3 stop, served after the current block; any other
    // code is consumed without effect.
    void RequestTransport(int code) noexcept { transportRequest.exchange(code); }
    // Any thread; lock-free.
    // The position moves by seconds every block from the next one on (when enabled).
    void Seek(bool enabled, double seconds) noexcept
    {
        if (enabled)
            positionStep.exchange(seconds);
    }
    int GetBlockIndex() const noexcept { return transport.BlockIndex(); }
    // Overwritten again by the next block.
    void SetBlockIndex(int value) noexcept { transport.SetBlockIndex(value); }
    TransportState GetTransport() const noexcept { return transport.Load(); }

    // Message thread only, while no block runs.
    void AddObserver(TidewellEngineObserver* observer);
    // Message thread only, while no block runs.
    // Removes every occurrence, keeping the others' order.
    void RemoveObserver(TidewellEngineObserver* observer);

    // The actor at index when it is the player; null otherwise.
    TidewellPlayer* PlayerAt(int index) const;

    // The first description of the category's list whose name or display name equals name
    // exactly, copied whole into out. A category outside 0..9 searches category 0.
    bool FindPluginDescription(int category, const juce::String& name, juce::PluginDescription& out) const;

    std::unique_ptr<Platform> platform;                 // set by the shell
    juce::Array<TidewellEngineObserver*> observers;     // notified in order
    std::vector<std::shared_ptr<TidewellActor>> actors; // the shell adds the player
    TidewellPlayHead playHead;
    SharedTransport transport; // the current block's transport
    std::atomic<std::int32_t> transportRequest{0};
    std::atomic<double> positionStep{0.0}; // seconds per block
    std::atomic<std::int32_t> tempo{120};  // internal tempo, beats per minute
    // The net patch steps a held patch-stepping controller has asked for and not yet
    // delivered; the user interface shows it.
    std::atomic<std::int32_t> pendingPatchStep{0};
    std::atomic<bool> playing{false};           // internal transport running
    std::atomic<std::int32_t> blockCounter{-1}; // blocks since Prepare; -1 unprepared
    // Internal transport position in samples. 64 bits: 32 would overflow after some 13
    // hours at 44.1 kHz.
    std::atomic<std::int64_t> position{0};
    juce::KnownPluginList pluginLists[kPluginCategories];
    MidiMessageFifo midiQueue; // MIDI for the host's output buffer
    // Written by the plug-in processor every block.
    std::atomic<std::int32_t> hostBlockSize{0};
    std::atomic<std::int32_t> bufferedSamples{0};
    ExternalAudioSystem* audioInput = nullptr; // set by the shell, not owned
    std::atomic<std::int32_t> sampleRate{0};
    std::atomic<std::int32_t> blockSize{0}; // also every block's size
    std::unique_ptr<juce::AudioFormatManager> audioFormats;
    std::unique_ptr<juce::AudioPluginFormatManager> pluginFormats;
    std::unique_ptr<BackgroundJob> pendingJob; // polled and deleted by the shell
    // Keep-alive list: processors that left the processor table, kept until the shell's timer
    // releases them on the message thread. Appends (KeepProcessorAlive) and the release take
    // loadedProcessorsLock, held only for the append or the examine-and-remove.
    std::vector<std::shared_ptr<Processor2>> loadedProcessors;
    mutable std::mutex loadedProcessorsLock;

    // Any thread but the audio thread (takes loadedProcessorsLock).
    // Appends the processor to the keep-alive list unless it is there already (or null).
    void KeepProcessorAlive(std::shared_ptr<Processor2> processor);
    // Message thread: when the list's last processor is referenced by nothing but the list,
    // removes it and returns it (the caller's reference is then the last one); otherwise null.
    // Entries before the last wait until the last has gone.
    std::shared_ptr<Processor2> TakeUnusedProcessor();

    // Written by the plug-in processor every block.
    std::atomic<std::int32_t> hostInputChannels{0};
    std::atomic<std::int32_t> hostOutputChannels{0};
    // The channel counts last reported to the observers; the shell's timer only.
    std::int32_t reportedInputChannels = 0;
    std::int32_t reportedOutputChannels = 0;
    // Built by the shell on the platform; advanced by its timer.
    std::unique_ptr<EngineClock> clock;

private:
    void NotifyObservers(int level, const juce::String& text);
};

} // namespace ambrin
