#pragma once

namespace ambrin {

// The process's off-audio service: one thread that, every few milliseconds, runs the Service
// of every registered task. Hand-overs empty their retire rings there and modules build what
// their audio side asked for (the spare of a mode just switched to), with no panel drawn and
// no message loop needed. Service runs on that thread only, never on the audio thread.
class OffAudioService
{
public:
    static constexpr int kPeriodMs = 10;

    class Task
    {
    public:
        virtual ~Task() = default;
        virtual void Service() = 0;
    };

    // Registration starts the thread on first use. Remove waits for a running Service of the
    // task, so a removed task is never serviced again; a task may remove itself or another
    // task from inside a Service.
    static void Add(Task* task);
    static void Remove(Task* task);
    // Services every task now, on the service thread, and returns once that round is done
    // (tests, and builders that want what they asked for at once). Not on the audio thread.
    static void RunOnce();
};

} // namespace ambrin
