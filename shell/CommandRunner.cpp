#include "shell/CommandRunner.h"

#include "shell/ThreadedCommand.h"

#include <algorithm>
#include <cstdint>

namespace ambrin {

CommandRunner::CommandRunner(RecursivePriorityMutex& lock, Output& out)
    : interfaceLock(lock), output(out), commands(CommandQueue::kDefaultCapacity),
      downloads(CommandQueue::kDefaultCapacity)
{
}

CommandRunner::~CommandRunner() { ShutDown(); }

void CommandRunner::QueueCommand(std::unique_ptr<InterfaceCommand> command)
{
    Queue(commands, commandPushLock, std::move(command));
}

void CommandRunner::QueueDownload(std::unique_ptr<InterfaceCommand> download)
{
    Queue(downloads, downloadPushLock, std::move(download));
}

void CommandRunner::Queue(CommandQueue& queue, std::mutex& pushLock, std::unique_ptr<InterfaceCommand> command)
{
    std::unique_ptr<InterfaceCommand> unrun;
    {
        std::lock_guard guard(pushLock);
        if (closed.load(std::memory_order_acquire))
            unrun = std::move(command);
        else
            queue.Push(std::move(command), unrun);
    }
    // unrun (dropped or refused) is destroyed here, with no lock held.
}

bool CommandRunner::IsIdle()
{
    std::lock_guard guard(interfaceLock);
    return activeCommand == nullptr && commands.GetNumQueued() == 0;
}

void CommandRunner::Tick(const std::function<bool()>& beforeQueues)
{
    if (closed.load(std::memory_order_acquire))
        return;
    if (beforeQueues && !beforeQueues())
        return;
    ServeDownloads();
    ServeCommands();
}

void CommandRunner::ServeDownloads()
{
    if (RetireFinished(activeDownload))
        StartQueued(downloads, activeDownload, true);
}

void CommandRunner::ServeCommands()
{
    std::lock_guard guard(interfaceLock);
    if (RetireFinished(activeCommand))
        StartQueued(commands, activeCommand, false);
}

bool CommandRunner::RetireFinished(std::unique_ptr<InterfaceCommand>& active)
{
    if (active == nullptr)
        return true;
    std::string message;
    if (!active->IsFinished(message))
        return false;
    if (!message.empty())
        output.ShowMessage(message);
    active.reset();
    return true;
}

void CommandRunner::StartQueued(CommandQueue& queue, std::unique_ptr<InterfaceCommand>& active,
                                bool invokeMessageToConsole)
{
    std::unique_ptr<InterfaceCommand> next;
    while (active == nullptr && queue.Pop(next))
    {
        const std::string message = next->Invoke();
        if (!message.empty())
        {
            if (invokeMessageToConsole)
                output.ConsoleMessage(message);
            else
                output.ShowMessage(message);
        }
        // A command that finished inside Invoke goes at once; what it would say now was said.
        std::string unused;
        if (!next->IsFinished(unused))
            active = std::move(next);
        next.reset();
    }
}

void CommandRunner::ShutDown(int waitMilliseconds)
{
    if (closed.exchange(true, std::memory_order_acq_rel))
        return;
    // Ask both threads to stop before waiting for either. Only the message thread touches the
    // commands in progress, so the waits need no lock (a thread might want the interface lock
    // to end its work).
    for (auto* active : {activeDownload.get(), activeCommand.get()})
        if (auto* threaded = dynamic_cast<ThreadedCommand*>(active))
            threaded->signalThreadShouldExit();
    // One bound for both: the host's close waits no longer than that in all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMilliseconds, 0));
    WaitForThread(activeDownload, deadline, waitMilliseconds);
    WaitForThread(activeCommand, deadline, waitMilliseconds);
    activeDownload.reset();
    std::unique_ptr<InterfaceCommand> unrun;
    while (downloads.Pop(unrun))
        unrun.reset();
    std::lock_guard guard(interfaceLock);
    activeCommand.reset();
    while (commands.Pop(unrun))
        unrun.reset();
}

std::vector<std::unique_ptr<InterfaceCommand>>& CommandRunner::AbandonedCommands()
{
    // Never destroyed, not even at exit or unloading, where a command's destructor would wait
    // for its thread again.
    static auto* abandoned = new std::vector<std::unique_ptr<InterfaceCommand>>();
    return *abandoned;
}

void CommandRunner::WaitForThread(std::unique_ptr<InterfaceCommand>& active,
                                  std::chrono::steady_clock::time_point deadline, int waitMilliseconds)
{
    auto* threaded = dynamic_cast<ThreadedCommand*>(active.get());
    if (threaded == nullptr)
        return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (threaded->waitForThreadToExit(static_cast<int>(std::max<std::int64_t>(left.count(), 0))))
        return;
    // A thread stuck in outside code (a hosted plug-in, a file system that does not answer)
    // would hold the host's close for ever. It is given up on: the command stays alive, never
    // destroyed, so the thread's own object remains valid; what else it uses goes with the
    // interface.
    output.LogLine("Command thread " + threaded->getThreadName().toStdString() + " did not stop within " +
                   std::to_string(waitMilliseconds) + " ms at shut-down; giving up on it");
    const std::lock_guard guard(AbandonedLock());
    AbandonedCommands().push_back(std::move(active));
}

std::mutex& CommandRunner::AbandonedLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

} // namespace ambrin
