#pragma once

// The trackers' frame-step lock as the audio thread takes it. Every other thread takes a
// tracker's lock only to wait for a running frame step and releases it at once, so the audio
// thread never waits for it: it tries a few times, and if the lock is still taken it runs the
// step anyway (the lock guards no data).

#include "engine/core/RecursivePriorityMutex.h"

namespace ambrin {

class FrameStepGuard
{
public:
    static constexpr int kLockAttempts = 64;

    explicit FrameStepGuard(RecursivePriorityMutex& m) noexcept : mutex(m)
    {
        for (int attempt = 0; attempt < kLockAttempts && !held; ++attempt)
            held = mutex.try_lock();
    }
    ~FrameStepGuard()
    {
        if (held)
            mutex.unlock();
    }
    FrameStepGuard(const FrameStepGuard&) = delete;
    FrameStepGuard& operator=(const FrameStepGuard&) = delete;

    bool Held() const noexcept { return held; }

private:
    RecursivePriorityMutex& mutex;
    bool held = false;
};

} // namespace ambrin
