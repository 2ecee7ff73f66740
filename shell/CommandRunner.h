#pragma once

#include "engine/core/RecursivePriorityMutex.h"
#include "shell/CommandQueue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ambrin {

// The interface's two command queues and the command in progress of each, served from the
// interface timer on the message thread: each queue runs one command at a time. A tick first
// retires the active command once it reports finished, then takes queued commands out, invokes
// each and retires it at once when it finished inside Invoke, until one stays in progress or
// the queue is empty. Downloads are served first and without a lock; the command queue is
// served under the interface lock, which the editor also takes to see whether any command is
// queued or running (IsIdle).
//
// Pushes from any thread are serialised by a short lock of each queue's own that nothing else
// is taken under (the interface lock would deadlock against a pusher holding the player lock,
// since a command's Invoke takes the player lock under the interface lock). A command dropped
// from a full queue is destroyed by the pusher after that lock is released.
class CommandRunner
{
public:
    // Where command messages go; called on the message thread.
    class Output
    {
    public:
        virtual ~Output() = default;
        // A message for the user: into the console log (forced) and made the pending message.
        virtual void ShowMessage(const std::string& text) = 0;
        // A download's message from Invoke: into the console log queue only.
        virtual void ConsoleMessage(const std::string& text) = 0;
        // A line for the log file and the console.
        virtual void LogLine(const std::string& text) = 0;
    };

    static constexpr int kShutDownWaitMilliseconds = 10000;

    CommandRunner(RecursivePriorityMutex& interfaceLock, Output& output);
    // ShutDown.
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Any thread: queues a command (every kind but downloads) or a download. When the queue is
    // full its oldest command is dropped unrun. After ShutDown the command is destroyed unrun.
    void QueueCommand(std::unique_ptr<InterfaceCommand> command);
    void QueueDownload(std::unique_ptr<InterfaceCommand> download);

    // Whether no command is queued and none is in progress (downloads aside), under the
    // interface lock.
    bool IsIdle();

    // One timer tick. beforeQueues is the interface's own part of the tick (the plug-in scan,
    // channel counts, keep-alive release, clock); when it returns false, because a plug-in scan
    // is in progress, the tick ends there and no command or download is started or retired.
    void Tick(const std::function<bool()>& beforeQueues = {});

    // Ends the runner's work before the interface tears down what commands use: refuses new
    // commands, asks the running command threads to stop and waits for them to end, at most
    // waitMilliseconds in all; a thread still running then is logged as given up on and its
    // command kept alive for the life of the process (AbandonedCommands), so the host's close
    // never hangs on it. Destroys the other commands in progress and every queued one unrun.
    // Runs once; later calls do nothing.
    void ShutDown(int waitMilliseconds = kShutDownWaitMilliseconds);

    // The commands whose threads shut-down gave up on, never destroyed; under AbandonedLock.
    static std::vector<std::unique_ptr<InterfaceCommand>>& AbandonedCommands();
    static std::mutex& AbandonedLock();

    const CommandQueue& Commands() const noexcept { return commands; }
    const CommandQueue& Downloads() const noexcept { return downloads; }
    // Message thread: whether a download is queued or in progress.
    bool HasDownloadWork() const noexcept { return activeDownload != nullptr || downloads.GetNumQueued() > 0; }

private:
    void Queue(CommandQueue& queue, std::mutex& pushLock, std::unique_ptr<InterfaceCommand> command);
    void ServeDownloads();
    void ServeCommands();
    // Retires the command in progress when it has finished, showing its message. True when no
    // command is in progress afterwards.
    bool RetireFinished(std::unique_ptr<InterfaceCommand>& active);
    // Starts queued commands until one stays in progress or the queue is empty.
    void StartQueued(CommandQueue& queue, std::unique_ptr<InterfaceCommand>& active, bool invokeMessageToConsole);
    // Waits for the command's thread (if any) to end until the deadline; a thread that
    // outlasts it is logged and its command moved to AbandonedCommands.
    void WaitForThread(std::unique_ptr<InterfaceCommand>& active, std::chrono::steady_clock::time_point deadline,
                       int waitMilliseconds);

    RecursivePriorityMutex& interfaceLock;
    Output& output;
    CommandQueue commands;
    CommandQueue downloads;
    std::mutex commandPushLock;
    std::mutex downloadPushLock;
    std::unique_ptr<InterfaceCommand> activeCommand;  // under the interface lock
    std::unique_ptr<InterfaceCommand> activeDownload; // message thread only
    std::atomic<bool> closed{false};
};

} // namespace ambrin
