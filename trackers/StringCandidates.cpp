#include "trackers/StringCandidates.h"

#include "trackers/SpectralFrontEnd.h"
#include "trackers/SpectrumAccess.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ambrin {

namespace {

constexpr std::size_t kPeakCapacity = 1024; // a spectrum of 2048 bins has fewer maxima

// Highest first; equal heights by frequency, so the order does not depend on the sort.
bool byDescendingHeight(const SpectralPeak& a, const SpectralPeak& b) noexcept
{
    return a.value > b.value || (a.value == b.value && a.frequency < b.frequency);
}

bool byAscendingFrequency(const SpectralPeak& a, const SpectralPeak& b) noexcept
{
    return a.frequency < b.frequency || (a.frequency == b.frequency && a.value > b.value);
}

// Walks `peaks` from the highest down, appending those `accept` takes, at most `limit`;
// then the root entry, and sorts the list by frequency. `accept` takes no peak at or below
// `threshold`, where the walk stops.
template <typename Accept>
void fillCandidates(const PeakList& peaks, std::size_t limit, double threshold, Accept accept, PeakList& out)
{
    out.clear();
    for (const SpectralPeak& p : peaks)
    {
        if (out.size() >= limit || !(double(p.value) > threshold))
            break;
        if (accept(p))
            out.push_back(p);
    }
    out.push_back(kRootEntry);
    std::sort(out.begin(), out.end(), byAscendingFrequency);
}

// Whether the other spectrum, read at a peak's bin position, lies strictly between the
// bounds; compared on the spectra's own float scale.
bool confirmedBy(const float* other, double position, double low, double high) noexcept
{
    const float v = float(InterpolateSpectrum(other, position));
    return v > float(low) && v < float(high);
}

// The interpolated peak of the strict maximum at bin i.
SpectralPeak parabolaPeak(const float* s, int i, double hzPerBin) noexcept
{
    // The parabola through (i - 1, y1), (i, y2), (i + 1, y3) in its general three-point
    // form; d = (x1 - x2)(x1 - x3)(x2 - x3) = -2 for consecutive bins.
    const double x1 = i - 1, x2 = i, x3 = i + 1;
    const double y1 = s[i - 1], y2 = s[i], y3 = s[i + 1];
    const double d = (x1 - x2) * (x1 - x3) * (x2 - x3);
    const double a = (x3 * (y2 - y1) + x2 * (y1 - y3) + x1 * (y3 - y2)) / d;
    const double b = (x3 * x3 * (y1 - y2) + x2 * x2 * (y3 - y1) + x1 * x1 * (y2 - y3)) / d;
    const double c = (x2 * x3 * (x2 - x3) * y1 + x3 * x1 * (x3 - x1) * y2 + x1 * x2 * (x1 - x2) * y3) / d;
    const float vertex = float(-b / (2.0 * a));
    const float height = float(c - b * b / (4.0 * a));
    return {float(double(vertex) * hzPerBin), height};
}

// Whether bin i is a strict maximum to interpolate: one whose neighbours are not negative and
// whose bin reaches at most `low` is left out.
bool interpolatedMaximum(const float* s, int i, float low) noexcept
{
    return s[i] > s[i - 1] && s[i] > s[i + 1] && !(s[i] <= low && s[i - 1] >= 0.0f && s[i + 1] >= 0.0f);
}

#if defined(AMBRIN_AVX_PATHS)
// appendMaxima's tests eight bins at a time, from bin 3 while a whole group lies at or below
// the last bin; returns where it stopped.
__attribute__((target("avx"))) int appendMaximaAvx(const float* s, PeakList& out, double hzPerBin, float low)
{
    const __m256 lowest = _mm256_set1_ps(low);
    const __m256 zero = _mm256_setzero_ps();
    int i = 3;
    for (; i + 7 <= kSpectrumBins - 2; i += 8)
    {
        const __m256 left = _mm256_loadu_ps(s + i - 1);
        const __m256 centre = _mm256_loadu_ps(s + i);
        const __m256 right = _mm256_loadu_ps(s + i + 1);
        const __m256 maximum =
            _mm256_and_ps(_mm256_cmp_ps(centre, left, _CMP_GT_OQ), _mm256_cmp_ps(centre, right, _CMP_GT_OQ));
        const __m256 leftOut =
            _mm256_and_ps(_mm256_cmp_ps(centre, lowest, _CMP_LE_OQ),
                          _mm256_and_ps(_mm256_cmp_ps(left, zero, _CMP_GE_OQ), _mm256_cmp_ps(right, zero, _CMP_GE_OQ)));
        unsigned mask = unsigned(_mm256_movemask_ps(_mm256_andnot_ps(leftOut, maximum)));
        while (mask != 0)
        {
            const int lane = __builtin_ctz(mask);
            mask &= mask - 1u;
            out.push_back(parabolaPeak(s, i + lane, hzPerBin));
        }
    }
    return i;
}
#endif

// The peaks of InterpolateSpectralPeaks in bin order, less those interpolatedMaximum leaves
// out for `low`.
void appendMaxima(const float* s, PeakList& out, double hzPerBin, float low)
{
    int i = 3;
#if defined(AMBRIN_AVX_PATHS)
    if (g_wideStringLoops)
        i = appendMaximaAvx(s, out, hzPerBin, low);
#endif
    for (; i <= kSpectrumBins - 2; ++i)
        if (interpolatedMaximum(s, i, low))
            out.push_back(parabolaPeak(s, i, hzPerBin));
}

// The largest bin value a maximum may have with no interpolated height above `threshold`:
// between neighbours that are not negative, the parabola's vertex lies at most a quarter of
// the bin's value above it, so a bin at two thirds of the threshold or below stays under it
// with room for any rounding.
float highestUnheardBin(double threshold) noexcept
{
    float low = float(threshold / 1.5);
    while (1.5 * double(low) > threshold)
        low = std::nextafter(low, -std::numeric_limits<float>::infinity());
    return low;
}

// The peaks above `threshold` first, in the order a sort of the whole list gives them; the
// rest after them unsorted.
void sortAboveThreshold(PeakList& peaks, double threshold)
{
    const auto above = std::partition(peaks.begin(), peaks.end(),
                                      [threshold](const SpectralPeak& p) { return double(p.value) > threshold; });
    std::sort(peaks.begin(), above, byDescendingHeight);
}

} // namespace

FloorScale::FloorScale(double floorDb_) noexcept : floorDb(floorDb_), threshold(std::pow(10.0, floorDb_ / 20.0)) {}

void InterpolateSpectralPeaks(const float* s, PeakList& out, double hzPerBin)
{
    appendMaxima(s, out, hzPerBin, -std::numeric_limits<float>::infinity());
    std::sort(out.begin(), out.end(), byDescendingHeight);
}

StringCandidateStage::StringCandidateStage()
{
    for (auto* list : {&shortPeaks, &mediumPeaks, &longPeaks})
        list->reserve(kPeakCapacity);
    for (auto* list : {&mediumCandidates, &longCandidates, &shortCandidates})
        list->reserve(kListCapacity);
    for (auto* levels : {&mediumLevels, &longLevels, &shortLevels})
        levels->reserve(kListCapacity);
}

namespace {

void levelsOf(const PeakList& list, const FloorScale& scale, std::vector<double>& levels)
{
    levels.clear();
    for (const SpectralPeak& p : list)
        levels.push_back(scale(p.value));
}

} // namespace

void MapNoteSetRegions(const float* spectrum, double sampleRate, std::array<std::int32_t, 2048>& regionOf) noexcept
{
    const double reach = sampleRate > 0.0 ? std::ceil(kNoteSetReachHz * 4096.0 / sampleRate) + 2.0 : 2048.0;
    const int mapped = std::clamp((int(std::min(reach, 2048.0)) + 31) / 32 * 32, 256, kSpectrumBins);
    MapSpectralRegions(spectrum, regionOf.data(), mapped);
    std::fill(regionOf.begin() + mapped, regionOf.end(), kRegionPeakSlots);
}

namespace {

void buildLists(const DFTSpectra& spectra, const FloorScale& scale, double sampleRate, StringRules rules,
                int editionCode, StringCandidateStage& stage)
{
    MapNoteSetRegions(spectra.mediumSpectrum, sampleRate, stage.mediumRegionOf);
    MapLowRegionPeaks(spectra.mediumSpectrum, stage.mediumRegionOf.data(), stage.regionPeak.data());
    stage.explainable = ExplainableLevel(stage.regionPeak.data(), RootPrecision::Single);

    const double hzPerBin = sampleRate * (1.0 / 4096.0);
    const double binsPerHz = 4096.0 / sampleRate;
    for (auto* list : {&stage.shortPeaks, &stage.mediumPeaks, &stage.longPeaks})
        list->clear();
    const double threshold = scale.Threshold();
    // Peaks that cannot reach the floor never become candidates: left out, but for the long
    // list of the edition-20 rules, whose every peak the release test reads.
    const float low = highestUnheardBin(threshold);
    const bool everyLongPeak = rules == StringRules::Edition20;
    appendMaxima(spectra.shortSpectrum, stage.shortPeaks, hzPerBin, low);
    appendMaxima(spectra.mediumSpectrum, stage.mediumPeaks, hzPerBin, low);
    appendMaxima(spectra.longSpectrum, stage.longPeaks, hzPerBin,
                 everyLongPeak ? -std::numeric_limits<float>::infinity() : low);
    for (auto* list : {&stage.shortPeaks, &stage.mediumPeaks, &stage.longPeaks})
        sortAboveThreshold(*list, threshold);

    const auto audible = [&scale](const SpectralPeak& p) { return scale(p.value) > 0.0; };
    fillCandidates(stage.shortPeaks, StringCandidateStage::kShortLimit, threshold, audible, stage.shortCandidates);

    if (rules == StringRules::SingleString)
    {
        fillCandidates(stage.mediumPeaks, StringCandidateStage::kMediumLimit, threshold, audible,
                       stage.mediumCandidates);
        fillCandidates(
            stage.longPeaks, StringCandidateStage::kLongLimitSingleString, threshold,
            [&](const SpectralPeak& p) {
                return audible(p) && confirmedBy(spectra.mediumSpectrum, double(p.frequency) * binsPerHz,
                                                 double(p.value) / 1.2, double(p.value) * 1.2);
            },
            stage.longCandidates);
        return;
    }
    fillCandidates(
        stage.mediumPeaks, StringCandidateStage::kMediumLimit, threshold,
        [&](const SpectralPeak& p) {
            return audible(p) && confirmedBy(spectra.shortSpectrum, double(p.frequency) * kFixedBinsPerHz,
                                             0.5 * double(p.value), 2.0 * double(p.value));
        },
        stage.mediumCandidates);
    if (editionCode == 20)
        fillCandidates(
            stage.longPeaks, StringCandidateStage::kLongLimitEdition20, threshold,
            [&](const SpectralPeak& p) {
                return audible(p) && confirmedBy(spectra.mediumSpectrum, double(p.frequency) * kFixedBinsPerHz,
                                                 0.5 * double(p.value), 2.0 * double(p.value));
            },
            stage.longCandidates);
    else
        stage.longCandidates.clear();
}

} // namespace

void BuildStringCandidates(const DFTSpectra& spectra, double noiseFloorDb, double sampleRate, StringRules rules,
                           int editionCode, StringCandidateStage& stage)
{
    const FloorScale scale(noiseFloorDb);
    buildLists(spectra, scale, sampleRate, rules, editionCode, stage);
    levelsOf(stage.mediumCandidates, scale, stage.mediumLevels);
    levelsOf(stage.longCandidates, scale, stage.longLevels);
    levelsOf(stage.shortCandidates, scale, stage.shortLevels);
}

} // namespace ambrin
