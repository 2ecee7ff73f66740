#pragma once

#include <juce_core/juce_core.h>

namespace ambrin {

class TidewellEngine;

// Hears the engine's notifications. Every operation is empty by default; the reserved ones
// are never called and keep the operations' fixed order (module libraries built outside the
// program rely on it).
class TidewellEngineObserver
{
public:
    // Removes the observer from observedEngine when it has one.
    virtual ~TidewellEngineObserver();

    virtual void ReservedObserverA() {}
    virtual void ReservedObserverB() {}
    virtual void ReservedObserverC() {}
    virtual void ReservedObserverD() {}
    virtual void TransportStopping() {}
    virtual void TransportStopped() {}
    virtual void TransportStarting() {}
    virtual void TransportStarted() {}
    virtual void ReservedObserverE() {}
    virtual void ReservedObserverF() {}
    virtual void JobFinished(const juce::String& text) {}
    virtual void Notify(int level, const juce::String& text) {}
    virtual void ReservedObserverG() {}
    virtual void ReservedObserverH() {}
    virtual void ReservedObserverI() {}

    // The engine this observer is registered with, set by the observer itself (registering
    // does not set it); null if none.
    TidewellEngine* observedEngine = nullptr;
};

} // namespace ambrin
