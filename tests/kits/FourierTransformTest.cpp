/*
 * Checks the real and complex transforms in float and double against a directly computed DFT,
 * using random signals from fixed seeds. The typed tests cover accuracy, scaling, misaligned
 * buffers, refused sizes and allocation, and a last test builds plans on several threads at once.
 * Accuracy is judged by the largest deviation relative to the reference's peak, while the
 * misalignment test demands exact equality.
 */
#include "kits/fft/FourierTransform.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NaiveDFT.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace ambrin::fft {
namespace {

template <typename T>
std::vector<T> randomSignal(std::size_t n, unsigned seed)
{
    // A fixed seed repeats the same signal on every run. Values are drawn as double and then
    // narrowed, so float and double tests see the same signal up to rounding.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<T> x(n);
    for (auto& v : x)
        v = T(d(rng));
    return x;
}

template <typename T>
std::vector<std::complex<T>> randomComplexSignal(std::size_t n, unsigned seed)
{
    const auto re = randomSignal<T>(n, seed);
    // The imaginary part needs its own seed; with the same one it would equal the real part.
    const auto im = randomSignal<T>(n, seed + 1);
    std::vector<std::complex<T>> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = {re[i], im[i]};
    return x;
}

template <typename T>
constexpr double tolerance()
{
    // The limits are relative to the spectrum's peak, about 17 machine epsilons for float and 450
    // for double.
    return std::is_same_v<T, float> ? 2e-6 : 1e-13;
}

// Largest deviation from the reference, relative to the reference's peak magnitude.
template <typename T>
double relativeError(const std::complex<T>* got, const std::vector<std::complex<long double>>& want, std::size_t count)
{
    // Only the first count entries are compared, so want must hold at least that many and have a
    // nonzero peak. Dividing by the peak keeps bins near zero from inflating the error.
    long double worst = 0;
    for (std::size_t k = 0; k < count; ++k)
        worst = std::max(worst, std::abs(std::complex<long double>(got[k].real(), got[k].imag()) - want[k]));
    return double(worst / test::peakMagnitude(want));
}

// The empty fixture just carries the type parameter; every typed test runs once per listed
// precision.
template <typename T>
class FourierTransformTest : public ::testing::Test
{
};

using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FourierTransformTest, Precisions);

TYPED_TEST(FourierTransformTest, RealForwardMatchesDirectDFTAndInverseScalesBySize)
{
    using T = TypeParam;
    for (std::size_t n : {2u, 4u, 8u, 64u, 512u, 2048u})
    {
        SCOPED_TRACE(n);
        RealFFT<T> fft(n);
        ASSERT_TRUE(fft.isValid());
        // A real signal's spectrum is conjugate-symmetric, so the upper half is not stored: n = 8
        // gives 5 bins, 0 to 4.
        ASSERT_EQ(fft.bins(), n / 2 + 1);
        AlignedBuffer<T> x(n);
        const auto signal = randomSignal<T>(n, unsigned(n));
        std::copy(signal.begin(), signal.end(), x.begin());
        AlignedBuffer<std::complex<T>> spectrum(fft.bins());

        fft.forward(x.data(), spectrum.data());
        EXPECT_LT(relativeError(spectrum.data(), test::naiveDFT(signal), fft.bins()), tolerance<T>());
        EXPECT_TRUE(std::equal(signal.begin(), signal.end(), x.begin())) << "input modified";

        // Copied before the inverse runs, since a complex-to-real transform in FFTW may overwrite
        // its input unless told to preserve it.
        const auto kept = std::vector<std::complex<T>>(spectrum.begin(), spectrum.end());
        AlignedBuffer<T> back(n);
        fft.inverse(spectrum.data(), back.data());
        // Nothing divides by n, so a round trip returns n times the signal: with n = 8, a sample
        // of 0.5 comes back as 4. The allowance grows with n as well, and the factor 8 leaves room
        // for the errors of two passes.
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], T(n) * signal[i], T(n) * tolerance<T>() * 8) << i;
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), spectrum.begin())) << "spectrum modified";
    }
}

TYPED_TEST(FourierTransformTest, ComplexForwardAndInverseMatchDirectDFT)
{
    using T = TypeParam;
    for (std::size_t n : {2u, 16u, 1024u})
    {
        SCOPED_TRACE(n);
        ComplexFFT<T> fft(n);
        ASSERT_TRUE(fft.isValid());
        const auto signal = randomComplexSignal<T>(n, 7);
        AlignedBuffer<std::complex<T>> in(n), out(n);
        std::copy(signal.begin(), signal.end(), in.begin());

        fft.forward(in.data(), out.data());
        EXPECT_LT(relativeError(out.data(), test::naiveDFT(signal, -1), n), tolerance<T>());
        // The inverse gets the original input, not the spectrum, so it is checked on its own
        // against the DFT with positive exponent instead of through a round trip.
        fft.inverse(in.data(), out.data());
        EXPECT_LT(relativeError(out.data(), test::naiveDFT(signal, +1), n), tolerance<T>());

        // In place: the same array as input and output.
        fft.forward(in.data(), in.data());
        // The reference is computed from signal because in now holds the output; this is also why
        // the in-place case comes last.
        EXPECT_LT(relativeError(in.data(), test::naiveDFT(signal, -1), n), tolerance<T>());
    }
}

TYPED_TEST(FourierTransformTest, MisalignedBuffersGiveTheSameResults)
{
    using T = TypeParam;
    const std::size_t n = 256;
    RealFFT<T> fft(n);
    const auto signal = randomSignal<T>(n, 3);
    AlignedBuffer<T> aligned(n);
    std::copy(signal.begin(), signal.end(), aligned.begin());
    AlignedBuffer<std::complex<T>> expected(fft.bins());
    fft.forward(aligned.data(), expected.data());

    // One element past an aligned start is misaligned for the vector paths.
    AlignedBuffer<T> shiftedIn(n + 1);
    std::copy(signal.begin(), signal.end(), shiftedIn.begin() + 1);
    AlignedBuffer<std::complex<T>> shiftedOut(fft.bins() + 1);
    fft.forward(shiftedIn.data() + 1, shiftedOut.data() + 1);
    // Exact equality, not a tolerance: alignment must not change even the last bit of a result.
    for (std::size_t k = 0; k < fft.bins(); ++k)
        ASSERT_EQ(shiftedOut[k + 1], expected[k]) << k;

    AlignedBuffer<T> back(n), shiftedBack(n + 1);
    fft.inverse(expected.data(), back.data());
    // Starts from the shifted spectrum, which the loop above has shown equal to the aligned one.
    fft.inverse(shiftedOut.data() + 1, shiftedBack.data() + 1);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(shiftedBack[i + 1], back[i]) << i;
}

TYPED_TEST(FourierTransformTest, RefusesSizesThatAreNotPowersOfTwoAndWritesZeros)
{
    using T = TypeParam;
    // 1 is refused as well, although it is two to the power of zero.
    for (std::size_t n : {0u, 1u, 3u, 6u, 1000u, 8191u})
    {
        SCOPED_TRACE(n);
        RealFFT<T> real(n);
        EXPECT_FALSE(real.isValid());
        EXPECT_NE(real.error().find(std::to_string(n)), std::string::npos) << real.error();
        // The spare element gives x storage even for n = 0. The ones here and the fives below make
        // an output left unwritten differ from one filled with zeros.
        std::vector<T> x(n + 1, T(1));
        std::vector<std::complex<T>> spectrum(real.bins(), {T(5), T(5)});
        real.forward(x.data(), spectrum.data());
        for (const auto& v : spectrum)
            ASSERT_EQ(v, std::complex<T>());
        real.inverse(spectrum.data(), x.data());
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(x[i], T(0));

        ComplexFFT<T> complex(n);
        EXPECT_FALSE(complex.isValid());
        EXPECT_FALSE(complex.error().empty());
    }
}

TYPED_TEST(FourierTransformTest, TransformsAllocateNothing)
{
    using T = TypeParam;
    const std::size_t n = 8192;
    RealFFT<T> real(n);
    ComplexFFT<T> complex(n);
    // The extra element leaves room for the calls below that start one element in.
    AlignedBuffer<T> x(n + 1), back(n + 1);
    AlignedBuffer<std::complex<T>> spectrum(n + 1), out(n + 1);
    const auto signal = randomSignal<T>(n, 11);
    std::copy(signal.begin(), signal.end(), x.begin());

    // The counter sees FFTW's own allocator, so FFTW allocating while executing would show.
    {
        test::AllocationCounter probe;
        AlignedBuffer<T> extra(16);
        // One buffer must register as one allocation, so that a count of zero below means
        // something. Where counting is disabled, zero is expected here too.
        EXPECT_EQ(probe.count(), test::AllocationCounter::countingEnabled() ? 1 : 0);
    }

    // Starts after all plans and buffers exist, so just the transforms are counted: aligned,
    // shifted by one element and in place.
    test::AllocationCounter counter;
    real.forward(x.data(), spectrum.data());
    real.inverse(spectrum.data(), back.data());
    real.forward(x.data() + 1, spectrum.data() + 1);
    real.inverse(spectrum.data() + 1, back.data() + 1);
    complex.forward(spectrum.data(), out.data());
    complex.inverse(out.data(), out.data());
    complex.forward(spectrum.data() + 1, out.data() + 1);
    EXPECT_EQ(counter.count(), 0);
}

TEST(FourierTransform, PlansMadeOnManyThreadsAtOnceAreAllCorrect)
{
    const std::size_t n = 1024;
    const auto signal = randomSignal<float>(n, 5);
    const auto want = test::naiveDFT(signal);
    // Starting at 1.0, far above the tolerance, makes a thread that stores no result fail the
    // check. Each thread writes its own element, so no lock is needed.
    std::vector<double> errors(8, 1.0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < errors.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round)
            {
                RealFFT<float> fft(n);
                // Mixes double plans of 1024, 2048 and 4096 points, chosen by t % 3, with the
                // float ones, so that different sizes and precisions are planned at the same time.
                RealFFT<double> other(n << (t % 3));
                AlignedBuffer<std::complex<float>> spectrum(fft.bins());
                fft.forward(signal.data(), spectrum.data());
                errors[t] = relativeError(spectrum.data(), want, fft.bins());
            }
        });
    // Joining comes before errors is read, and a std::thread destroyed while still joinable would
    // end the program.
    for (auto& t : threads)
        t.join();
    for (double e : errors)
        EXPECT_LT(e, tolerance<float>());
}

} // namespace
} // namespace ambrin::fft
