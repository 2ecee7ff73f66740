#include "trackers/SpectralFrontEnd.h"

#include "engine/core/SimdSupport.h"
#include "kits/fft/FourierTransform.h"
#include "trackers/SpectrumAccess.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ambrin {

namespace {

// Modified Bessel function I0 from its power series in z^2 (the argument is z^2, not z):
// terms are added until the next one is at most 1e-6 of the sum.
double besselI0OfSquare(double zSquared) noexcept
{
    double sum = 0.0;
    double term = 1.0;
    int m = 0;
    for (;;)
    {
        sum += term;
        m += 1;
        term *= zSquared / (4.0 * double(m) * double(m));
        if (term <= 1e-6 * sum)
            return sum;
    }
}

// Host samples that are not numbers become silence, and absurdly large ones are held where
// the float transform cannot overflow: the spectra must stay finite because the trackers
// sort peaks and key ordered maps by values derived from them.
float SanitisedSample(float x) noexcept
{
    constexpr float limit = 1e30f;
    if (!std::isfinite(x))
        return 0.0f;
    return std::clamp(x, -limit, limit);
}

double Magnitude(double re, double im) noexcept { return 2.0 * std::sqrt(re * re + im * im); }

#if defined(AMBRIN_AVX_PATHS)
// The AVX loops below do the SSE2 and scalar loops' double arithmetic on four values at once,
// without fused multiply-add, so they round to identical floats.
bool HasAvx() noexcept { return kProcessorHasAvx; }

// ScaledMagnitudes of the first count / 4 * 4 bins, four at a time; returns how many.
__attribute__((target("avx"))) int ScaledMagnitudesAvx(const std::complex<float>* bins, int count, double scale,
                                                       float* out) noexcept
{
    const __m256d twiceScale = _mm256_set1_pd(2.0 * scale);
    const auto* floats = reinterpret_cast<const float*>(bins);
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m256d first = _mm256_cvtps_pd(_mm_loadu_ps(floats + 2 * k));      // re0 im0 re1 im1
        const __m256d second = _mm256_cvtps_pd(_mm_loadu_ps(floats + 2 * k + 4)); // re2 im2 re3 im3
        // re^2 + im^2 of bins 0, 2, 1, 3
        const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(first, first), _mm256_mul_pd(second, second));
        const __m128 four = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sqrt_pd(sums), twiceScale));
        _mm_storeu_ps(out + k, _mm_shuffle_ps(four, four, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    return k;
}

// WindowedSamples of the first count / 4 * 4 samples; returns how many.
__attribute__((target("avx"))) int WindowedSamplesAvx(const float* x, const double* w, int count, float* out) noexcept
{
    int n = 0;
    for (; n + 4 <= count; n += 4)
    {
        const __m256d products = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(x + n)), _mm256_loadu_pd(w + n));
        _mm_storeu_ps(out + n, _mm256_cvtpd_ps(products));
    }
    return n;
}
#endif

// float(Magnitude(x) * scale) of `count` bins. With SSE2 four bins at a time: the same double
// operations, so the same floats, without a square root call per bin. (2 sqrt) scale and
// sqrt (2 scale) are one rounding of the same product, since doubling is exact.
void ScaledMagnitudes(const std::complex<float>* bins, int count, double scale, float* out) noexcept
{
    int k = 0;
#if defined(AMBRIN_AVX_PATHS)
    if (HasAvx())
        k = ScaledMagnitudesAvx(bins, count, scale, out);
#endif
#if defined(__SSE2__)
    const __m128d twiceScale = _mm_set1_pd(2.0 * scale);
    const auto* floats = reinterpret_cast<const float*>(bins);
    const auto twoBins = [twiceScale](__m128 pair) { // re0 im0 re1 im1
        const __m128d first = _mm_cvtps_pd(pair);
        const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(pair, pair));
        const __m128d squares0 = _mm_mul_pd(first, first);
        const __m128d squares1 = _mm_mul_pd(second, second);
        const __m128d sums = _mm_add_pd(_mm_unpacklo_pd(squares0, squares1), _mm_unpackhi_pd(squares0, squares1));
        return _mm_cvtpd_ps(_mm_mul_pd(_mm_sqrt_pd(sums), twiceScale));
    };
    for (; k + 4 <= count; k += 4)
    {
        const __m128 low = twoBins(_mm_loadu_ps(floats + 2 * k));
        const __m128 high = twoBins(_mm_loadu_ps(floats + 2 * k + 4));
        _mm_storeu_ps(out + k, _mm_movelh_ps(low, high));
    }
    for (; k + 2 <= count; k += 2)
        _mm_storel_pi(reinterpret_cast<__m64*>(out + k), twoBins(_mm_loadu_ps(floats + 2 * k)));
#endif
    for (; k < count; ++k)
        out[k] = float(Magnitude(bins[k].real(), bins[k].imag()) * scale);
}

// float(double(x) * w) of `count` samples. With SSE2 four at a time: the same double
// products, so the same floats.
void WindowedSamples(const float* x, const double* w, int count, float* out) noexcept
{
    int n = 0;
#if defined(AMBRIN_AVX_PATHS)
    if (HasAvx())
        n = WindowedSamplesAvx(x, w, count, out);
#endif
#if defined(__SSE2__)
    for (; n + 4 <= count; n += 4)
    {
        const __m128 four = _mm_loadu_ps(x + n);
        const __m128d low = _mm_mul_pd(_mm_cvtps_pd(four), _mm_loadu_pd(w + n));
        const __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(four, four)), _mm_loadu_pd(w + n + 2));
        _mm_storeu_ps(out + n, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
#endif
    for (; n < count; ++n)
        out[n] = float(double(x[n]) * w[n]);
}

} // namespace

namespace {

// The Kaiser windows of the selected rungs, the same for every front end, so that the six of
// a hexaphonic input share one copy (96 KB) in the cache: built when the first front end is
// made, never on the audio thread.
const std::array<std::vector<double>, 3>& KaiserWindows()
{
    static const std::array<std::vector<double>, 3> windows = [] {
        std::array<std::vector<double>, 3> made;
        const auto ladder = SpectralFrontEnd::WindowLengthLadder();
        const double i0Beta = besselI0OfSquare(SpectralFrontEnd::kKaiserBeta * SpectralFrontEnd::kKaiserBeta);
        for (std::size_t w = 0; w < made.size(); ++w)
        {
            const int length = ladder[std::size_t(SpectralFrontEnd::kSelectedRungs[w])];
            made[w].resize(std::size_t(length));
            const double step = 1.0 / double(length - 1);
            for (int n = 0; n < length; ++n)
            {
                const double x = 2.0 * double(n) * step - 1.0;
                // x can overshoot 1 by an ulp at the last sample.
                const double root = 4.0 * std::sqrt(std::max(0.0, 1.0 - x * x));
                made[w][std::size_t(n)] = besselI0OfSquare(root * root) / i0Beta;
            }
        }
        return made;
    }();
    return windows;
}

} // namespace

struct SpectralFrontEnd::Analysis
{
    struct Window
    {
        int length = 0;
        const double* coefficients = nullptr;           // shared by every front end
        fft::AlignedBuffer<float> frame{kSpectrumSize}; // windowed samples, zero padding after
        std::array<float, kSpectrumSize> spectrum{};    // scaled magnitudes
        bool silent = true;                             // spectrum holds zeros for a window of zeros
    };

    Analysis() : transform(kSpectrumSize)
    {
        const auto& shared = KaiserWindows();
        for (std::size_t w = 0; w < windows.size(); ++w)
        {
            windows[w].length = int(shared[w].size());
            windows[w].coefficients = shared[w].data();
        }
    }

    // Back to the state of a fresh analysis, in place: nothing is allocated or freed.
    void Clear() noexcept
    {
        history.fill(0.0f);
        oldest = 0;
        std::fill(bins.begin(), bins.end(), std::complex<float>{});
        for (Window& window : windows)
        {
            std::fill(window.frame.begin(), window.frame.end(), 0.0f);
            window.spectrum.fill(0.0f);
            window.silent = true;
        }
        silentSamples = kHistorySamples;
    }

    fft::RealFFT<float> transform;
    fft::AlignedBuffer<std::complex<float>> bins{kSpectrumSize / 2 + 1};
    // The last kHistorySamples samples, oldest first, are history[oldest .. oldest +
    // kHistorySamples): each sample is stored twice, kHistorySamples further on, so a frame
    // overwrites the oldest frame in both places instead of moving the whole history.
    std::array<float, 2 * kHistorySamples> history{};
    int oldest = 0;                      // a multiple of kFrameSamples below kHistorySamples
    int silentSamples = kHistorySamples; // the newest samples that are zero, up to the whole history
    std::array<Window, 3> windows;       // short, medium, long
};

// The analysis (its FFT plan above all) is built here, where the module is created, and only
// cleared by Prepare, which the player may run on the audio thread.
SpectralFrontEnd::SpectralFrontEnd() : analysis(std::make_unique<Analysis>()) {}
SpectralFrontEnd::~SpectralFrontEnd() = default;

std::array<int, SpectralFrontEnd::kLadderRungs> SpectralFrontEnd::WindowLengthLadder() noexcept
{
    std::array<int, kLadderRungs> ladder{};
    for (int i = 0; i < kLadderRungs; ++i)
        ladder[std::size_t(i)] = int(std::lround(4096.0 / std::pow(1.19, double(10 - i))));
    return ladder;
}

std::span<const double> SpectralFrontEnd::Window(int which) const noexcept
{
    if (!prepared || which < 0 || which > 2)
        return {};
    const auto& window = analysis->windows[std::size_t(which)];
    return {window.coefficients, std::size_t(window.length)};
}

void SpectralFrontEnd::Prepare(int /*code*/, int sampleRate, int /*blockSize*/)
{
    rate = double(sampleRate);
    spectra = {};
    analysis->Clear();
    prepared = true;
}

void SpectralFrontEnd::ProcessAudio(const float* samples) noexcept
{
    if (!prepared)
        return;
    Analysis& a = *analysis;

    float* replaced = a.history.data() + a.oldest;
    int lastSound = -1;
    for (int i = 0; i < kFrameSamples; ++i)
    {
        const float x = SanitisedSample(samples[i]);
        replaced[i] = replaced[i + kHistorySamples] = x;
        lastSound = x != 0.0f ? i : lastSound;
    }
    a.silentSamples =
        lastSound < 0 ? std::min(a.silentSamples + kFrameSamples, kHistorySamples) : kFrameSamples - 1 - lastSound;
    a.oldest = (a.oldest + kFrameSamples) % kHistorySamples;
    const float* newest = a.history.data() + a.oldest + kHistorySamples; // one past the newest sample

    for (auto& window : a.windows)
    {
        // A window of zeros transforms to zeros (every product and sum of zeros is a zero, and
        // the magnitude of a signed zero is +0), which the spectrum holds already after the
        // first such frame: digital silence, as between a host's regions, costs no transform.
        if (a.silentSamples >= window.length || (&window == &a.windows[2] && !analyseLong))
        {
            if (!window.silent)
                window.spectrum.fill(0.0f);
            window.silent = true;
            continue;
        }
        window.silent = false;
        WindowedSamples(newest - window.length, window.coefficients, window.length, window.frame.data());

        a.transform.forward(window.frame.data(), a.bins.data());

        // Twice each bin's magnitude, with the DC and Nyquist terms folded together into bin 0,
        // which is the layout the trackers were tuned on. The squares are summed in double so
        // that loud input cannot overflow them.
        const double scale = 1.0 / double(window.length);
        const auto* bins = a.bins.data();
        window.spectrum[0] = float(Magnitude(bins[0].real(), bins[kSpectrumBins].real()) * scale);
        ScaledMagnitudes(bins + 1, kSpectrumBins - 1, scale, window.spectrum.data() + 1);
    }

    spectra.longSpectrum = a.windows[2].spectrum.data();
    spectra.mediumSpectrum = a.windows[1].spectrum.data();
    spectra.shortSpectrum = a.windows[0].spectrum.data();
    spectra.longSilent = a.windows[2].silent;
    spectra.mediumSilent = a.windows[1].silent;
    spectra.shortSilent = a.windows[0].silent;

    // Level: the strongest medium-spectrum bin from 70 Hz up to bin 511.
    float peak = 0.0f;
    if (rate > 0.0)
    {
        const long first = std::lround(4096.0 / rate * 70.0);
        for (long k = std::max(first, 0L); k <= 511; ++k)
            peak = std::max(peak, spectra.mediumSpectrum[k]);
    }
    levelDb.store(peak > 0.0f ? std::max(float(20.0 * std::log10(double(peak))), -100.0f) : -100.0f,
                  std::memory_order_relaxed);
}

} // namespace ambrin
