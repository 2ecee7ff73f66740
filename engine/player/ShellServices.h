#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

namespace ambrin {

class TidewellEngine;
class MidiOutputDevice;
class MidiOutputRouteManager;

// Deletes the MIDI output route where its type is complete (the MIDI layer), so this header
// needs nothing from above.
struct MidiOutputRouteDeleter
{
    void operator()(MidiOutputRouteManager* manager) const noexcept;
};

// What the engine needs of the application shell, which builds the real things on these
// bases: the platform services, the external audio system and the background job that the
// shell's timer polls. The engine owns the platform and the job and only points at the
// audio system.

// Hears platform events; the engine is one. The platform defines no events the engine
// answers, so there is nothing to override here.
class PlatformObserver
{
public:
    virtual ~PlatformObserver() = default;
};

// The platform services of the shell: its name, the message-thread test and a millisecond
// clock. Keeps a set of observers, ordered by address and each held once; the engine clears
// it when it shuts down. Observers are added and removed only on the thread that builds and
// tears down the engine, so the set has no lock.
class Platform
{
public:
    virtual ~Platform() = default;

    void AddObserver(PlatformObserver* observer) { observers.insert(observer); }
    void RemoveObserver(PlatformObserver* observer) { observers.erase(observer); }
    void ClearObservers() noexcept { observers.clear(); }
    const std::set<PlatformObserver*>& Observers() const noexcept { return observers; }

    virtual juce::String GetName() const = 0;
    // Whether the calling thread is the framework's message thread. Any thread may ask.
    virtual bool IsMessageThread() const = 0;
    // A clock of GetTimeUnitsPerSecond() units per second. Any thread may ask.
    virtual std::int64_t GetTime() const = 0;
    virtual std::int64_t GetTimeUnitsPerSecond() const = 0;

private:
    std::set<PlatformObserver*> observers;
};

// The shell's external audio system: the plug-in processor's audio settings, the buffer a
// recorded input is read into, and the MIDI output route with its device timer. The
// application interface creates it with the product name and the engine and owns it; the
// engine only points at it. The counts and the rate are written by the processor (the rate
// where the host prepares it, the counts every engine frame on the audio thread).
class ExternalAudioSystem
{
public:
    static constexpr int kFrameSamples = 256;

    ExternalAudioSystem() = default;
    ExternalAudioSystem(juce::String product, TidewellEngine* owner) : productName(std::move(product)), engine(owner) {}
    virtual ~ExternalAudioSystem() { midiRoute.reset(); }
    ExternalAudioSystem(const ExternalAudioSystem&) = delete;
    ExternalAudioSystem& operator=(const ExternalAudioSystem&) = delete;

    // Replaces the live input by a recording: true when it could be opened. An empty path
    // ends audio-file input: true when a recording was installed. The base keeps the live
    // input and answers false. The engine's transport stop calls it with an empty path from
    // the audio thread, so removal must be safe there.
    virtual bool SetInputFile(const juce::String& /*path*/) { return false; }

    // The MIDI output route (defined with it in the MIDI layer). Without a route the current
    // output is empty, its name is empty and both setters give false.
    std::shared_ptr<MidiOutputDevice> GetCurrentOutput() const;
    juce::String GetCurrentOutputName() const;
    // An empty device clears the current output; an output named as the current one changes
    // nothing.
    bool SetCurrentOutput(std::shared_ptr<MidiOutputDevice> device);
    // Empty clears; "Virtual MIDI" is the application's own virtual output; any other name is
    // opened from the system's list. False when the choice could not be made.
    bool SelectOutputByName(const juce::String& name);

    std::atomic<std::int32_t> sampleRate{0}; // 0 until the processor is prepared
    std::atomic<std::int32_t> inputChannels{0};
    std::atomic<std::int32_t> outputChannels{0};
    juce::AudioBuffer<float> recordedSamples{2, kFrameSamples}; // one frame of the recorded input
    juce::String productName;
    TidewellEngine* engine = nullptr;
    // The MIDI output route, created with the system by the shell; deleted first.
    std::unique_ptr<MidiOutputRouteManager, MidiOutputRouteDeleter> midiRoute;
};

// A background job of the shell held by the engine until the shell's timer sees it finish.
class BackgroundJob
{
public:
    virtual ~BackgroundJob() = default;
    virtual bool IsFinished() = 0;
};

} // namespace ambrin
