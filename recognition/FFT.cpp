/*
 * Runs the recognisers' real transforms and turns their spectrum into magnitudes, bin offsets or a
 * packed layout. Magnitude and Complex both start with Forward, which fills the shared spectrum
 * and packs the Nyquist value into bin 0; the Write helpers and ForwardPacked then read it.
 * PFFFT::Inverse goes the other way and fills spectrum from the packed layout, overwriting the
 * last forward result. Because of that shared work storage, one object cannot serve two calls at
 * the same time.
 */
#include "recognition/FFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ambrin {

namespace {

constexpr std::uintptr_t bufferAlignment = 64;
constexpr std::uint32_t bufferSlack = 16; // floats; covers the advance to the boundary

void zeroFloats(float* p, int count) noexcept
{
    if (p != nullptr && count > 0)
        std::fill(p, p + count, 0.0f);
}

void zeroBuffer(AlignedFloatBuffer& b) noexcept { zeroFloats(b.data, int(b.count)); }

} // namespace

// The size is widened before the slack is added, so a count near the 32-bit limit does not wrap.
AlignedFloatBuffer::AlignedFloatBuffer(std::uint32_t n)
    : count(n), storage(new float[std::size_t(n) + bufferSlack]), owns(true)
{
    const auto address = reinterpret_cast<std::uintptr_t>(storage);
    // An address 16 bytes past a boundary advances by 48 bytes, or 12 floats. The outer remainder
    // turns 64 into 0 when the address is already aligned.
    const auto advance = (bufferAlignment - address % bufferAlignment) % bufferAlignment;
    data = storage + advance / sizeof(float);
    std::fill(data, data + count, 0.0f);
}

// A null pointer gets count 0, so the length checks refuse it like any buffer that is too short.
AlignedFloatBuffer::AlignedFloatBuffer(float* external, std::uint32_t n) noexcept
    : count(external != nullptr ? n : 0), data(external)
{
}

AlignedFloatBuffer::~AlignedFloatBuffer()
{
    // storage is what new returned; data may point further in and must not be deleted.
    if (owns)
        delete[] storage;
}

std::unique_ptr<FFT> FFT::Create(std::uint32_t size, int backendFlag)
{
    if (backendFlag != 0)
        return std::make_unique<MacFFT>(size);
    return std::make_unique<PFFFT>(size);
}

// spectrum takes its length from transform, so transform has to stay declared before it. A refused
// size leaves spectrum empty, which is why validity is tested before it is touched.
FFT::FFT(std::uint32_t n)
    : size(n), bins(std::int32_t(n / 2 + 1)), input(n), transform(n),
      spectrum(transform.isValid() ? transform.bins() : 0)
{
}

FFT::~FFT() = default;

bool FFT::Forward(const AlignedFloatBuffer& in) noexcept
{
    if (!IsValid() || in.data == nullptr || in.count < size)
        return false;
    transform.forward(in.data, spectrum.data());
    // Both packed real layouts carry the real Nyquist value in the imaginary slot of bin 0.
    spectrum[0].imag(spectrum[size / 2].real());
    return true;
}

int FFT::ClampCount(int count) const noexcept { return std::clamp(count, 0, int(size / 2)); }

// Expects spectrum to hold a Forward result and count to be clamped already. A bin of 3 + 4i gives
// 2 * 5 = 10; bin 0 combines DC and Nyquist in the same way.
void FFT::WriteMagnitudes(float* magnitudes, int count) const noexcept
{
    if (magnitudes == nullptr)
        return;
    const float* y = reinterpret_cast<const float*>(spectrum.data());
    int k = 0;
#if defined(__SSE2__)
    // Four bins at a time; sqrtps rounds exactly as the scalar sqrt below.
    const __m128 two = _mm_set1_ps(2.0f);
    for (; k + 4 <= count; k += 4)
    {
        // These loads need spectrum to start on a 16-byte boundary; the store below accepts caller
        // memory of any alignment. The shuffles sort four (re, im) pairs into one register of real
        // parts and one of imaginary parts.
        const __m128 a = _mm_load_ps(y + 2 * k);
        const __m128 b = _mm_load_ps(y + 2 * k + 4);
        const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 power = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
        _mm_storeu_ps(magnitudes + k, _mm_mul_ps(two, _mm_sqrt_ps(power)));
    }
#endif
    // Takes what the vector loop left: of 10 bins, numbers 8 and 9.
    for (; k < count; ++k)
    {
        const float re = y[2 * k];
        const float im = y[2 * k + 1];
        magnitudes[k] = 2.0f * std::sqrt(re * re + im * im);
    }
}

void FFT::ForwardPacked(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept
{
    if (out.count < size || !Forward(in))
    {
        zeroBuffer(out);
        return;
    }
    // For 8 points s is 1024: out[0] to out[4] hold the real parts of bins 0 to 4, and out[7],
    // out[6] and out[5] the imaginary parts of bins 1, 2 and 3.
    const float s = 8192.0f / float(size);
    const std::uint32_t half = size / 2;
    out[0] = s * spectrum[0].real();
    out[half] = s * spectrum[half].real();
    for (std::uint32_t j = 1; j < half; ++j)
    {
        out[j] = s * spectrum[j].real();
        out[size - j] = s * spectrum[j].imag();
    }
}

MacFFT::MacFFT(std::uint32_t n) : FFT(n) {}

void MacFFT::Magnitude(const AlignedFloatBuffer& in, float* magnitudes, float*, int count) noexcept
{
    // ClampCount alone would turn a count of 0 or less into nothing, so the request for all bins
    // is handled first.
    count = count <= 0 ? int(size / 2) : ClampCount(count);
    if (!Forward(in))
    {
        zeroFloats(magnitudes, count);
        return;
    }
    WriteMagnitudes(magnitudes, count);
}

void MacFFT::Complex(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept { ForwardPacked(in, out); }

void MacFFT::Inverse(const AlignedFloatBuffer&, AlignedFloatBuffer&) noexcept
{
    // This back end has no inverse: callers that need one use the other back end.
}

PFFFT::PFFFT(std::uint32_t n) : FFT(n)
{
    const double step = std::numbers::pi / double(n);
    // About 1.273 for 4 points and 1.000003 for 1024, so it matters for short transforms. Sizes 0
    // and 1 are refused anyway and get a plain 1.
    offsetCorrection = n >= 2 ? std::tan(step) / step : 1.0;
}

void PFFFT::Magnitude(const AlignedFloatBuffer& in, float* magnitudes, float* binOffsets, int count) noexcept
{
    count = ClampCount(count);
    if (count == 0 || (magnitudes == nullptr && binOffsets == nullptr))
        return;
    if (!Forward(in))
    {
        zeroFloats(magnitudes, count);
        zeroFloats(binOffsets, count);
        return;
    }
    WriteMagnitudes(magnitudes, count);
    WriteBinOffsets(binOffsets, count);
}

// Estimates how far a peak lies from bin k as the real part of (below - above) / (2 here - below -
// above). For below 0.75, here 3 and above -1.5 that is 2.25 / 6.75, a third of a bin upward,
// before the two factors are applied. The result is not limited, so it means little away from a
// peak.
void PFFFT::WriteBinOffsets(float* binOffsets, int count) const noexcept
{
    if (binOffsets == nullptr)
        return;
    const float corrected = 1.0027778f;
    for (int k = 0; k < count; ++k)
    {
        // Neighbours are read in the packed layout, so bin 1's lower neighbour is the packed
        // (DC, Nyquist) pair. Below bin 0 lies the mirror image conj(X_1) of a real signal; the
        // upper neighbour of the last bin is the real Nyquist value kept in spectrum[size/2].
        const std::complex<float> below = k == 0 ? std::conj(spectrum[1]) : spectrum[std::size_t(k - 1)];
        const std::complex<float> here = spectrum[std::size_t(k)];
        const std::complex<float> above = spectrum[std::size_t(k) + 1];
        const float ar = below.real() - above.real();
        const float ai = below.imag() - above.imag();
        // The tiny addend keeps the denominator above zero when all three bins are silent, and the
        // offset then comes out as 0.
        const float br = (2.0f * here.real() + 1e-9f) - below.real() - above.real();
        const float bi = 2.0f * here.imag() - below.imag() - above.imag();
        const float denominator = br * br + bi * bi;
        const float ratio = denominator > 0.0f ? (ar * br + ai * bi) / denominator : 0.0f;
        binOffsets[k] = float(double(ratio) * offsetCorrection * double(corrected));
    }
}

void PFFFT::Complex(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept { ForwardPacked(in, out); }

void PFFFT::Inverse(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept
{
    // Forward is not involved here, so validity and both lengths are checked in full.
    if (!IsValid() || in.data == nullptr || in.count < size || out.count < size)
    {
        zeroBuffer(out);
        return;
    }
    const std::uint32_t half = size / 2;
    // The DC and Nyquist bins of a real signal have no imaginary part, and the packed layout has
    // no place for one.
    spectrum[0] = {in[0], 0.0f};
    spectrum[half] = {in[half], 0.0f};
    for (std::uint32_t j = 1; j < half; ++j)
        spectrum[j] = {in[j], in[size - j]};
    // The spectrum is copied inside the transform, so in and out may be the same buffer.
    transform.inverse(spectrum.data(), out.data);
    // Undoes the factor of size that a forward and an inverse pass add together. The scale of
    // Complex remains: at 1024 points a round trip returns 8 times the input.
    const float scale = 1.0f / float(size);
    for (std::uint32_t i = 0; i < size; ++i)
        out[i] *= scale;
}

} // namespace ambrin
