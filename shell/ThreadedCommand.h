#pragma once

#include "shell/InterfaceCommand.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

namespace ambrin {

// A command whose slow part runs on a thread of its own, so that the message thread and the
// audio thread never wait for it. Invoke (or a file chooser's callback) starts the thread;
// the thread runs Work, stores its outcome and then marks the command done, touching nothing
// of the command after that. IsFinished answers false until then and afterwards hands out the
// outcome, as often as it is asked.
//
// A threaded command is destroyed only once it is done or its thread never started: the
// runner waits for it otherwise. The destructor still waits for the thread to return from
// run, which after Work is a matter of the framework's own bookkeeping.
class ThreadedCommand : public InterfaceCommand, public juce::Thread
{
public:
    // The thread carries the name (default stack size).
    explicit ThreadedCommand(const juce::String& threadName);
    ~ThreadedCommand() override;

    bool IsFinished(std::string& message) override;

    // Starts the thread at normal priority; false when it was started before (a command never
    // runs its thread twice) or could not be started, in which case the command is finished
    // with failureMessage.
    bool StartWork(const std::string& failureMessage = {});

    // Finishes the command without running its thread (a cancelled chooser); the thread
    // finishes it itself after Work. Stores the message, then marks the command done; a
    // command that is done already stays as it is.
    void Finish(std::string outcome);

    bool IsDone() const noexcept { return done.load(std::memory_order_acquire); }

protected:
    // The slow part, on the command's thread; returns the outcome to report. Long work should
    // look at threadShouldExit() now and then: a shutting-down interface asks its running
    // command to stop before waiting for it.
    virtual std::string Work() = 0;

private:
    void run() final;

    std::string message; // written before done is set, read after it is seen
    std::atomic<bool> done{false};
    bool started = false; // message thread only
};

} // namespace ambrin
