#include "modules/umber/SplitterVoice.h"

#include "modules/instruments/Wavetables.h"
#include "modules/umber/WideLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ambrin {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLn2 = 0.69314718055995;
constexpr int kLowestTableNote = 20;
constexpr int kHighestTableNote = 73;
constexpr int kTableRowsWalked = 1000;

// Coefficients of a trapezoidal state-variable band-pass at 1 kHz and 44.1 kHz, Q 23.9: what
// a band holds until the first Update tunes it.
void SetInitialBands(SplitterVoiceRenderer::Bank& bank) noexcept
{
    for (int h = 0; h < SplitterVoiceRenderer::kBandLanes; ++h)
    {
        bank.ic1[h] = 0.0;
        bank.ic2[h] = 0.0;
        bank.g[h] = 0.0713586808669493;
        bank.k[h] = 0.04176560280224924;
        bank.a1[h] = 0.9919922421649457;
        bank.a2[h] = 0.07078725783113785;
        bank.a3[h] = 0.005051285341018623;
    }
}

// The amplitude of each table byte: (byte - 250) / 2.5 dB, 0 at -100 dB and below.
struct TableLevels
{
    TableLevels() noexcept
    {
        for (int byte = 0; byte < 256; ++byte)
        {
            const double dB = (byte - 250.0) / 2.5;
            amplitude[byte] = dB > -100.0 ? std::pow(10.0, 0.05 * dB) : 0.0;
        }
    }
    double amplitude[256];
};
const TableLevels kTableLevels;

double PitchRatio(double pitch) noexcept { return std::exp((pitch + 3.0) / 12.0 * kLn2); }

// The note's frequency from its latest pitch, or once released from the rounded mean of its
// latest min(age, 19) pitches, so that the release holds a steady semitone.
double PartialFrequency(const NoteRecord& r, bool released) noexcept
{
    double p = r.pitchRing.Latest();
    if (released)
    {
        const int n = std::clamp(r.age, 1, 19);
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
            sum += r.pitchRing.Back(k);
        p = std::floor(sum / n + 0.5);
    }
    return 6.875 * PitchRatio(p);
}

#if defined(AMBRIN_AVX_PATHS)
// The lane sums of four vectors, (l0 + l1) + (l2 + l3) each, as one vector.
__attribute__((target("avx"), always_inline)) inline __m256d HorizontalSums(__m256d v0, __m256d v1, __m256d v2,
                                                                            __m256d v3) noexcept
{
    const __m256d a = _mm256_hadd_pd(v0, v1); // v0 01, v1 01, v0 23, v1 23
    const __m256d b = _mm256_hadd_pd(v2, v3);
    return _mm256_add_pd(_mm256_permute2f128_pd(a, b, 0x20), _mm256_permute2f128_pd(a, b, 0x31));
}

// The lane sums of eight vectors of eight, as one vector.
__attribute__((target("avx"), always_inline)) inline __m256 HorizontalSums(const float* rows) noexcept
{
    const __m256 a = _mm256_hadd_ps(_mm256_load_ps(rows), _mm256_load_ps(rows + 8));
    const __m256 b = _mm256_hadd_ps(_mm256_load_ps(rows + 16), _mm256_load_ps(rows + 24));
    const __m256 c = _mm256_hadd_ps(_mm256_load_ps(rows + 32), _mm256_load_ps(rows + 40));
    const __m256 d = _mm256_hadd_ps(_mm256_load_ps(rows + 48), _mm256_load_ps(rows + 56));
    const __m256 low = _mm256_hadd_ps(a, b); // rows 0 .. 3, each half apart
    const __m256 high = _mm256_hadd_ps(c, d);
    return _mm256_add_ps(_mm256_permute2f128_ps(low, high, 0x20), _mm256_permute2f128_ps(low, high, 0x31));
}

// sin(pi t) = t (c0 + c1 t^2 + ...), the Taylor series to t^19: within 1e-15 for |t| <= 0.5.
constexpr double kSineTerms[] = {3.141592653589793,      -5.167712780049969,      2.550164039877345,
                                 -0.5992645293207919,    0.08214588661112819,     -0.007370430945714348,
                                 0.00046630280576761234, -2.1915353447830204e-05, 7.952054001475508e-07,
                                 -2.2948428997269856e-08};

// sin(2 pi p) of phases p in turns: the nearest whole turn taken off, the half turn folded into
// a quarter and the series.
__attribute__((target("avx,fma"), always_inline)) inline __m256d SineOfTurns(__m256d p) noexcept
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d whole = _mm256_round_pd(p, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d y = _mm256_add_pd(_mm256_sub_pd(p, whole), _mm256_sub_pd(p, whole)); // half turns, -1 .. 1
    const __m256d a = _mm256_min_pd(_mm256_andnot_pd(sign, y), one);
    const __m256d t = _mm256_min_pd(_mm256_sub_pd(one, a), a);
    const __m256d t2 = _mm256_mul_pd(t, t);
    __m256d s = _mm256_set1_pd(kSineTerms[9]);
    for (int k = 8; k >= 0; --k)
        s = _mm256_fmadd_pd(t2, s, _mm256_set1_pd(kSineTerms[k]));
    const __m256d v = _mm256_mul_pd(s, t);
    return _mm256_or_pd(v, _mm256_and_pd(sign, y));
}
#endif

// Bank A over count samples of x: every band at once, sample after sample; tonal[t] gets the
// bands that still sound through their resonator (F 0), gain times band-pass times envelope,
// summed in rising order, and T the last sample's terms.
struct BankAPass
{
    SplitterVoiceRenderer::Bank& a;
    const std::uint8_t* F;
    const double* gain; // G of the bands, 0 where F is 1
    const double* e;
    float* T;

    [[gnu::always_inline]] inline void Sum(const double* gb, int t, int count, double* tonal) const noexcept
    {
        double o1 = 0.0;
        for (int h = 1; h < SplitterVoiceRenderer::kResonators; ++h)
            if (F[h] == 0)
            {
                const double term = gb[h] * e[t];
                if (t == count - 1)
                    T[h] = static_cast<float>(term);
                o1 += term;
            }
        tonal[t] = o1;
    }

    void Run(const float* x, double* tonal, int count) const noexcept
    {
        alignas(32) double gb[SplitterVoiceRenderer::kBandLanes];
        for (int t = 0; t < count; ++t)
        {
            const double input = x[t];
            for (int h = 0; h < SplitterVoiceRenderer::kBandLanes; ++h)
            {
                const double q3 = input - a.ic2[h];
                const double q1 = a.a1[h] * a.ic1[h] + a.a2[h] * q3;
                const double q2 = a.ic2[h] + a.a2[h] * a.ic1[h] + a.a3[h] * q3;
                a.ic1[h] = 2.0 * q1 - a.ic1[h];
                a.ic2[h] = 2.0 * q2 - a.ic2[h];
                gb[h] = gain[h] * (a.k[h] * q1);
            }
            Sum(gb, t, count, tonal);
        }
    }

#if defined(AMBRIN_AVX_PATHS)
    // The same operations four bands at a time (no fused multiply-add: the same roundings).
    __attribute__((target("avx"))) void RunAvx(const float* x, double* tonal, int count) const noexcept
    {
        constexpr int kVectors = SplitterVoiceRenderer::kBandLanes / 4;
        __m256d ic1[kVectors], ic2[kVectors];
        for (int v = 0; v < kVectors; ++v)
        {
            ic1[v] = _mm256_load_pd(a.ic1 + 4 * v);
            ic2[v] = _mm256_load_pd(a.ic2 + 4 * v);
        }
        // Sum's bands, and its terms worked out four at a time.
        int bands[SplitterVoiceRenderer::kResonators];
        int bandCount = 0;
        for (int h = 1; h < SplitterVoiceRenderer::kResonators; ++h)
            if (F[h] == 0)
                bands[bandCount++] = h;
        const __m256d two = _mm256_set1_pd(2.0);
        alignas(32) double terms[SplitterVoiceRenderer::kBandLanes];
        for (int t = 0; t < count; ++t)
        {
            const __m256d input = _mm256_set1_pd(static_cast<double>(x[t]));
            const __m256d envelope = _mm256_set1_pd(e[t]);
            for (int v = 0; v < kVectors; ++v)
            {
                const __m256d a1 = _mm256_load_pd(a.a1 + 4 * v);
                const __m256d a2 = _mm256_load_pd(a.a2 + 4 * v);
                const __m256d a3 = _mm256_load_pd(a.a3 + 4 * v);
                const __m256d q3 = _mm256_sub_pd(input, ic2[v]);
                const __m256d q1 = _mm256_add_pd(_mm256_mul_pd(a1, ic1[v]), _mm256_mul_pd(a2, q3));
                const __m256d q2 =
                    _mm256_add_pd(_mm256_add_pd(ic2[v], _mm256_mul_pd(a2, ic1[v])), _mm256_mul_pd(a3, q3));
                ic1[v] = _mm256_sub_pd(_mm256_mul_pd(two, q1), ic1[v]);
                ic2[v] = _mm256_sub_pd(_mm256_mul_pd(two, q2), ic2[v]);
                const __m256d bp = _mm256_mul_pd(_mm256_load_pd(a.k + 4 * v), q1);
                _mm256_store_pd(terms + 4 * v,
                                _mm256_mul_pd(_mm256_mul_pd(_mm256_load_pd(gain + 4 * v), bp), envelope));
            }
            double o1 = 0.0;
            for (int b = 0; b < bandCount; ++b)
                o1 += terms[bands[b]];
            tonal[t] = o1;
        }
        for (int b = 0; count > 0 && b < bandCount; ++b) // the last sample's, as Sum keeps them
            T[bands[b]] = static_cast<float>(terms[bands[b]]);
        for (int v = 0; v < kVectors; ++v)
        {
            _mm256_store_pd(a.ic1 + 4 * v, ic1[v]);
            _mm256_store_pd(a.ic2 + 4 * v, ic2[v]);
        }
    }

    // One sample of every band, fused: the band-passes' terms gk q1 summed as vectors.
    __attribute__((target("avx,fma"), always_inline)) inline __m256d
    StepFused(double input, __m256d* ic1, __m256d* ic2, const __m256d* gk, __m256d* q1) const noexcept
    {
        const __m256d two = _mm256_set1_pd(2.0);
        const __m256d in = _mm256_set1_pd(input);
        __m256d acc = _mm256_setzero_pd();
        for (int v = 0; v < SplitterVoiceRenderer::kBandLanes / 4; ++v)
        {
            const __m256d a2 = _mm256_load_pd(a.a2 + 4 * v);
            const __m256d q3 = _mm256_sub_pd(in, ic2[v]);
            q1[v] = _mm256_fmadd_pd(a2, q3, _mm256_mul_pd(_mm256_load_pd(a.a1 + 4 * v), ic1[v]));
            const __m256d q2 = _mm256_fmadd_pd(_mm256_load_pd(a.a3 + 4 * v), q3, _mm256_fmadd_pd(a2, ic1[v], ic2[v]));
            ic1[v] = _mm256_fmsub_pd(two, q1[v], ic1[v]);
            ic2[v] = _mm256_fmsub_pd(two, q2, ic2[v]);
            acc = _mm256_fmadd_pd(gk[v], q1[v], acc);
        }
        return acc;
    }

    // Run's bands with fused multiply-adds: each sample's terms summed as vectors and then
    // across their lanes, times the envelope once; T as Sum keeps it.
    __attribute__((target("avx,fma"))) void RunFused(const float* x, double* tonal, int count) const noexcept
    {
        constexpr int kVectors = SplitterVoiceRenderer::kBandLanes / 4;
        __m256d ic1[kVectors], ic2[kVectors], gk[kVectors];
        for (int v = 0; v < kVectors; ++v)
        {
            ic1[v] = _mm256_load_pd(a.ic1 + 4 * v);
            ic2[v] = _mm256_load_pd(a.ic2 + 4 * v);
            gk[v] = _mm256_mul_pd(_mm256_load_pd(gain + 4 * v), _mm256_load_pd(a.k + 4 * v));
        }
        __m256d q1[kVectors] = {};
        int t = 0;
        for (; t + 4 <= count; t += 4)
        {
            const __m256d s0 = StepFused(x[t], ic1, ic2, gk, q1), s1 = StepFused(x[t + 1], ic1, ic2, gk, q1);
            const __m256d s2 = StepFused(x[t + 2], ic1, ic2, gk, q1), s3 = StepFused(x[t + 3], ic1, ic2, gk, q1);
            _mm256_storeu_pd(tonal + t, _mm256_mul_pd(HorizontalSums(s0, s1, s2, s3), _mm256_loadu_pd(e + t)));
        }
        for (; t < count; ++t)
        {
            alignas(32) double lanes[4];
            _mm256_store_pd(lanes, StepFused(x[t], ic1, ic2, gk, q1));
            tonal[t] = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) * e[t];
        }
        alignas(32) double last[SplitterVoiceRenderer::kBandLanes];
        for (int v = 0; v < kVectors; ++v)
        {
            _mm256_store_pd(last + 4 * v, q1[v]);
            _mm256_store_pd(a.ic1 + 4 * v, ic1[v]);
            _mm256_store_pd(a.ic2 + 4 * v, ic2[v]);
        }
        for (int h = 1; count > 0 && h < SplitterVoiceRenderer::kResonators; ++h)
            if (F[h] == 0)
                T[h] = static_cast<float>(gain[h] * (a.k[h] * last[h]) * e[count - 1]);
    }
#endif
};

// The partials of count samples as rotating phasors in groups of eight lanes, each group's
// lanes summed apart and the eight sums added in lane order; after every sample each
// amplitude takes its step (lanes past the last partial have step 0 and stay as they are).
struct PartialPass
{
    static constexpr int kLanes = 8;
    static constexpr int kSteppedLanes = 104; // 0 .. 99 in whole groups; 0 and 100 .. 103 never step

    float* re;
    float* im;
    const float* rotRe;
    const float* rotIm;
    const float* mask;
    float* A;
    const float* D;
    int groups;
    const double* e;

    void Run(double* tonal, int count) const noexcept
    {
        for (int t = 0; t < count; ++t)
        {
            float lanes[kLanes] = {};
            for (int g = 0; g < groups; ++g)
                for (int j = 0; j < kLanes; ++j)
                {
                    const int i = g * kLanes + j;
                    lanes[j] += im[i] * A[i] * mask[i];
                    const float nr = re[i] * rotRe[i] - im[i] * rotIm[i];
                    im[i] = re[i] * rotIm[i] + im[i] * rotRe[i];
                    re[i] = nr;
                }
            float partials = 0.0f;
            for (float v : lanes)
                partials += v;
            tonal[t] += static_cast<double>(partials) * e[t];
            for (int i = 0; i < kSteppedLanes; ++i)
                A[i] = std::max(A[i] + D[i], 0.0f);
        }
    }

#if defined(AMBRIN_AVX_PATHS)
    // Run's operations group by group along the samples, two groups at a time with their
    // state in registers. Each sample's eight lane sums gather in `sums` in group order, as
    // Run adds them within a sample, and are then summed lane by lane as Run sums them.
    __attribute__((target("avx"))) void RunAvx(double* tonal, int count) const noexcept
    {
        constexpr int kChunk = 64;
        alignas(32) float sums[kChunk * kLanes];
        const __m256 zero = _mm256_setzero_ps();
        for (int c = 0; c < count; c += kChunk)
        {
            const int n = std::min(kChunk, count - c);
            for (int t = 0; t < n; ++t)
                _mm256_store_ps(sums + t * kLanes, zero);
            int g = 0;
            for (; g + 1 < groups; g += 2)
                RunPairAvx(g * kLanes, sums, n);
            if (g < groups)
                RunGroupAvx(g * kLanes, sums, n);
            StepAmplitudesAvx(A, D, groups, n);
            for (int t = 0; t < n; ++t)
            {
                float partials = 0.0f;
                for (int j = 0; j < kLanes; ++j)
                    partials += sums[t * kLanes + j];
                tonal[c + t] += static_cast<double>(partials) * e[c + t];
            }
        }
    }

    // n samples of amplitude steps on the groups from `first` on, which do not sound; up to
    // four groups at once, so that their steps overlap.
    __attribute__((target("avx"))) static void StepAmplitudesAvx(float* A, const float* D, int first, int n) noexcept
    {
        constexpr int kGroups = kSteppedLanes / kLanes;
        int h = first;
        for (; h + 4 <= kGroups; h += 4)
            StepGroupsAvx<4>(A + h * kLanes, D + h * kLanes, n);
        switch (kGroups - h)
        {
        case 3: StepGroupsAvx<3>(A + h * kLanes, D + h * kLanes, n); break;
        case 2: StepGroupsAvx<2>(A + h * kLanes, D + h * kLanes, n); break;
        case 1: StepGroupsAvx<1>(A + h * kLanes, D + h * kLanes, n); break;
        default: break;
        }
    }

    template <int G>
    __attribute__((target("avx"))) static void StepGroupsAvx(float* A, const float* D, int n) noexcept
    {
        const __m256 zero = _mm256_setzero_ps();
        __m256 a[G], d[G];
        for (int g = 0; g < G; ++g)
        {
            a[g] = _mm256_loadu_ps(A + g * kLanes);
            d[g] = _mm256_loadu_ps(D + g * kLanes);
        }
        for (int t = 0; t < n; ++t)
            for (int g = 0; g < G; ++g)
                a[g] = _mm256_max_ps(zero, _mm256_add_ps(a[g], d[g]));
        for (int g = 0; g < G; ++g)
            _mm256_storeu_ps(A + g * kLanes, a[g]);
    }

    // One sample's work on the group at lane i: its part of the sum, its phasors turned and
    // its amplitudes stepped. max(0, x) keeps x where x is not a number or -0, as
    // std::max(x, 0) does.
    __attribute__((target("avx"), always_inline)) static inline void
    StepAvx(__m256& r, __m256& m, __m256& a, __m256 rr, __m256 ri, __m256 k, __m256 d, __m256& sum) noexcept
    {
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_mul_ps(m, a), k));
        const __m256 nr = _mm256_sub_ps(_mm256_mul_ps(r, rr), _mm256_mul_ps(m, ri));
        m = _mm256_add_ps(_mm256_mul_ps(r, ri), _mm256_mul_ps(m, rr));
        r = nr;
        a = _mm256_max_ps(_mm256_setzero_ps(), _mm256_add_ps(a, d));
    }

    __attribute__((target("avx"))) void RunGroupAvx(int i, float* sums, int n) const noexcept
    {
        __m256 r = _mm256_load_ps(re + i), m = _mm256_load_ps(im + i), a = _mm256_loadu_ps(A + i);
        const __m256 rr = _mm256_load_ps(rotRe + i), ri = _mm256_load_ps(rotIm + i);
        const __m256 k = _mm256_load_ps(mask + i), d = _mm256_loadu_ps(D + i);
        for (int t = 0; t < n; ++t)
        {
            __m256 sum = _mm256_load_ps(sums + t * kLanes);
            StepAvx(r, m, a, rr, ri, k, d, sum);
            _mm256_store_ps(sums + t * kLanes, sum);
        }
        _mm256_store_ps(re + i, r);
        _mm256_store_ps(im + i, m);
        _mm256_storeu_ps(A + i, a);
    }

    __attribute__((target("avx"))) void RunPairAvx(int i, float* sums, int n) const noexcept
    {
        const int j = i + kLanes;
        __m256 r0 = _mm256_load_ps(re + i), m0 = _mm256_load_ps(im + i), a0 = _mm256_loadu_ps(A + i);
        __m256 r1 = _mm256_load_ps(re + j), m1 = _mm256_load_ps(im + j), a1 = _mm256_loadu_ps(A + j);
        const __m256 rr0 = _mm256_load_ps(rotRe + i), ri0 = _mm256_load_ps(rotIm + i);
        const __m256 rr1 = _mm256_load_ps(rotRe + j), ri1 = _mm256_load_ps(rotIm + j);
        const __m256 k0 = _mm256_load_ps(mask + i), d0 = _mm256_loadu_ps(D + i);
        const __m256 k1 = _mm256_load_ps(mask + j), d1 = _mm256_loadu_ps(D + j);
        for (int t = 0; t < n; ++t)
        {
            __m256 sum = _mm256_load_ps(sums + t * kLanes);
            StepAvx(r0, m0, a0, rr0, ri0, k0, d0, sum);
            StepAvx(r1, m1, a1, rr1, ri1, k1, d1, sum);
            _mm256_store_ps(sums + t * kLanes, sum);
        }
        _mm256_store_ps(re + i, r0);
        _mm256_store_ps(im + i, m0);
        _mm256_storeu_ps(A + i, a0);
        _mm256_store_ps(re + j, r1);
        _mm256_store_ps(im + j, m1);
        _mm256_storeu_ps(A + j, a1);
    }
#endif
};

#if defined(AMBRIN_AVX_PATHS)
// The fused loops' partials: every lane a two-term recurrence on its sine (see
// PrepareRecurrences; silent lanes hold 0), groups of eight lanes summed as vectors along the
// samples, two groups at a time, and each sample's eight lane sums added in a tree.
struct RecurrencePass
{
    static constexpr int kLanes = PartialPass::kLanes;

    float* s;
    float* d;
    const float* c;
    float* A;
    const float* D;
    int groups;
    const double* e;

    __attribute__((target("avx,fma"), always_inline)) static inline void
    Step(__m256& sine, __m256& difference, __m256& a, __m256 curvature, __m256 da, __m256& sum) noexcept
    {
        sum = _mm256_fmadd_ps(sine, a, sum);
        difference = _mm256_fnmadd_ps(curvature, sine, difference);
        sine = _mm256_add_ps(sine, difference);
        a = _mm256_max_ps(_mm256_setzero_ps(), _mm256_add_ps(a, da));
    }

    // n steps of the amplitudes past the sounding groups at once: after the first step an
    // amplitude is never below 0, so that the clamp of the others holds only at the end.
    __attribute__((target("avx,fma"))) void StepSilentAmplitudes(int n) const noexcept
    {
        const __m256 zero = _mm256_setzero_ps();
        const __m256 rest = _mm256_set1_ps(static_cast<float>(n - 1));
        for (int i = groups * kLanes; i < PartialPass::kSteppedLanes; i += kLanes)
        {
            const __m256 da = _mm256_loadu_ps(D + i);
            const __m256 first = _mm256_max_ps(zero, _mm256_add_ps(_mm256_loadu_ps(A + i), da));
            _mm256_storeu_ps(A + i, _mm256_max_ps(zero, _mm256_fmadd_ps(rest, da, first)));
        }
    }

    // n samples of the G groups from lane i on, their state in registers.
    template <int G>
    __attribute__((target("avx,fma"))) void RunGroups(int i, float* sums, int n) const noexcept
    {
        __m256 sv[G], dv[G], av[G], cv[G], dav[G];
        for (int g = 0; g < G; ++g)
        {
            const int at = i + g * kLanes;
            sv[g] = _mm256_load_ps(s + at);
            dv[g] = _mm256_load_ps(d + at);
            av[g] = _mm256_loadu_ps(A + at);
            cv[g] = _mm256_load_ps(c + at);
            dav[g] = _mm256_loadu_ps(D + at);
        }
        for (int t = 0; t < n; ++t)
        {
            __m256 sum = _mm256_load_ps(sums + t * kLanes);
            for (int g = 0; g < G; ++g)
                Step(sv[g], dv[g], av[g], cv[g], dav[g], sum);
            _mm256_store_ps(sums + t * kLanes, sum);
        }
        for (int g = 0; g < G; ++g)
        {
            const int at = i + g * kLanes;
            _mm256_store_ps(s + at, sv[g]);
            _mm256_store_ps(d + at, dv[g]);
            _mm256_storeu_ps(A + at, av[g]);
        }
    }

    __attribute__((target("avx,fma"))) void Run(double* tonal, int count) const noexcept
    {
        constexpr int kChunk = 64;
        alignas(32) float sums[kChunk * kLanes];
        for (int first = 0; first < count; first += kChunk)
        {
            const int n = std::min(kChunk, count - first);
            for (int t = 0; t < n; ++t)
                _mm256_store_ps(sums + t * kLanes, _mm256_setzero_ps());
            int g = 0;
            for (; g + 4 <= groups; g += 4)
                RunGroups<4>(g * kLanes, sums, n);
            switch (groups - g)
            {
            case 3: RunGroups<3>(g * kLanes, sums, n); break;
            case 2: RunGroups<2>(g * kLanes, sums, n); break;
            case 1: RunGroups<1>(g * kLanes, sums, n); break;
            default: break;
            }
            StepSilentAmplitudes(n);
            double* out = tonal + first;
            const double* envelope = e + first;
            int t = 0;
            for (; t + kLanes <= n; t += kLanes)
            {
                const __m256 partials = HorizontalSums(sums + t * kLanes);
                const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(partials));
                const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(partials, 1));
                _mm256_storeu_pd(out + t,
                                 _mm256_fmadd_pd(low, _mm256_loadu_pd(envelope + t), _mm256_loadu_pd(out + t)));
                _mm256_storeu_pd(out + t + 4, _mm256_fmadd_pd(high, _mm256_loadu_pd(envelope + t + 4),
                                                              _mm256_loadu_pd(out + t + 4)));
            }
            for (; t < n; ++t)
            {
                float partials = 0.0f;
                for (int j = 0; j < kLanes; ++j)
                    partials += sums[t * kLanes + j];
                out[t] += static_cast<double>(partials) * envelope[t];
            }
        }
    }
};
#endif

// Bank B in series on the chain y (in place): band h of sample t needs band h - 1 of the same
// sample and its own state from sample t - 1, so the bands run along diagonals, band h on
// sample d - h + 1; the bands of one diagonal are independent of each other.
struct ChainPass
{
    static constexpr int kBands = SplitterVoiceRenderer::kResonators - 1;

    SplitterVoiceRenderer::Bank& b;
    const double* e;
    double* y;
    int count;

    [[gnu::always_inline]] inline void Band(int h, int t) const noexcept
    {
        const double v = y[t];
        const double s3 = v - b.ic2[h];
        const double s1 = b.a1[h] * b.ic1[h] + b.a2[h] * s3;
        const double s2 = b.ic2[h] + b.a2[h] * b.ic1[h] + b.a3[h] * s3;
        b.ic1[h] = 2.0 * s1 - b.ic1[h];
        b.ic2[h] = 2.0 * s2 - b.ic2[h];
        y[t] = v - e[t] * (b.k[h] * s1);
    }

    // Diagonals from .. to - 1.
    void Diagonals(int from, int to) const noexcept
    {
        for (int d = from; d < to; ++d)
        {
            const int first = std::max(1, d - count + 2);
            const int last = std::min(kBands, d + 1);
            for (int h = first; h <= last; ++h)
                Band(h, d - h + 1);
        }
    }

    void Run() const noexcept { Diagonals(0, count + kBands - 1); }

#if defined(AMBRIN_AVX_PATHS)
    // The diagonals on which every band has a sample run as three vectors of four bands (band
    // 0 of the first vector does nothing that is kept), the samples in flight handed up one
    // band between diagonals; the first and last few diagonals run band by band.
    __attribute__((target("avx"))) void RunAvx() const noexcept { RunWide(); }
    // The same where the compiler may fuse its multiplies and adds.
    __attribute__((target("avx,fma"))) void RunFused() const noexcept { RunWide(); }

    __attribute__((target("avx"), always_inline)) inline void RunWide() const noexcept
    {
        if (count < kBands)
        {
            Run();
            return;
        }
        Diagonals(0, kBands - 1);
        constexpr int kVectors = SplitterVoiceRenderer::kBandLanes / 4;
        // The envelope backwards with one leading 0, so that the four bands of a vector find
        // their samples' envelopes in four ascending places.
        alignas(32) double reversed[SplitterVoiceRenderer::kMaxBlock + 1 + 4];
        reversed[0] = 0.0;
        for (int t = 0; t < count; ++t)
            reversed[count - t] = e[t];
        __m256d ic1[kVectors], ic2[kVectors];
        for (int v = 0; v < kVectors; ++v)
        {
            ic1[v] = _mm256_load_pd(b.ic1 + 4 * v);
            ic2[v] = _mm256_load_pd(b.ic2 + 4 * v);
        }
        // Band h's sample at diagonal d0 is d0 - h + 1, holding band h - 1's output.
        const int d0 = kBands - 1;
        alignas(32) double flight[SplitterVoiceRenderer::kBandLanes] = {};
        for (int h = 1; h <= kBands; ++h)
            flight[h] = y[d0 - h + 1];
        __m256d in[kVectors];
        for (int v = 0; v < kVectors; ++v)
            in[v] = _mm256_load_pd(flight + 4 * v);
        const __m256d two = _mm256_set1_pd(2.0);
        for (int d = d0; d < count; ++d)
        {
            __m256d out[kVectors];
            for (int v = 0; v < kVectors; ++v)
            {
                const __m256d a1 = _mm256_load_pd(b.a1 + 4 * v);
                const __m256d a2 = _mm256_load_pd(b.a2 + 4 * v);
                const __m256d s3 = _mm256_sub_pd(in[v], ic2[v]);
                const __m256d s1 = _mm256_add_pd(_mm256_mul_pd(a1, ic1[v]), _mm256_mul_pd(a2, s3));
                const __m256d s2 = _mm256_add_pd(_mm256_add_pd(ic2[v], _mm256_mul_pd(a2, ic1[v])),
                                                 _mm256_mul_pd(_mm256_load_pd(b.a3 + 4 * v), s3));
                ic1[v] = _mm256_sub_pd(_mm256_mul_pd(two, s1), ic1[v]);
                ic2[v] = _mm256_sub_pd(_mm256_mul_pd(two, s2), ic2[v]);
                const __m256d envelope = _mm256_loadu_pd(reversed + count - 1 - d + 4 * v);
                out[v] = _mm256_sub_pd(in[v], _mm256_mul_pd(envelope, _mm256_mul_pd(_mm256_load_pd(b.k + 4 * v), s1)));
            }
            // The last band's output is the chain value of sample d - kBands + 1.
            y[d - kBands + 1] = _mm_cvtsd_f64(_mm_unpackhi_pd(_mm256_extractf128_pd(out[kVectors - 1], 1),
                                                              _mm256_extractf128_pd(out[kVectors - 1], 1)));
            // One band up: band h takes band h - 1's output; band 1 the next sample's input.
            const __m256d next = _mm256_set1_pd(d + 1 < count ? y[d + 1] : 0.0);
            for (int v = kVectors - 1; v > 0; --v)
                in[v] = _mm256_shuffle_pd(_mm256_permute2f128_pd(out[v - 1], out[v], 0x21), out[v], 0x5);
            in[0] =
                _mm256_blend_pd(_mm256_shuffle_pd(_mm256_permute2f128_pd(next, out[0], 0x21), out[0], 0x5), next, 0x2);
        }
        // The samples in flight back in place for the last diagonals.
        for (int v = 0; v < kVectors; ++v)
        {
            _mm256_store_pd(flight + 4 * v, in[v]);
            _mm256_store_pd(b.ic1 + 4 * v, ic1[v]);
            _mm256_store_pd(b.ic2 + 4 * v, ic2[v]);
        }
        for (int h = 2; h <= kBands; ++h)
            y[count - h + 1] = flight[h];
        Diagonals(count, count + kBands - 1);
    }
#endif
};

#if defined(AMBRIN_AVX_PATHS)
// The fused loops' partials from their phases P and steps inc in turns. With x = sin(pi w) and y = cos(pi w) for the step w in turns: s = sin(2 pi P),
// d = s - sin(2 pi (P - w)) = 2 x cos(2 pi P - pi w), c = 4 x^2. The difference form keeps
// low partials accurate in single precision, where 2 cos(2 pi w) would lose their frequency.
// Slots past partial `last` have no step and do not sound: they hold 0 without their sines.
__attribute__((target("avx,fma"))) void PrepareRecurrences(const float* P, const float* mask, const double* inc,
                                                           int last, float* sine, float* difference,
                                                           float* curvature) noexcept
{
    const __m256d quarter = _mm256_set1_pd(0.25);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d two = _mm256_set1_pd(2.0);
    const int slots = std::min(SplitterVoiceRenderer::kPartialSlots, (std::max(last, 0) + 4) / 4 * 4);
    std::fill(sine + slots, sine + SplitterVoiceRenderer::kPartialSlots, 0.0f);
    std::fill(difference + slots, difference + SplitterVoiceRenderer::kPartialSlots, 0.0f);
    std::fill(curvature + slots, curvature + SplitterVoiceRenderer::kPartialSlots, 0.0f);
    for (int i = 0; i < slots; i += 4)
    {
        const __m256d p = _mm256_cvtps_pd(_mm_loadu_ps(P + i));
        const __m256d w = _mm256_mul_pd(_mm256_load_pd(inc + i), half);
        const __m256d sp = SineOfTurns(p), cp = SineOfTurns(_mm256_add_pd(p, quarter));
        const __m256d x = SineOfTurns(w), y = SineOfTurns(_mm256_add_pd(w, quarter));
        const __m256d shifted = _mm256_fmadd_pd(sp, x, _mm256_mul_pd(cp, y)); // cos(2 pi P - pi w)
        const __m256d d = _mm256_mul_pd(_mm256_mul_pd(two, x), shifted);
        const __m256d c = _mm256_mul_pd(_mm256_mul_pd(two, x), _mm256_mul_pd(two, x));
        // Lanes that do not sound hold 0 and stay at 0.
        const __m256d active = _mm256_cmp_pd(_mm256_cvtps_pd(_mm_load_ps(mask + i)), _mm256_setzero_pd(), _CMP_NEQ_OQ);
        _mm_store_ps(sine + i, _mm256_cvtpd_ps(_mm256_and_pd(active, sp)));
        _mm_store_ps(difference + i, _mm256_cvtpd_ps(_mm256_and_pd(active, d)));
        _mm_store_ps(curvature + i, _mm256_cvtpd_ps(c));
    }
}
#endif

#if defined(AMBRIN_AVX_PATHS)
// SettlePhases' loop four phases at a time, with its operations: P[h] for h = 1 .. last moves
// on by samples steps and keeps its fraction.
__attribute__((target("avx"))) void SettlePhasesAvx(float* P, const double* step, int last, int samples) noexcept
{
    const __m256d count = _mm256_set1_pd(static_cast<double>(samples));
    const __m128i first = _mm_set1_epi32(0);
    const __m128i end = _mm_set1_epi32(last + 1);
    for (int i = 0; i <= last; i += 4)
    {
        const __m128i lane = _mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3));
        const __m128 moves = _mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(lane, first), _mm_cmplt_epi32(lane, end)));
        const __m128 before = _mm_loadu_ps(P + i);
        const __m256d p = _mm256_add_pd(_mm256_cvtps_pd(before), _mm256_mul_pd(count, _mm256_loadu_pd(step + i)));
        const __m128 after =
            _mm256_cvtpd_ps(_mm256_sub_pd(p, _mm256_round_pd(p, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)));
        _mm_storeu_ps(P + i, _mm_blendv_ps(before, after, moves));
    }
}
#endif

#if defined(AMBRIN_AVX_PATHS)
// Update's steps for four partials past the resonators that sound as partials (their weight
// is 1), with its operations: the table level rampPressure x (sustain x amplitude x pressure)
// / 128 / 128 (0 without a table) times the envelope, reached over count samples from A.
__attribute__((target("avx"))) void StepTowardsLevelsAvx(const std::uint8_t* levels, double rampPressure,
                                                         double sustain, double pressure, double envelope,
                                                         const float* A, float* D, float count) noexcept
{
    __m256d level = _mm256_setzero_pd();
    if (levels != nullptr)
    {
        const double* table = kTableLevels.amplitude;
        const __m256d a = _mm256_setr_pd(table[levels[0]], table[levels[1]], table[levels[2]], table[levels[3]]);
        const __m256d inner = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(sustain), a), _mm256_set1_pd(pressure));
        const __m256d scale = _mm256_set1_pd(128.0);
        level = _mm256_div_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(rampPressure), inner), scale), scale);
    }
    const __m128 target = _mm256_cvtpd_ps(_mm256_mul_pd(level, _mm256_set1_pd(envelope)));
    _mm_storeu_ps(D, _mm_div_ps(_mm_sub_ps(target, _mm_loadu_ps(A)), _mm_set1_ps(count)));
}
#endif

// The partials 1 .. n of the fundamental f below the limit (h f rounded to a float at most
// kPartialLimitHz), at most 99: as counting up to the first one above it, since h f rises.
int PartialsBelowLimit(double f) noexcept
{
    constexpr int kLast = SplitterVoiceRenderer::kLastPartial;
    const auto above = [f](int h) { return static_cast<float>(h * f) > SplitterVoiceRenderer::kPartialLimitHz; };
    // Where f is not above 0 no partial is above the limit.
    int n =
        f > 0.0 ? static_cast<int>(std::clamp(SplitterVoiceRenderer::kPartialLimitHz / f, 0.0, double(kLast))) : kLast;
    while (n < kLast && !above(n + 1))
        ++n;
    while (n > 0 && above(n))
        --n;
    return n;
}

#if defined(AMBRIN_AVX_PATHS)
// PreparePhasors' steps and marks four slots at a time, with its operations: slot h of 1 ..
// count steps h f / rate turns a sample (0 elsewhere, or without a rate), and sounds where
// it is a partial (F 1) that is above 0 or rising. The groups of lanes up to the last that
// sounds.
__attribute__((target("avx"))) int MarkPartialsAvx(double f, double rate, int count, const std::uint8_t* F,
                                                   const float* A, const float* D, double* inc, double* step,
                                                   float* mask) noexcept
{
    int last = -1;
    const __m128 zero = _mm_setzero_ps();
    for (int i = 0; i < SplitterVoiceRenderer::kPartialSlots; i += 4)
    {
        const __m128i lane = _mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i sounds =
            _mm_and_si128(_mm_cmpgt_epi32(lane, _mm_setzero_si128()), _mm_cmplt_epi32(lane, _mm_set1_epi32(count + 1)));
        __m256d v = _mm256_setzero_pd();
        if (rate > 0.0)
            v = _mm256_and_pd(
                _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(lane), _mm256_set1_pd(f)), _mm256_set1_pd(rate)),
                _mm256_castsi256_pd(_mm256_insertf128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi32(sounds, sounds)),
                                                            _mm_unpackhi_epi32(sounds, sounds), 1)));
        _mm256_store_pd(inc + i, v);
        std::int32_t partial;
        std::memcpy(&partial, F + i, sizeof partial);
        const __m128i isPartial = _mm_cmpeq_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(partial)), _mm_set1_epi32(1));
        const __m128 rising =
            _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(A + i), zero), _mm_cmpgt_ps(_mm_loadu_ps(D + i), zero));
        const __m128 active = _mm_and_ps(_mm_castsi128_ps(_mm_and_si128(sounds, isPartial)), rising);
        _mm_store_ps(mask + i, _mm_and_ps(active, _mm_set1_ps(1.0f)));
        if (const int bits = _mm_movemask_ps(active); bits != 0)
            last = i + 31 - __builtin_clz(static_cast<unsigned>(bits));
    }
    std::copy(inc, inc + SplitterVoiceRenderer::kLastPartial + 1, step);
    return last < 0 ? 0 : last / PartialPass::kLanes + 1;
}
#endif

} // namespace

double ReleaseCoefficient(double ms, double rate) noexcept
{
    const double samples = ms * rate / 1000.0;
    if (!(samples > 0.0) || !std::isfinite(samples))
        return 0.0;
    return std::exp(-9.210440366976517 / samples);
}

SplitterVoiceRenderer::SplitterVoiceRenderer(const VoiceSettings* settings_) noexcept : settings(settings_) { Reset(); }

void SplitterVoiceRenderer::Reset() noexcept
{
    record = NoteRecord{};
    matched = false;
    sampleCount = 0;
    releasePoint = 0;
    finished = false;
    SetInitialBands(bankA);
    SetInitialBands(bankB);
    A.fill(0.00001f);
    D.fill(0.0f);
    P.fill(0.0f);
    T.fill(0.0f);
    F.fill(0);
    std::fill(F.begin() + kFirstSynthesised, F.begin() + kLastPartial + 1, std::uint8_t{1});
    G.fill(0.0f);
    envelope = 0.0;
    releaseCoefficient = settings != nullptr ? ReleaseCoefficient(settings->releaseMs, settings->sampleRate) : 0.0;
    frameCounter = 5;
    rowIndex = -1;
    phasorsStale = true;
    partialCount = 0;
    activeGroups = 0;
    pendingSamples = 0;
    fused = false;
}

void SplitterVoiceRenderer::Restart()
{
    P.fill(0.0f);
    T.fill(0.0f);
    F.fill(0);
    std::fill(F.begin() + kFirstSynthesised, F.begin() + kLastPartial + 1, std::uint8_t{1});
    sampleCount = 0;
    releasePoint = 0;
    finished = false;
    frameCounter = 5;
    phasorsStale = true;
    pendingSamples = 0;
}

int SplitterVoiceRenderer::NearestTableNote(const WavetableBanks& banks, int note) noexcept
{
    int best = -1;
    int bestDistance = std::numeric_limits<int>::max();
    for (int n = kLowestTableNote; n <= kHighestTableNote; ++n)
    {
        if (banks.bytes[static_cast<std::size_t>(n)] == nullptr)
            continue;
        const int distance = std::abs(n - note);
        if (distance < bestDistance)
        {
            best = n;
            bestDistance = distance;
        }
    }
    return best;
}

void SplitterVoiceRenderer::SwitchToPartial(int h, float weight) noexcept
{
    const float s = T[static_cast<std::size_t>(h)];
    float& a = A[static_cast<std::size_t>(h)];
    float& p = P[static_cast<std::size_t>(h)];
    if (s == 0.0f)
        p = 0.0f;
    else
    {
        float r = s / a;
        if (!std::isfinite(r) || std::fabs(r) < std::numeric_limits<float>::min())
            r = s > 0.0f ? 1.0f : -1.0f;
        r = std::clamp(r, -1.0f, 1.0f);
        p = static_cast<float>(std::asin(r) / kTwoPi);
    }
    // The same phase in 0 .. 1 turns.
    // The partial starts at the resonator's last output; a zero weight, sine or envelope has no
    // amplitude that does that, and the partial then starts from silence.
    const double denominator = weight * std::sin(kTwoPi * p) * envelope;
    const float next = static_cast<float>(s / denominator);
    a = denominator != 0.0 && std::isfinite(next) ? next : 0.0f;
    if (p < 0.0f)
        p += 1.0f;
    F[static_cast<std::size_t>(h)] = 1;
}

void SplitterVoiceRenderer::Update(const NoteRecord& r, const EngineParameters* e)
{
    if (e == nullptr || settings == nullptr)
        return;
    const double rate = settings->sampleRate;
    releaseCoefficient = ReleaseCoefficient(e->releaseMs, rate);
    SettlePhases();
    phasorsStale = true;

    // The row follows the time since the (re)start in 256-sample frames, whatever the block size.
    frameCounter = 5 + 1 + sampleCount / 256;
    const int t = frameCounter % kTableRowsWalked;
    const int row = t < kTableRowsWalked / 2 ? t : kTableRowsWalked - t;
    const std::uint8_t* levels = nullptr;
    rowIndex = -1;
    if (e->wavetables != nullptr)
        if (const int note = NearestTableNote(*e->wavetables, r.note); note >= 0)
        {
            levels = e->wavetables->bytes[static_cast<std::size_t>(note)].get() +
                     static_cast<std::size_t>(row) * kWavetableColumns;
            rowIndex = row;
        }

    if (rate > 0.0)
    {
        const double ratio = PitchRatio(r.pitchRing.Latest());
        const double k = 1.0 / (settings->resonanceBase * 1.99526231497);
        for (int h = 1; h < kResonators; ++h)
        {
            // Held below Nyquist: a band above it would pass the tangent's pole.
            const double f = std::min(h * ratio * 6.875, 0.49 * rate);
            const double g = std::tan(f * M_PI / rate);
            const double a1 = 1.0 / ((k + g) * g + 1.0);
            const double a2 = g * a1;
            const double a3 = g * a2;
            for (Bank* b : {&bankA, &bankB})
            {
                b->g[h] = g;
                b->k[h] = k;
                b->a1[h] = a1;
                b->a2[h] = a2;
                b->a3[h] = a3;
            }
        }
    }

    const double blockMs = settings->blockMs;
    const double ramp = e->attackMs > 0.0f ? std::min(1.0, r.age * blockMs / e->attackMs) : 1.0;
    const double pressure = std::max(1.0f, r.levelRing.Latest());
    const float count = static_cast<float>(std::clamp(settings->blockLength, 1, 256));
    const double sustain = e->sustainLevel;
    for (int h = 1; h <= kLastPartial; ++h)
    {
#if defined(AMBRIN_AVX_PATHS)
        // Four synthesised partials that already sound as partials at once.
        if (h >= kFirstSynthesised && h + 4 <= kLastPartial + 1 && ambrin::g_wideUmberLoops &&
            (F[h] & F[h + 1] & F[h + 2] & F[h + 3]) == 1)
        {
            StepTowardsLevelsAvx(levels != nullptr ? levels + h : nullptr, ramp * pressure, sustain, pressure, envelope,
                                 A.data() + h, D.data() + h, count);
            h += 3;
            continue;
        }
#endif
        const auto i = static_cast<std::size_t>(h);
        float c = 1.0f;
        if (h <= 8)
            G[i] = c = e->harmonicGains[i];
        else if (h < kResonators)
            G[i] = e->harmonicGains[i];

        double level = 0.0;
        if (levels != nullptr)
        {
            const double a = kTableLevels.amplitude[levels[i]];
            level = ramp * pressure * (sustain * a * pressure) / 128.0 / 128.0;
        }

        double follow = level;
        if (h < kFirstSynthesised && F[i] == 0)
        {
            const double m = r.harmonics[h - 1].measuredLevel;
            if (m > level)
                follow = m;
            else
                SwitchToPartial(h, c);
        }
        else if (h >= kFirstSynthesised && F[i] == 0)
            SwitchToPartial(h, c);

        D[i] = (static_cast<float>(c * follow * envelope) - A[i]) / count;
    }
}

void SplitterVoiceRenderer::SettlePhases() noexcept
{
#if defined(AMBRIN_AVX_PATHS)
    if (pendingSamples > 0 && ambrin::g_wideUmberLoops)
    {
        SettlePhasesAvx(P.data(), step.data(), partialCount, pendingSamples);
        pendingSamples = 0;
    }
#endif
    if (pendingSamples > 0)
        for (int h = 1; h <= partialCount; ++h)
        {
            const auto i = static_cast<std::size_t>(h);
            const double p = P[i] + pendingSamples * step[i];
            P[i] = static_cast<float>(p - std::floor(p));
        }
    pendingSamples = 0;
}

void SplitterVoiceRenderer::PreparePhasors(const NoteRecord& r) noexcept
{
    SettlePhases();
    const double rate = settings != nullptr ? settings->sampleRate : 0.0;
    const double f = PartialFrequency(r, releasePoint > 0);
    partialCount = PartialsBelowLimit(f);
    activeGroups = 0;
    alignas(32) double inc[kPartialSlots];
#if defined(AMBRIN_AVX_PATHS)
    if (ambrin::g_wideUmberLoops)
        activeGroups =
            MarkPartialsAvx(f, rate, partialCount, F.data(), A.data(), D.data(), inc, step.data(), mask.data());
    else
#endif
        for (std::size_t i = 0; i < kPartialSlots; ++i)
        {
            const int h = static_cast<int>(i);
            const bool sounds = h >= 1 && h <= partialCount;
            inc[i] = sounds && rate > 0.0 ? h * f / rate : 0.0;
            if (i <= kLastPartial)
                step[i] = inc[i];
            // A partial at 0 that is not rising stays at 0 for the whole block.
            const bool active = sounds && F[i] == 1 && (A[i] > 0.0f || D[i] > 0.0f);
            mask[i] = active ? 1.0f : 0.0f;
            if (active)
                activeGroups = static_cast<int>(i) / kLanes + 1;
        }
    phasorsStale = false;
#if defined(AMBRIN_AVX_PATHS)
    fused = ambrin::g_wideUmberLoops && ambrin::g_fusedUmberLoops;
    if (fused)
    {
        PrepareRecurrences(P.data(), mask.data(), inc, partialCount, sine.data(), difference.data(), curvature.data());
        return;
    }
#endif
    for (std::size_t i = 0; i < kPartialSlots; ++i)
    {
        const int h = static_cast<int>(i);
        if (h >= 1 && h <= partialCount)
        {
            const double phase = kTwoPi * P[i];
            re[i] = static_cast<float>(std::cos(phase));
            im[i] = static_cast<float>(std::sin(phase));
            rotRe[i] = static_cast<float>(std::cos(kTwoPi * inc[i]));
            rotIm[i] = static_cast<float>(std::sin(kTwoPi * inc[i]));
        }
        else
        {
            // The phasor of phase 0 that does not turn (lanes past the last partial and lane 0
            // stay silent and finite).
            re[i] = 1.0f;
            im[i] = 0.0f;
            rotRe[i] = 1.0f;
            rotIm[i] = 0.0f;
        }
    }
}

void SplitterVoiceRenderer::RunEnvelope(double* e, int count) noexcept
{
    if (releasePoint <= 0 && !(envelope < 1.0))
    {
        // Risen: the envelope holds.
        std::fill(e, e + count, envelope);
        return;
    }
    if (releasePoint <= 0)
    {
        const double rate = settings != nullptr ? settings->sampleRate : 0.0;
        const double fade = settings != nullptr ? settings->fadeInMs * rate / 1000.0 : 0.0;
        const double rise = 1.0 / std::max(1.0, std::min(fade, rate));
        for (int t = 0; t < count; ++t)
        {
            if (envelope < 1.0)
                envelope += rise;
            e[t] = envelope;
        }
        return;
    }
    for (int t = 0; t < count; ++t)
    {
        envelope *= releaseCoefficient;
        if (envelope < 1e-9)
            envelope = 0.0;
        e[t] = envelope;
    }
}

void SplitterVoiceRenderer::Render(const NoteRecord& r, const float* x, const float* chainIn, double* chainOut,
                                   double* tonal, int count) noexcept
{
    count = std::clamp(count, 0, kMaxBlock);
    if (count == 0)
        return;
    alignas(32) double e[kMaxBlock];
    RunEnvelope(e, count);

    alignas(32) double gain[kBandLanes] = {};
    for (int h = 1; h < kResonators; ++h)
        gain[h] = F[static_cast<std::size_t>(h)] == 0 ? static_cast<double>(G[static_cast<std::size_t>(h)]) : 0.0;
    const BankAPass bankPass{bankA, F.data(), gain, e, T.data()};
    if (phasorsStale)
        PreparePhasors(r);
    const PartialPass partialPass{re.data(),    im.data(), rotRe.data(), rotIm.data(), mask.data(), A.data(), D.data(),
                                  activeGroups, e};
#if defined(AMBRIN_AVX_PATHS)
    if (fused)
    {
        bankPass.RunFused(x, tonal, count);
        const RecurrencePass recurrences{
            sine.data(), difference.data(), curvature.data(), A.data(), D.data(), activeGroups, e};
        recurrences.Run(tonal, count);
    }
    else if (ambrin::g_wideUmberLoops)
    {
        bankPass.RunAvx(x, tonal, count);
        partialPass.RunAvx(tonal, count);
    }
    else
#endif
    {
        bankPass.Run(x, tonal, count);
        partialPass.Run(tonal, count);
    }
    pendingSamples += count;

    for (int t = 0; t < count; ++t)
        chainOut[t] = chainIn[t];
    const ChainPass chainPass{bankB, e, chainOut, count};
#if defined(AMBRIN_AVX_PATHS)
    if (fused)
        chainPass.RunFused();
    else if (ambrin::g_wideUmberLoops)
        chainPass.RunAvx();
    else
#endif
        chainPass.Run();

    if (releasePoint > 0 && envelope == 0.0)
        finished = true;
    sampleCount += count;
}

void SplitterVoiceRenderer::RenderBlock(const float* x, float* chain, double* sum, int count) noexcept
{
    count = std::clamp(count, 0, kMaxBlock);
    alignas(32) double out[kMaxBlock];
    alignas(32) double tonal[kMaxBlock];
    Render(record, x, chain, out, tonal, count);
    for (int t = 0; t < count; ++t)
    {
        sum[t] += tonal[t];
        chain[t] = static_cast<float>(out[t]);
    }
}

bool SplitterVoiceRenderer::RenderSample(const NoteRecord& r, int, double* first, double* second, float x, float yIn)
{
    double out = 0.0;
    double tonal = 0.0;
    Render(r, &x, &yIn, &out, &tonal, 1);
    *first = tonal;
    *second = out;
    return true;
}

} // namespace ambrin
