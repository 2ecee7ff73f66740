#pragma once

#include "engine/api/InterfaceServices.h"
#include "engine/core/StringFifo.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <string>

namespace ambrin {

// A plug-in scan on a thread of its own ("Plugin scanner thread"). The application interface
// holds at most one, through a shared pointer, from the start of a scan until its timer sees
// the scan finished; the user interface reads the progress messages and may ask the scan to
// stop. The finished flag is raised once, when the scan step has returned, and never lowered;
// the stop request likewise (a new scan uses a new scanner).
//
// What a scan does is its step: screening the installed plug-ins and describing them one at a
// time belongs to the plug-in hosting layer, which hands its step in. A step should look at
// ShouldStop() between plug-ins.
class PluginScanner : public juce::Thread, public PluginScanProgress
{
public:
    using ScanStep = std::function<void(PluginScanner&)>;

    // rescan is handed to the screening step; step may be empty (a scan that finds nothing).
    PluginScanner(bool rescan, ScanStep step);
    // Asks the scan to stop and waits for its thread.
    ~PluginScanner() override;

    // Starts the thread; false when it could not be started, in which case the scan is
    // finished at once.
    bool Start();

    bool IsFinished() override { return finished.load(std::memory_order_acquire); }
    bool NextMessage(std::string& message) override;
    void RequestStop() override;
    bool ShouldStop() const noexcept { return stopRequested.load(std::memory_order_acquire); }

    // From the scan step: one progress message; when the ring is full the message is dropped
    // (the reader is the only one that takes messages out).
    void PostMessage(const juce::String& text);

    const bool rescan;

private:
    void run() override;

    ScanStep step;
    StringFifo messages;
    std::atomic<bool> finished{false};
    std::atomic<bool> stopRequested{false};
};

} // namespace ambrin
