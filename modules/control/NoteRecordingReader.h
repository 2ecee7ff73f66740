#pragma once

#include <cstddef>
#include <cstdint>

namespace ambrin {

namespace LiveTracks {

// Where the contents of a recording file go.
class RecordingSink
{
public:
    static constexpr int kHarmonics = 11;
    static constexpr std::size_t kCurveLength = 20000;

    virtual ~RecordingSink() = default;
    // Storage for a track of n > 0 frames: n pitches, n amplitudes and n frames of 12 levels
    // (element 0 unused). False drops the track; the reader then skips its bytes.
    virtual bool AddTrack(std::int32_t start, std::int32_t n, float*& pitch, float*& amplitude, float*& levels) = 0;
    // The kCurveLength values of curve A (0) or B (1).
    virtual float* Curve(int which) = 0;
};

// Reads a recording file (little-endian int32 version 1, track count, per track start, n and
// 13 big-endian code arrays of n, then two curves of a count and that many bytes). False for
// another version. Never reads past size: a file ending inside a track keeps the tracks before
// it; a curve longer than the storage keeps the reader's position and stores what fits.
bool ReadRecordingFile(const std::uint8_t* bytes, std::size_t size, RecordingSink& sink);

// The level a stored code stands for: 0 for code 0, else 10^((code - 100) / 20).
float RecordedLevel(std::uint16_t code) noexcept;

} // namespace LiveTracks

} // namespace ambrin
