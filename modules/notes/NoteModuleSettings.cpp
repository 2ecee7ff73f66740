/*
 * Turns MIDI notes into wheel names, and whole-number settings into state text lines and back.
 * Reading tries the text as an integer, then as a double, and clamps either result, so the caller
 * gets a value within its bounds or its own fallback.
 */
#include "modules/notes/NoteModuleSettings.h"

#include "formats/ByteBuffer.h"
#include "formats/NotationValues.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr int kFirstNamedNote = 28; // E 1
constexpr int kLastNamedNote = 99;  // D#7

} // namespace

std::string MidiNoteName(int note)
{
    if (note < kFirstNamedNote || note > kLastNamedNote)
        return "?";
    static constexpr const char* kPitchClasses[] = {"C ", "C#", "D ", "D#", "E ", "F ",
                                                    "F#", "G ", "G#", "A ", "A#", "B "};
    std::string name = kPitchClasses[note % 12];
    // One digit is enough because of the range test above: 28 / 12 - 1 is 1 and 99 / 12 - 1 is 7.
    name += static_cast<char>('0' + note / 12 - 1);
    return name;
}

std::int32_t ReadSetting(const NotationNode* block, std::string_view key, std::int32_t low, std::int32_t high,
                         std::int32_t fallback)
{
    const std::string text = GetNotationValue(block, key);
    if (const auto value = NotationTextToInt(text))
        return std::clamp(*value, low, high);
    // A number the integer reader does not take (beyond 32 bits, or ".5") still counts.
    const double wide = NotationTextToDouble(text);
    // Tested before truncation, so ".5" becomes 0 and is clamped instead of giving the fallback.
    if (wide == 0.0)
        return fallback;
    return static_cast<std::int32_t>(std::clamp(std::trunc(wide), double(low), double(high)));
}

bool SaveSetting(ByteBuffer& buffer, std::string_view key, std::int32_t value)
{
    return buffer.AppendIntLine((std::string(key) + " : ").c_str(), value);
}

} // namespace ambrin
