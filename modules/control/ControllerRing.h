#pragma once

#include "engine/core/LockFreeRing.h"

#include <cstdint>

namespace ambrin {

// One short MIDI message from a controller: status and two data bytes, packed so that a ring
// slot is a single lock-free word.
struct ControllerMessage
{
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t spare = 0;

    bool IsControlChange() const noexcept { return (status & 0xF0) == 0xB0; }
    bool IsProgramChange() const noexcept { return (status & 0xF0) == 0xC0; }
};

static_assert(sizeof(ControllerMessage) == 4);

// The controllers' messages on their way from the MIDI input thread to the audio thread. A
// full ring loses its oldest message: the input thread discards it itself, and the ring's
// compare-and-swap on the read index keeps that safe against a pop the audio thread makes at
// the same moment. 200 slots, one always free.
using ControllerMessageRing = LockFreeRing<ControllerMessage, 200, RingFullPolicy::DropOldest>;

} // namespace ambrin
