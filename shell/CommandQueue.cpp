#include "shell/CommandQueue.h"

#include <algorithm>

namespace ambrin {

CommandQueue::CommandQueue(std::int32_t slotCount)
    : capacity(std::max<std::int32_t>(slotCount, 2)),
      slots(std::make_unique<std::atomic<InterfaceCommand*>[]>(static_cast<std::size_t>(capacity)))
{
    for (std::int32_t i = 0; i < capacity; ++i)
        slots[static_cast<std::size_t>(i)].store(nullptr, std::memory_order_relaxed);
}

CommandQueue::~CommandQueue()
{
    std::unique_ptr<InterfaceCommand> left;
    while (Pop(left))
        left.reset();
}

bool CommandQueue::Push(std::unique_ptr<InterfaceCommand> command, std::unique_ptr<InterfaceCommand>& dropped) noexcept
{
    dropped.reset();
    if (command == nullptr)
        return false;
    const std::uint64_t write = stored.load(std::memory_order_relaxed);
    std::uint64_t read = taken.load(std::memory_order_acquire);
    const auto mostQueued = static_cast<std::uint64_t>(capacity - 1);
    // Full: drop the oldest. A failed swap means the consumer took one meanwhile (or the swap
    // failed spuriously); either way look again.
    while (write - read >= mostQueued)
    {
        if (taken.compare_exchange_weak(read, read + 1, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            // Ours now: only this side writes slots, and not this one until a lap later.
            dropped.reset(Slot(read).exchange(nullptr, std::memory_order_relaxed));
            break;
        }
    }
    Slot(write).store(command.release(), std::memory_order_relaxed);
    stored.store(write + 1, std::memory_order_release);
    return true;
}

bool CommandQueue::Pop(std::unique_ptr<InterfaceCommand>& out) noexcept
{
    std::uint64_t read = taken.load(std::memory_order_acquire);
    for (;;)
    {
        if (read == stored.load(std::memory_order_acquire))
            return false;
        InterfaceCommand* const oldest = Slot(read).load(std::memory_order_relaxed);
        // Fails when the producer dropped this command meanwhile: then read is the new oldest.
        if (taken.compare_exchange_weak(read, read + 1, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            out.reset(oldest);
            return true;
        }
    }
}

std::int32_t CommandQueue::GetNumQueued() const noexcept
{
    const std::uint64_t read = taken.load(std::memory_order_acquire);
    const std::uint64_t write = stored.load(std::memory_order_acquire);
    if (write <= read)
        return 0;
    return static_cast<std::int32_t>(std::min<std::uint64_t>(write - read, static_cast<std::uint64_t>(capacity - 1)));
}

} // namespace ambrin
