/*
 * Runs registered tasks in rounds on one background thread, started by the first registration. The
 * thread sleeps until the period passes or RunOnce wakes it, then calls each task under tasksLock;
 * a round counter tells waiting callers when their round has ended. Where both locks are held
 * together, tasksLock is taken before wakeLock.
 */
#include "engine/core/OffAudioService.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

class ServiceThread
{
public:
    // Sets exit under both locks because Add reads it under tasksLock and the loop under wakeLock.
    // Both are released before the join, since a round still running needs them to finish.
    ~ServiceThread()
    {
        {
            const std::lock_guard<std::recursive_mutex> hold(tasksLock);
            const std::lock_guard<std::mutex> wakeHold(wakeLock);
            exit = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void Add(OffAudioService::Task* task)
    {
        const std::lock_guard<std::recursive_mutex> hold(tasksLock);
        tasks.push_back(task);
        if (!thread.joinable() && !exit)
            thread = std::thread([this] { Loop(); });
    }

    void Remove(OffAudioService::Task* task)
    {
        // Services run under tasksLock: once it is ours no Service of the task is running.
        const std::lock_guard<std::recursive_mutex> hold(tasksLock);
        const auto at = std::find(tasks.begin(), tasks.end(), task);
        if (at == tasks.end())
            return;
        const auto index = static_cast<std::size_t>(at - tasks.begin());
        tasks.erase(at);
        // If the task at index 2 is running and index 0 is removed, the running one moves to 1;
        // next follows it, so the loop does not skip the task after it.
        if (index < next)
            --next;
    }

    void RunOnce()
    {
        std::unique_lock<std::mutex> hold(wakeLock);
        // With no thread there is nobody to wait for, and the service thread would wait for
        // itself, so both cases run the tasks here. wakeLock is dropped first to keep the lock
        // order.
        if (!thread.joinable() || std::this_thread::get_id() == thread.get_id())
        {
            hold.unlock();
            ServiceAll();
            return;
        }
        // The end of a round that starts after this call (rounds is odd while one runs).
        const std::uint64_t wanted = rounds % 2 == 0 ? rounds + 2 : rounds + 3;
        // Stays set when a round is under way, so the thread's next wait returns at once instead
        // of sleeping out the period.
        woken = true;
        wake.notify_all();
        // At rounds 4 the wait is for 6. At 5 it is for 8, because the running round may already
        // have passed the caller's task.
        done.wait(hold, [&] { return rounds >= wanted || exit; });
    }

private:
    void ServiceAll()
    {
        const std::lock_guard<std::recursive_mutex> hold(tasksLock);
        for (next = 0; next < tasks.size(); ++next)
            tasks[next]->Service();
    }

    void Loop()
    {
        for (;;)
        {
            {
                std::unique_lock<std::mutex> hold(wakeLock);
                wake.wait_for(hold, std::chrono::milliseconds(OffAudioService::kPeriodMs),
                              [this] { return exit || woken; });
                woken = false;
                if (exit)
                    return;
                ++rounds;
            }
            ServiceAll();
            {
                const std::lock_guard<std::mutex> hold(wakeLock);
                ++rounds;
            }
            done.notify_all();
        }
    }

    // Recursive because a Service may add or remove tasks on the thread that already holds the
    // lock.
    std::recursive_mutex tasksLock;
    std::vector<OffAudioService::Task*> tasks;
    std::size_t next = 0; // the task being serviced
    std::mutex wakeLock;
    std::condition_variable wake;
    std::condition_variable done;
    std::uint64_t rounds = 0; // odd while a round runs
    bool woken = false;
    bool exit = false;
    std::thread thread;
};

ServiceThread& TheService()
{
    // Built on first use. A static object that registers in its constructor therefore finishes
    // construction later and is destroyed earlier, so its Remove still finds the service alive.
    static ServiceThread service;
    return service;
}

} // namespace

void OffAudioService::Add(Task* task) { TheService().Add(task); }
void OffAudioService::Remove(Task* task) { TheService().Remove(task); }
void OffAudioService::RunOnce() { TheService().RunOnce(); }

} // namespace ambrin
