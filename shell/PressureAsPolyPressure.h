#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <bitset>
#include <cstdint>

namespace ambrin {

// The plug-in's MIDI for a host that drops channel pressure but passes polyphonic key
// pressure: each channel-pressure message becomes one key-pressure message for every note held
// on its channel, which with a note per channel (MPE, multi-channel) is the same pressure
// addressed to the note. Pressure on a channel that holds no note yet (MPE sends a note's first
// pressure before its note-on) is kept and follows the next note-on there. Every other message
// passes unchanged; note-ons and note-offs keep the record of held notes.
//
// Audio thread: no allocation beyond the host buffer's own growth, no lock.
class PressureAsPolyPressure
{
public:
    PressureAsPolyPressure() noexcept { waiting.fill(kNone); }

    // Adds message to out at position, in the host's form.
    void Add(const juce::MidiMessage& message, juce::MidiBuffer& out, int position) noexcept;

private:
    static constexpr int kChannels = 16;
    static constexpr int kNotes = 128;
    static constexpr std::int16_t kNone = -1;

    std::array<std::bitset<kNotes>, kChannels> held{};
    std::array<std::int16_t, kChannels> waiting{}; // pressure for the next note-on, or kNone
};

} // namespace ambrin
