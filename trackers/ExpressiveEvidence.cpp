/*
 * Gathers, once per frame, the evidence drawn from three spectra of the same sound: long, medium
 * and short. Gather drives it: it maps regions, stores the medium spectrum in a ring, measures how
 * far the short spectrum's contour has changed, then collects peaks. The long spectrum's peaks
 * must be confirmed by the medium one and the medium's by the short. The harmonic ratio records
 * are built from the finished peak lists, so they come after them. Ring positions and lists
 * persist in the object between frames.
 */
#include "trackers/ExpressiveEvidence.h"

#include "trackers/SpectralRegions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ambrin {

namespace {

constexpr int kFirstPeakBin = 3;
constexpr int kLastPeakBin = 510;
// The range holds 508 bins, so at most 254 strict maxima; this gives 255, and collecting never
// outgrows the reserve.
constexpr int kCollectedCapacity = (kLastPeakBin - kFirstPeakBin) / 2 + 2; // strict maxima alternate
constexpr float kHighestConfirmedHz = 20000.0f;

} // namespace

// Fits a parabola through the logarithms of three neighbouring bins. The strict maximum makes the
// curvature negative, so the divisions are by a nonzero number. Values 1, 4, 2 give position i +
// 0.167 and magnitude about 4.12. On false the outputs stay untouched. Reads one bin to either
// side of i.
bool InterpolateLogPeak(const float* s, int i, float& position, float& magnitude) noexcept
{
    if (!(s[i - 1] < s[i] && s[i] > s[i + 1]))
        return false;
    const double a = std::log(double(s[i - 1]));
    const double b = std::log(double(s[i]));
    const double c = std::log(double(s[i + 1]));
    const double curvature = a - 2.0 * b + c;
    position = float(double(i) + (a - c) / (2.0 * curvature));
    magnitude = float(std::exp(b - (a - c) * (a - c) / (8.0 * curvature)));
    return true;
}

namespace {

// Peak q's nearest ratio to one of harmonics 1..7 of g, or none (the entry as it was).
inline float NearHarmonicRatio(float q, float g, float entry) noexcept
{
    // Rounds to the nearest harmonic: q = 310 over g = 100 gives n = 3, t = 300 and ratio 1.033.
    // The negated range test also turns away NaN and infinity, as from a zero g.
    const float n = std::floor(q / g + 0.5f);
    if (!(n >= 1.0f && n <= 7.0f))
        return entry;
    const float t = n * g;
    // Larger over smaller, so 1 is an exact harmonic and a smaller ratio is a closer one.
    const float ratio = t > q ? t / q : q / t;
    return std::min(entry, ratio);
}

// Entry d supposes that p is harmonic d of a fundamental at f / d and keeps the closest fit of
// another peak to that series. For p at 440 and d = 2, a peak at 670 lies nearest 3 x 220 and
// gives 1.015.
void PortableRatioRecords(const PeakList& peaks, HarmonicRatioList& out)
{
    for (const SpectralPeak& p : peaks)
    {
        HarmonicRatioRecord record;
        std::fill(std::begin(record.entry), std::end(record.entry), HarmonicRatioRecord::kNone);
        const float f = p.frequency;
        const float fundamentals[6] = {0.0f, f, f * 0.5f, f / 3.0f, f * 0.25f, f / 5.0f};
        for (const SpectralPeak& q : peaks)
        {
            // Left in, the peak would match its own series exactly and pull all five entries to
            // about 1.
            if (q.frequency == p.frequency && q.value == p.value)
                continue; // the peak itself, or an exact duplicate of it
            for (int d = 1; d <= 5; ++d)
                record.entry[d] = NearHarmonicRatio(q.frequency, fundamentals[d], record.entry[d]);
        }
        // One record per peak in the order of the list, so both share an index.
        out.push_back(record);
    }
}

#if defined(AMBRIN_AVX_PATHS)
// Size of the stack arrays below; longer lists take the portable path.
constexpr int kWideRatioPeaks = 64;

// The same divisions, roundings and comparisons eight peaks q at a time. A ratio that counts
// is finite and positive, so the smallest of each lane and then of the lanes is the smallest
// the portable walk meets, in whatever order the peaks q come.
//
// When every frequency is a number the peaks q are taken by ascending frequency, and a group
// of eight that lies wholly below 0.48 g or above 7.7 g, for a positive fundamental g, is
// skipped for g: there q / g rounds below 0.5 or above 7.5, so no harmonic 1..7 is near.
__attribute__((target("avx"))) void WideRatioRecords(const PeakList& peaks, HarmonicRatioList& out)
{
    const int count = int(peaks.size());
    // Rounded up to whole groups of eight: 13 peaks are padded to 16.
    const int padded = (count + 7) / 8 * 8;
    alignas(32) float frequency[kWideRatioPeaks];
    alignas(32) float value[kWideRatioPeaks];
    alignas(32) float valid[kWideRatioPeaks];
    SpectralPeak ordered[kWideRatioPeaks];
    bool numbers = true;
    for (int i = 0; i < count; ++i)
    {
        ordered[i] = peaks[size_t(i)];
        numbers = numbers && !std::isnan(ordered[i].frequency);
    }
    // NaN would break the ordering std::sort requires. Just the copy is sorted; records still
    // follow the order of peaks.
    if (numbers)
        std::sort(ordered, ordered + count,
                  [](const SpectralPeak& a, const SpectralPeak& b) { return a.frequency < b.frequency; });
    for (int i = 0; i < padded; ++i)
    {
        const bool real = i < count;
        frequency[i] = real ? ordered[i].frequency : 0.0f;
        value[i] = real ? ordered[i].value : 0.0f;
        // A separate mask, because a padding frequency of 0 could not be told from a real peak at
        // 0.
        valid[i] = real ? 1.0f : 0.0f;
    }
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 seven = _mm256_set1_ps(7.0f);
    const __m256 none = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    for (const SpectralPeak& p : peaks)
    {
        HarmonicRatioRecord record;
        std::fill(std::begin(record.entry), std::end(record.entry), HarmonicRatioRecord::kNone);
        const float f = p.frequency;
        const float fundamentals[6] = {0.0f, f, f * 0.5f, f / 3.0f, f * 0.25f, f / 5.0f};
        const __m256 pf = _mm256_set1_ps(p.frequency);
        const __m256 pv = _mm256_set1_ps(p.value);
        __m256 smallest[6];
        float below[6], above[6];
        bool skippable[6];
        for (int d = 1; d <= 5; ++d)
        {
            smallest[d] = none;
            const float g = fundamentals[d];
            skippable[d] = numbers && g > 0.0f && std::isfinite(g);
            below[d] = 0.48f * g;
            above[d] = 7.7f * g;
        }
        for (int i = 0; i < padded; i += 8)
        {
            const float lowest = frequency[i];
            // Stops at the last real peak: a padding zero read as the highest frequency would get
            // a partly filled group skipped.
            const float highest = frequency[std::min(i + 7, count - 1)];
            const __m256 q = _mm256_load_ps(frequency + i);
            const __m256 self = _mm256_and_ps(_mm256_cmp_ps(q, pf, _CMP_EQ_OQ),
                                              _mm256_cmp_ps(_mm256_load_ps(value + i), pv, _CMP_EQ_OQ));
            const __m256 counted = _mm256_andnot_ps(self, _mm256_cmp_ps(_mm256_load_ps(valid + i), one, _CMP_EQ_OQ));
            for (int d = 1; d <= 5; ++d)
            {
                if (skippable[d] && (highest < below[d] || lowest > above[d]))
                    continue;
                const __m256 g = _mm256_set1_ps(fundamentals[d]);
                const __m256 n = _mm256_floor_ps(_mm256_add_ps(_mm256_div_ps(q, g), half));
                const __m256 near = _mm256_and_ps(
                    counted, _mm256_and_ps(_mm256_cmp_ps(n, one, _CMP_GE_OQ), _mm256_cmp_ps(n, seven, _CMP_LE_OQ)));
                const __m256 t = _mm256_mul_ps(n, g);
                // t > q ? t / q : q / t with one division.
                const __m256 ratio = _mm256_div_ps(_mm256_max_ps(t, q), _mm256_min_ps(t, q));
                smallest[d] = _mm256_min_ps(_mm256_blendv_ps(none, ratio, near), smallest[d]);
            }
        }
        for (int d = 1; d <= 5; ++d)
        {
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, smallest[d]);
            // Folds the eight lanes into one; where no peak was near, the lanes are infinite and
            // the entry keeps kNone.
            for (const float r : lanes)
                record.entry[d] = std::min(record.entry[d], r);
        }
        out.push_back(record);
    }
}
#endif

} // namespace

void BuildHarmonicRatioRecords(const PeakList& peaks, HarmonicRatioList& out)
{
#if defined(AMBRIN_AVX_PATHS)
    if (g_wideExpressiveLoops && peaks.size() <= size_t(kWideRatioPeaks))
    {
        WideRatioRecords(peaks, out);
        return;
    }
#endif
    PortableRatioRecords(peaks, out);
}

// Confirmed when the other spectrum, read at the same frequency, lies strictly between half and
// twice the peak's magnitude: 0.2 needs a value above 0.1 and below 0.4. With peaks ending at bin
// 510, the frequency limit matters just at sample rates above about 160 kHz.
bool IsPeakConfirmed(const SpectralPeak& peak, const float* other, double binsPerHz) noexcept
{
    if (peak.frequency > kHighestConfirmedHz)
        return false;
    const double v = InterpolateSpectrum(other, double(peak.frequency) * binsPerHz);
    const float m = peak.value;
    return double(0.5f * m) < v && v < double(2.0f * m);
}

// Reserves storage up front so that frame steps need not allocate; a larger peak limit needs a
// larger reserve here.
ExpressiveEvidence::ExpressiveEvidence()
{
    for (int r = 0; r < 3; ++r)
    {
        peaks[r].reserve(kConfirmedPeaks);
        ratios[r].reserve(kConfirmedPeaks);
    }
    collected.reserve(kCollectedCapacity);
}

// The limit applies before confirmation: if 4 of the first 10 peaks fail, out holds 6 and no
// eleventh is tried.
void ExpressiveEvidence::CollectReliablePeaks(const float* spectrum, const float* confirming, int limit,
                                              double floorAmp, double noiseFloorDb, double binHz, double binsPerHz,
                                              PeakList& out) noexcept
{
    collected.clear();
    for (int j = kFirstPeakBin; j <= kLastPeakBin; ++j)
    {
        float position = 0.0f;
        float m = 0.0f;
        // The interpolation must come first, since it sets m. A zero neighbour makes m NaN, which
        // fails the floor comparison and drops the peak.
        if (InterpolateLogPeak(spectrum, j, position, m) && double(m) > floorAmp && dBAbove(m, noiseFloorDb) > 0.0)
            collected.push_back({float(double(position) * binHz), m});
    }
    std::sort(collected.begin(), collected.end(), PeakAmplitudeGreater);
    out.clear();
    const int examined = std::min(limit, int(collected.size()));
    for (int k = 0; k < examined; ++k)
        if (confirming == nullptr || IsPeakConfirmed(collected[size_t(k)], confirming, binsPerHz))
            out.push_back(collected[size_t(k)]);
}

// Compares the contour in decibels with the one four frames earlier by the cosine of their angle:
// contours (3, 4) and (4, 3) give 24 / 25 = 0.96. Scaling a whole contour leaves the result
// unchanged, so shape counts.
void ExpressiveEvidence::UpdateSpectralChange(const float* shortSpectrum, double noiseFloorDb) noexcept
{
    contourNewest = (contourNewest + 1) % kContourFrames;
    float* c = contourRows[contourNewest];
    for (int i = 0; i < kContourBins; ++i)
        c[i] = float(dBAbove(shortSpectrum[i], noiseFloorDb));

    const float* d = ContourHistory(kContourFrames - 5); // four frames before the newest
    float cross = 0.0f, cc = 0.0f, dd = 0.0f;
    for (int i = 0; i < kContourBins; ++i)
    {
        cross += c[i] * d[i];
        cc += c[i] * c[i];
        dd += d[i] * d[i];
    }
    // An all-zero contour has no direction; 0 avoids dividing by zero and reads as complete
    // change.
    const float similarity = (cc == 0.0f || dd == 0.0f) ? 0.0f : cross / (std::sqrt(cc) * std::sqrt(dd));

    similarityIndex = (similarityIndex + 1) % kSimilarityRing;
    similarityRing[similarityIndex] = similarity;
    // Taking the minimum keeps a brief change visible for kSimilarityWindow frames. The window
    // must not exceed the ring, or the index would turn negative.
    float lowest = similarity;
    for (int k = 1; k < kSimilarityWindow; ++k)
        lowest = std::min(lowest, similarityRing[(similarityIndex - k + kSimilarityRing) % kSimilarityRing]);
    // Relaxed order publishes this one number and makes no promise about the other members.
    minSimilarity.store(lowest, std::memory_order_relaxed);
}

void ExpressiveEvidence::Gather(const float* longSpectrum, const float* mediumSpectrum, const float* shortSpectrum,
                                double noiseFloorDb, double sampleRate, const TidewellFrame* recognised) noexcept
{
    const double binsPerHz = 4096.0 / sampleRate;
    // The factor is 1 / 4096, the inverse of the line above: at 48000 Hz a bin is 11.72 Hz wide.
    const double binHz = sampleRate * 0.000244140625;
    // Decibels to amplitude: -80 gives 0.0001.
    const double floorAmp = std::pow(10.0, noiseFloorDb / 20.0);

    MapSpectralRegions(shortSpectrum, regionMaps[kShort].data());
    MapSpectralRegions(mediumSpectrum, regionMaps[kMedium].data());
    MapSpectralRegions(longSpectrum, regionMaps[kLong].data());

    mediumNewest = (mediumNewest + 1) % kHistoryFrames;
    std::memcpy(mediumRows[mediumNewest], mediumSpectrum, sizeof(mediumRows[0]));

    UpdateSpectralChange(shortSpectrum, noiseFloorDb);

    CollectReliablePeaks(longSpectrum, mediumSpectrum, kConfirmedPeaks, floorAmp, noiseFloorDb, binHz, binsPerHz,
                         peaks[kLong]);
    CollectReliablePeaks(mediumSpectrum, shortSpectrum, kConfirmedPeaks, floorAmp, noiseFloorDb, binHz, binsPerHz,
                         peaks[kMedium]);
    // No shorter spectrum remains to confirm these, so null accepts each examined peak.
    CollectReliablePeaks(shortSpectrum, nullptr, kShortPeaks, floorAmp, noiseFloorDb, binHz, binsPerHz, peaks[kShort]);

    for (int r : {kShort, kMedium, kLong})
    {
        // The builder appends, so last frame's records must go first.
        ratios[r].clear();
        BuildHarmonicRatioRecords(peaks[r], ratios[r]);
    }

    // Reset before the null return, so a frame without recognised notes leaves no stale
    // candidates.
    youngCount = 0;
    if (recognised == nullptr)
        return;
    // Clamped so that an out-of-range count cannot index past the notes array.
    const int count = std::clamp(recognised->noteCount, 0, TidewellFrame::kMaxNotes);
    for (int k = 0; k < count && youngCount < kMaxYoungCandidates; ++k)
    {
        const NoteRecord& note = recognised->notes[k];
        // Takes young notes in frame order until the array is full, each as the frequency of its
        // latest pitch.
        if (note.age <= kYoungAge)
            youngCandidates[youngCount++] = PitchToFrequency(note.pitchRing.Latest());
    }
}

} // namespace ambrin
