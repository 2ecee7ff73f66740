#include "trackers/BowedCandidates.h"

#include "trackers/Medians.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"
#include "trackers/SpectrumAccess.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ambrin {

namespace {

constexpr int kMaxChainPeaks = 1024;         // a spectrum has fewer peaks than this
constexpr double kHarmonicLimitHz = 10000.0; // note-set scores look at harmonics below this
constexpr int kScoredHarmonics = 11;
constexpr std::size_t kChainCapacity = 32;

bool byDescendingValue(const SpectralPeak& a, const SpectralPeak& b) noexcept
{
    return a.value > b.value || (a.value == b.value && a.frequency < b.frequency);
}

bool byAscendingFrequency(const SpectralPeak& a, const SpectralPeak& b) noexcept
{
    return a.frequency < b.frequency || (a.frequency == b.frequency && a.value > b.value);
}

// The harmonic number nearest to peak frequency F for fundamental f (held below a million,
// so a vanishing fundamental gives a huge number rather than an overflow).
long harmonicNumber(float peakHz, double fundamentalHz) noexcept
{
    const double k = std::floor(double(peakHz) / fundamentalHz + 0.5);
    if (!(k < 1e6))
        return 1000000;
    return k > 0.0 ? long(k) : 0;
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
// no entry weighs anything).
template <typename Take>
float weightedChainFrequency(const PeakList& chain, double reference, const LevelScale& above, std::size_t limit,
                             Take take)
{
    double sumWeights = 0.0;
    double sumPitches = 0.0;
    const std::size_t count = std::min(chain.size(), limit);
    for (std::size_t e = 0; e < count; ++e)
    {
        const long k = harmonicNumber(chain[e].frequency, reference);
        if (k <= 0)
            continue;
        const double partialHz = double(chain[e].frequency) / double(k);
        if (!take(partialHz))
            continue;
        const double w = above(chain[e].value);
        sumPitches += double(PitchOfFrequency(partialHz)) * w;
        sumWeights += w;
    }
    return sumWeights != 0.0 ? PitchToFrequency(float(sumPitches / sumWeights)) : 0.0f;
}

// A gap of k = 1..4 harmonics of f, with 3 % and 1 Hz of tolerance either side.
bool gapFits(double d, double f) noexcept
{
    const auto fitsHarmonic = [d, f](double k) { return (k - 0.03) * f - 1.0 < d && d < (k + 0.03) * f + 1.0; };
    // Above about 2.1 Hz the tolerances of neighbouring k do not overlap: only the nearest k
    // can fit.
    if (f > 2.5)
        return fitsHarmonic(std::clamp(std::floor(d / f + 0.5), 1.0, 4.0));
    return fitsHarmonic(1.0) || fitsHarmonic(2.0) || fitsHarmonic(3.0) || fitsHarmonic(4.0);
}

} // namespace

double dBAbove(double x, double floorDb) noexcept { return LevelScale(floorDb)(x); }

float LevelAboveFloor(double floorDb, double dB) noexcept
{
    if (floorDb + dB <= -100.0)
        return 0.0f;
    return float(std::pow(10.0, (floorDb + dB) * 0.05));
}

void FindInterpolatedPeaks(double hzPerBin, double threshold, const float* s, PeakList& out)
{
    out.reserve(500);
    for (int i = 3; i <= kSpectrumBins - 3; ++i)
    {
        const double left = s[i - 1];
        const double centre = s[i];
        const double right = s[i + 1];
        if (!(centre >= threshold && centre > left && centre > right))
            continue;
        const double offset = 0.5 * (left - right) / (left - 2.0 * centre + right);
        const double vertex = double(i) + offset;
        const double height = centre - 0.25 * (left - right) * offset;
        out.push_back({float(double(float(vertex)) * hzPerBin), float(height)});
    }
    std::sort(out.begin(), out.end(), byDescendingValue);
}

ChainEstimate HarmonicChainMatch(float f, double sampleRate, const SpectralFrontEnd& dft, const PeakList& peaks,
                                 const float* spectrum, PeakList& chain, float& chainScore)
{
    chain.clear();
    chainScore = 0.0f;
    const LevelScale above(dft.noiseFloorDb);
    const int count = int(std::min<std::size_t>(peaks.size(), kMaxChainPeaks));
    if (count == 0)
        return {};

    int pred[kMaxChainPeaks];
    double score[kMaxChainPeaks];
    pred[0] = -1;
    score[0] = 100.0;
    const double binsPerHz = 4096.0 / sampleRate;
    const double fd = double(f);
    const double lowestGap = 0.97 * fd - 1.0;
    const double highestGap = 4.03 * fd + 1.0;

    for (int i = 1; i < count; ++i)
    {
        pred[i] = -1;
        score[i] = 0.0;
        int bestJ = -1;
        for (int j = 0; j < i; ++j)
        {
            if (!(score[j] > 0.0) || (bestJ >= 0 && !(score[j] > score[bestJ])))
                continue;
            const double d = double(peaks[std::size_t(i)].frequency - peaks[std::size_t(j)].frequency);
            if (!(d > lowestGap && d < highestGap))
                continue;
            if (gapFits(d, fd))
                bestJ = j;
        }
        if (bestJ < 0)
            continue;
        const float fi = peaks[std::size_t(i)].frequency;
        const float fj = peaks[std::size_t(bestJ)].frequency;
        const double dip = InterpolateSpectrum(spectrum, (double(fi - fj) * 0.5 + double(fj)) * binsPerHz);
        pred[i] = bestJ;
        score[i] = above(peaks[std::size_t(i)].value) + score[bestJ] - above(dip);
    }

    int best = 0;
    for (int i = 1; i < count; ++i)
        if (score[i] > score[best])
            best = i;
    if (!(score[best] > std::max(100.0, score[0])))
        return {};
    chainScore = float(score[best] - 100.0);
    for (int i = best; i > 0; i = pred[i])
        chain.push_back(peaks[std::size_t(i)]);

    ChainEstimate estimate;
    estimate.estimatedHz = weightedChainFrequency(chain, fd, above, 107, [](double) { return true; });
    if (estimate.estimatedHz > 20.0f)
    {
        const double first = estimate.estimatedHz;
        estimate.estimatedHz = weightedChainFrequency(chain, first, above, 105, [first](double partialHz) {
            return std::max(partialHz, first) / std::min(partialHz, first) < 1.02;
        });
    }
    if (estimate.estimatedHz > 20.0f)
        estimate.strength = float(std::sqrt(double(estimate.estimatedHz)) * double(chainScore));
    return estimate;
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
    double regionValue[kRegionSlots] = {};
    int lowestRegion = kRegionSlots;
    int highestRegion = -1;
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
            const auto bin = std::lround(double(h) * f * binsPerHz);
            const int r = (bin >= 0 && bin < kSpectrumBins) ? regionOf[bin] : 0;
            if (r > kRegionSlots - 1 || r < 0)
                break;
            double x = v[h];
            if (h > 1 && double(h + 1) * f < kHarmonicLimitHz)
            {
                x = std::min(x, 2.0 * Median3(v[h - 1], v[h], v[h + 1]));
                if (h > 3)
                    x = std::min(x, 2.0 * Median5(&v[h - 3]));
            }
            regionValue[r] = std::max(regionValue[r], x);
            lowestRegion = std::min(lowestRegion, r);
            highestRegion = std::max(highestRegion, r);
        }
    }
    double score = 0.0;
    for (int r = lowestRegion; r <= highestRegion; ++r)
        score += std::sqrt(regionValue[r]);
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
    for (auto* list : {&regionStarts, &regionPeaks, &regionEnds})
        list->reserve(1024);
}

namespace {

void buildPeakList(double hzPerBin, float threshold, const float* spectrum, CandidateWorkspace& work, PeakList& list)
{
    work.found.clear();
    FindInterpolatedPeaks(hzPerBin, threshold, spectrum, work.found);
    list.clear();
    list.insert(list.end(), work.found.begin(),
                work.found.begin() + std::min<std::ptrdiff_t>(kListedPeaks, std::ptrdiff_t(work.found.size())));
    list.push_back({0.0f, 100.0f});
    std::sort(list.begin(), list.end(), byAscendingFrequency);
}

void buildRegionMap(const float* spectrum, CandidateWorkspace& work, std::array<std::int32_t, 2048>& regionOf)
{
    work.regionStarts.clear();
    work.regionPeaks.clear();
    work.regionEnds.clear();
    FindSpectralPeaks(spectrum, work.regionStarts, work.regionPeaks);
    FindRegionEnds(work.regionStarts, work.regionEnds);
    regionOf.fill(0);
    const std::size_t regions = std::min<std::size_t>(work.regionStarts.size(), 2048);
    for (std::size_t k = 0; k < regions; ++k)
        for (std::int32_t b = work.regionStarts[k]; b < work.regionEnds[k]; ++b)
            regionOf[std::size_t(b)] = std::int32_t(k);
}

} // namespace

void BuildPeakLists(const SpectralFrontEnd& dft, double sampleRate, CandidateWorkspace& work)
{
    const DFTSpectra& spectra = dft.spectra;
    const double hzPerBin = sampleRate / 4096.0;
    work.peakThreshold = LevelAboveFloor(dft.noiseFloorDb, 10.0);
    buildPeakList(hzPerBin, work.peakThreshold, spectra.mediumSpectrum, work, work.mediumPeaks);
    buildPeakList(hzPerBin, work.peakThreshold, spectra.longSpectrum, work, work.longPeaks);
    buildPeakList(hzPerBin, work.peakThreshold, spectra.shortSpectrum, work, work.shortPeaks);

    buildRegionMap(spectra.shortSpectrum, work, work.shortRegionOf);
    buildRegionMap(spectra.mediumSpectrum, work, work.mediumRegionOf);

    // Strongest low bin (0..255) of every medium region; regions narrower than 6 bins there
    // do not count, except the run that reaches bin 255.
    work.regionPeak.fill(0.0f);
    const float* medium = spectra.mediumSpectrum;
    int runStart = 0;
    for (int b = 0; b < 256; ++b)
    {
        const std::int32_t r = work.mediumRegionOf[std::size_t(b)];
        if (b > 0 && r != work.mediumRegionOf[std::size_t(b - 1)])
        {
            const std::int32_t ended = work.mediumRegionOf[std::size_t(b - 1)];
            if (ended < kRegionSlots && b - runStart < 6)
                work.regionPeak[std::size_t(ended)] = 0.0f;
            runStart = b;
        }
        if (r < kRegionSlots)
            work.regionPeak[std::size_t(r)] = std::max(work.regionPeak[std::size_t(r)], medium[b]);
    }
    double explainable = 0.0;
    for (const float peak : work.regionPeak)
        explainable += std::sqrt(double(peak));
    work.explainable = explainable > 0.00001 ? explainable : 0.00001;
}

float ScanNoteCandidates(const SpectralFrontEnd& dft, double sampleRate, int lowestNote, int highestNote,
                         CandidateWorkspace& work, NoteCandidateTables& tables)
{
    const DFTSpectra& spectra = dft.spectra;
    float largestScore = 0.0f;
    // The grid point is a float advanced by a third in double: it drifts below the whole
    // notes (from 28, the point next to 40 is 39.99998).
    for (float n = float(lowestNote); n <= float(highestNote); n = float(double(n) + 0.3333333333333333))
    {
        const float f = PitchToFrequency(n);
        bool haveBest = false;
        float bestScore = 0.0f;
        ChainEstimate best;

        const auto consider = [&](const PeakList& peaks, const float* spectrum) {
            float score = 0.0f;
            const ChainEstimate estimate = HarmonicChainMatch(f, sampleRate, dft, peaks, spectrum, work.chain, score);
            if (IsChainAccepted(work.chain, estimate.estimatedHz) && score > bestScore)
            {
                haveBest = true;
                bestScore = score;
                best = estimate;
                std::swap(work.chain, work.bestChain);
            }
        };
        consider(work.mediumPeaks, spectra.mediumSpectrum);
        if (n <= 40.0f)
            consider(work.longPeaks, spectra.longSpectrum);
        if (n >= 40.0f)
            consider(work.shortPeaks, spectra.shortSpectrum);

        if (!haveBest)
            continue;
        largestScore = std::max(largestScore, bestScore);
        const float pitch = PitchOfFrequency(best.estimatedHz);
        const int k = RoundedNote(pitch);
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
