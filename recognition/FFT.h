#pragma once

// The recognisers' real FFT: a fixed-size transform with two interchangeable back ends that
// agree on the magnitude convention (2 |X_k|, DC and Nyquist combined in bin 0) and on a
// packed complex layout, and differ only where older callers rely on it (magnitude count,
// bin offsets, inverse). Both run on the FFTW layer in kits/fft.

#include "kits/fft/FourierTransform.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <string>

namespace ambrin {

// A float array whose data is aligned for the vector paths. Owned buffers allocate count + 16
// floats, start data at the next 64-byte boundary inside them and zero the usable range; a
// view wraps caller memory of any alignment and releases nothing.
struct AlignedFloatBuffer
{
    explicit AlignedFloatBuffer(std::uint32_t count);
    AlignedFloatBuffer(float* external, std::uint32_t count) noexcept;
    ~AlignedFloatBuffer();
    AlignedFloatBuffer(const AlignedFloatBuffer&) = delete;
    AlignedFloatBuffer& operator=(const AlignedFloatBuffer&) = delete;

    float& operator[](std::uint32_t i) noexcept { return data[i]; }
    const float& operator[](std::uint32_t i) const noexcept { return data[i]; }

    std::uint32_t count = 0;
    float* data = nullptr;
    float* storage = nullptr;
    bool owns = false;
};

// Real transform of `size` points (a power of two of at least 2). Any other size is refused:
// IsValid() is false, Error() says why, and every operation writes zeros. So does a call
// whose buffers hold fewer than `size` floats. Operations never allocate, leave their input
// unchanged, and reuse the object's work storage: read results before the next call.
class FFT
{
public:
    // backendFlag 0: the ordered-layout back end (PFFFT); anything else: the packed
    // split-complex back end (MacFFT).
    static std::unique_ptr<FFT> Create(std::uint32_t size, int backendFlag);

    virtual ~FFT();
    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

    // Forward transform of in.data. magnitudes[k] = 2 |X_k| for 1 <= k < size/2 and
    // magnitudes[0] = 2 sqrt(X_0^2 + X_(size/2)^2). Counts above size/2 are cut to size/2.
    virtual void Magnitude(const AlignedFloatBuffer& in, float* magnitudes, float* binOffsets, int count) noexcept = 0;

    // Forward transform into the packed layout, scaled by s = 8192 / size:
    // out[j] = s Re X_j for 0 <= j <= size/2, out[size - j] = s Im X_j for 0 < j < size/2.
    virtual void Complex(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept = 0;

    // Packed spectrum in, size samples out, scaled by 1/size: Inverse(Complex(x)) = s x.
    virtual void Inverse(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept = 0;

    bool IsValid() const noexcept { return transform.isValid(); }
    const std::string& Error() const noexcept { return transform.error(); }

    const std::uint32_t size;
    const std::int32_t bins;  // size/2 + 1
    AlignedFloatBuffer input; // a zeroed frame-sized buffer for the caller to fill

protected:
    explicit FFT(std::uint32_t size);

    // Runs the forward transform of in into `spectrum`; false (and nothing run) when the
    // transform is refused or in is too short.
    bool Forward(const AlignedFloatBuffer& in) noexcept;
    int ClampCount(int count) const noexcept;
    void WriteMagnitudes(float* magnitudes, int count) const noexcept;
    // Forward transform into the packed layout, shared by both back ends.
    void ForwardPacked(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept;

    fft::RealFFT<float> transform;
    // After Forward: spectrum[j] = X_j for 1 <= j <= size/2, and spectrum[0] the packed pair
    // (X_0, X_(size/2)) that both back ends report as bin 0.
    fft::AlignedBuffer<std::complex<float>> spectrum;
};

// The packed split-complex back end, as the spectrum display uses it: count <= 0 asks for
// size/2 magnitudes, bin offsets are never written, and there is no inverse.
class MacFFT final : public FFT
{
public:
    explicit MacFFT(std::uint32_t size);
    void Magnitude(const AlignedFloatBuffer& in, float* magnitudes, float* binOffsets, int count) noexcept override;
    void Complex(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept override;
    void Inverse(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept override;
};

// The ordered-layout back end every other caller uses: count <= 0 writes nothing, bin
// offsets (a three-bin estimate of a sinusoid's fractional position) on request, and an
// inverse. Either output pointer of Magnitude may be null.
class PFFFT final : public FFT
{
public:
    explicit PFFFT(std::uint32_t size);
    void Magnitude(const AlignedFloatBuffer& in, float* magnitudes, float* binOffsets, int count) noexcept override;
    void Complex(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept override;
    void Inverse(const AlignedFloatBuffer& in, AlignedFloatBuffer& out) noexcept override;

private:
    void WriteBinOffsets(float* binOffsets, int count) const noexcept;

    double offsetCorrection; // tan(pi/N) / (pi/N)
};

} // namespace ambrin
