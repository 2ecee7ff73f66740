#include "engine/api/RawVoiceBank.h"

#include "engine/core/SimdSupport.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ambrin {

namespace {

// sin(pi t) = t (c0 + c1 t^2 + ...): the Taylor series of sin(pi t) to t^19, within 1e-15 of
// it for |t| <= 0.5.
constexpr double kSineTerms[] = {3.141592653589793,      -5.167712780049969,      2.550164039877345,
                                 -0.5992645293207919,    0.08214588661112819,     -0.007370430945714348,
                                 0.00046630280576761234, -2.1915353447830204e-05, 7.952054001475508e-07,
                                 -2.2948428997269856e-08};

// 1.5 x 2^52: adding and subtracting it rounds a double below 2^51 in size to an integer.
constexpr double kRoundingShift = 6755399441055744.0;

// sin(2 pi p) of a phase p in cycles: the half turn folded into a quarter and a polynomial,
// within about 1e-15 of the sine. Needs phases below 2^51 cycles, which the bank's are: it
// wraps them every block (a phase that is not a number gives 0).
inline double SineOfTurns(double p) noexcept
{
    const double whole = (p + kRoundingShift) - kRoundingShift;
    const double y = 2.0 * (p - whole); // half turns, -1 .. 1
    const double a0 = std::fabs(y);
    const double a = a0 < 1.0 ? a0 : 1.0;
    const double b = 1.0 - a;
    const double t = b < a ? b : a; // sin(pi a) = sin(pi (1 - a)), t in 0 .. 0.5
    const double t2 = t * t;
    const double* c = kSineTerms;
    const double s =
        c[0] +
        t2 * (c[1] +
              t2 * (c[2] +
                    t2 * (c[3] + t2 * (c[4] + t2 * (c[5] + t2 * (c[6] + t2 * (c[7] + t2 * (c[8] + t2 * c[9]))))))));
    return std::copysign(s * t, y);
}

#if defined(AMBRIN_AVX_PATHS)
// sin(pi t) for t in 0 .. 0.5, as SineOfTurns sums its series.
__attribute__((target("avx"), always_inline)) inline __m256d SineOfHalfTurnsAvx(__m256d t) noexcept
{
    const __m256d t2 = _mm256_mul_pd(t, t);
    __m256d s = _mm256_set1_pd(kSineTerms[9]);
    for (int k = 8; k >= 0; --k)
        s = _mm256_add_pd(_mm256_set1_pd(kSineTerms[k]), _mm256_mul_pd(t2, s));
    return _mm256_mul_pd(s, t);
}

// SineOfTurns four at a time: the same operations (no fused multiply-add), the same sines.
__attribute__((target("avx"), always_inline)) inline __m256d SineOfTurnsAvx(__m256d p) noexcept
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d sign = _mm256_set1_pd(-0.0);
    // Rounding to the nearest integer, ties to even, as the shift does.
    const __m256d whole = _mm256_round_pd(p, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d y = _mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_sub_pd(p, whole));
    const __m256d a = _mm256_min_pd(_mm256_andnot_pd(sign, y), one);
    const __m256d v = SineOfHalfTurnsAvx(_mm256_min_pd(_mm256_sub_pd(one, a), a));
    return _mm256_or_pd(_mm256_andnot_pd(sign, v), _mm256_and_pd(sign, y));
}

__attribute__((target("avx"))) int SinesOfTurnsAvx(const double* phase, double* out, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd(out + i, SineOfTurnsAvx(_mm256_loadu_pd(phase + i)));
    return i;
}

// Render's work on one group of up to four voices (the lanes past `members` start at phase 0
// and stay silent), with its operations: the four voices' phases side by side in one vector,
// their sines and gains four at a time, and each sample's terms added to it in voice order.
__attribute__((target("avx"))) void RenderGroupAvx(RawVoice* const* group, int members, int n, float* left) noexcept
{
    alignas(32) double phase[4] = {};
    alignas(16) float start[4] = {}, df[4] = {}, gain[4] = {}, dg[4] = {};
    for (int k = 0; k < members; ++k)
    {
        const RawVoice& v = *group[k];
        phase[k] = v.phase;
        start[k] = v.previousFrequency;
        df[k] = (v.frequency - v.previousFrequency) / static_cast<float>(n);
        gain[k] = v.previousAmplitude;
        dg[k] = (v.amplitude - v.previousAmplitude) / static_cast<float>(n);
    }
    __m256d p = _mm256_load_pd(phase);
    const __m128 f0 = _mm_load_ps(start), f1 = _mm_load_ps(df);
    const __m128 g0 = _mm_load_ps(gain), g1 = _mm_load_ps(dg);
    for (int i = 0; i < n; ++i)
    {
        const __m128 at = _mm_set1_ps(static_cast<float>(i));
        const __m256d s = SineOfTurnsAvx(p);
        p = _mm256_add_pd(p, _mm256_cvtps_pd(_mm_add_ps(f0, _mm_mul_ps(f1, at))));
        alignas(32) double terms[4];
        _mm256_store_pd(terms, _mm256_mul_pd(_mm256_cvtps_pd(_mm_add_ps(g0, _mm_mul_ps(g1, at))), s));
        float sum = left[i];
        for (int k = 0; k < members; ++k)
            sum = static_cast<float>(sum + terms[k]);
        left[i] = sum;
    }
    _mm256_store_pd(phase, p);
    for (int k = 0; k < members; ++k)
        group[k]->phase = phase[k];
}
#endif

// SineOfTurns of count phases; four or two at a time with the same operations where AVX or
// SSE2 is there.
void SinesOfTurns(const double* phase, double* out, int count) noexcept
{
    int i = 0;
#if defined(AMBRIN_AVX_PATHS)
    if (ambrin::kProcessorHasAvx)
        i = SinesOfTurnsAvx(phase, out, count);
#endif
#if defined(__SSE2__)
    const __m128d shift = _mm_set1_pd(kRoundingShift);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; i + 2 <= count; i += 2)
    {
        const __m128d p = _mm_loadu_pd(phase + i);
        const __m128d whole = _mm_sub_pd(_mm_add_pd(p, shift), shift);
        const __m128d y = _mm_mul_pd(_mm_set1_pd(2.0), _mm_sub_pd(p, whole));
        const __m128d a0 = _mm_andnot_pd(sign, y);
        const __m128d a = _mm_min_pd(a0, one); // a0 < 1 ? a0 : 1
        const __m128d b = _mm_sub_pd(one, a);
        const __m128d t = _mm_min_pd(b, a); // b < a ? b : a
        const __m128d t2 = _mm_mul_pd(t, t);
        __m128d s = _mm_set1_pd(kSineTerms[9]);
        for (int k = 8; k >= 0; --k)
            s = _mm_add_pd(_mm_set1_pd(kSineTerms[k]), _mm_mul_pd(t2, s));
        const __m128d v = _mm_mul_pd(s, t);
        _mm_storeu_pd(out + i, _mm_or_pd(_mm_andnot_pd(sign, v), _mm_and_pd(sign, y)));
    }
#endif
    for (; i < count; ++i)
        out[i] = SineOfTurns(phase[i]);
}

} // namespace

void RawVoiceBank::Reset() noexcept
{
    for (RawVoice& v : voices)
    {
        v.active = false;
        v.startCount += 1;
        v.previousFrequency = v.frequency;
        v.previousAmplitude = v.amplitude;
    }
}

bool RawVoiceBank::Feed(int voice, bool start, float frequency, float amplitude) noexcept
{
    if (voice < 0 || voice >= kVoices)
        return false;
    RawVoice& v = voices[voice];
    v.frequency = frequency;
    v.amplitude = amplitude;
    v.active = true;
    if (start)
    {
        v.startCount = 1;
        v.phase = 0.0;
    }
    return true;
}

void RawVoiceBank::Render(RawVoiceBlock& block) noexcept
{
    std::fill(std::begin(block.left), std::end(block.left), 0.0f);
    std::fill(std::begin(block.right), std::end(block.right), 0.0f);
    // The count is outside input to the bank; more than the block holds would write past it.
    const int n = std::min(block.count, RawVoiceBlock::kMaxSamples);

    // The sounding voices, in order.
    RawVoice* sounding[kVoices];
    int count = 0;
    for (RawVoice& v : voices)
    {
        if (!v.active)
            v.amplitude = 0.0f;
        if (v.amplitude == 0.0f && v.previousAmplitude == 0.0f)
            v.startCount = 1;
        else if (n >= 1)
            sounding[count++] = &v;
    }

    // Four voices at a time: their phases (each sample's before its step) side by side, so that
    // the four sums overlap; then each voice's sines at once, added in voice order.
    constexpr int kGroup = 4;
    double phases[kGroup][RawVoiceBlock::kMaxSamples];
    double sines[RawVoiceBlock::kMaxSamples];
    for (int first = 0; first < count; first += kGroup)
    {
        const int members = std::min(kGroup, count - first);
#if defined(AMBRIN_AVX_PATHS)
        if (ambrin::kProcessorHasAvx)
        {
            RenderGroupAvx(sounding + first, members, n, block.left);
            continue;
        }
#endif
        double phase[kGroup] = {};
        float start[kGroup] = {};
        float df[kGroup] = {};
        for (int k = 0; k < members; ++k)
        {
            const RawVoice& v = *sounding[first + k];
            phase[k] = v.phase;
            start[k] = v.previousFrequency;
            df[k] = (v.frequency - v.previousFrequency) / static_cast<float>(n);
        }
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < kGroup; ++k)
            {
                phases[k][i] = phase[k];
                phase[k] += start[k] + df[k] * static_cast<float>(i);
            }
        for (int k = 0; k < members; ++k)
        {
            RawVoice& v = *sounding[first + k];
            v.phase = phase[k];
            SinesOfTurns(phases[k], sines, n);
            const float da = (v.amplitude - v.previousAmplitude) / static_cast<float>(n);
            for (int i = 0; i < n; ++i)
            {
                const float g = v.previousAmplitude + da * static_cast<float>(i);
                block.left[i] = static_cast<float>(block.left[i] + g * sines[i]);
            }
        }
    }

    // Both channels carry the same signal.
    if (n > 0)
        std::copy(block.left, block.left + n, block.right);
    for (RawVoice& v : voices)
    {
        // The same result as subtracting 1 while the phase exceeds 1 (integer steps are exact
        // on doubles), in one step: a huge phase must not loop for ever.
        if (!std::isfinite(v.phase))
            v.phase = 0.0;
        else if (v.phase > 1.0)
            v.phase -= std::ceil(v.phase - 1.0);
    }
}

} // namespace ambrin
