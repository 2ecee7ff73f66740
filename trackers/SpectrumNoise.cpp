/*
 * Estimates a noise level per octave band and reads it back by bin position or summed over a
 * note's harmonics. Track passes a spectrum to Measure on every fourth call, then lowers the band
 * levels to the minimum over a ring of stored measures. NoiseAt and NoteNoise only read those
 * levels, which are zero until a first measure.
 */
#include "trackers/SpectrumNoise.h"

#include "engine/core/NoteRecord.h"
#include "trackers/SpectrumAccess.h"
#include "trackers/TrackerNotes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ambrin {

namespace {

// Below this bin the harmonics of low notes fill whole bands: the noise there is taken as
// that of the first band.
constexpr int kFirstBin = 128;
constexpr int kLastBin = kSpectrumSize / 2; // bins from here on hold nothing
// The mean of a Rayleigh-distributed magnitude over its lower quartile: sqrt(pi / 2) /
// sqrt(-2 ln 0.75).
constexpr float kMeanOverQuartile = 1.6517f;

int bandStart(int band) noexcept { return kFirstBin << band; }

// Bins below 256 all give band 0 and the last band has no upper limit; bin 600 passes 256 and 512
// but not 1024, so band 2.
int bandOf(int bin) noexcept
{
    int band = 0;
    while (band + 1 < SpectrumNoise::kBands && bin >= bandStart(band + 1))
        ++band;
    return band;
}

} // namespace

void SpectrumNoise::Measure(const float* spectrum) noexcept
{
    std::array<float, kLastBin> values;
    for (int band = 0; band < kBands; ++band)
    {
        const int from = bandStart(band);
        const int to = band + 1 < kBands ? bandStart(band + 1) : kLastBin;
        const auto n = std::ptrdiff_t(to - from);
        std::copy(spectrum + from, spectrum + to, values.begin());
        // For the first band n is 128, so this is the value of rank 32 counted from zero.
        const auto quartile = values.begin() + n / 4;
        std::nth_element(values.begin(), quartile, values.begin() + n);
        bands[band] = std::isfinite(*quartile) ? *quartile * kMeanOverQuartile : 0.0f;
    }
}

void SpectrumNoise::Track(const float* spectrum) noexcept
{
    if (count > 0 && ++frame < kMeasureEvery)
        return;
    frame = 0;
    Measure(spectrum);
    // The ring keeps the raw measure, not the minimum, so a level can rise again once low measures
    // are overwritten.
    std::copy(std::begin(bands), std::end(bands), measures[next]);
    next = (next + 1) % kMeasures;
    count = std::min(count + 1, kMeasures);
    // Stops at count because unfilled slots hold zeros, which would pull every band to 0.
    for (int i = 0; i < count; ++i)
        for (int band = 0; band < kBands; ++band)
            bands[band] = std::min(bands[band], measures[i][band]);
}

float SpectrumNoise::NoiseAt(double x) const noexcept
{
    // The negated test also catches NaN before the conversion to int.
    if (!(x >= 0.0) || x >= double(kLastBin))
        return 0.0f;
    if (x < double(kFirstBin))
        return bands[0];
    return bands[bandOf(int(x))];
}

float SpectrumNoise::NoteNoise(float frequency, double binsPerHz) const noexcept
{
    const double b = binsPerHz * double(frequency);
    double sum = 0.0;
    for (int h = 1; h <= kHarmonicCount; ++h)
        if (float(h) * frequency < kSilentHarmonicHz)
            sum += double(NoiseAt(double(h) * b));
    return float(200.0 * std::sqrt(sum));
}

} // namespace ambrin
