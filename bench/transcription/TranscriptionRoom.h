#pragma once

// What the played rendering adds after the sound font: each instrument's section of the file
// played in a small room of its own (a generated impulse response of exponentially decaying
// noise, 0.3 to 0.6 s to fall by 60 dB, mixed 12 to 18 dB below the direct sound), heard
// through a microphone with a gentle tilt (a low shelf up and a high shelf down, first order,
// designed with the filter kit), and white noise at kNoiseDbfs over the whole file. Seeded and
// deterministic: the same file and rate give the same samples.

#include "TranscriptionPhrases.h"

#include <cstdint>
#include <vector>

namespace ambrin::transcription {

inline constexpr double kNoiseDbfs = -50.0; // RMS of the white noise
inline constexpr std::uint32_t kPlayedSeed = 20250611;

struct Room
{
    double decaySeconds = 0.0; // to fall by 60 dB; also the response's length
    double mixDb = 0.0;        // energy of the room's sound against the direct sound
    double preDelaySeconds = 0.0;
    double lowShelfHz = 0.0, lowShelfDb = 0.0;
    double highShelfHz = 0.0, highShelfDb = 0.0;
};

// The room and microphone of the instrument with this index in a set.
Room RoomOf(std::size_t instrument, std::uint32_t seed);

// The room's impulse response at `rate`: unit energy, silent through the pre-delay.
std::vector<float> RoomResponse(const Room& room, double rate, std::uint32_t seed);

// Applies the rooms, the tilts and the noise to a rendering of `set` at `rate`, in place.
void PlayInRoom(std::vector<float>& x, double rate, const PhraseSet& set, std::uint32_t seed);

} // namespace ambrin::transcription
