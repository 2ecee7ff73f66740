#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <set>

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

// The shell's external audio system. An empty path ends audio-file input.
class ExternalAudioSystem
{
public:
    virtual ~ExternalAudioSystem() = default;
    virtual void SetInputFile(const juce::String& path) = 0;
};

// A background job of the shell held by the engine until the shell's timer sees it finish.
class BackgroundJob
{
public:
    virtual ~BackgroundJob() = default;
    virtual bool IsFinished() = 0;
};
