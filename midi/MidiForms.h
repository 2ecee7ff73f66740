#pragma once

#include <array>

// The three wire forms of the MIDI output and the bend ranges it offers, in the order the
// output modules list them.

namespace ambrin {

enum class MidiForm : int
{
    Legacy = 0,       // every note on one channel
    MultiChannel = 1, // one channel per note, 2 to 9
    Mpe = 2,          // one channel per note in an MPE lower zone
};

inline constexpr std::array<const char*, 3> kMidiFormNames = {"MIDI 1.0 LEGACY", "MIDI 1.0 MULTI-CHANNEL", "MIDI MPE"};

// The two flags the renderer takes: the MPE form sets both.
struct MidiFormFlags
{
    bool mpe = false;
    bool multiChannel = false;
};

constexpr MidiFormFlags FlagsOf(MidiForm form) noexcept { return {form == MidiForm::Mpe, form != MidiForm::Legacy}; }

// Full-scale pitch bend in semitones; 0 sends no bends (every bend at the centre).
inline constexpr std::array<int, 9> kBendRanges = {0, 1, 2, 4, 8, 12, 24, 36, 48};

} // namespace ambrin
