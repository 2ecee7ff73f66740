/*
 * Carries one piece of work from StartWork through the thread's run to Finish, which publishes the
 * outcome that IsFinished polls for.
 */
#include "shell/ThreadedCommand.h"

namespace ambrin {

ThreadedCommand::ThreadedCommand(const juce::String& name) : juce::Thread(name) {}

ThreadedCommand::~ThreadedCommand() { waitForThreadToExit(-1); }

bool ThreadedCommand::IsFinished(std::string& out)
{
    if (!done.load(std::memory_order_acquire))
        return false;
    out = message;
    return true;
}

bool ThreadedCommand::StartWork(const std::string& failureMessage)
{
    if (started)
        return false;
    started = true;
    if (startThread(juce::Thread::Priority::normal))
        return true;
    // A failed start still has to finish the command, or whoever polls IsFinished would wait
    // forever.
    Finish(failureMessage);
    return false;
}

void ThreadedCommand::Finish(std::string outcome)
{
    // Either the thread or, when it never started, the message thread finishes a command.
    if (done.load(std::memory_order_acquire))
        return;
    message = std::move(outcome);
    // Pairs with the acquire loads: a thread that sees the flag also sees the complete message.
    done.store(true, std::memory_order_release);
}

void ThreadedCommand::run()
{
    std::string outcome = Work();
    Finish(std::move(outcome));
}

} // namespace ambrin
