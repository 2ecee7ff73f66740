#pragma once

#include "engine/core/LockFreeRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace ambrin {

// A ring of framework MIDI messages: the engine's MIDI queue, filled by the MIDI output
// modules and emptied by the plug-in processor, both on the audio thread. A full ring refuses
// the push; a producer that wants the newest messages pops the oldest and pushes again.
// Slots start as empty messages; a message too large for the framework's inline storage owns
// heap storage, freed when its slot is overwritten or the ring destroyed.
template <std::int32_t Capacity>
class BasicMidiMessageFifo
{
public:
    static constexpr std::int32_t capacity = Capacity;

    // Audio thread (producer); never blocks; allocates only for a message too large to be inline.
    // 1 when stored, 0 without storing when the ring is full.
    int Push(const juce::MidiMessage& message) { return ring.Push(message) ? 1 : 0; }

    // The engine queue's policy for a full ring: pop the oldest message into a scratch
    // message and, if that succeeded, push again. Only where producer and consumer share a
    // thread (the MIDI output modules and the plug-in processor both run on the audio
    // thread): the producer moves the read index here. 1 when stored.
    int PushDroppingOldest(const juce::MidiMessage& message)
    {
        if (Push(message) == 1)
            return 1;
        juce::MidiMessage scratch;
        return Pop(scratch) == 1 ? Push(message) : 0;
    }

    // Audio thread (consumer); never blocks; allocates only for a message too large to be inline.
    // 1 with the oldest message copied into out, or 0 when empty.
    int Pop(juce::MidiMessage& out) { return ring.Pop(out) ? 1 : 0; }

    std::int32_t Ready() const noexcept { return ring.Ready(); }

private:
    LockFreeRing<juce::MidiMessage, Capacity> ring;
};

using MidiMessageFifo = BasicMidiMessageFifo<1000>;

} // namespace ambrin
