#include "trackers/SpectralRegions.h"

#include "trackers/SpectrumAccess.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace ambrin {

namespace {

// Bin x is a valley: not above its left neighbour and below its right one.
bool isValley(const float* s, int x) noexcept { return s[x - 1] >= s[x] && s[x + 1] > s[x]; }

// Bin x is a peak: above its left neighbour and above its right one, or level with it and
// above the bin after.
bool isPeak(const float* s, int x) noexcept
{
    return s[x] > s[x - 1] && (s[x] > s[x + 1] || (s[x] == s[x + 1] && s[x] > s[x + 2]));
}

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
        const __m128 left = _mm_loadu_ps(s + x - 1);
        const __m128 centre = _mm_loadu_ps(s + x);
        const __m128 right = _mm_loadu_ps(s + x + 1);
        const __m128 next = _mm_loadu_ps(s + x + 2);
        const __m128 valley = _mm_and_ps(_mm_cmpge_ps(left, centre), _mm_cmpgt_ps(right, centre));
        const __m128 level = _mm_and_ps(_mm_cmpeq_ps(centre, right), _mm_cmpgt_ps(centre, next));
        const __m128 peak = _mm_and_ps(_mm_cmpgt_ps(centre, left), _mm_or_ps(_mm_cmpgt_ps(centre, right), level));
        // A bin is never both: a valley is not above its left neighbour, a peak is.
        const int valleys = _mm_movemask_ps(valley);
        for (int bits = valleys | _mm_movemask_ps(peak); bits != 0; bits &= bits - 1)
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

void MapSpectralRegions(const float* s, std::int32_t* regionOf) noexcept
{
    // Each peak's start closes the region before it; the last region runs to the top.
    std::int32_t lastValley = 0;
    std::int32_t region = -1;
    std::int32_t regionStart = 0;
    forEachValleyAndPeak(s, [&](int x, bool peak) {
        if (!peak)
        {
            lastValley = x + 1;
            return;
        }
        // Regions are a bin or two wide on noise: a plain loop beats a fill call.
        for (std::int32_t b = regionStart; b < lastValley; ++b)
            regionOf[b] = std::max(region, 0);
        ++region;
        regionStart = lastValley;
    });
    std::fill(regionOf + regionStart, regionOf + kSpectrumBins, std::max(region, 0));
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
    double sum = 0.0;
    for (int k = 0; k < kRegionPeakSlots; ++k)
        sum += precision == RootPrecision::Single ? double(std::sqrt(regionPeak[k])) : std::sqrt(double(regionPeak[k]));
    return sum > 0.00001 ? sum : 0.00001;
}

} // namespace ambrin
