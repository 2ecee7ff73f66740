#include "trackers/BowedCandidates.h"

#include "engine/core/SimdSupport.h"
#include "trackers/Medians.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"
#include "trackers/SpectrumAccess.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ambrin {

namespace {

constexpr int kMaxChainPeaks = 1024;         // a spectrum has fewer peaks than this
constexpr double kHarmonicLimitHz = 10000.0; // note-set scores look at harmonics below this
constexpr int kScoredHarmonics = 11;
constexpr std::size_t kChainCapacity = 32;

// Orders as function objects, so that the sorts and heaps inline them.
constexpr auto byDescendingValue = [](const SpectralPeak& a, const SpectralPeak& b) noexcept {
    return a.value > b.value || (a.value == b.value && a.frequency < b.frequency);
};

constexpr auto byAscendingFrequency = [](const SpectralPeak& a, const SpectralPeak& b) noexcept {
    return a.frequency < b.frequency || (a.frequency == b.frequency && a.value > b.value);
};

// The harmonic number nearest to peak frequency F for fundamental f, floor(F / f + 0.5), held
// below a million, so a vanishing fundamental gives a huge number rather than an overflow.
// From 1 up the conversion's truncation is that floor, without the library's rounding.
long harmonicNumber(float peakHz, double fundamentalHz) noexcept
{
    const double k = double(peakHz) / fundamentalHz + 0.5;
    if (!(k < 1e6))
        return 1000000;
    return k >= 1.0 ? long(k) : 0;
}

// dBAbove for one floor, with the floor's linear threshold worked out once.
struct LevelScale
{
    explicit LevelScale(double floorDb_) noexcept : floorDb(floorDb_), threshold(std::pow(10.0, floorDb_ / 20.0)) {}

    double operator()(double x) const noexcept
    {
        return x > threshold ? (20.0 * std::log10(x) - floorDb) / -floorDb : 0.0;
    }

    double floorDb;
    double threshold;
};

// Weighted mean pitch of the chain entries accepted by `take`, back to a frequency (0 when
// no entry weighs anything). harmonicOf(e) is entry e's harmonic number, levelOf(e) its level
// above the floor, pitchOf(e, k) the pitch of its frequency divided by k.
template <typename HarmonicOf, typename LevelOf, typename PitchOf, typename Take>
float weightedChainFrequency(const PeakList& chain, HarmonicOf harmonicOf, LevelOf levelOf, PitchOf pitchOf,
                             std::size_t limit, Take take)
{
    double sumWeights = 0.0;
    double sumPitches = 0.0;
    const std::size_t count = std::min(chain.size(), limit);
    for (std::size_t e = 0; e < count; ++e)
    {
        const long k = harmonicOf(e);
        if (k <= 0)
            continue;
        const double partialHz = double(chain[e].frequency) / double(k);
        if (!take(partialHz))
            continue;
        const double w = levelOf(e);
        sumPitches += double(pitchOf(e, k)) * w;
        sumWeights += w;
    }
    return sumWeights != 0.0 ? PitchToFrequency(float(sumPitches / sumWeights)) : 0.0f;
}

// Gaps of k = 1..4 harmonics of f, with 3 % and 1 Hz of tolerance either side, inside the
// window of gaps a chain step may span. Above about 2.1 Hz the tolerances of neighbouring k
// do not overlap, so a gap fits one k at most; at any f it fits when it lies inside any of
// the four intervals.
struct HarmonicGaps
{
    explicit HarmonicGaps(double f) noexcept : lowest(0.97 * f - 1.0), highest(4.03 * f + 1.0)
    {
        for (int k = 1; k <= 4; ++k)
        {
            above[k - 1] = (double(k) - 0.03) * f - 1.0;
            below[k - 1] = (double(k) + 0.03) * f + 1.0;
        }
    }

    // For a gap inside the window.
    bool Fits(double d) const noexcept
    {
        const bool one = (above[0] < d) & (d < below[0]);
        const bool two = (above[1] < d) & (d < below[1]);
        const bool three = (above[2] < d) & (d < below[2]);
        const bool four = (above[3] < d) & (d < below[3]);
        return one | two | three | four;
    }

    double lowest, highest;
    double above[4], below[4];
};

// Levels above the floor that a chain search reads: of each peak of the list, and of the
// dip between two peaks (the spectrum halfway between them), worked out where they are read.
struct DirectLevels
{
    double Peak(int i) const noexcept { return above((*peaks)[std::size_t(i)].value); }
    double Dip(int i, int j) const noexcept
    {
        const float fi = (*peaks)[std::size_t(i)].frequency;
        const float fj = (*peaks)[std::size_t(j)].frequency;
        return above(InterpolateSpectrum(spectrum, (double(fi - fj) * 0.5 + double(fj)) * binsPerHz));
    }
    // The pitch of peak i's frequency divided by k.
    float PartialPitch(int i, long k) const noexcept
    {
        return PitchOfFrequency(double((*peaks)[std::size_t(i)].frequency) / double(k));
    }

    const PeakList* peaks;
    const float* spectrum;
    double binsPerHz;
    LevelScale above;
};

// The same values for one frame's short peak list, which every grid point of the scan
// searches: the peaks' levels worked out once, each dip and each partial's pitch the first
// time a chain reads it. Only what is marked known is ever read.
class ListLevels
{
public:
    static constexpr int kPeaks = kListedPeaks + 1;
    static constexpr long kKeptHarmonics = 64; // partial pitches kept for k below this

    ListLevels(const PeakList& list, const float* spectrum, double binsPerHz, const LevelScale& above) noexcept
        : direct{&list, spectrum, binsPerHz, above}, count(int(std::min<std::size_t>(list.size(), kPeaks)))
    {
        for (int i = 0; i < count; ++i)
            peak[std::size_t(i)] = direct.Peak(i);
    }

    int size() const noexcept { return count; }
    double Peak(int i) const noexcept { return peak[std::size_t(i)]; }
    double Dip(int i, int j) noexcept
    {
        const std::uint32_t bit = std::uint32_t(1) << j;
        double& d = dip[std::size_t(i)][std::size_t(j)];
        if ((dipKnown[std::size_t(i)] & bit) == 0)
        {
            d = direct.Dip(i, j);
            dipKnown[std::size_t(i)] |= bit;
        }
        return d;
    }
    float PartialPitch(int i, long k) noexcept
    {
        if (k >= kKeptHarmonics)
            return direct.PartialPitch(i, k);
        const std::uint64_t bit = std::uint64_t(1) << k;
        float& p = partial[std::size_t(i)][std::size_t(k)];
        if ((partialKnown[std::size_t(i)] & bit) == 0)
        {
            p = direct.PartialPitch(i, k);
            partialKnown[std::size_t(i)] |= bit;
        }
        return p;
    }

private:
    DirectLevels direct;
    int count;
    std::array<double, kPeaks> peak{};
    std::array<std::uint32_t, kPeaks> dipKnown{};
    std::array<std::uint64_t, kPeaks> partialKnown{};
    double dip[kPeaks][kPeaks];
    float partial[kPeaks][kKeptHarmonics];
};
static_assert(ListLevels::kPeaks <= 32, "dips are marked in 32-bit rows");

// Whether a peak of the first `count` fits a first step from the anchor (peaks[0]).
bool anyFirstStep(const PeakList& peaks, int count, const HarmonicGaps& gaps) noexcept
{
    for (int i = 1; i < count; ++i)
    {
        const double d = double(peaks[std::size_t(i)].frequency - peaks[0].frequency);
        if (!(d < gaps.highest))
            return false;
        if (d > gaps.lowest && gaps.Fits(d))
            return true;
    }
    return false;
}

// The chain search proper on the first `count` peaks: pred and score receive every peak's
// predecessor and score. Returns the peak that ends the best chain, -1 when no chain scores
// above the anchor (pred and score are then left unset).
template <typename Levels>
int bestChainEnd(const PeakList& peaks, int count, const HarmonicGaps& gaps, Levels& levels, int* pred, double* score,
                 int* live) noexcept
{
    pred[0] = -1;
    score[0] = 100.0;
    // Only peaks with a positive score can be predecessors: they are kept in `live`, in
    // frequency order. The gap to a predecessor shrinks along the list and grows from one
    // peak to the next, so the ones too far below stay too far below for every later peak.
    // Every chain starts with a step from the anchor (peaks[0]): without one nothing scores.
    if (!anyFirstStep(peaks, count, gaps))
        return -1; // pred and score are not read then
    live[0] = 0;
    int liveCount = 1;
    int first = 0; // live[first] is the lowest not too far below
    int best = 0;  // the first peak of the highest score so far

    for (int i = 1; i < count; ++i)
    {
        const float fi = peaks[std::size_t(i)].frequency;
        while (first < liveCount && !(double(fi - peaks[std::size_t(live[first])].frequency) < gaps.highest))
            ++first;
        // The predecessor is the first peak of the highest score whose gap fits.
        int bestJ = -1;
        for (int l = first; l < liveCount; ++l)
        {
            const int j = live[l];
            const double d = double(fi - peaks[std::size_t(j)].frequency);
            if (!(d > gaps.lowest))
                break;
            if ((bestJ < 0 || score[j] > score[bestJ]) && gaps.Fits(d))
                bestJ = j;
        }
        pred[i] = bestJ;
        score[i] = 0.0;
        if (bestJ < 0)
            continue;
        score[i] = levels.Peak(i) + score[bestJ] - levels.Dip(i, bestJ);
        if (score[i] > 0.0)
            live[liveCount++] = i;
        if (score[i] > score[best])
            best = i;
    }
    return score[best] > std::max(100.0, score[0]) ? best : -1;
}

// Which pairs of one frame's peak list have a gap that fits a chain step, kept up to date as
// the scan's fundamental rises. The gaps are sorted once; each of the four windows of fitting
// gaps (one to four harmonics, held inside the window of gaps a step may span) only moves up
// the sorted gaps as f rises, so each pair enters and leaves each window once per frame.
// Row i holds bit j when the gap from peak j up to peak i fits: the same pairs, at every f,
// that bestChainEnd finds by testing each gap. Above kLowestHz the windows do not overlap
// (they would below about 2.1 Hz), so a gap is inside one window at most.
class FitRows
{
public:
    static constexpr int kPeaks = ListLevels::kPeaks;
    static constexpr double kLowestHz = 4.0;

    // For fundamentals from lowestHz (at least kLowestHz) to highestHz: gaps that fit no
    // window between them are left out.
    void Reset(const PeakList& peaks, int count, double lowestHz, double highestHz) noexcept
    {
        const HarmonicGaps first(lowestHz);
        const HarmonicGaps last(highestHz);
        // Gaps are differences of ascending frequencies: never negative, so their bit patterns
        // sort as their values. Each item is the gap's bits, then i and 255 - j: from peak i
        // down the list the gaps grow (rounding keeps their order), so each row is an
        // ascending run, and the runs are merged. Each run is held between the two bounds.
        int slots = 0;
        int runs = 0;
        for (int i = 1; i < count; ++i)
        {
            const int start = slots;
            items[slots++] = kBelowAll;
            const float fi = peaks[std::size_t(i)].frequency;
            for (int j = i - 1; j >= 0; --j)
            {
                const float d = fi - peaks[std::size_t(j)].frequency;
                items[slots] = std::uint64_t(std::bit_cast<std::uint32_t>(d)) << 16 | std::uint64_t(i << 8 | (255 - j));
                slots += int(double(d) > first.lowest && double(d) < last.highest);
            }
            if (slots == start + 1)
            {
                slots = start;
                continue;
            }
            items[slots++] = kAboveAll;
            runStart[runs++] = start;
        }
        runStart[runs] = slots;
        pairs = slots - 2 * runs;
        const std::uint64_t* sorted = mergedRuns(runs);
        for (int q = 0; q < pairs; ++q)
        {
            const std::uint64_t item = sorted[q];
            gap[q] = double(std::bit_cast<float>(std::uint32_t(item >> 16)));
            rowOf[q] = std::uint8_t(item >> 8);
            bitOf[q] = std::uint32_t(1) << (255 - int(item & 0xff));
        }
        gap[pairs] = std::numeric_limits<double>::infinity();
        rowOf[pairs] = 0;
        bitOf[pairs] = 0;
        row.fill(0);
        lo.fill(0);
        hi.fill(0);
        nextLo.fill(gap[0]);
        nextHi.fill(gap[0]);
    }

    // Moves the windows to the gaps g of a fundamental at or above the last one and at least
    // kLowestHz. Returns the bits (lower peaks) of the pairs that entered or left a row, 0 when
    // none did.
    std::uint32_t MoveTo(const HarmonicGaps& g) noexcept
    {
        // The eight edges are tested against the gaps next to them (kept beside the edges, so
        // the tests need no indexed load) all at once; from one grid point to the next most
        // edges stay. The sentinel past the last gap stops both edges of a window (gaps at or
        // below `lower` are below `upper`, so below h).
        alignas(16) std::array<double, 4> lower, upper;
        unsigned moves = 0;
#if defined(__SSE2__)
        // Bounds are finite, so max and min pick what std::max and std::min pick (or an equal
        // value, which compares the same).
        const __m128d lowest = _mm_set1_pd(g.lowest);
        const __m128d highest = _mm_set1_pd(g.highest);
        for (int k = 0; k < 4; k += 2)
        {
            const __m128d low = _mm_max_pd(_mm_loadu_pd(g.above + k), lowest);
            const __m128d high = _mm_min_pd(_mm_loadu_pd(g.below + k), highest);
            _mm_store_pd(lower.data() + k, low);
            _mm_store_pd(upper.data() + k, high);
            moves |= unsigned(_mm_movemask_pd(_mm_cmplt_pd(_mm_load_pd(nextHi.data() + k), high))) << k;
            moves |= unsigned(_mm_movemask_pd(_mm_cmpngt_pd(_mm_load_pd(nextLo.data() + k), low))) << (k + 4);
        }
#else
        for (int k = 0; k < 4; ++k)
        {
            lower[std::size_t(k)] = std::max(g.above[k], g.lowest);
            upper[std::size_t(k)] = std::min(g.below[k], g.highest);
            moves |= unsigned(nextHi[std::size_t(k)] < upper[std::size_t(k)]) << k;
            moves |= unsigned(!(nextLo[std::size_t(k)] > lower[std::size_t(k)])) << (k + 4);
        }
#endif
        std::uint32_t toggled = 0;
        for (; moves != 0; moves &= moves - 1)
        {
            const int e = std::countr_zero(moves);
            if (e < 4)
            {
                int h = hi[std::size_t(e)];
                do
                {
                    row[rowOf[h]] ^= bitOf[h];
                    toggled |= bitOf[h];
                } while (gap[++h] < upper[std::size_t(e)]);
                hi[std::size_t(e)] = h;
                nextHi[std::size_t(e)] = gap[h];
            }
            else
            {
                int l = lo[std::size_t(e - 4)];
                do
                {
                    row[rowOf[l]] ^= bitOf[l];
                    toggled |= bitOf[l];
                } while (!(gap[++l] > lower[std::size_t(e - 4)]));
                lo[std::size_t(e - 4)] = l;
                nextLo[std::size_t(e - 4)] = gap[l];
            }
        }
        return toggled;
    }

    std::uint32_t Row(int i) const noexcept { return row[std::size_t(i)]; }

    // Bit i set for every row that holds a bit; 0 when no row holds bit 0 (without a first
    // step from the anchor no chain starts).
    std::uint32_t RowsFromAnchor() const noexcept
    {
        std::uint32_t rows = 0;
        std::uint32_t anchored = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i one = _mm_set1_epi32(1);
        for (int i = 0; i < kRowSlots; i += 4)
        {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + i));
            const int empty = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, zero)));
            const int noAnchor = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(four, one), zero)));
            rows |= std::uint32_t(~empty & 0xf) << i;
            anchored |= std::uint32_t(~noAnchor & 0xf);
        }
#else
        for (int i = 0; i < kPeaks; ++i)
        {
            rows |= std::uint32_t(row[std::size_t(i)] != 0) << i;
            anchored |= row[std::size_t(i)] & 1;
        }
#endif
        return anchored != 0 ? rows : 0;
    }

private:
    static constexpr int kPairs = kPeaks * (kPeaks - 1) / 2;
    static constexpr int kRowSlots = (kPeaks + 3) / 4 * 4;

    // Below and above every item (whose i is never 0): they bound each run, so that a merge
    // needs no test for a run's end.
    static constexpr std::uint64_t kBelowAll = 0;
    static constexpr std::uint64_t kAboveAll = ~std::uint64_t(0);

    // The ascending runs items[runStart[r] .. runStart[r + 1] - 1], each between kBelowAll and
    // kAboveAll, merged two runs at a time into one such run (in items or spare); returns its
    // first item. A merge takes no data-dependent branch, and fills its output from both ends
    // at once: the smaller half from the front, the larger from the back, as two chains of
    // loads and comparisons that do not wait for each other.
    const std::uint64_t* mergedRuns(int runs) noexcept
    {
        std::uint64_t* from = items;
        std::uint64_t* to = spare;
        while (runs > 1)
        {
            int merged = 0;
            std::uint64_t* out = to;
            for (int r = 0; r < runs; r += 2)
            {
                const int start = runStart[r];
                const int middle = runStart[r + 1];
                runStart[merged++] = int(out - to);
                if (r + 1 == runs)
                {
                    out = std::copy(from + start, from + middle, out);
                    continue;
                }
                const int count = runStart[r + 2] - start - 4;
                *out = kBelowAll;
                out[count + 1] = kAboveAll;
                const std::uint64_t* a = from + start + 1;
                const std::uint64_t* b = from + middle + 1;
                const std::uint64_t* lastA = from + middle - 2;
                const std::uint64_t* lastB = from + runStart[r + 2] - 2;
                std::uint64_t* front = out + 1;
                std::uint64_t* back = out + count;
                const auto fromFront = [&] {
                    const std::uint64_t x = *a;
                    const std::uint64_t y = *b;
                    const bool second = y < x;
                    *front++ = second ? y : x;
                    a += int(!second);
                    b += int(second);
                };
                for (int n = count / 2; n > 0; --n)
                {
                    fromFront();
                    const std::uint64_t x = *lastA;
                    const std::uint64_t y = *lastB;
                    const bool second = y > x;
                    *back-- = second ? y : x;
                    lastA -= int(!second);
                    lastB -= int(second);
                }
                if (count % 2 != 0)
                    fromFront();
                out += count + 2;
            }
            runStart[merged] = int(out - to);
            runs = merged;
            std::swap(from, to);
        }
        return from + 1;
    }

    int pairs = 0;
    std::uint64_t items[kPairs + 2 * kPeaks], spare[kPairs + 2 * kPeaks]; // sorting: gap bits, i, 255 - j
    int runStart[kPeaks + 1];                                             // of the ascending runs of items
    double gap[kPairs + 1];                                               // ascending, then an infinite sentinel
    std::uint8_t rowOf[kPairs + 1];                                       // the upper peak i of each gap
    std::uint32_t bitOf[kPairs + 1];                                      // and the bit of its lower peak j
    std::array<int, 4> lo{}, hi{};                                        // window k holds the gaps lo[k] .. hi[k] - 1
    alignas(16) std::array<double, 4> nextLo{}, nextHi{};                 // gap[lo[k]], gap[hi[k]]
    std::array<std::uint32_t, kRowSlots> row{};                           // rows past kPeaks stay empty
};

// bestChainEnd on fit rows: the same predecessors, scores and end, visiting only the pairs
// that fit. Only the scores and predecessors of peaks with a positive score are set; `live`
// receives their bits (the anchor's alone when no row holds a first step).
int chainEndOnRows(const FitRows& fits, ListLevels& levels, int* pred, double* score, std::uint32_t& live) noexcept
{
    pred[0] = -1;
    score[0] = 100.0;
    live = 1;
    int best = 0;
    std::uint32_t rows = fits.RowsFromAnchor();
    if (rows == 0)
        return -1;
    for (; rows != 0; rows &= rows - 1)
    {
        const int i = std::countr_zero(rows);
        std::uint32_t fitting = fits.Row(i) & live;
        if (fitting == 0)
            continue;
        // The first peak of the highest score, in frequency order.
        int bestJ = std::countr_zero(fitting);
        for (fitting &= fitting - 1; fitting != 0; fitting &= fitting - 1)
        {
            const int j = std::countr_zero(fitting);
            if (score[j] > score[bestJ])
                bestJ = j;
        }
        pred[i] = bestJ;
        score[i] = levels.Peak(i) + score[bestJ] - levels.Dip(i, bestJ);
        if (score[i] > 0.0)
            live |= std::uint32_t(1) << i;
        if (score[i] > score[best])
            best = i;
    }
    return score[best] > std::max(100.0, score[0]) ? best : -1;
}

// The peaks of the chain ending at `end`, highest partial first, and their harmonic numbers
// for fundamental fd. Returns how many there are.
int walkChain(const PeakList& peaks, const int* pred, int end, double fd, int* members, long* harmonics) noexcept
{
    int length = 0;
    for (int i = end; i > 0; i = pred[i], ++length)
    {
        members[length] = i;
        harmonics[length] = harmonicNumber(peaks[std::size_t(i)].frequency, fd);
    }
    return length;
}

// The walked chain into `chain` (highest partial first) and its pitch estimate.
template <typename Levels>
ChainEstimate estimateChain(const PeakList& peaks, const int* members, const long* harmonics, int length,
                            Levels& levels, float chainScore, PeakList& chain) noexcept
{
    chain.clear();
    for (int e = 0; e < length; ++e)
        chain.push_back(peaks[std::size_t(members[e])]);
    const auto levelOf = [&levels, members](std::size_t e) { return levels.Peak(members[e]); };
    const auto pitchOf = [&levels, members](std::size_t e, long k) { return levels.PartialPitch(members[e], k); };

    ChainEstimate estimate;
    estimate.estimatedHz = weightedChainFrequency(
        chain, [harmonics](std::size_t e) { return harmonics[e]; }, levelOf, pitchOf, 107, [](double) { return true; });
    if (estimate.estimatedHz > 20.0f)
    {
        const double first = estimate.estimatedHz;
        estimate.estimatedHz = weightedChainFrequency(
            chain, [&chain, first](std::size_t e) { return harmonicNumber(chain[e].frequency, first); }, levelOf,
            pitchOf, 105,
            [first](double partialHz) { return std::max(partialHz, first) / std::min(partialHz, first) < 1.02; });
    }
    if (estimate.estimatedHz > 20.0f)
        estimate.strength = float(std::sqrt(double(estimate.estimatedHz)) * double(chainScore));
    return estimate;
}

} // namespace

double dBAbove(double x, double floorDb) noexcept { return LevelScale(floorDb)(x); }

float LevelAboveFloor(double floorDb, double dB) noexcept
{
    if (floorDb + dB <= -100.0)
        return 0.0f;
    return float(std::pow(10.0, (floorDb + dB) * 0.05));
}

namespace {

#if defined(AMBRIN_AVX_PATHS)
// forEachMaximum's four-bin loop eight bins at a time, from bin i while a whole group lies
// below `end`: returns where it stopped, and in `signs` whether a right neighbour it read had
// its sign bit set.
template <typename Visit>
__attribute__((target("avx"))) int maximaEightAtATime(float limit, const float* s, int i, int end, Visit& visit,
                                                      const float& skipBelow, bool& signs)
{
    __m256 limits = _mm256_set1_ps(std::max(limit, skipBelow));
    __m256 signBits = _mm256_setzero_ps();
    for (; i + 8 <= end; i += 8)
    {
        const __m256 left = _mm256_loadu_ps(s + i - 1);
        const __m256 centre = _mm256_loadu_ps(s + i);
        const __m256 right = _mm256_loadu_ps(s + i + 1);
        signBits = _mm256_or_ps(signBits, right);
        const __m256 maximum =
            _mm256_and_ps(_mm256_cmp_ps(centre, left, _CMP_GT_OS), _mm256_cmp_ps(centre, right, _CMP_GT_OS));
        const int bits = _mm256_movemask_ps(_mm256_and_ps(maximum, _mm256_cmp_ps(centre, limits, _CMP_GE_OS)));
        if (bits == 0)
            continue;
        for (int b = bits; b != 0; b &= b - 1)
            visit(i + std::countr_zero(unsigned(b)));
        limits = _mm256_set1_ps(std::max(limit, skipBelow));
    }
    signs = _mm256_movemask_ps(signBits) != 0;
    return i;
}
#endif

// Calls visit(i) for every strict local maximum i of bins 3..2045 that reaches the
// threshold, in bin order. With SSE2, maxima below `skipBelow` (which visit may raise) are
// left out as well; that is sure only for spectra without negative bins, and the result says
// whether a bin that decided it had its sign bit set.
template <typename Visit>
bool forEachMaximum(double threshold, const float* s, Visit visit,
                    const float& skipBelow = -std::numeric_limits<float>::infinity())
{
    constexpr int kFirst = 3;
    constexpr int kLast = kSpectrumBins - 3;
    const auto test = [&](int i) {
        const double centre = s[i];
        if (centre >= threshold && centre > double(s[i - 1]) && centre > double(s[i + 1]))
            visit(i);
    };
    int i = kFirst;
    bool signs = false;
#if defined(__SSE2__)
    // Four bins at a time find the groups that hold a maximum (few in a clean spectrum);
    // those bins are then visited in order. Floats compare as their doubles do, so the
    // threshold is held as the largest float at or below it.
    float limit = float(threshold);
    if (double(limit) > threshold)
        limit = std::nextafter(limit, -std::numeric_limits<float>::infinity());
    bool wideSigns = false;
#if defined(AMBRIN_AVX_PATHS)
    if (kProcessorHasAvx)
        i = maximaEightAtATime(limit, s, i, kLast + 1, visit, skipBelow, wideSigns);
#endif
    __m128 limits = _mm_set1_ps(std::max(limit, skipBelow));
    __m128 signBits = _mm_setzero_ps(); // of every right neighbour; the two lowest bins below
    for (; i + 4 <= kLast + 1; i += 4)
    {
        const __m128 left = _mm_loadu_ps(s + i - 1);
        const __m128 centre = _mm_loadu_ps(s + i);
        const __m128 right = _mm_loadu_ps(s + i + 1);
        signBits = _mm_or_ps(signBits, right);
        const __m128 maximum = _mm_and_ps(_mm_cmpgt_ps(centre, left), _mm_cmpgt_ps(centre, right));
        const int bits = _mm_movemask_ps(_mm_and_ps(maximum, _mm_cmpge_ps(centre, limits)));
        if (bits == 0)
            continue;
        for (int b = bits; b != 0; b &= b - 1)
            visit(i + std::countr_zero(unsigned(b)));
        limits = _mm_set1_ps(std::max(limit, skipBelow));
    }
    signs =
        wideSigns || (_mm_movemask_ps(signBits) | int(std::signbit(s[kFirst - 1])) | int(std::signbit(s[kFirst]))) != 0;
#endif
    for (; i <= kLast; ++i)
        test(i);
    return signs;
}

// The peak of maximum i, at the vertex of the parabola through it and its neighbours.
SpectralPeak interpolatedPeak(double hzPerBin, const float* s, int i) noexcept
{
    const double left = s[i - 1];
    const double centre = s[i];
    const double right = s[i + 1];
    const double offset = 0.5 * (left - right) / (left - 2.0 * centre + right);
    const double vertex = double(i) + offset;
    const double height = centre - 0.25 * (left - right) * offset;
    return {float(double(float(vertex)) * hzPerBin), float(height)};
}

// Every strict local maximum of bins 3..2045 that reaches the threshold, in bin order.
void collectInterpolatedPeaks(double hzPerBin, double threshold, const float* s, PeakList& out)
{
    forEachMaximum(threshold, s, [&](int i) { out.push_back(interpolatedPeak(hzPerBin, s, i)); });
}

} // namespace

void FindInterpolatedPeaks(double hzPerBin, double threshold, const float* s, PeakList& out)
{
    out.reserve(500);
    collectInterpolatedPeaks(hzPerBin, threshold, s, out);
    std::sort(out.begin(), out.end(), byDescendingValue);
}

ChainEstimate HarmonicChainMatch(float f, double sampleRate, const SpectralFrontEnd& dft, const PeakList& peaks,
                                 const float* spectrum, PeakList& chain, float& chainScore)
{
    chain.clear();
    chainScore = 0.0f;
    const int count = int(std::min<std::size_t>(peaks.size(), kMaxChainPeaks));
    if (count == 0)
        return {};
    DirectLevels levels{&peaks, spectrum, 4096.0 / sampleRate, LevelScale(dft.noiseFloorDb)};
    int pred[kMaxChainPeaks];
    double score[kMaxChainPeaks];
    int live[kMaxChainPeaks];
    const int end = bestChainEnd(peaks, count, HarmonicGaps(double(f)), levels, pred, score, live);
    if (end < 0)
        return {};
    chainScore = float(score[end] - 100.0);
    int members[kMaxChainPeaks];
    long harmonics[kMaxChainPeaks];
    const int length = walkChain(peaks, pred, end, double(f), members, harmonics);
    return estimateChain(peaks, members, harmonics, length, levels, chainScore, chain);
}

bool IsChainAccepted(const PeakList& chain, float estimatedHz) noexcept
{
    if (!(estimatedHz > 0.0f))
        return false;
    int oddHarmonics = 0;
    for (auto e = chain.rbegin(); e != chain.rend(); ++e)
    {
        const long k = harmonicNumber(e->frequency, estimatedHz);
        if (k == 1)
            return true;
        if (k > 7)
            break;
        if (k == 3 || k == 5 || k == 7)
            ++oddHarmonics;
    }
    return oddHarmonics >= 2;
}

double NoteSetScore(double sampleRate, std::span<const float> pitches, const float* spectrum,
                    const std::int32_t* regionOf) noexcept
{
    if (pitches.empty() || pitches.size() > 6)
        return 0.0;
    // Only the regions a harmonic lands in are read: marked in a bit set, summed in region
    // order (the regions between them would add square roots of 0).
    constexpr int kWords = (kBowedRegionSlots + 63) / 64;
    std::uint64_t touched[kWords] = {};
    double regionValue[kBowedRegionSlots];
    const double binsPerHz = 4096.0 / sampleRate;

    for (const float pitch : pitches)
    {
        const double f = PitchToFrequency(pitch);
        if (!(f > 0.0))
            continue;
        const int n = int(std::min(std::trunc(kHarmonicLimitHz / f), double(kScoredHarmonics)));
        // v[h] for h = 1..n, and one more: the cap of harmonic n looks at its upper neighbour.
        double v[kScoredHarmonics + 2] = {};
        for (int h = 1; h <= n + 1; ++h)
            v[h] = InterpolateSpectrum(spectrum, double(h) * f * binsPerHz);
        for (int h = 1; h <= n; ++h)
        {
            const auto bin = RoundedBin(double(h) * f * binsPerHz);
            const int r = (bin >= 0 && bin < kSpectrumBins) ? regionOf[bin] : 0;
            if (r > kBowedRegionSlots - 1 || r < 0)
                break;
            double x = v[h];
            if (h > 1 && double(h + 1) * f < kHarmonicLimitHz)
            {
                x = std::min(x, 2.0 * Median3(v[h - 1], v[h], v[h + 1]));
                if (h > 3)
                    x = std::min(x, 2.0 * Median5(&v[h - 3]));
            }
            std::uint64_t& word = touched[r / 64];
            const std::uint64_t bit = std::uint64_t(1) << (r % 64);
            regionValue[r] = std::max((word & bit) != 0 ? regionValue[r] : 0.0, x);
            word |= bit;
        }
    }
    double score = 0.0;
    for (int w = 0; w < kWords; ++w)
        for (std::uint64_t bits = touched[w]; bits != 0; bits &= bits - 1)
            score += std::sqrt(regionValue[w * 64 + std::countr_zero(bits)]);
    return score;
}

NoteCandidateTables::NoteCandidateTables()
{
    for (auto& chain : noteChain)
        chain.reserve(kChainCapacity);
}

void NoteCandidateTables::ClearFrame() noexcept
{
    noteStrength.fill(0.0f);
    noteFrequency.fill(0.0f);
    for (auto& chain : noteChain)
        chain.clear();
}

CandidateWorkspace::CandidateWorkspace()
{
    for (auto* list : {&mediumPeaks, &longPeaks, &shortPeaks})
        list->reserve(kListedPeaks + 1);
    found.reserve(kMaxChainPeaks);
    chain.reserve(kChainCapacity);
    bestChain.reserve(kChainCapacity);
}

namespace {

void buildPeakList(double hzPerBin, float threshold, const float* spectrum, CandidateWorkspace& work, PeakList& list)
{
    // The strongest kListedPeaks, in any order: the list is sorted by frequency below. A heap
    // of the strongest so far, the weakest of them on top, meets most peaks with a single
    // comparison that seldom succeeds (an nth_element partition mispredicts about half).
    // Once the heap is full, maxima that cannot beat its weakest are not interpolated: the
    // vertex adds (l - r)^2 / 8 (2c - l - r) to the bin's height c, at most an eighth of
    // c - min(l, r), so at most c / 8 where no bin is negative (as magnitudes never are).
    PeakList& kept = work.found;
    float weakest = 0.0f;
    float skipBelow = 0.0f; // weakest / 1.125, rounded down
    const auto visit = [&](int i) {
        if (kept.size() < std::size_t(kListedPeaks))
        {
            kept.push_back(interpolatedPeak(hzPerBin, spectrum, i));
            if (kept.size() < std::size_t(kListedPeaks))
                return;
            std::make_heap(kept.begin(), kept.end(), byDescendingValue);
        }
        else
        {
            const double centre = spectrum[i];
            const double lower = std::min(spectrum[i - 1], spectrum[i + 1]);
            if ((centre + 0.125 * (centre - lower)) * (1.0 + 1e-6) < double(weakest))
                return;
            const SpectralPeak peak = interpolatedPeak(hzPerBin, spectrum, i);
            if (!byDescendingValue(peak, kept.front()))
                return;
            std::pop_heap(kept.begin(), kept.end(), byDescendingValue);
            kept.back() = peak;
            std::push_heap(kept.begin(), kept.end(), byDescendingValue);
        }
        weakest = kept.front().value;
        skipBelow = float(double(weakest) / (1.125 * (1.0 + 2e-6)));
    };
    kept.clear();
    skipBelow = -std::numeric_limits<float>::infinity();
    if (forEachMaximum(threshold, spectrum, visit, skipBelow))
    {
        // A negative bin: the bound of c / 8 may not hold, so nothing is skipped.
        kept.clear();
        skipBelow = -std::numeric_limits<float>::infinity();
        const float never = skipBelow;
        forEachMaximum(threshold, spectrum, visit, never);
    }
    list.clear();
    list.insert(list.end(), kept.begin(), kept.end());
    list.push_back({0.0f, 100.0f});
    std::sort(list.begin(), list.end(), byAscendingFrequency);
}

} // namespace

void BuildPeakLists(const SpectralFrontEnd& dft, double sampleRate, CandidateWorkspace& work)
{
    const DFTSpectra& spectra = dft.spectra;
    const double hzPerBin = sampleRate / 4096.0;
    work.peakThreshold = LevelAboveFloor(dft.noiseFloorDb, 10.0);
    // A spectrum of digital silence has no maximum and one region: the list holds the anchor
    // alone and every bin region 0, as the full work would find.
    const auto peakList = [&](bool silent, const float* spectrum, PeakList& list) {
        if (!silent)
            buildPeakList(hzPerBin, work.peakThreshold, spectrum, work, list);
        else
        {
            list.clear();
            list.push_back({0.0f, 100.0f});
        }
    };
    peakList(spectra.mediumSilent, spectra.mediumSpectrum, work.mediumPeaks);
    peakList(spectra.longSilent, spectra.longSpectrum, work.longPeaks);
    peakList(spectra.shortSilent, spectra.shortSpectrum, work.shortPeaks);

    // Note-set scores read the maps at harmonics up to kHarmonicLimitHz (the bins rounded from
    // them, a bin over for rounding), MapLowRegionPeaks below bin 256: the bins above, in whole
    // words of 32, are never mapped, and hold a region past the weighed ones, so a score that
    // read there would stop at once.
    const int mapped = std::clamp((int(std::ceil(kHarmonicLimitHz / hzPerBin)) + 2 + 31) / 32 * 32, 256, kSpectrumBins);
    if (mapped != work.mappedRegionBins)
    {
        work.mappedRegionBins = mapped;
        std::fill(work.shortRegionOf.begin() + mapped, work.shortRegionOf.end(), kBowedRegionSlots);
        std::fill(work.mediumRegionOf.begin() + mapped, work.mediumRegionOf.end(), kBowedRegionSlots);
    }
    const auto regionMap = [&](bool silent, const float* spectrum, std::array<std::int32_t, 2048>& regionOf) {
        if (!silent)
            MapSpectralRegions(spectrum, regionOf.data(), mapped);
        else
            std::fill(regionOf.begin(), regionOf.begin() + mapped, 0);
    };
    regionMap(spectra.shortSilent, spectra.shortSpectrum, work.shortRegionOf);
    regionMap(spectra.mediumSilent, spectra.mediumSpectrum, work.mediumRegionOf);

    if (!spectra.mediumSilent)
        MapLowRegionPeaks(spectra.mediumSpectrum, work.mediumRegionOf.data(), work.regionPeak.data());
    else
        work.regionPeak.fill(0.0f);
    work.explainable = ExplainableLevel(work.regionPeak.data(), RootPrecision::Double);
}

namespace {

// One peak list's chain search across the scan's grid: the fit rows follow the fundamental,
// and the search runs again only when they change (it depends on f through them alone).
struct GridChainSearch
{
    GridChainSearch(const PeakList& list, ListLevels& levels_, double highestHz_) noexcept
        : peaks(list), levels(levels_), highestHz(highestHz_)
    {
    }

    // The end of the best chain at fundamental fd (at or above the last one), whose gaps are
    // `gaps`; -1 for none.
    int EndAt(double fd, const HarmonicGaps& gaps) noexcept
    {
        // A pair from a peak that had no positive score was never a predecessor: the rows'
        // search finds what it found before unless a pair from a live peak came or went.
        if (incremental)
            return (fits.MoveTo(gaps) & liveBits) != 0 ? end = chainEndOnRows(fits, levels, pred, score, liveBits)
                                                       : end;
        // Sorted gaps pay once a chain has started at a grid point (not on noise and silence,
        // where most grid points have no first step) and enough of the grid is left (not for
        // the long list, searched over a few semitones). Far below the notes the windows
        // overlap.
        if (firstSteps >= kFirstStepsBeforeSorting && highestHz >= 1.5 * fd && fd >= FitRows::kLowestHz)
        {
            incremental = true;
            // A margin below and above covers the rounding of the grid's frequencies.
            fits.Reset(peaks, levels.size(), 0.99 * fd, highestHz);
            fits.MoveTo(gaps);
            return end = chainEndOnRows(fits, levels, pred, score, liveBits);
        }
        if (!anyFirstStep(peaks, levels.size(), gaps))
            return end = -1;
        ++firstSteps;
        return end = bestChainEnd(peaks, levels.size(), gaps, levels, pred, score, live);
    }

    // Whether the chain ending at `chainEnd` at fundamental fd is the one last estimated on
    // this list: the same peaks, score and harmonic numbers. The estimate depends on the
    // fundamental through the harmonic numbers alone, so it and the chain's acceptance are
    // then those remembered. The walk is kept for Remember.
    bool EstimatedBefore(int chainEnd, double fd, float chainScore) noexcept
    {
        const Walk& last = walks[lastWalk];
        Walk& walk = walks[1 - lastWalk];
        walk.length = walkChain(peaks, pred, chainEnd, fd, walk.members, walk.harmonics);
        walk.score = chainScore;
        if (walk.length != last.length || walk.score != last.score)
            return false;
        for (int e = 0; e < walk.length; ++e)
            if (walk.members[e] != last.members[e] || walk.harmonics[e] != last.harmonics[e])
                return false;
        return true;
    }

    // Estimates the chain EstimatedBefore walked into `chain` and remembers the outcome.
    void EstimateWalked(PeakList& chain) noexcept
    {
        lastWalk = 1 - lastWalk;
        Walk& walk = walks[lastWalk];
        walk.estimate = estimateChain(peaks, walk.members, walk.harmonics, walk.length, levels, walk.score, chain);
        walk.accepted = IsChainAccepted(chain, walk.estimate.estimatedHz);
        walk.pitch = walk.accepted ? PitchOfFrequency(walk.estimate.estimatedHz) : 0.0f;
    }

    // The last estimated chain's peaks, highest partial first.
    void LastChain(PeakList& chain) const noexcept
    {
        const Walk& last = walks[lastWalk];
        chain.clear();
        for (int e = 0; e < last.length; ++e)
            chain.push_back(peaks[std::size_t(last.members[e])]);
    }

    static constexpr int kFirstStepsBeforeSorting = 1;

    struct Walk
    {
        int length = -1; // none estimated yet
        float score = 0.0f;
        int members[ListLevels::kPeaks];
        long harmonics[ListLevels::kPeaks];
        ChainEstimate estimate;
        bool accepted = false;
        float pitch = 0.0f; // of the estimate, once accepted: a grid point finding it again reuses it
    };

    const PeakList& peaks;
    ListLevels& levels;
    double highestHz;
    FitRows fits;
    std::uint32_t liveBits = 1; // of the last search on the rows
    int firstSteps = 0;         // grid points searched directly that had a first step
    bool incremental = false;
    int end = -1;
    int pred[ListLevels::kPeaks];
    double score[ListLevels::kPeaks];
    int live[ListLevels::kPeaks];
    Walk walks[2];
    int lastWalk = 0;
};

} // namespace

float ScanNoteCandidates(const SpectralFrontEnd& dft, double sampleRate, int lowestNote, int highestNote,
                         CandidateWorkspace& work, NoteCandidateTables& tables)
{
    const DFTSpectra& spectra = dft.spectra;
    const LevelScale above(dft.noiseFloorDb);
    const double binsPerHz = 4096.0 / sampleRate;
    ListLevels mediumLevels(work.mediumPeaks, spectra.mediumSpectrum, binsPerHz, above);
    ListLevels longLevels(work.longPeaks, spectra.longSpectrum, binsPerHz, above);
    ListLevels shortLevels(work.shortPeaks, spectra.shortSpectrum, binsPerHz, above);
    // The long list is searched up to note 40, the others up to the highest note.
    const double topHz = 1.01 * double(PitchToFrequency(float(highestNote)));
    const double longTopHz = 1.01 * double(PitchToFrequency(std::min(float(highestNote), float(kLongListHighestNote))));
    GridChainSearch mediumSearch(work.mediumPeaks, mediumLevels, topHz);
    GridChainSearch longSearch(work.longPeaks, longLevels, longTopHz);
    GridChainSearch shortSearch(work.shortPeaks, shortLevels, topHz);

    // The grid point is a float advanced by a third in double: it drifts below the whole
    // notes (from 28, the point next to 40 is 39.99998).
    const auto nextPoint = [](float n) { return float(double(n) + 0.3333333333333333); };
    if (work.gridLowest != lowestNote || work.gridHighest != highestNote)
    {
        work.gridLowest = lowestNote;
        work.gridHighest = highestNote;
        work.gridKept = 0;
        for (float n = float(lowestNote); n <= float(highestNote) && work.gridKept < work.kGridPoints; n = nextPoint(n))
            work.gridHz[std::size_t(work.gridKept++)] = double(PitchToFrequency(n));
    }

    float largestScore = 0.0f;
    int point = 0;
    for (float n = float(lowestNote); n <= float(highestNote); n = nextPoint(n), ++point)
    {
        const double fd = point < work.gridKept ? work.gridHz[std::size_t(point)] : double(PitchToFrequency(n));
        const HarmonicGaps gaps(fd);
        bool haveBest = false;
        float bestScore = 0.0f;
        ChainEstimate best;
        float bestPitch = 0.0f;

        // Taken in turn, a list's chain replaces the best when it is accepted and scores
        // above it, so the best is the first list's chain of the highest accepted score. The
        // chains are estimated and checked from the highest score down (earlier lists first
        // on ties) until one is accepted.
        struct Found
        {
            GridChainSearch* search;
            int end;
            float score;
        };
        Found found[3];
        int foundCount = 0;
        const auto search = [&](GridChainSearch& list) {
            if (list.levels.size() <= 1)
                return; // the anchor alone makes no chain
            const int end = list.EndAt(fd, gaps);
            if (end < 0)
                return;
            const float chainScore = float(list.score[end] - 100.0);
            if (!(chainScore > 0.0f))
                return;
            int at = foundCount++;
            for (; at > 0 && found[at - 1].score < chainScore; --at)
                found[at] = found[at - 1];
            found[at] = {&list, end, chainScore};
        };
        search(mediumSearch);
        if (n <= float(kLongListHighestNote))
            search(longSearch);
        if (n >= 40.0f)
            search(shortSearch);
        for (int f = 0; f < foundCount && !haveBest; ++f)
        {
            const Found& c = found[f];
            GridChainSearch& list = *c.search;
            // Neighbouring grid points often find the same chain with the same harmonics.
            const bool again = list.EstimatedBefore(c.end, fd, c.score);
            if (!again)
                list.EstimateWalked(work.chain);
            const GridChainSearch::Walk& estimated = list.walks[list.lastWalk];
            if (estimated.accepted)
            {
                if (again)
                    list.LastChain(work.chain);
                haveBest = true;
                bestScore = c.score;
                best = estimated.estimate;
                bestPitch = estimated.pitch;
                std::swap(work.chain, work.bestChain);
            }
        }

        if (!haveBest)
            continue;
        largestScore = std::max(largestScore, bestScore);
        const int k = RoundedNote(bestPitch);
        if (k >= 28 && k < kNoteCount && best.strength > tables.noteStrength[std::size_t(k)])
        {
            tables.noteStrength[std::size_t(k)] = best.strength;
            tables.noteFrequency[std::size_t(k)] = best.estimatedHz;
            tables.noteChain[std::size_t(k)] = work.bestChain;
        }
    }
    for (int k = 0; k < kNoteCount; ++k)
        tables.chainLengthAverage[std::size_t(k)] =
            0.5f * tables.chainLengthAverage[std::size_t(k)] + float(tables.noteChain[std::size_t(k)].size());
    return largestScore;
}

float RunCandidateStage(const SpectralFrontEnd& dft, double sampleRate, int lowestNote, int highestNote,
                        CandidateWorkspace& work, NoteCandidateTables& tables)
{
    tables.ClearFrame();
    BuildPeakLists(dft, sampleRate, work);
    return ScanNoteCandidates(dft, sampleRate, lowestNote, highestNote, work, tables);
}

} // namespace ambrin
