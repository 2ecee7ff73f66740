#pragma once

#include "shell/InterfaceCommand.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ambrin {

// A ring of queued commands between producers and the interface timer. One slot always stays
// free, so a queue of 100 slots holds at most 99 commands. A queued command is owned by the
// queue until it is taken out; the queue destroys the ones still queued when it goes, unrun.
//
// A push into a full queue drops the oldest command, unrun, and hands it back to the pusher,
// who destroys it outside any lock it holds. Since that moves the read position from the
// producer's side, both sides move it only by compare-and-swap: a consumer that took the
// oldest command first makes the producer find room instead, and a producer that dropped it
// first makes the consumer look again, so no command is ever taken twice or lost. Positions
// count up without wrapping (64 bits), so a stalled consumer cannot mistake a lapped slot for
// its own.
//
// One producer and one consumer at a time: callers serialise their pushes (CommandRunner does).
// Push, Pop and GetNumQueued take no lock and allocate nothing.
class CommandQueue
{
public:
    static constexpr std::int32_t kDefaultCapacity = 100;

    // capacity is the number of slots, at least 2.
    explicit CommandQueue(std::int32_t capacity = kDefaultCapacity);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Producer: queues the command (a null one is refused). When the queue was full, the
    // oldest command comes back in dropped (reset first); otherwise dropped is left empty.
    bool Push(std::unique_ptr<InterfaceCommand> command, std::unique_ptr<InterfaceCommand>& dropped) noexcept;

    // Consumer: the oldest command into out; false, out untouched, when the queue is empty.
    bool Pop(std::unique_ptr<InterfaceCommand>& out) noexcept;

    // Commands queued: exact for either side while the other is idle, a snapshot otherwise.
    std::int32_t GetNumQueued() const noexcept;

    std::int32_t Capacity() const noexcept { return capacity; }

private:
    std::atomic<InterfaceCommand*>& Slot(std::uint64_t position) const noexcept
    {
        return slots[static_cast<std::size_t>(position % static_cast<std::uint64_t>(capacity))];
    }

    const std::int32_t capacity;
    std::unique_ptr<std::atomic<InterfaceCommand*>[]> slots;
    std::atomic<std::uint64_t> taken{0};  // commands that left: popped or dropped
    std::atomic<std::uint64_t> stored{0}; // commands pushed
};

} // namespace ambrin
