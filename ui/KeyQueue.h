#pragma once

#include "ui/core/KeyPress.h"

#include <atomic>
#include <cstdint>

namespace ambrin {

// The key events between the editor's key handler (the one producer, on the message thread)
// and the sprite server (the one consumer, which drains it once per frame). 100 slots of
// which one stays free, so at most the 99 newest events wait; when more arrive between two
// drains the oldest are lost.
//
// The producer never touches the read position: it writes the slot and publishes its write
// position. The consumer skips what the producer has lapped, and re-checks the write position
// after copying each slot, dropping a slot the producer may have been overwriting meanwhile
// (slots are atomics, so such a read is wasted, never undefined). No lock, no
// allocation; Push and Drain never wait.
class KeyQueue
{
public:
    static constexpr std::int32_t kCapacity = 100;
    static constexpr std::int32_t kMaxWaiting = kCapacity - 1;

    // Producer.
    void Push(const Keys::KeyPress& key) noexcept;

    // Consumer: appends the waiting events, oldest first, to out.
    void Drain(KeyPressList& out);

private:
    struct Slot
    {
        std::atomic<std::int32_t> keyCode{0};
        std::atomic<std::int32_t> modifiers{0};
        std::atomic<std::int32_t> character{0};
    };

    Slot& At(std::uint64_t position) noexcept { return slots[position % kCapacity]; }

    Slot slots[kCapacity];
    std::atomic<std::uint64_t> writePosition{0}; // events ever pushed
    std::atomic<std::uint64_t> readPosition{0};  // written by the consumer only
};

} // namespace ambrin
