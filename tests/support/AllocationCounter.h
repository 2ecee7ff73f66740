#pragma once

#include <cstdint>

namespace ambrin::test {

// Counts heap allocations (operator new in every form, malloc, calloc, realloc) made on the
// calling thread between construction and count(). Used to show that audio-thread paths
// allocate nothing in steady state. Counting is off in sanitizer builds, where the
// sanitizer owns malloc; there count() is always 0 and countingEnabled() says so.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    std::int64_t count() const noexcept;
    void reset() noexcept;
    static bool countingEnabled() noexcept;

private:
    std::int64_t start;
};

// Allocations made so far on the calling thread.
std::int64_t allocationsOnThisThread() noexcept;

// Counts the calls on the calling thread that can block it on a lock between construction
// and count(): pthread_mutex_lock (std::mutex, the shared-pointer atomics' mutex pool),
// pthread_mutex_timedlock and clocklock, pthread_rwlock_rdlock, wrlock and their timed
// forms, sem_wait, sem_timedwait and sem_clockwait, pthread_cond_wait and timedwait, and
// futex waits made through syscall (std::atomic::wait, semaphores, latches). Try-locks are
// not counted. Counting is off under ThreadSanitizer, which owns these calls.
class BlockingLockCounter
{
public:
    BlockingLockCounter() noexcept;
    std::int64_t count() const noexcept;
    void reset() noexcept;
    static bool countingEnabled() noexcept;

private:
    std::int64_t start;
};

// Blocking lock calls made so far on the calling thread.
std::int64_t blockingLocksOnThisThread() noexcept;

} // namespace ambrin::test
