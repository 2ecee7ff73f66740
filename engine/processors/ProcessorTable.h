#pragma once

#include "engine/core/SpinLock.h"
#include "ui/core/PanelStyle.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace juce {
class DocumentWindow;
}

namespace ambrin {

class Processor2;
class TidewellEngine;

// One of the player's module places, indexed by host index 0..35: which processor-table
// entry holds the module and the module's id (0 = the place is empty). The audio thread
// looks places up by module id while patch code rewrites them, so the id and the index are
// atomics, and a place is emptied id first.
struct ModuleSlotRecord
{
    std::atomic<std::int32_t> processorIndex{0};
    std::atomic<std::int32_t> moduleId{0};
    juce::String name;             // the display name; user-interface side only
    std::atomic<bool> busy{false}; // raised while a module is being built into the place
    PanelStyle panelStyle;         // its colour is the module's colour (opaque black at first)
};

// One entry of the player's processor table, indexed by host index 0..99.
//
// The audio thread takes a reference for each series of calls (TryAcquire) while patch code
// may replace the processor on another thread, so the shared pointer is guarded by a spin
// lock held only for the copy or the swap. The audio side gives up after a bounded number of
// spins and skips the entry for that call instead of waiting for a preempted holder.
class ProcessorTableEntry
{
public:
    static constexpr int kAudioSpins = 256;

    ProcessorTableEntry();
    ~ProcessorTableEntry();
    ProcessorTableEntry(const ProcessorTableEntry&) = delete;
    ProcessorTableEntry& operator=(const ProcessorTableEntry&) = delete;

    // Audio thread: the processor, or null when the entry is empty or stayed busy.
    std::shared_ptr<Processor2> TryAcquire() const noexcept
    {
        if (!lock.TryLockFor(kAudioSpins))
            return nullptr;
        std::shared_ptr<Processor2> p = processor;
        lock.unlock();
        return p;
    }

    // Any other thread: the processor.
    std::shared_ptr<Processor2> Get() const noexcept
    {
        lock.lock();
        std::shared_ptr<Processor2> p = processor;
        lock.unlock();
        return p;
    }

    // Any other thread: installs p and returns the processor held before. The caller must
    // not release the returned reference while the audio thread may still hold one
    // (TidewellPlayer::SetProcessor retires it instead).
    std::shared_ptr<Processor2> Exchange(std::shared_ptr<Processor2> p) noexcept
    {
        lock.lock();
        processor.swap(p);
        lock.unlock();
        return p;
    }

    bool IsEmpty() const noexcept { return Get() == nullptr; }

    TidewellEngine* engine = nullptr; // the engine the player belongs to

    // The editor window of the entry's hosted plug-in and where it was last shown; message
    // thread only. The window stores its position here when it is destroyed.
    std::unique_ptr<juce::DocumentWindow> window;
    std::int32_t displayArea[4] = {}; // the display's user area when the window was opened
    float scale = 0.0f;               // the scale the window was last asked for
    std::int32_t windowX = 100;
    std::int32_t windowY = 100;

private:
    mutable SpinLock lock;
    std::shared_ptr<Processor2> processor;
};

} // namespace ambrin
