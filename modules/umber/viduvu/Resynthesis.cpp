/*
 * Makes noise that follows the lowest harmonics of a tone, one band-pass filter per harmonic. The
 * coefficients come from a pitch, the levels from a spectrum, and the random numbers from hashing
 * a counter that the caller keeps. A bank must be tuned before it is rendered, because untuned
 * coefficients are zero and give silence. Filter states and levels stay in the bank from block to
 * block, so successive blocks join up. The AVX and scalar paths do the same arithmetic in the same
 * order, and a change to one has to be made in the other.
 */
#include "modules/umber/viduvu/Resynthesis.h"

#include "modules/umber/WideLoops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrin {

namespace Viduvu {

// With the level cells at zero, the first block after this glides up from silence instead of
// starting at an old level.
void ClearNoiseBank(HarmonicNoiseBank& bank) noexcept
{
    for (BandFilter& f : bank.filters)
        f.s1 = f.s2 = 0.0;
    bank.levels.fill(0.0f);
}

void SetNoiseBankPitch(HarmonicNoiseBank& bank, double rate, double note, int bands) noexcept
{
    // At least two bands are needed because filter 0 takes its centre from filter 1.
    bands = std::clamp(bands, 2, kNoiseBands);
    // Note 69 gives 6.875 * 2^(72 / 12) = 6.875 * 64 = 440 Hz; NoiseBankNote is the inverse.
    const double f = 6.875 * std::pow(2.0, (note + 3.0) / 12.0);
    std::array<double, kNoiseBands> centres{};
    // The cap keeps the angle below pi / 2, where the tangent has its pole, for rates above 44000
    // Hz.
    for (int k = 1; k < bands; ++k)
        centres[static_cast<std::size_t>(k)] = std::min(k * f, 22000.0);
    centres[0] = centres[1] * 0.5;
    for (int k = 0; k < bands; ++k)
    {
        BandFilter& b = bank.filters[static_cast<std::size_t>(k)];
        const double angle = std::numbers::pi * centres[static_cast<std::size_t>(k)] / rate;
        b.g = std::tan(angle);
        // The damping grows with the root of g, so higher bands are relatively wider. For g = 0.25
        // it is 0.5 / 0.7071, about 0.707, and a1 is then 1 / (1 + 0.25 * 0.957), about 0.807.
        b.q = std::sqrt(static_cast<float>(b.g)) / 0.7071f;
        b.a1 = 1.0 / (1.0 + b.g * (b.g + b.q));
        b.a2 = b.g * b.a1;
        b.a3 = b.g * b.a2;
    }
}

// Each step can be undone (xor, xor-shift, odd multiplier), so different counters never give the
// same value. The result depends on the counter alone, which lets several harmonics be computed
// side by side.
std::uint32_t NoiseHash(std::uint32_t y) noexcept
{
    y ^= 0x3622ef09u;
    y ^= y >> 17;
    y *= 0xed5ad4bbu;
    y ^= y >> 11;
    y *= 0xac4c1b51u;
    y ^= y >> 15;
    y *= 0x31848babu;
    y ^= y >> 14;
    return y;
}

namespace {

// One played harmonic: its filter, the counter before its first value and its glide.
struct PlayedBand
{
    BandFilter* filter;
    std::uint32_t counter;
    // The glide starts exactly at from and would reach to at sample count, which is the first
    // sample of the next block.
    float from;
    float to;
};

#if defined(AMBRIN_AVX_PATHS)
// NoiseHash of four counters at once.
__attribute__((target("avx"), always_inline)) inline __m128i NoiseHashes(__m128i y) noexcept
{
    y = _mm_xor_si128(y, _mm_set1_epi32(0x3622ef09));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 17));
    y = _mm_mullo_epi32(y, _mm_set1_epi32(static_cast<int>(0xed5ad4bbu)));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_mullo_epi32(y, _mm_set1_epi32(static_cast<int>(0xac4c1b51u)));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 15));
    y = _mm_mullo_epi32(y, _mm_set1_epi32(static_cast<int>(0x31848babu)));
    return _mm_xor_si128(y, _mm_srli_epi32(y, 14));
}

// The float nearest each unsigned value: both halves are exact floats, so their sum is
// rounded once, as the conversion of the whole value is.
__attribute__((target("avx"), always_inline)) inline __m128 UnsignedToFloat(__m128i u) noexcept
{
    // The conversion instruction reads its input as signed, so a value with the top bit set would
    // turn negative. 0x80000000 becomes 32768 * 65536 + 0 instead.
    const __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(u, 16)), _mm_set1_ps(65536.0f));
    return _mm_add_ps(high, _mm_cvtepi32_ps(_mm_and_si128(u, _mm_set1_epi32(0xffff))));
}

// The bands' filters over count samples of their noise, four bands side by side with the
// scalar loop's operations (no fused multiply-add), each band's output added in band order.
__attribute__((target("avx"))) void RenderBandsAvx(const PlayedBand* bands, int n, float* out, int count) noexcept
{
    // Holds four bands of at most 256 samples; the caller has already clamped count to that.
    alignas(32) double flight[4 * 256];
    for (int first = 0; first < n; first += 4)
    {
        // Eleven harmonics make groups of 4, 4 and 3. The spare lane keeps zero coefficients and
        // states, yields zeros and is not written back.
        const int members = std::min(4, n - first);
        alignas(32) double s1[4] = {}, s2[4] = {}, a1[4] = {}, a2[4] = {}, a3[4] = {};
        alignas(16) std::uint32_t start[4] = {};
        for (int b = 0; b < members; ++b)
        {
            const BandFilter& f = *bands[first + b].filter;
            s1[b] = f.s1;
            s2[b] = f.s2;
            a1[b] = f.a1;
            a2[b] = f.a2;
            a3[b] = f.a3;
            start[b] = bands[first + b].counter + 1u;
        }
        __m256d v1 = _mm256_load_pd(s1), v2 = _mm256_load_pd(s2);
        const __m256d c1 = _mm256_load_pd(a1), c2 = _mm256_load_pd(a2), c3 = _mm256_load_pd(a3);
        const __m256d two = _mm256_set1_pd(2.0);
        __m128i at = _mm_load_si128(reinterpret_cast<const __m128i*>(start));
        for (int j = 0; j < count; ++j)
        {
            const __m128 u = UnsignedToFloat(NoiseHashes(at));
            at = _mm_add_epi32(at, _mm_set1_epi32(1));
            const __m128 noise = _mm_sub_ps(
                _mm_mul_ps(_mm_mul_ps(u, _mm_set1_ps(2.3283064365386963e-10f)), _mm_set1_ps(2.0f)), _mm_set1_ps(1.0f));
            const __m256d e = _mm256_sub_pd(_mm256_cvtps_pd(noise), v2);
            const __m256d band = _mm256_add_pd(_mm256_mul_pd(c1, v1), _mm256_mul_pd(c2, e));
            const __m256d low = _mm256_add_pd(_mm256_add_pd(v2, _mm256_mul_pd(c2, v1)), _mm256_mul_pd(c3, e));
            v1 = _mm256_sub_pd(_mm256_mul_pd(two, band), v1);
            v2 = _mm256_sub_pd(_mm256_mul_pd(two, low), v2);
            // The outputs are kept per band, not summed across lanes, because out is rounded to
            // float after every addition and another order would change the result.
            _mm256_store_pd(flight + 4 * j, band);
        }
        _mm256_store_pd(s1, v1);
        _mm256_store_pd(s2, v2);
        for (int b = 0; b < members; ++b)
        {
            const PlayedBand& p = bands[first + b];
            p.filter->s1 = s1[b];
            p.filter->s2 = s2[b];
            for (int j = 0; j < count; ++j)
            {
                const float level = p.from + static_cast<float>(j) * (p.to - p.from) / static_cast<float>(count);
                out[j] = static_cast<float>(out[j] + 2.0 * level * flight[4 * j + b]);
            }
        }
    }
}
#endif

} // namespace

void RenderNoiseBands(HarmonicNoiseBank& bank, float* out, int count, const Spectrum& s3, double x,
                      std::uint32_t& counter) noexcept
{
    count = std::clamp(count, 0, 256);
    std::fill(out, out + count, 0.0f);
    // The harmonics, their glides and their counters in rising order (a harmonic may find the
    // level the one below it left in the same cell), then their samples.
    PlayedBand played[kNoisyHarmonics];
    int n = 0;
    for (int i = 1; i <= kNoisyHarmonics; ++i)
    {
        const int hi = RoundBin((i + 0.5) * x);
        // Higher harmonics lie further up still, so none of them can fit either. They draw no
        // numbers, and the counter advances by n * count.
        if (hi > kSpectrumBins - 1)
            break;
        // The level is read halfway between harmonics: with x = 10, harmonic 2 averages bins 15
        // and 25. Harmonic 1 uses only the point above it, bin 15.
        const int lo = i == 1 ? hi : RoundBin((i - 0.5) * x);
        if (hi < 0 || lo < 0)
            break;
        const float h = (s3[static_cast<std::size_t>(lo)] + s3[static_cast<std::size_t>(hi)]) * 0.5f;
        const float centre = static_cast<float>(i) * static_cast<float>(x);
        // Levels are stored by bin, not by harmonic, so after a pitch change the glide starts from
        // whatever was last stored at the new bin.
        const int c = std::clamp(static_cast<int>(std::floor(centre + 0.5f)), 0, kSpectrumBins - 1);
        played[n++] = {&bank.filters[static_cast<std::size_t>(i)], counter, bank.levels[static_cast<std::size_t>(c)],
                       h};
        // Gives each harmonic its own stretch of numbers: from counter 1000 with count 256, the
        // first uses 1001 to 1256 and the second 1257 to 1512.
        counter += static_cast<std::uint32_t>(count);
        bank.levels[static_cast<std::size_t>(c)] = h;
    }
#if defined(AMBRIN_AVX_PATHS)
    // The flag may be true only on a processor with AVX, as the function is compiled for it.
    if (ambrin::g_wideUmberLoops)
    {
        RenderBandsAvx(played, n, out, count);
        return;
    }
#endif
    for (int k = 0; k < n; ++k)
    {
        const PlayedBand& p = played[k];
        BandFilter& f = *p.filter;
        for (int j = 0; j < count; ++j)
        {
            const std::uint32_t u = NoiseHash(p.counter + static_cast<std::uint32_t>(j) + 1u);
            const float noise = static_cast<float>(u) * 2.3283064365386963e-10f * 2.0f - 1.0f;
            const double e = noise - f.s2;
            const double band = f.a1 * f.s1 + f.a2 * e;
            const double low = f.s2 + f.a2 * f.s1 + f.a3 * e;
            f.s1 = 2.0 * band - f.s1;
            f.s2 = 2.0 * low - f.s2;
            const float level = p.from + static_cast<float>(j) * (p.to - p.from) / static_cast<float>(count);
            out[j] = static_cast<float>(out[j] + 2.0 * level * band);
        }
    }
}

// A NaN also fails the comparison and gives 0.
double NoiseBankNote(double hz) noexcept { return hz >= 1.0 ? 12.0 * std::log2(hz / 6.875) - 3.0 : 0.0; }

int LevelClass(int level) noexcept { return level < 64 ? 0 : level < 111 ? 1 : 2; }

void CaptureTable::Capture(int note, int level, std::int32_t age) noexcept
{
    if (note >= 0 && note < kCaptureNotes)
        cells[static_cast<std::size_t>(note)][static_cast<std::size_t>(LevelClass(level))] = age;
}

std::int32_t CaptureTable::At(int note, int levelClass) const noexcept
{
    // Out-of-range requests read as "not heard", so callers need no bounds check.
    if (note < 0 || note >= kCaptureNotes || levelClass < 0 || levelClass >= kLevelClasses)
        return 0;
    return cells[static_cast<std::size_t>(note)][static_cast<std::size_t>(levelClass)];
}

} // namespace Viduvu

} // namespace ambrin
