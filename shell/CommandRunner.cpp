#include "shell/CommandRunner.h"

#include "shell/ThreadedCommand.h"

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
    WaitForThread(activeDownload.get(), waitMilliseconds);
    WaitForThread(activeCommand.get(), waitMilliseconds);
    activeDownload.reset();
    std::unique_ptr<InterfaceCommand> unrun;
    while (downloads.Pop(unrun))
        unrun.reset();
    std::lock_guard guard(interfaceLock);
    activeCommand.reset();
    while (commands.Pop(unrun))
        unrun.reset();
}

void CommandRunner::WaitForThread(InterfaceCommand* active, int waitMilliseconds)
{
    auto* threaded = dynamic_cast<ThreadedCommand*>(active);
    if (threaded == nullptr || threaded->waitForThreadToExit(waitMilliseconds))
        return;
    // What the command uses (the engine, the player, the interface) goes once this returns,
    // so the thread is waited for to its end, however long it takes.
    output.LogLine("Command thread " + threaded->getThreadName().toStdString() +
                   " did not stop in time at shut-down; waiting for it");
    threaded->waitForThreadToExit(-1);
}
