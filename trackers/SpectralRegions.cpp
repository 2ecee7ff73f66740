#include "trackers/SpectralRegions.h"

#include "engine/core/SimdSupport.h"
#include "trackers/SpectrumAccess.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ambrin {

namespace {

// A valley bin: at most its left neighbour's height, with its right neighbour higher.
bool isValley(const float* s, int x) noexcept { return s[x - 1] >= s[x] && s[x + 1] > s[x]; }

// A peak bin: higher than its left neighbour and than its right one, or level with the right
// one and higher than the bin after that (so a two-bin plateau still counts once).
bool isPeak(const float* s, int x) noexcept
{
    return s[x] > s[x - 1] && (s[x] > s[x + 1] || (s[x] == s[x + 1] && s[x] > s[x + 2]));
}

#if defined(__SSE2__)
// The valley and peak tests of the four bins from c, as lane masks.
struct Four
{
    explicit Four(const float* c) noexcept
    {
        const __m128 left = _mm_loadu_ps(c - 1);
        const __m128 centre = _mm_loadu_ps(c);
        const __m128 right = _mm_loadu_ps(c + 1);
        const __m128 next = _mm_loadu_ps(c + 2);
        valley = _mm_and_ps(_mm_cmpge_ps(left, centre), _mm_cmpgt_ps(right, centre));
        const __m128 level = _mm_and_ps(_mm_cmpeq_ps(centre, right), _mm_cmpgt_ps(centre, next));
        peak = _mm_and_ps(_mm_cmpgt_ps(centre, left), _mm_or_ps(_mm_cmpgt_ps(centre, right), level));
    }
    __m128 valley, peak;
};
#endif

// Calls visit(x, isPeak) for every valley and peak x of bins 1..2045, in bin order.
template <typename Visit>
void forEachValleyAndPeak(const float* s, Visit visit)
{
    constexpr int kFirst = 1;
    constexpr int kLast = kSpectrumBins - 3; // the peak test reads two bins to the right
    const auto test = [&](int x) {
        if (isValley(s, x))
            visit(x, false);
        else if (isPeak(s, x))
            visit(x, true);
    };
    int x = kFirst;
#if defined(__SSE2__)
    // Four bins at a time: the valleys and peaks among them, visited in order.
    for (; x + 4 <= kLast + 1; x += 4)
    {
        const Four four(s + x);
        // A bin is never both: a valley is not above its left neighbour, a peak is.
        const int valleys = _mm_movemask_ps(four.valley);
        for (int bits = valleys | _mm_movemask_ps(four.peak); bits != 0; bits &= bits - 1)
        {
            const int lane = std::countr_zero(unsigned(bits));
            visit(x + lane, (valleys & (1 << lane)) == 0);
        }
    }
#endif
    for (; x <= kLast; ++x)
        test(x);
}

} // namespace

void FindSpectralPeaks(const float* s, IndexList& regionStarts, IndexList& peaks)
{
    std::int32_t lastValley = 0;
    forEachValleyAndPeak(s, [&](int x, bool peak) {
        if (!peak)
            lastValley = x + 1;
        else
        {
            regionStarts.push_back(lastValley);
            peaks.push_back(x);
        }
    });
}

namespace {

constexpr int kGroups = kSpectrumBins / 4;

// Per nibble of lane bits: the lanes' exclusive prefix counts, and the bits spread to lanes.
struct LaneTables
{
    constexpr LaneTables()
    {
        for (int bits = 0; bits < 16; ++bits)
            for (int lane = 0; lane < 4; ++lane)
            {
                int below = 0;
                for (int l = 0; l < lane; ++l)
                    below += (bits >> l) & 1;
                before[bits][lane] = below;
                spread[bits][lane] = (bits >> lane) & 1;
                count[bits] = below + ((bits >> lane) & 1);
            }
        for (int extrema = 0; extrema < 16; ++extrema)
            for (int peaks = 0; peaks < 16; ++peaks)
                for (int above = 0; above < 2; ++above)
                {
                    int flag = above, flags = 0;
                    for (int lane = 3; lane >= 0; --lane)
                    {
                        if ((extrema >> lane) & 1)
                            flag = (peaks >> lane) & 1;
                        flags |= flag << lane;
                    }
                    nextIsPeak[extrema][peaks][above] = std::uint8_t(flags);
                }
    }
    alignas(16) std::int32_t before[16][4]{};
    alignas(16) std::int32_t spread[16][4]{};
    std::int32_t count[16]{};
    // Lane bits: the first valley or peak from the lane up is a peak, given the extrema and
    // peaks of the group and that flag for the bin above it.
    std::uint8_t nextIsPeak[16][16][2]{};
};
constexpr LaneTables kLanes;

#if defined(AMBRIN_AVX_PATHS)
// markExtrema's groups from g, eight bins at once while two groups lie below `end`; the
// comparisons match the four-bin ones exactly. Returns the first group not marked.
__attribute__((target("avx"))) int markExtremaInPairs(const float* s, int g, int end, std::uint8_t* extrema,
                                                      std::uint8_t* peaks) noexcept
{
    for (; g + 2 <= end; g += 2)
    {
        const float* c = s + 4 * g;
        const __m256 left = _mm256_loadu_ps(c - 1);
        const __m256 centre = _mm256_loadu_ps(c);
        const __m256 right = _mm256_loadu_ps(c + 1);
        const __m256 next = _mm256_loadu_ps(c + 2);
        const __m256 valley =
            _mm256_and_ps(_mm256_cmp_ps(left, centre, _CMP_GE_OS), _mm256_cmp_ps(right, centre, _CMP_GT_OS));
        const __m256 level =
            _mm256_and_ps(_mm256_cmp_ps(centre, right, _CMP_EQ_OQ), _mm256_cmp_ps(centre, next, _CMP_GT_OS));
        const __m256 peak = _mm256_and_ps(_mm256_cmp_ps(centre, left, _CMP_GT_OS),
                                          _mm256_or_ps(_mm256_cmp_ps(centre, right, _CMP_GT_OS), level));
        const int e = _mm256_movemask_ps(_mm256_or_ps(valley, peak));
        const int p = _mm256_movemask_ps(peak);
        extrema[g] = std::uint8_t(e & 0xf);
        extrema[g + 1] = std::uint8_t(e >> 4);
        peaks[g] = std::uint8_t(p & 0xf);
        peaks[g + 1] = std::uint8_t(p >> 4);
    }
    return g;
}
#endif

// Bits of the four bins 4g .. 4g + 3 that are valleys or peaks (extrema) and peaks, for
// bins 1..2045, of groups 0 .. groups - 1.
void markExtrema(const float* s, int groups, std::uint8_t* extrema, std::uint8_t* peaks) noexcept
{
    constexpr int kLast = kSpectrumBins - 3;
    const auto scalarGroup = [&](int g) {
        int e = 0, p = 0;
        for (int lane = 0; lane < 4; ++lane)
        {
            const int x = 4 * g + lane;
            if (x < 1 || x > kLast)
                continue;
            if (isValley(s, x))
                e |= 1 << lane;
            else if (isPeak(s, x))
                e |= 1 << lane, p |= 1 << lane;
        }
        extrema[g] = std::uint8_t(e);
        peaks[g] = std::uint8_t(p);
    };
    scalarGroup(0); // bin 0 has no left neighbour
#if defined(__SSE2__)
    // The last group reads to bin 2049 (inside the 4096 floats); its bins past kLast are dropped.
    int g = 1;
#if defined(AMBRIN_AVX_PATHS)
    if (kProcessorHasAvx)
        g = markExtremaInPairs(s, g, groups, extrema, peaks);
#endif
    for (; g < groups; ++g)
    {
        const Four four(s + 4 * g);
        extrema[g] = std::uint8_t(_mm_movemask_ps(_mm_or_ps(four.valley, four.peak)));
        peaks[g] = std::uint8_t(_mm_movemask_ps(four.peak));
    }
    if (groups == kGroups)
    {
        constexpr std::uint8_t kept = (1 << (kLast + 1 - 4 * (kGroups - 1))) - 1;
        extrema[kGroups - 1] &= kept;
        peaks[kGroups - 1] &= kept;
    }
#else
    for (int g = 1; g < groups; ++g)
        scalarGroup(g);
#endif
}

// Whether the first valley or peak from bin x up is a peak (false when there is none).
bool firstExtremumIsPeak(const float* s, int x) noexcept
{
    for (; x <= kSpectrumBins - 3; ++x)
    {
        if (isValley(s, x))
            return false;
        if (isPeak(s, x))
            return true;
    }
    return false;
}

#if defined(AMBRIN_AVX_PATHS)
// MapSpectralRegions' downward pass, two groups of four bins per step: the same flags,
// counts and sums as the four-bin pass, the two groups' table rows joined in one register.
__attribute__((target("avx2"))) void mapGroupPairs(const std::uint8_t* extrema, const std::uint8_t* peaks, int groups,
                                                   int nextIsPeak, int peaksBefore, std::int32_t* regionOf) noexcept
{
    // nextIsPeak: for the bin above the pair
    const auto row = [](const std::int32_t(&lanes)[4]) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    };
    for (int low = groups - 2; low >= 0; low -= 2)
    {
        const int high = low + 1;
        const int highFlags = kLanes.nextIsPeak[extrema[high]][peaks[high]][nextIsPeak];
        const int lowFlags = kLanes.nextIsPeak[extrema[low]][peaks[low]][highFlags & 1];
        nextIsPeak = lowFlags & 1;
        const int lowCount = kLanes.count[peaks[low]];
        peaksBefore -= kLanes.count[peaks[high]] + lowCount; // below the low group
        // Below the high group lie the peaks below the low group and the low group's own.
        const __m128i highBefore = _mm_add_epi32(row(kLanes.before[peaks[high]]), _mm_set1_epi32(lowCount));
        const __m256i before =
            _mm256_inserti128_si256(_mm256_castsi128_si256(row(kLanes.before[peaks[low]])), highBefore, 1);
        const __m256i spread = _mm256_inserti128_si256(_mm256_castsi128_si256(row(kLanes.spread[lowFlags])),
                                                       row(kLanes.spread[highFlags]), 1);
        const __m256i region = _mm256_add_epi32(_mm256_add_epi32(before, spread), _mm256_set1_epi32(peaksBefore - 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(regionOf + 4 * low),
                            _mm256_max_epi32(region, _mm256_setzero_si256()));
    }
}
#endif

} // namespace

void MapSpectralRegions(const float* s, std::int32_t* regionOf) noexcept
{
    MapSpectralRegions(s, regionOf, kSpectrumBins);
}

void MapSpectralRegions(const float* s, std::int32_t* regionOf, int bins) noexcept
{
    // Whole words of eight groups (32 bins), for the count below.
    const int groups = std::clamp((bins + 31) / 32 * 8, 8, kGroups);
    static_assert(kGroups % 8 == 0);
    std::uint8_t extrema[kGroups];
    std::uint8_t peaks[kGroups];
    markExtrema(s, groups, extrema, peaks);
    // Every peak bit once, eight groups at a time: bits counted in pairs, then in nibbles
    // (the groups' bytes hold four bits each, so a byte's count is its low nibble's), then
    // the eight bytes summed by one multiplication. Without a popcount instruction in the
    // baseline instruction set, std::popcount would be a library call per word.
    std::int32_t seen = 0;
    for (int g = 0; g < groups; g += 8)
    {
        std::uint64_t word;
        std::memcpy(&word, peaks + g, sizeof word);
        word -= (word >> 1) & 0x5555555555555555u;
        word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
        seen += std::int32_t((word * 0x0101010101010101u) >> 56);
    }
    if (seen == 0 && groups == kGroups)
    {
        std::fill(regionOf, regionOf + kSpectrumBins, 0); // silence: no peak, one region
        return;
    }

    // A peak's region starts one past the valley before it, and valleys and peaks alternate
    // (between two peaks there is always a valley), so bin b lies in region
    // (peaks below b) + (1 if the first valley or peak from b on is a peak) - 1, at least 0.
    // That flag runs down from the top of the mapped groups (seeded by the bins above them),
    // a group of four bins at a time; the peaks above do not count.
    int nextIsPeak = groups < kGroups && firstExtremumIsPeak(s, 4 * groups) ? 1 : 0; // for the bin above the group
    int peaksBefore = seen;                                                          // below the group
#if defined(AMBRIN_AVX_PATHS)
    if (kProcessorHasAvx2)
    {
        mapGroupPairs(extrema, peaks, groups, nextIsPeak, seen, regionOf);
        return;
    }
#endif
    for (int g = groups - 1; g >= 0; --g)
    {
        const int flags = kLanes.nextIsPeak[extrema[g]][peaks[g]][nextIsPeak];
        nextIsPeak = flags & 1;
        peaksBefore -= kLanes.count[peaks[g]];
#if defined(__SSE2__)
        const __m128i before = _mm_load_si128(reinterpret_cast<const __m128i*>(kLanes.before[peaks[g]]));
        const __m128i spread = _mm_load_si128(reinterpret_cast<const __m128i*>(kLanes.spread[flags]));
        const __m128i region = _mm_add_epi32(_mm_add_epi32(before, spread), _mm_set1_epi32(peaksBefore - 1));
        const __m128i clamped = _mm_andnot_si128(_mm_srai_epi32(region, 31), region);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(regionOf + 4 * g), clamped);
#else
        for (int lane = 0; lane < 4; ++lane)
            regionOf[4 * g + lane] =
                std::max(peaksBefore + kLanes.before[peaks[g]][lane] + kLanes.spread[flags][lane] - 1, 0);
#endif
    }
}

void FindRegionEnds(const IndexList& regionStarts, IndexList& regionEnds)
{
    if (regionStarts.empty())
        return;
    bool reachedTop = false;
    for (std::size_t k = 1; k < regionStarts.size(); ++k)
    {
        regionEnds.push_back(regionStarts[k]);
        reachedTop = regionStarts[k] == kSpectrumBins;
    }
    if (!reachedTop)
        regionEnds.push_back(kSpectrumBins);
}

void MapLowRegionPeaks(const float* spectrum, const std::int32_t* regionOf, float* regionPeak) noexcept
{
    std::fill(regionPeak, regionPeak + kRegionPeakSlots, 0.0f);
    int runStart = 0;
    for (int b = 0; b < 256; ++b)
    {
        const std::int32_t r = regionOf[b];
        if (b > 0 && r != regionOf[b - 1])
        {
            const std::int32_t ended = regionOf[b - 1];
            if (ended >= 0 && ended < kRegionPeakSlots && b - runStart < 6)
                regionPeak[ended] = 0.0f;
            runStart = b;
        }
        if (r >= 0 && r < kRegionPeakSlots)
            regionPeak[r] = std::max(regionPeak[r], spectrum[b]);
    }
}

double ExplainableLevel(const float* regionPeak, RootPrecision precision) noexcept
{
    // Most slots are 0 (only regions reaching below bin 256 are weighed), and adding the root
    // of 0 leaves a sum that starts at +0 as it is: those are passed over.
    double sum = 0.0;
    for (int k = 0; k < kRegionPeakSlots; ++k)
        if (regionPeak[k] != 0.0f)
            sum += precision == RootPrecision::Single ? double(std::sqrt(regionPeak[k]))
                                                      : std::sqrt(double(regionPeak[k]));
    return sum > 0.00001 ? sum : 0.00001;
}

} // namespace ambrin
