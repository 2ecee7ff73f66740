#include "ui/KeyQueue.h"

#include <algorithm>

void KeyQueue::Push(const Keys::KeyPress& key) noexcept
{
    const std::uint64_t w = writePosition.load(std::memory_order_relaxed);
    // Orders the publication of w (the previous push) before this slot's new contents: a
    // consumer that reads any of them sees a write position of at least w.
    std::atomic_thread_fence(std::memory_order_release);
    Slot& slot = At(w);
    slot.keyCode.store(key.keyCode, std::memory_order_relaxed);
    slot.modifiers.store(key.modifiers, std::memory_order_relaxed);
    slot.character.store(key.character, std::memory_order_relaxed);
    writePosition.store(w + 1, std::memory_order_release);
}

void KeyQueue::Drain(KeyPressList& out)
{
    const std::uint64_t w = writePosition.load(std::memory_order_acquire);
    std::uint64_t p = std::max(readPosition.load(std::memory_order_relaxed), w > kMaxWaiting ? w - kMaxWaiting : 0);
    for (; p < w; ++p)
    {
        Slot& slot = At(p);
        const Keys::KeyPress key{slot.keyCode.load(std::memory_order_relaxed),
                                 slot.modifiers.load(std::memory_order_relaxed),
                                 slot.character.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        // The slot is reused by position p + kCapacity, which the producer may be writing once
        // it has published p + kCapacity; the copy is good only while it has not.
        if (writePosition.load(std::memory_order_relaxed) - p < kCapacity)
            out.push_back(key);
    }
    readPosition.store(w, std::memory_order_relaxed);
}

std::int32_t KeyQueue::Waiting() const noexcept
{
    const std::uint64_t w = writePosition.load(std::memory_order_acquire);
    const std::uint64_t r = readPosition.load(std::memory_order_relaxed);
    return static_cast<std::int32_t>(std::min<std::uint64_t>(w - r, kMaxWaiting));
}
