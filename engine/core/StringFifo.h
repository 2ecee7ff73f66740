#pragma once

#include "engine/core/LockFreeRing.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace ambrin {

// A ring of framework strings, appended one at a time (the plug-in scanner's progress
// messages). A full ring refuses the push. A popped slot keeps its text until the next push
// replaces it.
template <std::int32_t Capacity>
class BasicStringFifo
{
public:
    static constexpr std::int32_t capacity = Capacity;

    // 1 when stored, 0 when the ring is full.
    int Push(const juce::String& text) { return ring.Push(text) ? 1 : 0; }

    // 1 with the oldest string copied into out, or 0 when empty (out unchanged).
    int Pop(juce::String& out) { return ring.Pop(out) ? 1 : 0; }

    std::int32_t Ready() const noexcept { return ring.Ready(); }

private:
    LockFreeRing<juce::String, Capacity> ring;
};

using StringFifo = BasicStringFifo<100>;

} // namespace ambrin
