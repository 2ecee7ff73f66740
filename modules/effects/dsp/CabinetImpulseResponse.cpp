/*
 * Builds a repeatable noise burst from a seed, and reduces a run of samples to a normalised
 * spectrum. For the burst, the noise is written to channel 0, filtered in place and only then
 * scaled, because filtering changes the peak. The spectrum function shares no state with it and
 * accepts samples from elsewhere.
 */
#include "modules/effects/dsp/CabinetImpulseResponse.h"

#include "recognition/STFT.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ambrin {

namespace {

// tanh(x) / x by its Pade form, so the ladder's stages saturate without a loop delay.
double saturation(double x) noexcept
{
    const double x2 = x * x;
    const double x4 = x2 * x2;
    // The denominator is at least 945, so x = 0 gives exactly 1 where tanh(x) / x would be 0 / 0.
    // At x = 1 it is 1051 / 1380 = 0.7616, matching tanh(1).
    return (x4 + 105.0 * x2 + 945.0) / (15.0 * x4 + 420.0 * x2 + 945.0);
}

// Each sample's saturation gains are taken from the states left by the previous one and then held
// fixed. That makes the feedback loop linear in y3, so it is solved directly, and the stages are
// computed forwards from it.
void ladderLowpass(float* samples, int count) noexcept
{
    constexpr double f = 0.3720588562291027; // tan(pi 5000 / 44100)
    constexpr double k = 1.6666666666666667;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, p = 0;
    for (int n = 0; n < count; ++n)
    {
        const double i = samples[n];
        const double h = 0.5 * (i + p);
        const double t0 = saturation(h - k * s3), t1 = saturation(s0), t2 = saturation(s1);
        const double t3 = saturation(s2), t4 = saturation(s3);
        const double g0 = 1.0 / (1.0 + f * t1), g1 = 1.0 / (1.0 + f * t2);
        const double g2 = 1.0 / (1.0 + f * t3), g3 = 1.0 / (1.0 + f * t4);
        const double f3 = f * t3 * g3, f2 = f * t2 * g2 * f3, f1 = f * t1 * g1 * f2, f0 = f * t0 * g0 * f1;
        // The saturation gains are positive, so f0 is too, and the divisor stays above 1.
        const double y3 = (g3 * s3 + f3 * g2 * s2 + f2 * g1 * s1 + f1 * g0 * s0 + f0 * i) / (1.0 + k * f0);
        const double u0 = t0 * (i - k * y3);
        const double y0 = t1 * g0 * (s0 + f * u0);
        const double y1 = t2 * g1 * (s1 + f * y0);
        const double y2 = t3 * g2 * (s2 + f * y1);
        s0 += 2 * f * (u0 - y0);
        s1 += 2 * f * (y0 - y1);
        s2 += 2 * f * (y1 - y2);
        // y0 to y2 already include their saturation gain but y3 does not, so t4 is applied here.
        s3 += 2 * f * (y2 - t4 * y3);
        p = i;
        samples[n] = static_cast<float>(y3);
    }
}

} // namespace

void GenerateCabinetImpulseResponse(std::int64_t seed, juce::AudioBuffer<float>& buffer)
{
    constexpr int length = kCabinetImpulseResponseLength;
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() < length)
        buffer.setSize(1, length, false, true, false);
    buffer.clear();

    auto state = static_cast<std::uint64_t>(seed);
    constexpr double r = 0.928140314004566;
    float* x = buffer.getWritePointer(0);
    for (int n = 0; n < length; ++n)
    {
        // Only the low 48 bits are kept, so seeds that differ only above them give the same
        // response. Bits 16 to 47 become u in 0..1, with 1 excluded.
        state = (state * 25214903917ULL + 11) & ((1ULL << 48) - 1);
        const double u = static_cast<double>(static_cast<std::uint32_t>(state >> 16)) / 4294967296.0;
        // The decay takes one step per sample up to n = 88, where the level is about 0.0014, then
        // one step per 100 samples: the last sample, n = 484, has exponent 91.
        const int exponent = n < 88 ? n : 88 + (n - 88) / 100;
        x[n] = static_cast<float>((2.0 * u - 1.0) * std::pow(r, exponent));
    }
    ladderLowpass(x, length);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto range = buffer.findMinMax(c, 0, buffer.getNumSamples());
        const float peak = std::max(-range.getStart(), range.getEnd());
        // Cleared channels have a peak of 0 and are skipped, which avoids dividing by it.
        if (peak > 0.00001f)
            buffer.applyGain(c, 0, buffer.getNumSamples(), 1.0f / peak);
    }
}

void ComputeCabinetSpectrum(int count, const float* samples, float spectrum[kCabinetSpectrumBins])
{
    constexpr int frameSize = 512;
    std::vector<float> frame(frameSize, 0.0f);
    // A negative count becomes 0, and a short input leaves the rest of the frame at zero.
    const int n = std::clamp(count, 0, frameSize);
    if (samples != nullptr)
        std::copy(samples, samples + n, frame.begin());
    ambrin::STFT stft(frameSize, frameSize, ambrin::windowRectangular, 0);
    stft.PushSamples(frame.data(), frameSize, 1.0f);
    std::fill(spectrum, spectrum + kCabinetSpectrumBins, 0.0f);
    stft.WindowedFFT(spectrum, kCabinetSpectrumBins - 1);
    spectrum[kCabinetSpectrumBins - 1] = 0.0f;
    double sum = 0.0;
    for (int k = 0; k < kCabinetSpectrumBins; ++k)
        sum += std::abs(spectrum[k]);
    // Silence sums to 0 and is left as zeros instead of being divided by it.
    if (sum > 0.0)
        for (int k = 0; k < kCabinetSpectrumBins; ++k)
            spectrum[k] = static_cast<float>(spectrum[k] / sum);
}

} // namespace ambrin
