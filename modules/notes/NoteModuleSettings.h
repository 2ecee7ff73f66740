#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ambrin {

class ByteBuffer;
struct NotationNode;

// What the note modules keep outside their parameter slots: whole-number settings chosen on
// selector wheels, written into the state text as "key : 12" lines, and the note names the
// wheels show. Nothing here needs the module framework.

// The name of a MIDI note on a note wheel: three characters, the letter, a blank or "#", and
// the octave (MIDI note / 12 - 1): "E 1" for 28 up to "D#7" for 99, "?" for any other note.
std::string MidiNoteName(int note);

// The whole number of the block's entry key clamped to low..high; fallback when the entry is
// missing or does not begin as a number. A negative value counts (-3 gives low), and so do
// numbers beyond 32 bits.
std::int32_t ReadSetting(const NotationNode* block, std::string_view key, std::int32_t low, std::int32_t high,
                         std::int32_t fallback);

// Appends "key : value" in the state text's line form.
bool SaveSetting(ByteBuffer& buffer, std::string_view key, std::int32_t value);

} // namespace ambrin
