/*
 * Cuts a stream of sample blocks into hops and produces a magnitude spectrum at each one. The
 * sample rate is first reduced to a base rate and a multiple, which scale the window, hop and
 * transform so that a frame spans about the same time at each supported rate.
 */
#include "recognition/GuitarSpectrumProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ambrin {

namespace {

constexpr int baseHop = 256;
constexpr int baseFFTSize = 8192;
constexpr double familyRatio = 1.08843537414966; // 48000 / 44100

bool near(int rate, int target) noexcept { return std::abs(rate - target) <= 200; }

} // namespace

SampleRateFamily FindSampleRateFamily(int rate) noexcept
{
    int base = 0;
    if (near(rate, 44100) || near(rate, 88200) || near(rate, 176400))
        base = 44100;
    else if (near(rate, 48000) || near(rate, 96000) || near(rate, 192000))
        base = 48000;
    if (base == 0)
        return {};
    // Rounds to the nearest multiple, since a rate may be up to 200 Hz off: 95900 / 48000 = 1.998
    // becomes 2.
    return {base, int(std::floor(double(rate) / double(base) + 0.5))};
}

std::uint32_t SpectrumWindowLength(SpectrumOwner owner, SampleRateFamily family) noexcept
{
    const int samples = owner == SpectrumOwner::polyphonic ? 2048 : 1152;
    if (family.baseRate == 44100)
        return std::uint32_t(samples * family.multiple);
    // Stretches the window to the same duration as at 44100 Hz: 2048 samples become 2229, both
    // about 46.4 ms. The fraction is cut off.
    return std::uint32_t(double(family.multiple) * familyRatio * double(samples));
}

GuitarSpectrumProcessor::GuitarSpectrumProcessor(SampleRateFamily family, SpectrumOwner owner)
    : stft(SpectrumWindowLength(owner, family), std::uint32_t(baseFFTSize * family.multiple), windowWelch, 0),
      hop(baseHop * family.multiple), fftSize(baseFFTSize * family.multiple),
      countsPending(owner == SpectrumOwner::polyphonic)
{
}

GuitarSpectrumProcessor::~GuitarSpectrumProcessor() = default;

bool GuitarSpectrumProcessor::PushBlock(const float* samples, int count, float gain, float* spectrum) noexcept
{
    if (count < 0)
        return false;
    if (countsPending)
        pendingSamples += count;
    // A block that is not pushed still counts towards the hop.
    if (samples != nullptr && count <= int(stft.WindowLength()))
    {
        // Audio enters here: a NaN or infinity would poison the history for a whole window.
        float clean[kChunk];
        for (int done = 0; done < count;)
        {
            const int n = std::min(kChunk, count - done);
            for (int i = 0; i < n; ++i)
                clean[i] = std::isfinite(samples[done + i]) ? samples[done + i] : 0.0f;
            stft.PushSamples(clean, n, gain);
            done += n;
        }
    }
    samplesSinceHop += count;
    if (samplesSinceHop < hop)
        return false;
    // With a null spectrum the magnitudes go to local storage, so rootMagnitudes is still updated.
    float scratch[binCount];
    float* magnitudes = spectrum != nullptr ? spectrum : scratch;
    stft.WindowedFFT(magnitudes, binCount);
    for (int b = 0; b < binCount; ++b)
        rootMagnitudes[b] = std::sqrt(magnitudes[b]);
    // The count restarts at 0 instead of keeping the excess, so one call yields at most one
    // spectrum, however long its block.
    samplesSinceHop = 0;
    return true;
}

std::shared_ptr<GuitarSpectrumProcessor> CreateGuitarSpectrumProcessor(int rate, SpectrumOwner owner)
{
    const SampleRateFamily family = FindSampleRateFamily(rate);
    if (!family.IsValid())
        return nullptr;
    return std::make_shared<GuitarSpectrumProcessor>(family, owner);
}

} // namespace ambrin
