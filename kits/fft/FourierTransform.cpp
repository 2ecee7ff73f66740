/*
 * Runs one-dimensional FFTs through FFTW for float and double behind one template interface. A
 * constructor checks the size, allocates aligned work arrays and plans both directions on them
 * under the shared planner lock; a failed check or plan leaves an error text behind. A transform
 * then replays a plan directly on the caller's arrays where their alignment allows, and otherwise
 * routes data through the work arrays. Those arrays are scratch space shared by both directions,
 * so one object must not run two transforms at the same time.
 */
#include "kits/fft/FourierTransform.h"

#include <fftw3.h>

#include <algorithm>
#include <new>

namespace ambrin::fft {

std::mutex& plannerMutex() noexcept
{
    // A function-local static is built on first use, with thread-safe initialisation, so objects
    // with static lifetime elsewhere can plan during start-up whatever the initialisation order.
    static std::mutex m;
    return m;
}

namespace {

// Plans are estimated, not measured: the chosen algorithm (and so every result bit) is the
// same on every run, construction takes milliseconds, and measuring gained little here.
template <typename T>
struct Fftw;

// FFTW's single-precision interface has its own fftwf_ names and types, so each element type needs
// its own forwarding functions. Plans are passed as void* because the header does not include
// fftw3.h.
template <>
struct Fftw<float>
{
    using Plan = fftwf_plan;
    using Cpx = fftwf_complex;
    static Plan realForward(int n, float* in, Cpx* out) { return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE); }
    static Plan realInverse(int n, Cpx* in, float* out) { return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE); }
    static Plan complex(int n, Cpx* in, Cpx* out, int sign)
    {
        return fftwf_plan_dft_1d(n, in, out, sign, FFTW_ESTIMATE);
    }
    // New-array execution requires the size, the out-of-place arrangement and the alignment used
    // at planning. FFTW does not check this, so the transforms below must.
    static void run(void* p, float* in, Cpx* out) noexcept { fftwf_execute_dft_r2c(static_cast<Plan>(p), in, out); }
    static void run(void* p, Cpx* in, float* out) noexcept { fftwf_execute_dft_c2r(static_cast<Plan>(p), in, out); }
    static void run(void* p, Cpx* in, Cpx* out) noexcept { fftwf_execute_dft(static_cast<Plan>(p), in, out); }
    static void destroy(void* p) noexcept { fftwf_destroy_plan(static_cast<Plan>(p)); }
    // Only the address is examined, so casting const away writes nothing.
    static int alignmentOf(const void* p) noexcept
    {
        return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p)));
    }
};

template <>
struct Fftw<double>
{
    using Plan = fftw_plan;
    using Cpx = fftw_complex;
    static Plan realForward(int n, double* in, Cpx* out) { return fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE); }
    static Plan realInverse(int n, Cpx* in, double* out) { return fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE); }
    static Plan complex(int n, Cpx* in, Cpx* out, int sign)
    {
        return fftw_plan_dft_1d(n, in, out, sign, FFTW_ESTIMATE);
    }
    static void run(void* p, double* in, Cpx* out) noexcept { fftw_execute_dft_r2c(static_cast<Plan>(p), in, out); }
    static void run(void* p, Cpx* in, double* out) noexcept { fftw_execute_dft_c2r(static_cast<Plan>(p), in, out); }
    static void run(void* p, Cpx* in, Cpx* out) noexcept { fftw_execute_dft(static_cast<Plan>(p), in, out); }
    static void destroy(void* p) noexcept { fftw_destroy_plan(static_cast<Plan>(p)); }
    static int alignmentOf(const void* p) noexcept
    {
        return fftw_alignment_of(static_cast<double*>(const_cast<void*>(p)));
    }
};

template <typename T>
typename Fftw<T>::Cpx* native(std::complex<T>* p) noexcept
{
    // std::complex<T> is specified to be layout-compatible with T[2], as is fftw_complex.
    return reinterpret_cast<typename Fftw<T>::Cpx*>(p);
}

// Plans are made on our own aligned buffers; new-array execution is only valid for arrays
// with the same SIMD alignment, which FFTW reports as 0 for fftw_malloc'd memory.
template <typename T>
bool aligned(const void* p) noexcept
{
    return Fftw<T>::alignmentOf(p) == 0;
}

// FFTW takes int sizes; larger transforms are far outside any audio use.
constexpr std::size_t largestSize = std::size_t(1) << 30;

// An empty result means the size is accepted. 1024 passes, 1000 fails the bit test, and 1 is a
// power of two but is refused as below 2.
std::string checkSize(std::size_t n)
{
    if (n < 2 || !isPowerOfTwo(n))
        return "FFT size " + std::to_string(n) + " is not a power of two of at least 2";
    // The limit itself passes: 2^30 fits in an int, while the next power of two, 2^31, would
    // overflow the int(n) casts at planning.
    if (n > largestSize)
        return "FFT size " + std::to_string(n) + " is too large";
    return {};
}

std::string planningFailed(std::size_t n) { return "FFTW could not plan a transform of size " + std::to_string(n); }

// Null is tolerated because a null output pointer can be the very reason a transform refuses.
template <typename T>
void zero(T* p, std::size_t count) noexcept
{
    if (p != nullptr)
        std::fill(p, p + count, T{});
}

} // namespace

namespace detail {
template <typename T>
PlanPair<T>::~PlanPair()
{
    // An empty pair skips the lock. The mutex is not recursive, so a pair that holds a plan must
    // not be destroyed by a thread already holding it.
    if (forward == nullptr && inverse == nullptr)
        return;
    std::lock_guard<std::mutex> lock(plannerMutex());
    // Each handle is tested by itself, since planning may have made one and failed on the other.
    if (forward != nullptr)
        Fftw<T>::destroy(forward);
    if (inverse != nullptr)
        Fftw<T>::destroy(inverse);
}
} // namespace detail

template <typename T>
AlignedBuffer<T>::AlignedBuffer(std::size_t count) : count_(count)
{
    if (count == 0)
        return;
    items = static_cast<T*>(fftw_malloc(count * sizeof(T)));
    // Allocation failure leaves the FFT constructors as std::bad_alloc, not as an error text.
    if (items == nullptr)
        throw std::bad_alloc();
    std::fill(items, items + count, T{});
}

template <typename T>
AlignedBuffer<T>::~AlignedBuffer()
{
    fftw_free(items);
}

template <typename T>
AlignedBuffer<T>::AlignedBuffer(AlignedBuffer&& other) noexcept : items(other.items), count_(other.count_)
{
    // Emptying the source keeps a single owner; otherwise both destructors would free the block.
    other.items = nullptr;
    other.count_ = 0;
}

template <typename T>
AlignedBuffer<T>& AlignedBuffer<T>::operator=(AlignedBuffer&& other) noexcept
{
    // Without this test a self-move would free its own block and end up empty.
    if (this != &other)
    {
        fftw_free(items);
        items = other.items;
        count_ = other.count_;
        other.items = nullptr;
        other.count_ = 0;
    }
    return *this;
}

template <typename T>
void AlignedBuffer<T>::clear() noexcept
{
    zero(items, count_);
}

template <typename T>
RealFFT<T>::RealFFT(std::size_t size) : n(size), errorText(checkSize(size))
{
    // Returning here leaves both plans null, which is the state that made() reports and the
    // transforms test.
    if (!errorText.empty())
        return;
    // The arrays must exist before planning, because the plans are tied to their alignment. A size
    // of 1024 needs 1024 reals and 513 complex values, as the rest of a real signal's spectrum
    // mirrors those.
    realWork = AlignedBuffer<T>(n);
    complexWork = AlignedBuffer<Complex>(bins());
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        plans.forward = Fftw<T>::realForward(int(n), realWork.data(), native(complexWork.data()));
        plans.inverse = Fftw<T>::realInverse(int(n), native(complexWork.data()), realWork.data());
    }
    if (!plans.made())
        errorText = planningFailed(n);
}

template <typename T>
void RealFFT<T>::forward(const T* samples, Complex* spectrum) noexcept
{
    if (!plans.made() || samples == nullptr || spectrum == nullptr)
    {
        // bins() values are written even for a refused size, so the output must have room for
        // them: 501 for a size of 1000.
        zero(spectrum, bins());
        return;
    }
    const T* source = samples;
    if (!aligned<T>(samples))
    {
        std::copy(samples, samples + n, realWork.data());
        source = realWork.data();
    }
    // Input and output choose their paths independently, so a call may copy neither, one or both.
    Complex* target = aligned<T>(spectrum) ? spectrum : complexWork.data();
    // Out-of-place real-to-complex plans leave their input intact.
    Fftw<T>::run(plans.forward, const_cast<T*>(source), native(target));
    if (target != spectrum)
        std::copy(target, target + bins(), spectrum);
}

template <typename T>
void RealFFT<T>::inverse(const Complex* spectrum, T* samples) noexcept
{
    if (!plans.made() || spectrum == nullptr || samples == nullptr)
    {
        zero(samples, n);
        return;
    }
    // Complex-to-real plans overwrite their input, so the caller's spectrum is copied first.
    std::copy(spectrum, spectrum + bins(), complexWork.data());
    // realWork is free for the output here, because inverse reads from complexWork.
    T* target = aligned<T>(samples) ? samples : realWork.data();
    Fftw<T>::run(plans.inverse, native(complexWork.data()), target);
    if (target != samples)
        std::copy(target, target + n, samples);
}

template <typename T>
ComplexFFT<T>::ComplexFFT(std::size_t size) : n(size), errorText(checkSize(size))
{
    if (!errorText.empty())
        return;
    inWork = AlignedBuffer<Complex>(n);
    outWork = AlignedBuffer<Complex>(n);
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        // FFTW_FORWARD is the exponent sign -1 and FFTW_BACKWARD is +1. Both plans go from the
        // first array to the second, so run() can serve either.
        plans.forward = Fftw<T>::complex(int(n), native(inWork.data()), native(outWork.data()), FFTW_FORWARD);
        plans.inverse = Fftw<T>::complex(int(n), native(inWork.data()), native(outWork.data()), FFTW_BACKWARD);
    }
    if (!plans.made())
        errorText = planningFailed(n);
}

template <typename T>
void ComplexFFT<T>::forward(const Complex* in, Complex* out) noexcept
{
    run(plans.forward, in, out);
}

template <typename T>
void ComplexFFT<T>::inverse(const Complex* in, Complex* out) noexcept
{
    run(plans.inverse, in, out);
}

template <typename T>
void ComplexFFT<T>::run(void* plan, const Complex* in, Complex* out) noexcept
{
    if (!plans.made() || in == nullptr || out == nullptr)
    {
        zero(out, n);
        return;
    }
    // The plans are out-of-place: an in-place call, or a misaligned input, goes via a copy.
    const Complex* source = in;
    // Only identical pointers are recognised as in-place, so in and out must be either the same
    // array or fully separate.
    if (in == out || !aligned<T>(in))
    {
        std::copy(in, in + n, inWork.data());
        source = inWork.data();
    }
    Complex* target = aligned<T>(out) ? out : outWork.data();
    // Out-of-place complex plans preserve their input, so the caller's array stays unchanged
    // despite the cast.
    Fftw<T>::run(plan, native(const_cast<Complex*>(source)), native(target));
    if (target != out)
        std::copy(target, target + n, out);
}

// The header declares these instantiations extern, and their code is generated here. A further
// element type needs an Fftw specialisation plus matching lines in both places.
template struct detail::PlanPair<float>;
template struct detail::PlanPair<double>;
template class AlignedBuffer<float>;
template class AlignedBuffer<double>;
template class AlignedBuffer<std::complex<float>>;
template class AlignedBuffer<std::complex<double>>;
template class RealFFT<float>;
template class RealFFT<double>;
template class ComplexFFT<float>;
template class ComplexFFT<double>;

} // namespace ambrin::fft
