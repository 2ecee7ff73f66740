#include "ui/KeyQueue.h"

#include <algorithm>

namespace ambrin {

void KeyQueue::Push(const Keys::KeyPress& key) noexcept
{
    const std::uint64_t w = writePosition.load(std::memory_order_relaxed);
    // Released stores: a consumer that reads any of the slot's new contents also sees the
    // write position w that the previous push published.
    Slot& slot = At(w);
    slot.keyCode.store(key.keyCode, std::memory_order_release);
    slot.modifiers.store(key.modifiers, std::memory_order_release);
    slot.character.store(key.character, std::memory_order_release);
    writePosition.store(w + 1, std::memory_order_release);
}

void KeyQueue::Drain(KeyPressList& out)
{
    const std::uint64_t w = writePosition.load(std::memory_order_acquire);
    std::uint64_t p = std::max(readPosition.load(std::memory_order_relaxed), w > kMaxWaiting ? w - kMaxWaiting : 0);
    for (; p < w; ++p)
    {
        Slot& slot = At(p);
        const Keys::KeyPress key{slot.keyCode.load(std::memory_order_acquire),
                                 slot.modifiers.load(std::memory_order_acquire),
                                 slot.character.load(std::memory_order_acquire)};
        // The slot is reused by position p + kCapacity, which the producer may be writing once
        // it has published p + kCapacity; the copy is good only while it has not.
        if (writePosition.load(std::memory_order_relaxed) - p < kCapacity)
            out.push_back(key);
    }
    readPosition.store(w, std::memory_order_relaxed);
}

} // namespace ambrin
