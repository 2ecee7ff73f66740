#include "recognition/Playability.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <utility>

namespace ambrin {

namespace {

NoteMask withoutLowest(NoteMask mask) noexcept { return mask & (mask - 1); }

float medianOfThree(float a, float b, float c) noexcept
{
    if (b < a)
        std::swap(a, b);
    // a <= b: the median is b unless c lies below it.
    if (c < b)
        return a < c ? c : a;
    return b;
}

float medianOfFive(float a, float b, float c, float d, float e) noexcept
{
    if (b < a)
        std::swap(a, b);
    if (d < c)
        std::swap(c, d);
    // The larger of the two pair maxima is above three values and cannot be the median:
    // drop it and keep the other pair (low, high) with the dropped pair's minimum.
    float lone, low, high;
    if (d < b)
    {
        lone = a;
        low = c;
        high = d;
    }
    else
    {
        lone = c;
        low = a;
        high = b;
    }
    if (e < lone)
        std::swap(lone, e);
    // The median is now the second largest of the pairs (lone <= e) and (low <= high).
    if (high < e)
        return lone < high ? high : lone;
    return low < e ? e : low;
}

// In-place quickselect of the element of rank k, pivoting on the median of the first,
// middle and last element of the current range. Every scan is bounded by a sentinel, so it
// stays in range whatever the values (not-a-number included).
float selectRank(float* v, int n, int k) noexcept
{
    int lo = 0;
    int hi = n - 1;
    for (;;)
    {
        if (hi <= lo + 1)
        {
            if (hi == lo + 1 && v[hi] < v[lo])
                std::swap(v[lo], v[hi]);
            return v[k];
        }
        const int mid = (lo + hi) / 2;
        std::swap(v[mid], v[lo + 1]);
        if (v[lo] > v[hi])
            std::swap(v[lo], v[hi]);
        if (v[lo + 1] > v[hi])
            std::swap(v[lo + 1], v[hi]);
        if (v[lo] > v[lo + 1])
            std::swap(v[lo], v[lo + 1]);
        int i = lo + 1;
        int j = hi;
        const float pivot = v[lo + 1];
        for (;;)
        {
            do
                ++i;
            while (v[i] < pivot);
            do
                --j;
            while (v[j] > pivot);
            if (j < i)
                break;
            std::swap(v[i], v[j]);
        }
        v[lo + 1] = v[j];
        v[j] = pivot;
        if (j >= k)
            hi = j - 1;
        if (j <= k)
            lo = i;
    }
}

} // namespace

bool IsPlayableNoteMask(const PlayabilityLimits& limits, NoteMask mask) noexcept
{
    if (mask == 0)
        return true;
    const int count = std::popcount(mask);
    if (count > 7)
        return false;

    const std::uint8_t* open = limits.openStringNotes;
    const int first = LowestNote(mask);
    if (first < open[0])
        return false;
    if (count >= 2)
    {
        const int second = LowestNote(withoutLowest(mask));
        // Both would need the lowest string.
        if (first < open[1] && second < open[1])
            return false;
        if (count >= 3)
        {
            const int third = LowestNote(withoutLowest(withoutLowest(mask)));
            // The first holds the lowest string; the next two would both need the second.
            if (first < open[1] && second < open[2] && third < open[2])
                return false;
        }
    }

    const int strings = std::min<int>(limits.stringCount, 7);
    NoteMask fretted = mask;
    for (int i = 0; i < strings; ++i)
        fretted &= ~NoteBit(open[i]);
    if (std::popcount(fretted) > 6)
        return false;

    const int lo = fretted != 0 ? LowestNote(fretted) : -1;
    const int hi = fretted != 0 ? HighestNote(fretted) : -1;
    const int span = std::abs(hi - lo);

    int limit = 5;
    if (strings > 0)
    {
        std::uint8_t highest = 0;
        std::uint8_t lowest = std::numeric_limits<std::uint8_t>::max();
        for (int i = 0; i < strings; ++i)
        {
            const auto note = std::uint8_t(open[i] + limits.noteOffset);
            highest = std::max(highest, note);
            lowest = std::min(lowest, note);
        }
        limit = int(std::uint8_t(highest - lowest)) + 4;
    }
    return span <= limit;
}

float MedianOf(const float* values, std::int32_t count) noexcept
{
    if (count < 1 || count > 99 || values == nullptr)
        return 0.0f;
    if (count == 1)
        return values[0];
    if (count == 3)
        return medianOfThree(values[0], values[1], values[2]);
    if (count == 5)
        return medianOfFive(values[0], values[1], values[2], values[3], values[4]);

    float work[102];
    std::copy(values, values + count, work);
    int n = count;
    // An even count is padded to odd with the largest float, selecting the upper middle.
    if (n % 2 == 0)
        work[n++] = std::numeric_limits<float>::max();
    return selectRank(work, n, (n - 1) / 2);
}

} // namespace ambrin
