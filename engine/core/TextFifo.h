#pragma once

#include "engine/core/LockFreeRing.h"

#include <cstdint>

namespace ambrin {

// A ring of text characters, written character by character (a text, then a newline) by any
// one logging thread and drained one character per call by the log's reader. A full ring
// drops its oldest character, so the log keeps the newest text.
template <std::int32_t Capacity>
class BasicTextFifo
{
public:
    static constexpr std::int32_t capacity = Capacity;

    void Push(char c) noexcept { ring.Push(c); }
    bool Pop(char& c) noexcept { return ring.Pop(c); }
    std::int32_t Ready() const noexcept { return ring.Ready(); }
    std::int32_t FreeSpace() const noexcept { return ring.FreeSpace(); }

private:
    LockFreeRing<char, Capacity, RingFullPolicy::DropOldest> ring;
};

// The log queue of the main module API.
using TextFifo = BasicTextFifo<100000>;

} // namespace ambrin
