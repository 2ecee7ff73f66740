#pragma once

#include "kits/fft/FourierTransform.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>

// Long looping waveforms made by spreading each harmonic into a Gaussian band of a large
// spectrum with random phases (the padding method).
//
// Building a table costs a 2^18-point inverse FFT and 2^17 random phases: it runs while a
// module is built, never on the audio thread.

namespace ambrin {

// One harmonic of a pad table: frequency as a multiple of the fundamental, amplitude, and the
// width of its band in cents at ratio 1.
struct PadHarmonic
{
    float ratio = 1.0f;
    float amplitude = 0.0f;
    float bandwidth = 0.0f;
};

// The random phases of the bins: a seeded 64-bit generator of our own, so that a builder with
// the same seed makes the same tables (which lets instances of one rate share them). Each draw
// is an integer in [0, 2^31).
class PadPhaseGenerator
{
public:
    static constexpr std::uint64_t kDefaultSeed = 0x5eed0f7ab1e5ULL;

    explicit PadPhaseGenerator(std::uint64_t seed = kDefaultSeed) noexcept : state(seed) {}
    std::uint32_t Next() noexcept;

private:
    std::uint64_t state;
};

// The reusable work record of BuildPadSynthTable: the spectrum handed to the inverse FFT, the
// FFT plan and the accumulated band energies, allocated once and used for every table a module
// builds. Phases continue from table to table, so a table depends on the tables built before
// it with the same builder.
class PadSynthBuilder
{
public:
    static constexpr std::size_t kTableSize = std::size_t{1} << 18;
    static constexpr std::size_t kBins = kTableSize / 2;

    explicit PadSynthBuilder(std::uint64_t seed = PadPhaseGenerator::kDefaultSeed);

    // Releases the buffers; the builder then makes silent tables.
    void Free() noexcept;
    bool IsUsable() const noexcept;

    std::unique_ptr<ambrin::fft::RealFFT<double>> inverse;
    ambrin::fft::AlignedBuffer<std::complex<double>> spectrum; // kBins + 1
    ambrin::fft::AlignedBuffer<double> magnitudes;             // kBins
    PadPhaseGenerator phases;
};

// Fills table (PadSynthBuilder::kTableSize doubles, one loop of the waveform at sampleRate)
// from the harmonics [first, last): fundamental in Hz, bandwidthPower the exponent by which a
// band widens with its ratio. The largest absolute sample becomes about 0.707; without
// harmonics, or with a freed builder, the table is all zeros.
void BuildPadSynthTable(PadSynthBuilder& builder, const PadHarmonic* first, const PadHarmonic* last, double* table,
                        double sampleRate, double fundamental, double bandwidthPower) noexcept;

} // namespace ambrin
