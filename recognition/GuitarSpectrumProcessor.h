#pragma once

// Turns the incoming audio into magnitude spectra for the note recognisers. The transform
// grows with the rate's multiple k of 44.1 or 48 kHz (FFT 8192 k, hop 256 k), so a bin is
// always base rate / 8192 wide: bin b means the same frequency at 44.1 and 88.2 kHz, and the
// recognisers never rescale their tables. Only the lowest 1024 bins are kept.

#include "recognition/STFT.h"

#include <cstdint>
#include <memory>

namespace ambrin {

// The 44.1 kHz or 48 kHz family of a host rate and its multiple k (1, 2 or 4); baseRate 0
// when the rate belongs to neither.
struct SampleRateFamily
{
    int baseRate = 0;
    int multiple = 0;

    bool IsValid() const noexcept { return baseRate != 0; }
};

SampleRateFamily FindSampleRateFamily(int rate) noexcept;

// Who reads the spectra: chords need a longer window than a single line.
enum class SpectrumOwner
{
    polyphonic,
    monophonic,
};

// Window length in samples: 2048 or 1152 at 44.1 kHz, as many milliseconds at other rates.
std::uint32_t SpectrumWindowLength(SpectrumOwner owner, SampleRateFamily family) noexcept;

class GuitarSpectrumProcessor
{
    static constexpr int kChunk = 256;

public:
    static constexpr int binCount = 1024;

    GuitarSpectrumProcessor(SampleRateFamily family, SpectrumOwner owner);
    virtual ~GuitarSpectrumProcessor();
    GuitarSpectrumProcessor(const GuitarSpectrumProcessor&) = delete;
    GuitarSpectrumProcessor& operator=(const GuitarSpectrumProcessor&) = delete;

    // One audio block: pushes count samples times gain (non-finite samples as 0), and once a
    // hop has been filled makes a spectrum into rootMagnitudes (square roots of the
    // magnitudes) and, when given, the 1024 magnitudes themselves into spectrum, and returns
    // true. The polyphonic owner's pendingSamples also counts the block; that owner reads and
    // clears it.
    bool PushBlock(const float* samples, int count, float gain, float* spectrum = nullptr) noexcept;

    STFT stft;
    std::int32_t samplesSinceHop = 0;
    const std::int32_t hop;
    const std::int32_t fftSize;
    float rootMagnitudes[binCount] = {};
    std::int32_t pendingSamples = 0;

private:
    const bool countsPending;
};

// A processor for the host rate, or null when the rate is in no family.
std::shared_ptr<GuitarSpectrumProcessor> CreateGuitarSpectrumProcessor(int rate, SpectrumOwner owner);

} // namespace ambrin
