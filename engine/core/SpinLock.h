#pragma once

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ambrin {

// A lock for sections of a few dozen instructions (a pointer swap, a short copy) that the
// audio thread may share with other threads. The audio thread uses TryLockFor, which gives
// up after a bounded number of spins instead of waiting for a holder that may have been
// preempted; other threads use lock, which yields while it waits.
class SpinLock
{
public:
    SpinLock() noexcept = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    bool try_lock() noexcept
    {
        return !held.load(std::memory_order_relaxed) && !held.exchange(true, std::memory_order_acquire);
    }

    // Tries up to spins times; false when the lock stayed taken.
    bool TryLockFor(int spins) noexcept
    {
        for (int i = 0; i < spins; ++i)
        {
            if (try_lock())
                return true;
            Pause();
        }
        return false;
    }

    void lock() noexcept
    {
        for (int round = 0; !try_lock(); ++round)
        {
            if (round < 64)
                Pause();
            else
                std::this_thread::yield();
        }
    }

    void unlock() noexcept { held.store(false, std::memory_order_release); }

private:
    static void Pause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    std::atomic<bool> held{false};
};

} // namespace ambrin
