/*
 * Makes a looping waveform by drawing its spectrum and inverting it. BuildPadSynthTable sums one
 * Gaussian band per harmonic into the builder's magnitudes, gives each bin a random phase, runs an
 * inverse FFT into the caller's table and scales the result by its peak. Both the work buffers and
 * the phase state of the builder change during a build, so one builder serves one build at a time.
 */
#include "modules/instruments/PadSynthTables.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

std::uint32_t PadPhaseGenerator::Next() noexcept
{
    // splitmix64: cheap, well mixed, and the same on every platform.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z >> 33); // 31 bits
}

PadSynthBuilder::PadSynthBuilder(std::uint64_t seed)
    : inverse(std::make_unique<ambrin::fft::RealFFT<double>>(kTableSize)), spectrum(kBins + 1), magnitudes(kBins),
      phases(seed)
{
}

void PadSynthBuilder::Free() noexcept
{
    inverse.reset();
    spectrum = {};
    magnitudes = {};
}

bool PadSynthBuilder::IsUsable() const noexcept
{
    return inverse != nullptr && inverse->isValid() && spectrum.size() == kBins + 1 && magnitudes.size() == kBins;
}

void BuildPadSynthTable(PadSynthBuilder& builder, const PadHarmonic* first, const PadHarmonic* last, double* table,
                        double sampleRate, double fundamental, double bandwidthPower) noexcept
{
    constexpr std::size_t n = PadSynthBuilder::kTableSize;
    constexpr std::size_t bins = PadSynthBuilder::kBins;
    constexpr double kSize = static_cast<double>(n);
    if (table == nullptr)
        return;
    if (!builder.IsUsable() || !(sampleRate > 0.0))
    {
        std::fill(table, table + n, 0.0);
        return;
    }

    double* magnitude = builder.magnitudes.data();
    std::fill(magnitude, magnitude + bins, 0.0);
    for (const PadHarmonic* h = first; h != nullptr && h != last; ++h)
    {
        const double ratio = h->ratio;
        const double g = ratio * fundamental / sampleRate;
        // Half-width as a fraction of the sample rate: 100 cents at ratio 1, 440 Hz and 44,100 Hz
        // give 0.0595 × 440 / 88,200 = 0.000297, about 78 bins.
        const double w = std::pow(ratio, bandwidthPower) * (std::exp2(h->bandwidth / 1200.0) - 1.0) * fundamental /
                         (2.0 * sampleRate);
        // A harmonic of zero bandwidth adds nothing; the negated test also drops a NaN width.
        if (!(w > 0.0) || !std::isfinite(g) || !std::isfinite(w))
            continue;
        // Bounds in double first: a band far outside the spectrum must not overflow the cast.
        const double from = std::trunc((g - 4.0 * w) * kSize);
        const double to = std::trunc((g + 4.0 * w) * kSize + 1.0);
        const std::size_t lo = from <= 0.0 ? 0 : from >= double(bins) ? bins : static_cast<std::size_t>(from);
        const std::size_t hi = to <= 0.0 ? 0 : to >= double(bins) ? bins : static_cast<std::size_t>(to);
        // Dividing by the width lowers a wide band, so the sum of its magnitudes stays about the
        // same.
        const double scale = h->amplitude / w;
        for (std::size_t j = lo; j < hi; ++j)
        {
            const double x = (static_cast<double>(j) / kSize - g) / w;
            const double x2 = x * x;
            // Cuts at |x| of about 3.84, just inside the window of 4 widths, where the curve is
            // down to about 4e-7.
            if (x2 <= 14.71280603)
                magnitude[j] += std::exp(-x2) * scale;
        }
    }

    std::complex<double>* spectrum = builder.spectrum.data();
    constexpr double kPhaseScale = 2.0 * 3.14159265358979 / 2147483648.0;
    for (std::size_t j = 0; j < bins; ++j)
    {
        // Empty bins draw a phase too, so a table takes kBins draws whatever its harmonics.
        const double phi = static_cast<double>(builder.phases.Next()) * kPhaseScale;
        spectrum[j] = magnitude[j] * std::complex<double>(std::cos(phi), std::sin(phi));
    }
    spectrum[bins] = 0.0;

    builder.inverse->inverse(spectrum, table);

    // The floor keeps a silent table from being divided by zero.
    double largest = 1e-5;
    for (std::size_t i = 0; i < n; ++i)
        largest = std::max(largest, std::abs(table[i]));
    const double divisor = largest * 1.4142;
    for (std::size_t i = 0; i < n; ++i)
        table[i] /= divisor;
}

} // namespace ambrin
