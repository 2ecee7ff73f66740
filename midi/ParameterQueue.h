#pragma once

#include "engine/core/LockFreeRing.h"

#include <array>
#include <cstdint>

namespace ambrin {

// Parameter changes from a panel to the audio thread that sets them on a hosted plug-in: a
// single-producer single-consumer ring of 100 slots (99 usable). The producer never touches
// the read index: when the ring is full, the change waits on the producer's side in a small
// list coalesced by parameter (a later value replaces a waiting one of the same parameter),
// and goes into the ring at the producer's next Push or Flush once the consumer has made room.
// Only a new parameter that finds that list full as well is dropped, so the newest value of
// every moved parameter arrives, in the order the parameters were first held back.
class ParameterQueue
{
public:
    static constexpr std::int32_t kCapacity = 100;
    static constexpr std::int32_t kWaiting = 16;

    struct Change
    {
        std::int32_t index = 0;
        float value = 0.0f;
    };

    // Producer. False only when the change was dropped.
    bool Push(std::int32_t index, float value) noexcept
    {
        Flush();
        if (waitingCount == 0 && ring.Push({index, value}))
            return true;
        for (std::int32_t i = 0; i < waitingCount; ++i)
            if (waiting[static_cast<std::size_t>(i)].index == index)
            {
                waiting[static_cast<std::size_t>(i)].value = value;
                return true;
            }
        if (waitingCount == kWaiting)
            return false;
        waiting[static_cast<std::size_t>(waitingCount++)] = {index, value};
        return true;
    }

    // Producer: moves waiting changes into the ring while it has room, oldest first.
    void Flush() noexcept
    {
        std::int32_t moved = 0;
        while (moved < waitingCount && ring.Push(waiting[static_cast<std::size_t>(moved)]))
            ++moved;
        if (moved == 0)
            return;
        for (std::int32_t i = moved; i < waitingCount; ++i)
            waiting[static_cast<std::size_t>(i - moved)] = waiting[static_cast<std::size_t>(i)];
        waitingCount -= moved;
    }

    // Producer: changes held back because the ring was full.
    std::int32_t Waiting() const noexcept { return waitingCount; }

    // Consumer.
    bool Pop(Change& out) noexcept { return ring.Pop(out); }
    std::int32_t Ready() const noexcept { return ring.Ready(); }

private:
    LockFreeRing<Change, kCapacity> ring;
    std::array<Change, kWaiting> waiting{};
    std::int32_t waitingCount = 0;
};

} // namespace ambrin
