#pragma once

#include "engine/core/LockFreeRing.h"
#include "engine/core/SpinLock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ambrin {

// What the audio thread asks of the application interface: a command, a message for the user
// or a reload of the current patch. Building a command object and queueing it allocates and
// takes the command runner's lock, so these are only recorded here (fixed-size records, no
// allocation, no lock that waits) and carried out on the message thread by the interface
// timer, in the order they were made.
struct AudioThreadRequest
{
    enum class Kind : std::int32_t
    {
        Command,     // RunCommand(value, type, text)
        Message,     // SetMessage(text)
        ReloadPatch, // the current patch again (the edition's default when none)
    };
    static constexpr std::size_t kTextSize = 96;

    Kind kind = Kind::Command;
    std::int32_t value = 0;
    std::int32_t type = 0;
    char text[kTextSize] = {};

    std::string_view Text() const noexcept { return {text, ::strnlen(text, kTextSize)}; }
};

// The hand-over ring. Writers take a spin lock for the length of one record, so several
// threads may write (the audio thread gives up after a bounded spin rather than wait); the
// interface timer is the one reader. A request that does not fit (ring full, text too long, or
// the writers' lock held too long) is dropped and counted.
class AudioThreadRequests
{
public:
    static constexpr std::int32_t kCapacity = 64;
    static constexpr int kWriterSpins = 4096;

    bool Push(AudioThreadRequest::Kind kind, int value, int type, std::string_view text) noexcept
    {
        if (text.size() >= AudioThreadRequest::kTextSize || !writers.TryLockFor(kWriterSpins))
        {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        AudioThreadRequest r;
        r.kind = kind;
        r.value = value;
        r.type = type;
        std::copy(text.begin(), text.end(), r.text);
        const bool stored = ring.Push(r);
        writers.unlock();
        if (!stored)
            dropped.fetch_add(1, std::memory_order_relaxed);
        return stored;
    }

    // The reader: the oldest request; false when none waits.
    bool Pop(AudioThreadRequest& out) noexcept { return ring.Pop(out); }

    std::int32_t Ready() const noexcept { return ring.Ready(); }
    std::int64_t Dropped() const noexcept { return dropped.load(std::memory_order_relaxed); }

private:
    SpinLock writers;
    LockFreeRing<AudioThreadRequest, kCapacity> ring;
    std::atomic<std::int64_t> dropped{0};
};

} // namespace ambrin
