#pragma once

// Real and complex FFTs of power-of-two sizes in float and double, on FFTW3.
//
// Plans are made once, at construction, under one process-wide planner lock (FFTW's planner
// is not thread-safe); execution is lock-free and allocates nothing. Transforms are unscaled
// in both directions: inverse(forward(x)) == size() * x.
//
// A size that is not a power of two (or below 2), or a plan FFTW cannot make, leaves the
// object refused: isValid() is false, error() says why, and every transform writes zeros to
// its output (size() reals or bins() complex values), so callers never read garbage.

#include <complex>
#include <cstddef>
#include <mutex>
#include <string>

namespace ambrin::fft {

// Held while making or destroying any FFTW plan, in this layer or elsewhere in the process.
std::mutex& plannerMutex() noexcept;

constexpr bool isPowerOfTwo(std::size_t n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

// Owned, zero-filled array aligned for FFTW's SIMD paths (fftw_malloc). Move-only.
template <typename T>
class AlignedBuffer
{
public:
    AlignedBuffer() noexcept = default;
    explicit AlignedBuffer(std::size_t count);
    ~AlignedBuffer();
    AlignedBuffer(AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    T* data() noexcept { return items; }
    const T* data() const noexcept { return items; }
    std::size_t size() const noexcept { return count_; }
    T& operator[](std::size_t i) noexcept { return items[i]; }
    const T& operator[](std::size_t i) const noexcept { return items[i]; }
    T* begin() noexcept { return items; }
    T* end() noexcept { return items + count_; }
    const T* begin() const noexcept { return items; }
    const T* end() const noexcept { return items + count_; }
    void clear() noexcept;

private:
    T* items = nullptr;
    std::size_t count_ = 0;
};

namespace detail {
// A forward and an inverse FFTW plan, destroyed together under the planner lock.
template <typename T>
struct PlanPair
{
    PlanPair() noexcept = default;
    ~PlanPair();
    PlanPair(const PlanPair&) = delete;
    PlanPair& operator=(const PlanPair&) = delete;
    bool made() const noexcept { return forward != nullptr && inverse != nullptr; }

    void* forward = nullptr;
    void* inverse = nullptr;
};
} // namespace detail

// Real transform of size() samples <-> bins() = size()/2 + 1 complex values X_0 .. X_(N/2),
// X_k = sum_n x_n e^(-2 pi i k n / N). Inputs are never modified. Any pointers may be passed
// (input and output must not overlap); buffers aligned like AlignedBuffer take the direct
// path, others go through internal aligned copies.
template <typename T>
class RealFFT
{
public:
    using Complex = std::complex<T>;

    explicit RealFFT(std::size_t size);
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    bool isValid() const noexcept { return plans.made(); }
    const std::string& error() const noexcept { return errorText; }
    std::size_t size() const noexcept { return n; }
    std::size_t bins() const noexcept { return n / 2 + 1; }

    void forward(const T* samples, Complex* spectrum) noexcept; // size() in, bins() out
    void inverse(const Complex* spectrum, T* samples) noexcept; // bins() in, size() out

private:
    std::size_t n;
    std::string errorText;
    detail::PlanPair<T> plans;
    AlignedBuffer<T> realWork;
    AlignedBuffer<Complex> complexWork;
};

// Complex transform of size() points, forward (e^-) and inverse (e^+), both unscaled.
template <typename T>
class ComplexFFT
{
public:
    using Complex = std::complex<T>;

    explicit ComplexFFT(std::size_t size);
    ComplexFFT(const ComplexFFT&) = delete;
    ComplexFFT& operator=(const ComplexFFT&) = delete;

    bool isValid() const noexcept { return plans.made(); }
    const std::string& error() const noexcept { return errorText; }
    std::size_t size() const noexcept { return n; }

    void forward(const Complex* in, Complex* out) noexcept;
    void inverse(const Complex* in, Complex* out) noexcept;

private:
    void run(void* plan, const Complex* in, Complex* out) noexcept;

    std::size_t n;
    std::string errorText;
    detail::PlanPair<T> plans;
    AlignedBuffer<Complex> inWork;
    AlignedBuffer<Complex> outWork;
};

extern template struct detail::PlanPair<float>;
extern template struct detail::PlanPair<double>;
extern template class AlignedBuffer<float>;
extern template class AlignedBuffer<double>;
extern template class AlignedBuffer<std::complex<float>>;
extern template class AlignedBuffer<std::complex<double>>;
extern template class RealFFT<float>;
extern template class RealFFT<double>;
extern template class ComplexFFT<float>;
extern template class ComplexFFT<double>;

} // namespace ambrin::fft
