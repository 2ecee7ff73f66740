#pragma once

#include <pthread.h>

namespace ambrin {

// A recursive mutex with priority inheritance: a low-priority thread holding it runs at the
// priority of the highest thread waiting for it, so the audio thread's try-lock partners
// (publishing, painting) cannot be starved while they hold it. Meets the standard Lockable
// requirements (std::lock_guard, std::unique_lock, try_lock). try_lock never blocks.
class RecursivePriorityMutex
{
public:
    RecursivePriorityMutex() noexcept
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~RecursivePriorityMutex() { pthread_mutex_destroy(&mutex); }
    RecursivePriorityMutex(const RecursivePriorityMutex&) = delete;
    RecursivePriorityMutex& operator=(const RecursivePriorityMutex&) = delete;

    void lock() noexcept { pthread_mutex_lock(&mutex); }
    bool try_lock() noexcept { return pthread_mutex_trylock(&mutex) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&mutex); }

private:
    pthread_mutex_t mutex;
};

} // namespace ambrin
