#pragma once

// Generated plucked strings for the guitar tests: every pluck is a sum of decaying
// harmonics (higher ones dying faster, a short bright attack), rendered on the channel of its
// string. A new pluck on a string damps the note it was sounding. Deterministic: the same
// plucks and rate give the same samples.

#include <vector>

namespace ambrin::signals {

struct Pluck
{
    int string;           // 0..5 (any index below the channel count)
    int note;             // MIDI note
    double onset;         // seconds
    double seconds = 0.0; // 0: rings until the next pluck on its string or the end
    double level = 0.3;   // peak amplitude of the attack
};

struct PluckedStrings
{
    std::vector<Pluck> plucks;                // as given, sorted by onset
    std::vector<std::vector<float>> channels; // one per string
};

// `seconds` of audio at `rate` on `strings` channels.
PluckedStrings RenderPlucks(std::vector<Pluck> plucks, int rate, double seconds, int strings = 6);

// All channels summed.
std::vector<float> MixStrings(const PluckedStrings& strings);

} // namespace ambrin::signals
