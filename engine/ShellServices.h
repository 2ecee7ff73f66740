#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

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

// The platform services of the shell. Keeps a set of observers; the engine clears it when
// it shuts down.
class Platform
{
public:
    virtual ~Platform() = default;

    void AddObserver(PlatformObserver* observer)
    {
        if (std::find(observers.begin(), observers.end(), observer) == observers.end())
            observers.push_back(observer);
    }
    void ClearObservers() noexcept { observers.clear(); }
    const std::vector<PlatformObserver*>& Observers() const noexcept { return observers; }

private:
    std::vector<PlatformObserver*> observers;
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
