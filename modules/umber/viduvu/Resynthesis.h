#pragma once

#include "modules/umber/viduvu/HarmonicAnalysis.h"

#include <array>
#include <cstdint>

namespace ambrin {

namespace Viduvu {

inline constexpr int kNoiseBands = 256;
inline constexpr int kNoisyHarmonics = 11;
inline constexpr int kCaptureNotes = 128;
inline constexpr int kLevelClasses = 3;

// One trapezoidal state-variable band-pass filter.
struct BandFilter
{
    double s1 = 0.0;
    double s2 = 0.0;
    double g = 0.0;
    double q = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
};

// Band noise around the harmonics of one fundamental: filter k at k times it (filter 0 at
// half), and per bin the last level used for the harmonic at that bin.
struct HarmonicNoiseBank
{
    std::array<BandFilter, kNoiseBands> filters{};
    std::array<float, kSpectrumBins> levels{};
};

// Silences the bank in place: filter states and level cells 0 (coefficients are kept).
void ClearNoiseBank(HarmonicNoiseBank& bank) noexcept;

// Tunes filters 0 .. bands - 1 (2 .. 256) to the harmonics of the fractional MIDI note; states,
// levels and the other filters are kept.
void SetNoiseBankPitch(HarmonicNoiseBank& bank, double rate, double note, int bands = kNoiseBands) noexcept;

// The filters RenderNoiseBands plays: 1 .. kNoisyHarmonics (and 0, tuned with them).
inline constexpr int kPlayedNoiseBands = kNoisyHarmonics + 1;

// The integer hash of the noise: triple32 after an XOR with a constant.
std::uint32_t NoiseHash(std::uint32_t y) noexcept;

// Clears out[0 .. count) and adds the noise of harmonics 1 .. 11 of the fundamental x (in
// bins), each at the mean S3 level midway to its neighbours, gliding from its last level over
// the block. Each harmonic draws count values of the counter, which advances by as many.
void RenderNoiseBands(HarmonicNoiseBank& bank, float* out, int count, const Spectrum& s3, double x,
                      std::uint32_t& counter) noexcept;

// The fractional MIDI note of a frequency for the banks: 0 below 1 Hz.
double NoiseBankNote(double hz) noexcept;

// 0 below 64, 1 below 111, else 2.
int LevelClass(int level) noexcept;

// The notes heard, by level class: the note's age at its latest captured block, 0 for none.
struct CaptureTable
{
    std::array<std::array<std::int32_t, kLevelClasses>, kCaptureNotes> cells{};

    void Clear() noexcept { cells = {}; }
    // Writes age into the note's cell of the level's class; notes outside 0 .. 127 are not
    // kept.
    void Capture(int note, int level, std::int32_t age) noexcept;
    std::int32_t At(int note, int levelClass) const noexcept;
};

} // namespace Viduvu

} // namespace ambrin
