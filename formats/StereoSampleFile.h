#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ambrin {

// One recorded note of a ".stereo" file: native little-endian int32 pitch, velocity and left
// count, the left floats, an int32 right count and the right floats; no other header.
struct StereoSample
{
    std::int32_t pitch = 0;
    std::int32_t velocity = 0;
    std::vector<float> left;
    std::vector<float> right; // as long as left
};

// Reads the bytes of a ".stereo" file. A count beyond the bytes is cut to the samples they
// hold, a negative count reads as none, and both channels are cut to the shorter one, so that
// nothing is read past the bytes and the right channel never lacks a sample the left has.
// False, with nothing read, when the bytes hold less than pitch, velocity and left count.
bool ReadStereoSample(const void* bytes, std::size_t size, StereoSample& out);

// The pitch and velocity a file name without its extension gives: the integer values of the
// text before the first "_" and after it (0 where there is no number). True when both are
// above 0, so that they replace the file's own.
bool NoteOfSampleName(const std::string& name, std::int32_t& pitch, std::int32_t& velocity);

} // namespace ambrin
