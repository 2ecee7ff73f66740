#include "trackers/StringChains.h"

#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"
#include "trackers/SpectrumAccess.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ambrin {

namespace {

constexpr int kChainTable = 200; // candidate lists hold at most 51 entries
constexpr double kOctaveLimitHz = 5000.0;
constexpr double kNoteSetLimitHz = 3000.0;
constexpr int kNoteSetHarmonics = 11;
// The region maps are made as far as the note sets below read them.
static_assert(kNoteSetReachHz >= 2.0 * kNoteSetLimitHz);

bool byDescendingHeight(const SpectralPeak& a, const SpectralPeak& b) noexcept
{
    return a.value > b.value || (a.value == b.value && a.frequency < b.frequency);
}

bool byAscendingFrequency(const SpectralPeak& a, const SpectralPeak& b) noexcept
{
    return a.frequency < b.frequency || (a.frequency == b.frequency && a.value > b.value);
}

// The gaps a chain may link, as windows on the difference of two candidates' frequencies:
// d links across gap k when d + 1 > lower[k] and upper[k] > d - 1, for k < gaps; nothing
// links unless widest > d - 1.
struct LinkWindows
{
    float lower[4], upper[4];
    float widest;
    int gaps;
};

bool fitsWindow(float d, const LinkWindows& w) noexcept
{
    bool fits = false;
    for (int k = 0; k < w.gaps && !fits; ++k)
        fits = d + 1.0f > w.lower[k] && w.upper[k] > d - 1.0f;
    return fits;
}

bool frequenciesAscend(const PeakList& list) noexcept
{
    bool ascending = true;
    for (std::size_t i = 1; i < list.size(); ++i)
        ascending &= list[i].frequency >= list[i - 1].frequency;
    return ascending;
}

// Whether a window links some candidate straight to the first one: every chain starts with
// such a link.
bool linksToFirst(const SpectralPeak* peak, int n, bool ascending, const LinkWindows& w) noexcept
{
    if (ascending && w.lower[0] > 0.0f)
    {
        // The differences ascend and so do the windows: window k holds a difference when the
        // first one past its lower edge lies below its upper edge.
        int i = 1;
        for (int k = 0; k < w.gaps; ++k)
        {
            while (i < n && !(peak[i].frequency - peak[0].frequency + 1.0f > w.lower[k]))
                ++i;
            if (i == n)
                return false;
            if (w.upper[k] > peak[i].frequency - peak[0].frequency - 1.0f)
                return true;
        }
        return false;
    }
    for (int i = 1; i < n; ++i)
        if (fitsWindow(peak[i].frequency - peak[0].frequency, w))
            return true;
    return false;
}

// Candidate i's predecessor in its best chain: walking down from i - 1 to the first candidate
// outside the widest window (in a list whose frequencies ascend, gaps grow as j falls and
// nothing below it links), among those a window links to i and that end a chain (value above
// 0), the one of the largest value, the lowest on ties; -1 for none.
int bestLink(const SpectralPeak* peak, const float* value, int i, const LinkWindows& w) noexcept
{
    const float fi = peak[i].frequency;
    int best = -1;
    for (int j = i - 1; j >= 0; --j)
    {
        const float d = fi - peak[j].frequency;
        if (!(w.widest > d - 1.0f))
            break;
        // Walking down, an equal value further down replaces the one found.
        if (fitsWindow(d, w) && value[j] > 0.0f && (best < 0 || value[j] >= value[best]))
            best = j;
    }
    return best;
}

// bestLink for a list whose frequencies ascend, walking only the candidates that end a chain
// (`live`, ascending): past the widest window nothing below links, so the walk stops at the
// first of them outside it and considers the same candidates in the same order.
int bestLiveLink(const SpectralPeak* peak, const float* value, const int* live, int liveCount, int i,
                 const LinkWindows& w) noexcept
{
    const float fi = peak[i].frequency;
    int best = -1;
    for (int e = liveCount - 1; e >= 0; --e)
    {
        const int j = live[e];
        const float d = fi - peak[j].frequency;
        if (!(w.widest > d - 1.0f))
            break;
        if (fitsWindow(d, w) && (best < 0 || value[j] >= value[best]))
            best = j;
    }
    return best;
}

// Weighted mean pitch of the chain's peaks (candidates[chain[0..count)]) as harmonics of
// `reference`, back to a frequency; 0 when no peak weighs anything. levelOf(i) is candidate
// i's level above the floor; `take` decides on each peak's implied fundamental.
template <typename LevelOf, typename Take>
double weightedFundamental(const PeakList& candidates, const int* chain, int count, float reference, LevelOf levelOf,
                           Take take) noexcept
{
    double sumPitches = 0.0;
    double sumWeights = 0.0;
    for (int e = 0; e < count; ++e)
    {
        const SpectralPeak& p = candidates[std::size_t(chain[e])];
        const float h = std::floor(p.frequency / reference + 0.5f);
        if (!(h > 0.0f))
            continue;
        const float q = p.frequency / h;
        if (!take(q))
            continue;
        const float w = float(levelOf(chain[e]));
        const float pitch = q < 1.0f ? 0.0f : PitchOfFrequency(q);
        sumPitches += double(pitch * w);
        sumWeights += double(w);
    }
    if (!(sumWeights > 0.0))
        return 0.0;
    return 6.875 * std::exp((sumPitches / sumWeights + 3.0) / 12.0 * kLn2Tracker);
}

// Sum over j = 1..7 with j f <= 5000 Hz of the square root of the spectrum at j f.
double harmonicRootSum(const float* spectrum, float f, double binsPerHz) noexcept
{
    double sum = 0.0;
    for (int j = 1; j <= 7; ++j)
    {
        const float jf = float(j) * f;
        if (double(jf) > kOctaveLimitHz)
            continue;
        sum += double(float(std::sqrt(InterpolateSpectrum(spectrum, double(jf) * binsPerHz))));
    }
    return sum;
}

} // namespace

float StringNoteFrequency(double note) noexcept { return float(6.875 * std::exp((note + 3.0) / 12.0 * kLn2Tracker)); }

namespace {

// StringNoteFrequency of every whole note of the sweep, worked out when the program starts.
const std::array<float, kStringNotes> kNoteFrequencies = [] {
    std::array<float, kStringNotes> f{};
    for (int n = 0; n < kStringNotes; ++n)
        f[std::size_t(n)] = StringNoteFrequency(n);
    return f;
}();

} // namespace

ChainResult EvaluateHarmonicChain(const SpectralFrontEnd& dft, const PeakList& candidates, const float* spectrum,
                                  PeakList& chain, float chainScore[2], float f0, double rate, StringRules rules)
{
    return EvaluateHarmonicChain(dft, candidates, nullptr, nullptr, spectrum, chain, chainScore, f0, rate, rules);
}

namespace {

// What a chain search of one list gives before its fundamental is refined: the chain's value
// above the root's 100 (0 without a chain) and its candidates by ascending frequency.
struct ChainSearch
{
    float chainScore = 0.0f;
    int count = 0;
    int members[kChainTable];
};

// The search's context: the list (and whether it ascends), its levels, the spectrum and the
// rules' scales for note f0.
struct ChainContext
{
    const PeakList& candidates;
    bool ascending;
    const double* levels;
    MidpointLevels* midpoints;
    const float* spectrum;
    double floorDb;
    double binsPerHz;
    bool single;
};

ChainContext contextOf(const SpectralFrontEnd& dft, const PeakList& candidates, bool ascending, const double* levels,
                       MidpointLevels* midpoints, const float* spectrum, double rate, StringRules rules) noexcept
{
    const bool single = rules == StringRules::SingleString;
    return {
        candidates, ascending, levels, midpoints, spectrum, dft.noiseFloorDb, single ? 4096.0 / rate : kFixedBinsPerHz,
        single};
}

// The dynamic programme over the list: every candidate's best chain ending in it.
void searchChain(const ChainContext& c, float f0, ChainSearch& out) noexcept
{
    out.chainScore = 0.0f;
    out.count = 0;
    // The floor's threshold (a power) only once a level is worked out here.
    std::optional<FloorScale> scale;
    const auto levelAbove = [&](double x) {
        if (!scale)
            scale.emplace(c.floorDb);
        return (*scale)(x);
    };
    const int gaps = c.single ? 4 : 3;

    const float a = f0;
    LinkWindows windows;
    windows.gaps = gaps;
    const float back = -0.97f * a;
    for (int k = 0; k < 4; ++k)
    {
        windows.lower[k] = (float(k) + 0.97f) * a;
        windows.upper[k] = float(k + 2) * a + back;
    }
    windows.widest = windows.upper[gaps - 1];

    const int n = int(std::min<std::size_t>(c.candidates.size(), kChainTable));
    const SpectralPeak* const peak = c.candidates.data();
    if (!linksToFirst(peak, n, c.ascending, windows))
        return;
    int pred[kChainTable];    // set where value is
    float value[kChainTable]; // 0 where nothing links
    int live[kChainTable];    // the candidates that end a chain so far (value above 0), ascending
    int liveCount = 0;
    int end = -1; // the chain of the largest value above 100, the first on ties
    if (n > 0)
    {
        value[0] = 100.0f;
        live[liveCount++] = 0;
    }

    for (int i = 1; i < n; ++i)
    {
        const float fi = peak[i].frequency;
        // Past the widest window from the highest chain end, nothing links to this candidate
        // nor, as frequencies ascend, to any after it: no chain ends there.
        if (c.ascending && !(windows.widest > fi - peak[live[liveCount - 1]].frequency - 1.0f))
            break;
        const int best =
            c.ascending ? bestLiveLink(peak, value, live, liveCount, i, windows) : bestLink(peak, value, i, windows);
        value[i] = 0.0f;
        if (best < 0)
            continue;
        const float fj = peak[best].frequency;
        const double h = c.levels != nullptr ? c.levels[i] : levelAbove(peak[i].value);
        const auto midpointLevel = [&] {
            const float mid = (fi - fj) * 0.5f + fj;
            return levelAbove(InterpolateSpectrum(c.spectrum, double(mid) * c.binsPerHz));
        };
        double m;
        if (c.midpoints != nullptr && std::size_t(i) < MidpointLevels::kSize)
        {
            const std::uint64_t bit = std::uint64_t(1) << best;
            double& known = c.midpoints->value[std::size_t(i)][std::size_t(best)];
            if ((c.midpoints->known[std::size_t(i)] & bit) == 0)
            {
                known = midpointLevel();
                c.midpoints->known[std::size_t(i)] |= bit;
            }
            m = known;
        }
        else
            m = midpointLevel();
        value[i] = (float(h) + value[best]) - float(m);
        pred[i] = best;
        if (value[i] > 0.0f)
            live[liveCount++] = i;
        if (value[i] > 100.0f && (end < 0 || value[i] > value[end]))
            end = i;
    }
    if (end < 0)
        return;
    out.chainScore = value[end] - 100.0f;
    // The chain's candidates by ascending frequency (the list's order when it ascends).
    for (int i = end; i > 0; i = pred[i])
        out.members[out.count++] = i;
    std::reverse(out.members, out.members + out.count);
    const PeakList& candidates = c.candidates;
    std::sort(out.members, out.members + out.count, [&candidates](int x, int y) {
        return byAscendingFrequency(candidates[std::size_t(x)], candidates[std::size_t(y)]);
    });
}

double levelOf(const ChainContext& c, int i) noexcept
{
    return c.levels != nullptr ? c.levels[i] : FloorScale(c.floorDb)(c.candidates[std::size_t(i)].value);
}

// The chain's fundamental for note f0, refined once; at most 20 when it gives none.
double chainFundamental(const ChainContext& c, const ChainSearch& s, float f0) noexcept
{
    const auto level = [&c](int i) { return levelOf(c, i); };
    double g = weightedFundamental(c.candidates, s.members, s.count, f0, level, [](float) { return true; });
    if (g > 20.0)
    {
        const double first = g;
        const double refined =
            weightedFundamental(c.candidates, s.members, s.count, float(first), level, [first](float q) {
                return std::max(double(q), first) / std::min(double(q), first) < 1.02;
            });
        if (refined > 0.0)
            g = refined;
    }
    return g;
}

// The score of a chain of fundamental g > 20, before the single-string rules' octave test.
float untestedScore(const ChainContext& c, const ChainSearch& s, double g) noexcept
{
    if (c.single)
        return float(std::sqrt(g) * double(s.chainScore));
    double heights = 0.0;
    for (int e = 0; e < s.count; ++e)
        heights += double(std::sqrt(c.candidates[std::size_t(s.members[e])].value));
    return float(std::sqrt(g) * heights);
}

// The single-string rules' octave test: the odd harmonics of g outweigh the even ones.
bool passesOctaveTest(const ChainContext& c, double g) noexcept
{
    return harmonicRootSum(c.spectrum, float(g), c.binsPerHz) > harmonicRootSum(c.spectrum, float(g + g), c.binsPerHz);
}

// The chain's peaks, highest first.
void chainPeaks(const ChainContext& c, const ChainSearch& s, PeakList& chain) noexcept
{
    chain.clear();
    for (int e = 0; e < s.count; ++e)
        chain.push_back(c.candidates[std::size_t(s.members[e])]);
    std::sort(chain.begin(), chain.end(), byDescendingHeight);
}

// EvaluateHarmonicChain, told whether the list's frequencies ascend.
ChainResult chainOf(const SpectralFrontEnd& dft, const PeakList& candidates, bool ascending, const double* levels,
                    MidpointLevels* midpoints, const float* spectrum, PeakList& chain, float chainScore[2], float f0,
                    double rate, StringRules rules)
{
    const ChainContext c = contextOf(dft, candidates, ascending, levels, midpoints, spectrum, rate, rules);
    ChainSearch s;
    searchChain(c, f0, s);
    chainScore[0] = chainScore[1] = s.chainScore;
    chainPeaks(c, s, chain);
    if (s.count == 0)
        return {};
    ChainResult result;
    const double g = chainFundamental(c, s, f0);
    if (g > 20.0 && (!c.single || passesOctaveTest(c, g)))
        result.score = untestedScore(c, s, g);
    result.frequency = float(g);
    return result;
}

} // namespace

ChainResult EvaluateHarmonicChain(const SpectralFrontEnd& dft, const PeakList& candidates, const double* levels,
                                  MidpointLevels* midpoints, const float* spectrum, PeakList& chain,
                                  float chainScore[2], float f0, double rate, StringRules rules)
{
    return chainOf(dft, candidates, frequenciesAscend(candidates), levels, midpoints, spectrum, chain, chainScore, f0,
                   rate, rules);
}

FinalTrackerState::FinalTrackerState()
{
    for (auto& c : noteChain)
        c.reserve(StringCandidateStage::kListCapacity);
}

void FinalTrackerState::ClearFrame() noexcept
{
    noteStrength.fill(0.0f);
    noteFrequency.fill(0.0f);
    chainScores.fill(0.0f);
    for (auto& c : noteChain)
        c.clear();
}

void FinalTrackerState::Reset() noexcept
{
    ClearFrame();
    chainLengthAverage.fill(0.0f);
    setMap.clear();
}

SweepResult RunNoteSweep(const SpectralFrontEnd& dft, double rate, int lowestNote, int highestNote, float gateThreshold,
                         StringRules rules, FinalTrackerState& state) noexcept
{
    state.ClearFrame();
    for (MidpointLevels* m : {&state.mediumMidpoints, &state.longMidpoints, &state.shortMidpoints})
        m->Reset();
    const bool single = rules == StringRules::SingleString;
    const DFTSpectra& spectra = dft.spectra;
    const StringCandidateStage& c = state.candidates;
    const int lowest = std::max(lowestNote, 0);
    const int highest = std::min(highestNote, kStringNotes - 1);
    // The stage sorts its lists by frequency: checked once for the whole sweep.
    const bool mediumAscends = frequenciesAscend(c.mediumCandidates);
    const bool longAscends = frequenciesAscend(c.longCandidates);
    const bool shortAscends = frequenciesAscend(c.shortCandidates);

    const ChainContext medium = contextOf(dft, c.mediumCandidates, mediumAscends, c.mediumLevels.data(),
                                          &state.mediumMidpoints, spectra.mediumSpectrum, rate, rules);
    const ChainContext longer = contextOf(dft, c.longCandidates, longAscends, c.longLevels.data(), &state.longMidpoints,
                                          spectra.longSpectrum, rate, rules);
    const ChainContext shorter = contextOf(dft, c.shortCandidates, shortAscends, c.shortLevels.data(),
                                           &state.shortMidpoints, spectra.shortSpectrum, rate, rules);
    ChainSearch searches[2];
    for (int n = lowest; n <= highest; ++n)
    {
        const float f0 = kNoteFrequencies[std::size_t(n)];
        // Each list's chain is searched; only the one of the largest chainScore (the medium
        // list's on ties) is refined and scored, as only its result can be filed.
        const ChainContext* taken = &medium;
        int takenSearch = 0;
        searchChain(medium, f0, searches[0]);
        const auto tryList = [&](const ChainContext& list) {
            searchChain(list, f0, searches[1 - takenSearch]);
            if (searches[1 - takenSearch].chainScore > searches[takenSearch].chainScore)
            {
                taken = &list;
                takenSearch = 1 - takenSearch;
            }
        };
        if (single ? n <= 40 : true)
            tryList(longer);
        if (single ? n >= 40 : n >= 41)
            tryList(shorter);
        const ChainSearch& chain = searches[takenSearch];

        if (!single && gateThreshold > chain.chainScore)
            continue;
        // No chain, or a fundamental of 20 Hz or less, files nothing (its note lies below 28
        // or its score is 0); nor does a score of 0 from a failed octave test.
        if (chain.count == 0)
            continue;
        const double g = chainFundamental(*taken, chain, f0);
        if (!(g > 20.0))
            continue;
        const float frequency = float(g);
        const int m = RoundedNote(frequency < 1.0f ? 0.0 : double(PitchOfFrequency(frequency)));
        if (m < 28 || m > kStringNotes - 1)
            continue;
        const float score = untestedScore(*taken, chain, g);
        if (!(score > state.noteStrength[std::size_t(m)]) || (single && !passesOctaveTest(*taken, g)))
            continue;
        state.noteStrength[std::size_t(m)] = score;
        state.noteFrequency[std::size_t(m)] = frequency;
        state.chainScores[std::size_t(m)] = chain.chainScore;
        chainPeaks(*taken, chain, state.noteChain[std::size_t(m)]);
    }

    if (single)
        for (int m = 0; m < kStringNotes; ++m)
            state.chainLengthAverage[std::size_t(m)] = float(0.5 * double(state.chainLengthAverage[std::size_t(m)]) +
                                                             double(state.noteChain[std::size_t(m)].size()));

    SweepResult sweep;
    for (int m = 0; m < kStringNotes; ++m)
        if (state.noteStrength[std::size_t(m)] > sweep.largestScore)
        {
            sweep.largestScore = state.noteStrength[std::size_t(m)];
            sweep.topNote = m;
        }
    if (sweep.largestScore > 0.0f)
        sweep.loudestFrequency = state.noteFrequency[std::size_t(sweep.topNote)];
    return sweep;
}

double EvaluateNoteSet(const float* first, const float* last, const float* spectrum, const std::int32_t* regionMap,
                       const FinalTrackerState& /*state*/, double rate) noexcept
{
    if (last - first > 6 || !(rate > 0.0))
        return 0.0;
    const double binsPerHz = 4096.0 / rate;
    float table[kRegionPeakSlots] = {};
    for (const float* x = first; x != last; ++x)
    {
        if (!std::isfinite(*x))
            continue;
        const double m = std::floor(double(*x) + 0.5);
        const float c = StringNoteFrequency(m);
        const int harmonics = int(std::min(std::floor(kNoteSetLimitHz / double(c) + 0.5), double(kNoteSetHarmonics)));
        for (int k = 1; k <= harmonics; ++k)
        {
            const double e = double(float(k) * c) * binsPerHz;
            const double bin = std::floor(e + 0.5);
            const std::int32_t r = (bin >= 0.0 && bin < double(kSpectrumBins)) ? regionMap[std::int64_t(bin)] : 0;
            if (r > kRegionPeakSlots - 1)
                break;
            if (r < 0)
                continue;
            table[r] = std::max(table[r], float(InterpolateSpectrum(spectrum, e)));
        }
    }
    double sum = 0.0;
    for (const float v : table)
        sum += double(std::sqrt(v));
    return sum;
}

} // namespace ambrin
