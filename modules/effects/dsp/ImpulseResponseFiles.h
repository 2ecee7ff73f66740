#pragma once

// Reading an impulse response named by a patch or a user: regular files only, opened
// read-only without waiting, with JUCE's basic audio formats, bounded in length by the time
// limit and by what the file really holds, and refused when a sample is not finite.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <string_view>

namespace ambrin {

// Reads the whole file into buffer (channels x frames) and its rate rounded to the nearest
// integer. A file of limitSeconds or more is refused, or, with truncate, cut to its first
// limitSeconds. A file whose header declares more frames than its bytes can hold is refused.
// False, with buffer and rate untouched, when the file cannot be used.
bool ReadImpulseResponseFile(const juce::File& file, double limitSeconds, bool truncate,
                             juce::AudioBuffer<float>& buffer, int& rate);

// The file an impulse-response path of the Cabinet or the Reverb names: an absolute path (or one
// from the home folder, "~/...") as it is, a relative one inside the user data folder, never
// against the working directory. No file for an empty path, or a relative one without a user
// data folder.
juce::File ImpulseResponseFileAt(std::string_view path);

// A stored seed: leading digits with an optional sign as a signed 64-bit value (wrapping as
// the unsigned value would); no digits give 0.
std::int64_t SeedFromText(std::string_view text) noexcept;

} // namespace ambrin
