/*
 * Rewrites channel pressure as key pressure one message at a time. A set of held notes and one
 * waiting value per channel are its memory between calls, so messages must be added in time order.
 */
#include "shell/PressureAsPolyPressure.h"

namespace ambrin {

void PressureAsPolyPressure::Add(const juce::MidiMessage& message, juce::MidiBuffer& out, int position) noexcept
{
    const int channel = message.getChannel() - 1;
    if (channel < 0 || channel >= kChannels)
    {
        // JUCE gives channel 0 for messages without a channel, such as SysEx, and they pass as
        // they are.
        out.addEvent(message, position);
        return;
    }
    std::bitset<kNotes>& notes = held[static_cast<std::size_t>(channel)];
    std::int16_t& pending = waiting[static_cast<std::size_t>(channel)];

    if (message.isChannelPressure())
    {
        const int value = message.getChannelPressureValue();
        if (notes.none())
        {
            // A newer pressure replaces the one still waiting.
            pending = static_cast<std::int16_t>(value);
            return;
        }
        for (int note = 0; note < kNotes; ++note)
            if (notes.test(static_cast<std::size_t>(note)))
                out.addEvent(juce::MidiMessage::aftertouchChange(channel + 1, note, value), position);
        return;
    }

    // Goes out first, so that a waiting pressure follows its note-on at the same position.
    out.addEvent(message, position);
    if (message.isNoteOn())
    {
        const int note = message.getNoteNumber();
        notes.set(static_cast<std::size_t>(note));
        if (pending != kNone)
            out.addEvent(juce::MidiMessage::aftertouchChange(channel + 1, note, pending), position);
        pending = kNone;
    }
    else if (message.isNoteOff())
        notes.reset(static_cast<std::size_t>(message.getNoteNumber()));
}

} // namespace ambrin
