#pragma once

// Reading the front end's 4096-float magnitude spectra at computed positions. Positions come
// from frequencies (harmonics, midpoints between peaks) and can lie past the spectrum at low
// sample rates or for high notes: every bin outside the array reads as 0.

#include <cmath>
#include <cstdint>

namespace ambrin {

inline constexpr int kSpectrumSize = 4096; // floats per spectrum (bin k at k * rate / 4096 Hz)
inline constexpr int kSpectrumBins = 2048; // bins 0..2047 hold magnitudes, the rest are 0

inline float SpectrumBin(const float* spectrum, std::int64_t bin) noexcept
{
    return (bin >= 0 && bin < kSpectrumSize) ? spectrum[bin] : 0.0f;
}

// std::lround of a bin position, without the library call for positions below 2^52 (whole
// and fractional parts exact there): halves round away from zero.
inline long RoundedBin(double position) noexcept
{
    if (!(std::fabs(position) < 4503599627370496.0))
        return std::lround(position);
    const long whole = long(position); // toward zero
    const double rest = position - double(whole);
    // Without branches: the rest falls either side of a half at random.
    return whole + long(rest >= 0.5) - long(rest <= -0.5);
}

// Linear interpolation at a fractional bin: weight 1 - frac on the bin below, frac on the next.
inline double InterpolateSpectrum(const float* spectrum, double position) noexcept
{
    if (!(position >= 0.0 && position < double(kSpectrumSize)))
        return 0.0;
    const auto i = std::int64_t(position);
    const double frac = position - double(i);
    return double(SpectrumBin(spectrum, i)) * (1.0 - frac) + double(SpectrumBin(spectrum, i + 1)) * frac;
}

} // namespace ambrin
