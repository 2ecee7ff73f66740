/*
 * Keeps a sliding history of samples and turns it into magnitude spectra. The constructor builds
 * the window once; PushSamples then shifts new samples in, and either spectrum method multiplies
 * history by window into a shared scratch frame and hands it to the FFT. Both spectrum methods
 * overwrite that frame, so calls on one object must not overlap. A refused configuration leaves an
 * error text, and the spectra are then taken of an all-zero frame.
 */
#include "recognition/STFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ambrin {

namespace {

constexpr double pi = std::numbers::pi;

// Modified Bessel function I0 by its power series, stopped once a term no longer adds more
// than a millionth of the partial sum.
double besselI0(double x) noexcept
{
    const double quarterSquare = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1;; ++k)
    {
        const double next = term * quarterSquare / (double(k) * double(k));
        // The negated comparison also ends the loop when the term is NaN, which a plain "smaller
        // than" test would not.
        if (!(next > 1e-6 * sum))
            return sum;
        sum += next;
        term = next;
    }
}

double cosineSum(double i, double span, double a0, double a1, double a2, double a3, double a4 = 0.0) noexcept
{
    const double x = 2.0 * pi * i / span;
    return a0 - a1 * std::cos(x) + a2 * std::cos(2.0 * x) - a3 * std::cos(3.0 * x) + a4 * std::cos(4.0 * x);
}

float windowValue(int kind, unsigned length, unsigned index) noexcept
{
    const double n = length;
    const double i = index;
    const double span = n - 1.0;
    const double c = span / 2.0;
    const bool risingHalf = index < length / 2;
    switch (kind)
    {
    case windowRectangular: return 1.0f;
    case windowHalfHannFlat: return risingHalf ? float(0.5 - 0.5 * std::cos(2.0 * pi * i / span)) : 1.0f;
    case windowHamming: return float(0.54 - 0.46 * std::cos(2.0 * pi * i / span));
    case windowHann: return float(0.5 - 0.5 * std::cos(2.0 * pi * i / span));
    case windowHannSecondForm: return float((1.0 - std::cos(2.0 * pi * i / span)) * 0.5);
    case windowBlackman: return float(cosineSum(i, span, 0.42, 0.5, 0.08, 0.0));
    case windowBlackmanHarris:
    case windowBlackmanHarrisSecond: return float(cosineSum(i, span, 0.35875, 0.48829, 0.14128, 0.01168));
    // Centred on n/2 rather than on the middle sample, so the first sample is exp(-1), about 0.37.
    case windowGaussian:
    {
        const double d = 2.0 * i - n;
        return float(std::exp(-(d * d) / (n * n)));
    }
    case windowWelch:
    {
        const double t = (i - c) / c;
        return float(1.0 - t * t);
    }
    case windowHalfHannWelch:
    {
        if (risingHalf)
            return float(0.5 - 0.5 * std::cos(2.0 * pi * i / span));
        // The wider divisor keeps the end above zero: for length 8 the last sample has t = 3.5/4.5
        // and a value of about 0.40.
        const double t = (i - c) / ((n + 1.0) / 2.0);
        return float(1.0 - t * t);
    }
    case windowLinearTaper:
        // The falling half is 1 - (2i - n)/(n + 1); the rising half mirrors it, making a
        // triangle that peaks at i = n/2.
        return float(1.0 - std::fabs(2.0 * i - n) / (n + 1.0));
    case windowKaiser:
    {
        // t runs from -1 to 1. Rounding could push 1 - t * t just below zero, hence the clamp
        // before the square root.
        const double t = 2.0 * i / span - 1.0;
        return float(besselI0(3.0 * std::sqrt(std::max(0.0, 1.0 - t * t))) / besselI0(3.0));
    }
    case windowTukey:
    {
        // d is 0.3 of the span, so the window rises over the first 15%, stays at 1, and falls over
        // the last 15%. The constant 6.6666665 is 2/0.3, the value of q at the last sample, which
        // brings the fall to 0 there.
        const float d = float(length - 1) * 0.3f;
        const float q = float(2.0 * double(index)) / d;
        if (float(index) < d / 2.0f)
            return float(0.5 * (1.0 + std::cos(pi * (double(q) - 1.0))));
        if (i > 0.85 * span)
            return float(0.5 * (1.0 + std::cos(pi * (double(q - 6.6666665f) + 1.0))));
        return 1.0f;
    }
    // At the centre the terms add up to 4.6402, so the peak is about 1.009.
    case windowFlatTop: return float(cosineSum(i, span, 1.0, 1.93, 1.29, 0.388, 0.0322) / 4.6);
    case windowExponential:
    {
        const float q = float(std::fabs(i - c) / (span / 3.0));
        return std::exp(-q);
    }
    default: return 0.0f;
    }
}

bool writesNothing(int kind) noexcept
{
    return kind < windowRectangular || kind > windowBlackmanHarrisSecond || kind == windowNone;
}

} // namespace

std::unique_ptr<AlignedFloatBuffer> MakeWindow(int kind, unsigned length)
{
    auto window = std::make_unique<AlignedFloatBuffer>(std::uint32_t(length));
    if (writesNothing(kind) || length == 0)
        return window;
    // A length of 1 would make the span 0 and divide by it in most shapes.
    if (length == 1)
    {
        (*window)[0] = 1.0f;
        return window;
    }
    for (unsigned i = 0; i < length; ++i)
        (*window)[i] = windowValue(kind, length, i);
    return window;
}

// Nothing is thrown for a bad size: callers have to ask IsValid(). The FFT's own error takes
// precedence over the length check.
STFT::STFT(std::uint32_t windowLength, std::uint32_t fftSize, std::uint32_t kind, std::uint32_t backendFlag)
    : windowKind(std::int32_t(kind)), fft(FFT::Create(fftSize, int(backendFlag))),
      window(MakeWindow(int(kind), windowLength)), frame(fftSize), history(windowLength)
{
    if (!fft->IsValid())
        errorText = fft->Error();
    else if (windowLength > fftSize)
        errorText = "window of " + std::to_string(windowLength) + " samples is longer than the FFT of " +
                    std::to_string(fftSize) + " points";
}

STFT::~STFT() = default;

float STFT::Energy() noexcept
{
    const std::uint32_t n = history.count;
    if (n == 0)
        return 0.0f;
    double sum = 0.0;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float square = history[i] * history[i];
        sum += square;
    }
    return float(std::sqrt(sum / double(n)));
}

// With a window of 1024 and a block of 256, the newest 768 samples move to the front and the block
// fills the end. The ranges overlap, so memmove is required. A null pointer or a count of 0 is
// ignored too.
void STFT::PushSamples(const float* samples, int count, float gain) noexcept
{
    const auto n = std::int64_t(history.count);
    if (samples == nullptr || count <= 0 || count > n)
        return;
    const auto kept = std::size_t(n - count);
    std::memmove(history.data, history.data + count, kept * sizeof(float));
    float* tail = history.data + kept;
    for (int j = 0; j < count; ++j)
        tail[j] = samples[j] * gain;
}

void STFT::WindowedFFT(float* magnitudes, int count) noexcept
{
    // The frame is reused, so it is cleared first: the samples past the history are the zero
    // padding.
    std::fill(frame.data, frame.data + frame.count, 0.0f);
    if (IsValid())
    {
        const float* w = window->data;
        const float* h = history.data;
        for (std::uint32_t i = 0; i < history.count; ++i)
            frame[i] = w[i] * h[i];
    }
    fft->Magnitude(frame, magnitudes, nullptr, count);
}

void STFT::ZeroPhaseSpectrum(float* magnitudes, float* binOffsets, int count) noexcept
{
    std::fill(frame.data, frame.data + frame.count, 0.0f);
    if (IsValid())
    {
        const float* w = window->data;
        const float* h = history.data;
        // This window is 1 throughout, so a plain copy equals the product.
        if (windowKind == windowRectangular)
        {
            std::copy(h, h + history.count, frame.data);
        }
        else
        {
            // An odd last sample is dropped, so both halves have `half` samples.
            const std::uint32_t half = history.count / 2;
            // The newer half goes to the start and the older half to the end. With a history of 4
            // in a frame of 8, samples 2 and 3 land at 0 and 1, samples 0 and 1 at 6 and 7.
            float* end = frame.data + frame.count - half;
            for (std::uint32_t k = 0; k < half; ++k)
            {
                frame[k] = w[half + k] * h[half + k];
                end[k] = w[k] * h[k];
            }
        }
    }
    fft->Magnitude(frame, magnitudes, binOffsets, count);
}

} // namespace ambrin
