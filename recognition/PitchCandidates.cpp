/*
 * Turns one spectrum of 1024 bins into a ranking of notes and a short list of accepted ones, with
 * the results kept in a PitchCandidates record that the steps extend in turn. WhitenAndPickPeaks
 * drives them in a fixed order: magnitudes, floor, peaks and regions, masking, whitening, harmonic
 * sums, per-note levels, ranking, acceptance, totals. HarmonicRatioTest is the gate for acceptance
 * and reads the harmonic tables, floor and spectra those steps have filled. Bin 0 doubles as "no
 * harmonic", so several lookups go unchecked and count on that bin holding zero.
 */
#include "recognition/PitchCandidates.h"

#include "recognition/NoteSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ambrin {

namespace {

constexpr int kBins = PitchCandidates::kBins;
// Shared by PitchToHz and HzToPitch, so its rounding cancels when a pitch is converted there and
// back.
constexpr double kLn2 = 0.69314718055995;

// A running mean of `width` bins centred (as far as the spectrum allows) on k: the sum
// starts with the first `preload` bins, and each step adds the next bin, if any is left,
// then drops the oldest once the window is full. Single precision, as the floor is defined.
// The sums run bin by bin; the quotients and their weighting, which depend on nothing but
// them, four bins at a time with SSE2 (the same float operations, so the same floats).
void AddRunningMean(const float* x, int width, int preload, float weight, float* out) noexcept
{
    float sums[kBins];
    float counts[kBins];
    float sum = 0.0f;
    int count = 0;
    int next = 0;
    int oldest = 0;
    for (; next < preload; ++next, ++count)
        sum += x[next];
    // In three runs, as the window fills (preload <= width), slides and, past the last bin,
    // stays: the same additions and subtractions in the same order.
    int k = 0;
    // With width 19 and preload 9, bin 0 averages bins 0..9 and bin 9 is the first with a full
    // window, bins 0..18. Dividing by the actual count keeps the low edge from reading too small.
    for (; k < kBins && next < kBins && count < width; ++k)
    {
        sum += x[next++];
        ++count;
        sums[k] = sum;
        counts[k] = float(count);
    }
    // Adding before subtracting is part of the result: in single precision another order rounds
    // differently, and the difference is carried into the following sums.
    for (; k < kBins && next < kBins; ++k)
    {
        sum += x[next++];
        sum -= x[oldest++];
        sums[k] = sum;
        counts[k] = float(count);
    }
    // The window no longer moves here: for width 19, bins 1014..1023 share the mean of bins
    // 1005..1023.
    for (; k < kBins; ++k)
    {
        sums[k] = sum;
        counts[k] = float(count);
    }
    k = 0;
#if defined(__SSE2__)
    const __m128 w = _mm_set1_ps(weight);
    for (; k + 4 <= kBins; k += 4)
    {
        const __m128 mean = _mm_div_ps(_mm_loadu_ps(sums + k), _mm_loadu_ps(counts + k));
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_loadu_ps(out + k), _mm_mul_ps(w, mean)));
    }
#endif
    for (; k < kBins; ++k)
        out[k] += weight * (sums[k] / counts[k]);
}

// x^exponent for exponent >= 0 by squaring, in double precision.
double Power(double x, int exponent) noexcept
{
    double result = 1.0;
    // One round per binary digit: exponent 18 is 16 + 2, so only x^2 and x^16 are multiplied in.
    // Exponent 0 gives 1.
    while (exponent > 0)
    {
        if (exponent & 1)
            result *= x;
        x *= x;
        exponent >>= 1;
    }
    return result;
}

// For 5, 2, 3: the smaller of the first pair is 2, the larger cut to c is 3, and the larger of
// those is the median, 3.
float Median3(float a, float b, float c) noexcept { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Walks the spectrum with a four-bin window, remembering where the latest rise began, so that a
// peak's region runs from the foot of its rise to the foot of the next peak's. For magnitudes 0,
// 3, 1, 4, 2 the peaks are bins 1 and 3 and the second region starts at bin 3; the valley bin 2
// stays with the first.
void FindPeaksAndRegions(PitchCandidates& r) noexcept
{
    const float* m = r.magnitude;
    int boundary = 0;
    for (int i = 0; i + 3 < kBins; ++i)
    {
        const float a = m[i], b = m[i + 1], c = m[i + 2], d = m[i + 3];
        if (a >= b && c > b)
            boundary = i + 2;
        // Two equal top bins count as one peak at the first of them; three or more equal bins give
        // no peak. The window limits peaks to bins 1..1021.
        if (b > a && (b > c || (b == c && b > d)))
        {
            // Only the first 200 are kept: the 200th start ends the last kept region.
            if (r.regionStart.push_back(boundary))
                r.peakBins.push_back(i + 1);
        }
    }
    const int found = r.peakBins.size();
    for (int j = 0; j < found; ++j)
        r.regionEnd.push_back(j + 1 < found ? r.regionStart[j + 1] : kBins);
    r.peakBins.truncate(PitchCandidates::kMaxPeaks);
    r.regionStart.truncate(PitchCandidates::kMaxPeaks);
    r.regionEnd.truncate(PitchCandidates::kMaxPeaks);

    // Bins before the first region or after the last kept one share index 0 with the first region,
    // so a lookup is always a valid index but 0 alone does not prove membership.
    std::fill(std::begin(r.regionOfBin), std::end(r.regionOfBin), 0);
    for (int j = 0; j < r.peakBins.size(); ++j)
        for (int b = r.regionStart[j]; b < r.regionEnd[j]; ++b)
            r.regionOfBin[b] = j;
}

void MaskRegion(PitchCandidates& r, int q) noexcept
{
    for (int b = r.regionStart[q]; b < r.regionEnd[q]; ++b)
        r.binMask[b] = 1.0f;
}

// A peak masks the region of a neighbouring peak (one or two places away in the list) that
// is weaker than four times its height over their distance. Peak 0 is never masked.
void MaskNearbyPeaks(PitchCandidates& r) noexcept
{
    std::fill(std::begin(r.binMask), std::end(r.binMask), 0.0f);
    const int count = r.peakBins.size();
    for (int j = 0; j < count; ++j)
    {
        const int p = r.peakBins[j];
        const float g = r.magnitude[p];
        const int neighbours[4] = {j + 1, j - 1, j + 2, j - 2};
        for (int q : neighbours)
        {
            if (q < 1 || q >= count)
                continue;
            const int distance = std::abs(r.peakBins[q] - p);
            // Masking can be mutual: two equal peaks 3 bins apart mask each other (4/3 of the
            // height exceeds it), while at 4 bins neither does. A peak that is already masked
            // still masks others. Peak bins are distinct, so the distance is not zero.
            if (4.0f * g / float(distance) > r.magnitude[r.peakBins[q]])
                MaskRegion(r, q);
        }
    }
}

// Each bin in a region becomes magnitude * (magnitude / region top)^exponent, so the top keeps its
// height and its flanks collapse: with exponent 8 a bin at half the top is scaled by 1/256.
void Whiten(PitchCandidates& r, int exponent) noexcept
{
    // Bins outside the regions keep this raw copy as the base of the power, so they end as
    // magnitude^(exponent + 1).
    std::copy(std::begin(r.magnitude), std::end(r.magnitude), r.whitened);
    for (int j = 0; j < r.peakBins.size(); ++j)
    {
        // The top is searched for rather than read at the peak bin, since a wide plateau or one of
        // the last two bins can be higher than the listed peak.
        float top = 0.0f;
        for (int b = r.regionStart[j]; b < r.regionEnd[j]; ++b)
            top = std::max(top, r.magnitude[b]);
        if (top > 0.0f)
            for (int b = r.regionStart[j]; b < r.regionEnd[j]; ++b)
                r.whitened[b] /= top;
    }
    // Bins outside every region can exceed the float range for huge inputs: saturate.
    constexpr double largest = std::numeric_limits<float>::max();
    int b = 0;
#if defined(__SSE2__)
    // Two bins at a time: Power's squarings and products in the same order, min(largest, v)
    // as (v < largest ? v : largest) also for a NaN, and the same rounding to float.
    const __m128d cap = _mm_set1_pd(largest);
    for (; b + 4 <= kBins; b += 4)
    {
        const __m128 w4 = _mm_loadu_ps(r.whitened + b);
        const __m128 m4 = _mm_loadu_ps(r.magnitude + b);
        // The widening takes only the low two floats, so the high pair is moved down first; the
        // two halves are joined again in bin order when stored.
        __m128d x[2] = {_mm_cvtps_pd(w4), _mm_cvtps_pd(_mm_movehl_ps(w4, w4))};
        __m128d result[2] = {_mm_set1_pd(1.0), _mm_set1_pd(1.0)};
        for (int e = exponent; e > 0; e >>= 1)
            for (int half = 0; half < 2; ++half)
            {
                if (e & 1)
                    result[half] = _mm_mul_pd(result[half], x[half]);
                x[half] = _mm_mul_pd(x[half], x[half]);
            }
        const __m128d low = _mm_min_pd(_mm_mul_pd(_mm_cvtps_pd(m4), result[0]), cap);
        const __m128d high = _mm_min_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(m4, m4)), result[1]), cap);
        _mm_storeu_ps(r.whitened + b, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
#endif
    for (; b < kBins; ++b)
        r.whitened[b] = float(std::min(largest, double(r.magnitude[b]) * Power(double(r.whitened[b]), exponent)));
}

// Builds the per-note tables from bestF0 and bestSum, so the harmonic-sum kernel must have run.
// Harmonic bins are set even where bestSum is not positive, but levels and salience are then zero.
void MeasureHarmonics(PitchCandidates& r) noexcept
{
    std::memset(r.harmonicBins, 0, sizeof r.harmonicBins);
    std::memset(r.harmonicLevels, 0, sizeof r.harmonicLevels);
    std::memset(r.templateLevels, 0, sizeof r.templateLevels);
    for (int n = PitchCandidates::kFirstNote; n <= PitchCandidates::kLastNote; ++n)
    {
        std::fill(std::begin(r.regionLevels[n]), std::end(r.regionLevels[n]), 0.0f);
        int* bins = r.harmonicBins[n];
        for (int h = 1; h <= 11; ++h)
        {
            // A fundamental of 20.25 bins puts harmonic 3 at 60.75, which rounds to bin 61. A
            // fundamental of 0 gives bin 0 for every harmonic, the same mark as one beyond the
            // spectrum.
            const float position = std::floor(float(h) * r.bestF0[n] + 0.5f);
            bins[h] = position <= 1023.0f ? int(position) : 0;
        }
        float total = 0.0f;
        if (r.bestSum[n] > 0.0f)
        {
            float* levels = r.harmonicLevels[n];
            float* expected = r.templateLevels[n];
            for (int h = 1; h <= 11; ++h)
                levels[h] = bins[h] != 0 ? r.whitened[bins[h]] : 0.0f;
            const float l1 = levels[1], l2 = levels[2], l3 = levels[3];
            // The cap comes out as the second largest of the first three levels: 1, 2, 9 gives 2.
            // One outstanding harmonic, likely owed to another note, thus cannot carry the
            // salience.
            const float cap = std::min(std::max(l1, l2), Median3(l1, l2, l3));
            for (int h = 1; h <= 11; ++h)
                if (bins[h] != 0)
                    expected[h] = std::min(cap, levels[h]);
            // A dominant fundamental (and second harmonic) is not clipped.
            if (l1 > l2 && l1 > l3)
            {
                expected[1] = l1;
                if (l2 > l3)
                    expected[2] = l2;
            }
            // A later harmonic in the same region speaks for the region.
            float byRegion[PitchCandidates::kRegions] = {};
            // Two harmonics in one region both take the later one's level, and each adds it to the
            // total: levels 3 and 1 in the same region count as 1 + 1. Ascending h is what makes
            // the later one win.
            for (int h = 1; h <= 11; ++h)
                if (bins[h] != 0)
                    byRegion[r.regionOfBin[bins[h]]] = expected[h];
            for (int h = 1; h <= 11; ++h)
                if (bins[h] != 0)
                {
                    r.regionLevels[n][h] = byRegion[r.regionOfBin[bins[h]]];
                    total += r.regionLevels[n][h];
                }
        }
        r.salience[n] = total;
    }
}

void RankNotes(PitchCandidates& r) noexcept
{
    for (int n = PitchCandidates::kFirstNote; n <= PitchCandidates::kLastNote; ++n)
    {
        // Written as a negation so that a NaN salience is left out too; it would break the
        // ordering below.
        if (!(r.salience[n] >= 0.0f))
            continue;
        // Insertion keeps equal saliences in ascending note order.
        NoteSalience entry{r.salience[n], n};
        // The append only opens a slot at the end; weaker entries then shift down and the entry is
        // written where it belongs.
        r.ranked.push_back(entry);
        int i = r.ranked.size() - 1;
        while (i > 0 && r.ranked[i - 1].salience < entry.salience)
        {
            r.ranked[i] = r.ranked[i - 1];
            --i;
        }
        r.ranked[i] = entry;
        r.rankedByNote[n] = r.salience[n];
    }
}

// Tries the strongest ranked notes. The first of the top three to pass the ratio test becomes
// strongestNote even when its level misses the threshold; if none of them passes, it stays 0.
// strongestNote must be 0 on entry.
void AcceptNotes(PitchCandidates& r, float threshold) noexcept
{
    const int tried = std::min(11, r.ranked.size());
    for (int i = 0; i < tried; ++i)
    {
        const NoteSalience entry = r.ranked[i];
        const int n = entry.note;
        const double f = PitchToHz(n);
        const int nh = std::min(11, int(5000.0 / f));
        // Scales salience up for notes with few harmonics below 5000 Hz and tilts it towards high
        // notes. Note 40 has room for all 11 and gets a factor of 0.7; note 91, near 1568 Hz, has
        // 3 and gets 11/3 * 1.026, about 3.76.
        const float level = (11.0f / float(nh)) * ((float(n - 40) / 47.0f * 0.3f + 0.7f) * r.salience[n]);
        if (r.strongestNote > 0 || i > 2)
        {
            if (level >= threshold && HarmonicRatioTest(r, n))
                r.accepted.push_back(entry);
        }
        else if (HarmonicRatioTest(r, n))
        {
            r.strongestNote = n;
            if (level >= threshold)
                r.accepted.push_back(entry);
        }
    }
}

void SumHarmonicsAndRegions(PitchCandidates& r) noexcept
{
    for (int n = PitchCandidates::kFirstNote; n <= PitchCandidates::kLastNote; ++n)
    {
        float sum = 0.0f;
        // Unlike salience, this sum is neither capped nor shared by region. Missing harmonics read
        // bin 0, which adds nothing as long as the caller zeroed it.
        for (int h = 1; h <= 11; ++h)
            sum += r.whitened[r.harmonicBins[n][h]];
        r.harmonicSum[n] = sum;
    }
    float regionMax[PitchCandidates::kRegions] = {};
    // Unmasked bins outside the regions compete for entry 0 together with the first region.
    for (int b = 0; b < kBins; ++b)
        if (r.binMask[b] == 0.0f)
            regionMax[r.regionOfBin[b]] = std::max(regionMax[r.regionOfBin[b]], r.whitened[b]);
    float total = 0.0f;
    for (float v : regionMax)
        total += v;
    r.regionTotal = total;
}

} // namespace

// Zeroes what Reset leaves alone. Salience and region levels are later written only for notes
// 28..91, so the lower rows rely on this.
PitchCandidates::PitchCandidates() noexcept
{
    std::memset(bestSum, 0, sizeof bestSum);
    std::memset(bestF0, 0, sizeof bestF0);
    std::memset(harmonicBins, 0, sizeof harmonicBins);
    std::memset(harmonicLevels, 0, sizeof harmonicLevels);
    std::memset(templateLevels, 0, sizeof templateLevels);
    std::memset(regionLevels, 0, sizeof regionLevels);
    std::memset(salience, 0, sizeof salience);
    std::memset(whitened, 0, sizeof whitened);
    std::memset(magnitude, 0, sizeof magnitude);
    std::memset(regionOfBin, 0, sizeof regionOfBin);
    std::memset(binMask, 0, sizeof binMask);
    std::memset(floor, 0, sizeof floor);
    std::memset(supportMemo, 0, sizeof supportMemo);
    strongestNote = 0;
    regionTotal = 0.0f;
    Reset();
}

// Leaves strongestNote, the support memo and the spectra untouched; WhitenAndPickPeaks renews
// those itself. Onset weights are cleared, so they have to be copied in after the analysis, not
// before.
void PitchCandidates::Reset() noexcept
{
    binWidth = 0.0f;
    std::memset(rankedByNote, 0, sizeof rankedByNote);
    std::memset(harmonicSum, 0, sizeof harmonicSum);
    std::memset(onsetWeight, 0, sizeof onsetWeight);
    ranked.clear();
    accepted.clear();
    peakBins.clear();
    regionStart.clear();
    regionEnd.clear();
}

// Pitch 69 gives 6.875 * 2^6 = 440 Hz.
double PitchToHz(double pitch) noexcept { return 6.875 * std::exp((pitch + 3.0) / 12.0 * kLn2); }

// Needs a positive frequency: 0 yields minus infinity and a negative one NaN.
double HzToPitch(double hz) noexcept { return 12.0 * std::log(hz / 6.875) / kLn2 - 3.0; }

const float* WhitenAndPickPeaks(PitchCandidates& r, const float* spectrum, int rate, int exponent,
                                float threshold) noexcept
{
    r.Reset();
    r.strongestNote = 0;
    std::memset(r.supportMemo, 0, sizeof r.supportMemo);
    for (int b = 0; b < kBins; ++b)
    {
        const float x = spectrum[b];
        r.magnitude[b] = std::isfinite(x) && x > 0.0f ? std::sqrt(x) : 0.0f;
    }

    // AddRunningMean accumulates, so the floor has to start at zero. The three weights add up to
    // 1, which makes the floor of a flat spectrum its own level, up to rounding.
    std::fill(std::begin(r.floor), std::end(r.floor), 0.0f);
    AddRunningMean(r.magnitude, 19, 9, 0.5f, r.floor);
    AddRunningMean(r.magnitude, 70, 35, 0.25f, r.floor);
    AddRunningMean(r.magnitude, 150, 75, 0.25f, r.floor);

    FindPeaksAndRegions(r);
    MaskNearbyPeaks(r);
    Whiten(r, std::max(0, exponent));

    // Rates from 47801 to 48199 take the 48 kHz kernel and any other rate the 44.1 kHz one. The
    // bin widths are 48000 / 8192 and 44100 / 8192 Hz.
    if (std::abs(rate - 48000) <= 199)
    {
        r.binWidth = 5.859375f;
        HarmonicSum48k(r, r.whitened);
    }
    else
    {
        r.binWidth = 5.38330078125f;
        HarmonicSum44k(r, r.whitened);
    }

    MeasureHarmonics(r);
    RankNotes(r);
    AcceptNotes(r, threshold);
    SumHarmonicsAndRegions(r);
    return r.whitened;
}

// Runs as a chain of rejections: enough harmonics above the floor, weak energy between them, then
// signs that the real note lies above this one.
bool HarmonicRatioTest(const PitchCandidates& r, int note) noexcept
{
    if (note < PitchCandidates::kFirstNote || note > PitchCandidates::kLastNote)
        return false;
    const int* b = r.harmonicBins[note];
    const float* t = r.templateLevels[note];
    int up = 0;
    int down = 0;
    float maxRatio = 0.0f;
    for (int h = 1; h <= 11 && b[h] != 0; ++h)
    {
        const float f = r.floor[b[h]];
        if (f > 0.0f)
        {
            const float q = t[h] / f;
            (q > 1.05f ? up : down) += 1;
            maxRatio = std::max(maxRatio, q);
        }
        else
            (t[h] > 0.0f ? up : down) += 1;
        // Stopping early affects the verdict, not just the cost: later weak harmonics go
        // uncounted. Two hits without a miss suffice, as do four with one miss, but three with one
        // miss go on.
        if (maxRatio > 1.2f && up >= 2 && up / 2 > down)
            break;
    }
    // Also rejects a note without any harmonic bin, which keeps the division below from being 0 /
    // 0.
    if (!(maxRatio > 1.2f))
        return false;
    // More than 35% of the counted harmonics must clear the floor: 4 of 11 give 0.73 and pass, 3
    // of 11 give 0.55 and fail.
    if (!(2.0f * float(up) / float(up + down) > 0.7f))
        return false;
    // Energy between the harmonics points to a lower fundamental. If the real one is at bin 20 and
    // the candidate at 40, the real harmonics at 60 and 100 fall halfway between the candidate's.
    if (!(TwoThirdsOffsetContrast(r, note) > 1.0f) || !(HalfOffsetContrast(r, note) > 1.0f) ||
        !(ThirdOffsetContrast(r, note) > 1.0f))
        return false;

    const float* w = r.whitened;
    // Strong second or third harmonics with little in 1, 5 and 7 suggest a note an octave or a
    // twelfth higher. With 1, 0.5 and 0.5 in those three, a second harmonic of 5 rejects the note,
    // since 2.5 exceeds 2.
    if (0.5f * std::max(w[b[2]], w[b[3]]) > w[b[1]] + w[b[5]] + w[b[7]])
        return false;
    const float* m = r.magnitude;
    // All three conditions must hold, on unwhitened magnitudes. A missing eighth harmonic reads
    // the zero in bin 0, so the last one fails and the note is not rejected here.
    if (std::min(m[b[2]], m[b[3]]) > 2.0f * m[b[1]] && std::min(m[b[4]], m[b[6]]) > 1.2f * m[b[5]] &&
        std::min(m[b[6]], m[b[8]]) > 1.2f * m[b[7]])
        return false;
    return OctaveTwelfthScore(r, note) > 0.9f;
}

} // namespace ambrin
