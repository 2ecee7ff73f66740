/*
 * Explains the peaks of one spectrum by a list of notes and returns how much of the spectrum they
 * account for, or 0 when the list does not hold. Each note's last pitch and harmonics are the
 * starting point: harmonics shared with higher notes are set aside, each note is moved to a new
 * fundamental, and peaks are then assigned to its harmonics. The result must keep the notes on
 * separate semitones and stay close to the previous frame before it is scored by peak region.
 * Matches against the previous frame are cached by note id, so that several lists holding the same
 * note can share them.
 */
#include "trackers/HypothesisFit.h"

#include "trackers/Pitch.h"
#include "trackers/TrackerNotes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ambrin {

namespace {

// Stands for a distance in hertz when a harmonic has no matching peak; being large, it pushes the
// note's standing towards 0 in the division in FitHypothesis.
constexpr float kNoMatch = 99999.0f;
constexpr int kMatchedHarmonics = 5; // harmonics matched against the previous frame
constexpr int kFittedHarmonics = 7;  // harmonics a peak may stand for when fitting

// Symmetric, and at least 1 for positive values: 100 and 102 give 1.02 in either order. Zero
// against a positive value gives infinity, which fails every upper limit.
float Ratio(float a, float b) noexcept { return std::max(a / b, b / a); }

// The 20 Hz rule is the wider one below about 1000 Hz, the 2 % rule above it: 200 and 215 Hz
// collide by distance, 3000 and 3050 Hz by ratio.
bool Collides(float a, float b) noexcept { return Ratio(a, b) < 1.02f || std::fabs(a - b) < 20.0f; }

// Finds, for each of the lowest harmonics, the peak nearest to where it stood in the previous
// frame, at most 5 Hz away. The result depends on the note and the peaks alone, not on the other
// notes of a list, which is what allows it to be cached.
HarmonicMatchState BuildMatchState(const NoteRecord& note, const PeakList& peaks,
                                   const HarmonicRatioList& ratios) noexcept
{
    HarmonicMatchState state{};
    state.id = note.id;
    std::fill(std::begin(state.distance), std::end(state.distance), kNoMatch);
    if (peaks.empty())
        return state;
    const bool young = note.age < 2;
    for (int h = 1; h <= kMatchedHarmonics; ++h)
    {
        const double expected = note.harmonics[h - 1].frequency;
        if (expected == 0.0)
            continue;
        int nearest = -1;
        double nearestDistance = 0.0;
        for (size_t p = 0; p < peaks.size(); ++p)
        {
            if (young && !(p < ratios.size() && ratios[p].entry[h] <= 1.01f))
                continue; // a just-started note trusts only peaks with harmonic neighbours
            const double distance = std::fabs(double(peaks[p].frequency) - expected);
            if (distance <= 5.0 && (nearest < 0 || distance < nearestDistance))
            {
                nearest = int(p);
                nearestDistance = distance;
            }
        }
        if (nearest >= 0)
        {
            state.match[h] = {peaks[size_t(nearest)].frequency, peaks[size_t(nearest)].value};
            state.distance[h] = float(nearestDistance);
        }
    }
    return state;
}

// Fits note v (step by step as the peaks allow): the fundamental it moves to this frame, 0
// when no peak qualifies.
float FitNote(const NoteRecord& note, float f, const bool shared[12], int n, const PeakList& peaks,
              const float* spectrum, double binsPerHz, bool allowRise, bool* riseRefused) noexcept
{
    // The lower limit of 1 keeps a silent or very weak note from blowing up the level ratios
    // below.
    const float reference = std::max(note.levelRing.Latest(), 1.0f);
    // More notes loosen the limit on rising levels: 1.06 for one note, about 1.12 for four.
    const float tolerance = float(std::pow(1.06, std::sqrt(double(n))));
    FitPeak best[kFittedHarmonics + 1];
    float bestScore[kFittedHarmonics + 1];
    for (int h = 0; h <= kFittedHarmonics; ++h)
    {
        best[h] = {0.0f, 0.0f};
        bestScore[h] = 100.0f;
    }

    int scored = 0;
    for (const SpectralPeak& peak : peaks)
    {
        const float q = peak.frequency;
        const float a = peak.value;
        // Picks the nearest harmonic number. With f at 100 Hz, a peak at 305 Hz is harmonic 3 and
        // implies 101.67 Hz, which is within 2 %; one at 310 Hz implies 103.33 Hz and is dropped.
        const float hf = std::floor(q / f + 0.5f);
        if (!(hf >= 1.0f && hf <= float(kFittedHarmonics)))
            continue;
        const int h = int(hf);
        if (shared[h])
            continue;
        const float l = q / float(h);
        if (Ratio(f, l) > 1.02f)
            continue;
        if (!PeakFitsHarmonic(note, h, q, a, tolerance, allowRise))
        {
            // The second test, with the rise allowed, singles out peaks that failed only for
            // growing too fast, so the flag is not raised for a peak that is off in frequency or
            // has faded.
            if (riseRefused != nullptr && !allowRise && PeakFitsHarmonic(note, h, q, a, tolerance, true))
                *riseRefused = true;
            continue;
        }
        const float rf = Ratio(l, f);
        // Lower is better: the squared frequency shift times the level mismatch. A shift of 1.01
        // with a level ratio of 1.5 gives about 1.53.
        const float s = rf * rf * Ratio(reference, MeasureHarmonics(spectrum, nullptr, l, binsPerHz));
        if (s < bestScore[h])
        {
            bestScore[h] = s;
            best[h] = {q, a};
        }
        // Only the first two qualifying peaks are scored, so the order of the peak list affects
        // the result.
        if (++scored == 2)
            break;
    }

    float fundamental = 0.0f;
    float greatest = 0.0f;
    for (int h = 1; h <= kMatchedHarmonics; ++h)
    {
        if (note.harmonics[h - 1].frequency == 0.0 || best[h].hz == 0.0f)
            continue;
        const float candidate = best[h].hz / float(h);
        const float strength = MeasureHarmonics(spectrum, nullptr, candidate, binsPerHz);
        const float rf = Ratio(candidate, f);
        // Dividing by the level ratio caps the gain from a loud candidate. With a reference of 10
        // and no shift, strengths of 10 and 20 both give 10, while 5 gives 2.5.
        const float b = strength / (rf * rf) / Ratio(strength, reference);
        if (b > greatest)
        {
            greatest = b;
            fundamental = candidate;
        }
    }
    return fundamental;
}

} // namespace

bool PeakFitsHarmonic(const NoteRecord& note, int h, float q, float a, float tolerance, bool allowRise) noexcept
{
    const float expected = float(note.harmonics[h - 1].frequency);
    const float previous = note.harmonics[h - 1].heldLevel;
    // Without a frequency and level from the previous frame there is nothing to compare, so the
    // harmonic cannot support a peak.
    if (expected == 0.0f || previous == 0.0f)
        return false;
    // Either limit is enough: 2 Hz is the more generous below 100 Hz, 2 % above it.
    if (std::fabs(expected - q) > 2.0f && Ratio(expected, q) > 1.02f)
        return false;
    // A note younger than 11 frames may halve or double: a peak of 10 fits previous levels from 5
    // to 20.
    if (note.age < 11)
        return 0.5f * a <= previous && previous <= 2.0f * a;
    if (previous > 1.15f * a)
        return false;
    // From a previous level of 10 and a tolerance of 1.06, a peak may reach 10.6, or 20 when a
    // rise is allowed. The fall was already limited by the 1.15 above.
    return allowRise ? !(a > 2.0f * previous) : !(a / tolerance > previous);
}

// The id is the whole key, so an entry holds only for the peaks and the note history it was built
// from. A new frame needs an emptied cache.
const HarmonicMatchState* HarmonicMatchCache::Find(std::int32_t id) const noexcept
{
    for (int k = 0; k < count; ++k)
        if (states[k].id == id)
            return &states[k];
    return nullptr;
}

void HarmonicMatchCache::Add(const HarmonicMatchState& state) noexcept
{
    // A full cache drops the state without notice. That costs time, not correctness, since
    // FitHypothesis works on its own copy and builds the state again next time.
    if (count < kCapacity)
        states[count++] = state;
}

// Marks harmonics of a note that fall on one of a higher or equal note, so with 100 and 200 Hz the
// even harmonics of the 100 Hz note are marked and none of the other's. Two equal notes mark each
// other. The table must arrive cleared, because an entry already true is left as it is.
void MarkSharedHarmonics(const float* f, int n, bool (*shared)[12]) noexcept
{
    for (int i = 0; i < n; ++i)
        for (int j = 1; j <= 11; ++j)
            for (int k = 0; k < n && !shared[i][j]; ++k)
            {
                if (k == i || f[k] < f[i])
                    continue;
                const float a = float(j) * f[i];
                int first = 1, last = 11;
                // Zero or non-finite frequencies skip the narrowing and keep the full range from 1
                // to 11.
                if (a > 0.0f && f[k] > 0.0f && std::isfinite(a) && std::isfinite(f[k]))
                {
                    // Harmonics l f[k] that collide lie within 2 % or 20 Hz of a: the others,
                    // a margin beyond, need no test.
                    const float low = std::min(a / 1.03f, a - 21.0f) / f[k];
                    const float high = std::max(a * 1.03f, a + 21.0f) / f[k];
                    // For a at 300 Hz and f[k] at 150 Hz, low is 1.86 and high 2.14, so harmonics
                    // 1 to 4 are tested. Clamping before the conversion keeps huge quotients
                    // within int, and a first of 12 leaves the loop empty.
                    first = int(std::clamp(std::floor(low) - 1.0f, 1.0f, 12.0f));
                    last = int(std::clamp(std::ceil(high) + 1.0f, 0.0f, 11.0f));
                }
                for (int l = first; l <= last && !shared[i][j]; ++l)
                    shared[i][j] = Collides(a, float(l) * f[k]);
            }
}

// The fit must arrive zeroed: only harmonics that get a peak are written, and an amplitude of 0 is
// read further down as unassigned. On a return of 0 it may be partly filled and must not be used.
float FitHypothesis(const NoteRecord* notes, int n, const PeakList& peaks, const HarmonicRatioList& ratios,
                    HarmonicMatchCache& cache, const float* spectrum, const PeakRegionMap& regions, double binsPerHz,
                    HypothesisFit& fit, int resolutionCode, bool allowRise, bool* riseRefused) noexcept
{
    if (n <= 0 || n > kMaxFitNotes)
        return 0.0f;

    float f[kMaxFitNotes];
    for (int i = 0; i < n; ++i)
        f[i] = PitchToFrequency(notes[i].pitchRing.Latest());

    // Harmonics shared with a higher (or equal) note never fit the lower one.
    bool shared[kMaxFitNotes][12] = {};
    MarkSharedHarmonics(f, n, shared);

    HarmonicMatchState match[kMaxFitNotes];
    for (int i = 0; i < n; ++i)
    {
        if (const HarmonicMatchState* cached = cache.Find(notes[i].id))
            match[i] = *cached;
        else
        {
            match[i] = BuildMatchState(notes[i], peaks, ratios);
            cache.Add(match[i]);
        }
    }

    // The notes are fitted one at a time, the one whose harmonics stand furthest from the
    // others' first. A note's values depend on its own frequency, which changes only once it
    // is fitted, so they are worked out once for all rounds.
    float standing[kMaxFitNotes][kMatchedHarmonics + 1];
    for (int j = 0; j < n; ++j)
        for (int k = 1; k <= kMatchedHarmonics; ++k)
        {
            const float x = float(k) * f[j];
            float nearest = kNoMatch;
            // Measures how far the harmonic stays from the first three harmonics of the other
            // notes. A lone note keeps the start value, and its order does not matter.
            for (int l = 0; l < n; ++l)
                if (l != j)
                    nearest = std::min({nearest, Ratio(x, f[l]), Ratio(x, 2.0f * f[l]), Ratio(x, 3.0f * f[l])});
            // A clear harmonic with a close match ranks high: a ratio of 1.5 with a match 0.5 Hz
            // away gives 3, with one 2 Hz away 0.75. An exact match divides by 0 and gives
            // infinity, which puts the note first.
            standing[j][k] = nearest / match[j].distance[k];
        }
    bool fitted[kMaxFitNotes] = {};
    for (int round = 0; round < n; ++round)
    {
        int next = -1;
        float greatest = 0.0f;
        for (int j = 0; j < n; ++j)
        {
            if (fitted[j])
                continue;
            // The next < 0 case accepts the first unfitted note whatever its standing, so an index
            // is always found even if the values are all 0.
            for (int k = 1; k <= kMatchedHarmonics; ++k)
                if (next < 0 || standing[j][k] > greatest)
                {
                    next = j;
                    greatest = standing[j][k];
                }
        }
        fitted[next] = true;
        const float fundamental =
            FitNote(notes[next], f[next], shared[next], n, peaks, spectrum, binsPerHz, allowRise, riseRefused);
        // One note without a fundamental refuses the whole list; the others are not scored without
        // it.
        if (fundamental == 0.0f)
            return 0.0f;
        fit.noteHz[next] = fundamental;
    }

    // Two notes on one semitone are one note.
    for (int i = 0; i < n; ++i)
        for (int k = i + 1; k < n; ++k)
            if (RoundedNote(PitchOfFrequency(fit.noteHz[i])) == RoundedNote(PitchOfFrequency(fit.noteHz[k])))
                return 0.0f;

    const float* hz = fit.noteHz;
    for (int i = 0; i < n; ++i)
    {
        // Worked out afresh from the fitted frequencies, whereas shared came from the previous
        // pitches. A harmonic within 20 Hz of one of a higher or equal note is left to that note.
        bool blocked[12] = {};
        for (int l = 1; l <= 11; ++l)
            for (int k = 0; k < n && !blocked[l]; ++k)
                if (k != i && hz[k] >= hz[i])
                    for (int m = 1; m <= 11 && !blocked[l]; ++m)
                        blocked[l] = std::fabs(float(m) * hz[k] - float(l) * hz[i]) < 20.0f;

        int candidate[12];
        float candidateError[12];
        std::fill(std::begin(candidate), std::end(candidate), -1);
        std::fill(std::begin(candidateError), std::end(candidateError), 9999.0f);
        for (size_t p = 0; p < peaks.size(); ++p)
        {
            const float h = std::floor(peaks[p].frequency / hz[i] + 0.5f);
            if (!(h >= 1.0f && h <= 11.0f))
                continue;
            // The error is measured at the fundamental, so harmonics compare evenly. For 100 Hz,
            // peaks at 305 and 298 Hz both stand for harmonic 3 with errors of 1.67 and 0.67, and
            // the second is kept.
            const float error = std::fabs(peaks[p].frequency / h - hz[i]);
            if (error < candidateError[int(h)])
            {
                candidateError[int(h)] = error;
                candidate[int(h)] = int(p);
            }
        }
        bool any = false;
        for (int h = 1; h <= 11; ++h)
        {
            if (candidate[h] < 0 || blocked[h])
                continue;
            const SpectralPeak& peak = peaks[size_t(candidate[h])];
            // Either limit admits the peak: for 80 Hz, a third harmonic at 245.5 Hz is over 2 %
            // off but only 1.83 Hz at the fundamental, so it is taken.
            if (candidateError[h] < 2.0f || Ratio(peak.frequency, float(h) * hz[i]) < 1.02f)
            {
                fit.harmonics[i][h] = {peak.frequency, peak.value};
                any = true;
            }
        }
        if (!any)
            return 0.0f;
    }

    // Harmonics may not jump in level or frequency from the previous frame.
    const float allowed = float(std::pow(1.18, std::sqrt(double(n))));
    // The long resolution gives a note twice as many frames in which its harmonics may grow
    // freely.
    const int settling = resolutionCode == kFitLong ? 12 : 6;
    for (int i = 0; i < n; ++i)
    {
        int examined = 0, consistent = 0;
        for (int m = 1; m <= 11; ++m)
        {
            const float assigned = fit.harmonics[i][m].amp;
            const float previous = notes[i].harmonics[m - 1].heldLevel;
            if (assigned == 0.0f || previous == 0.0f)
                continue;
            const float x = float(m) * hz[i];
            // Harmonics close to one of the first three of a higher or equal note are not judged,
            // since their level may belong to that note.
            bool near = false;
            for (int e = 0; e < n && !near; ++e)
                if (e != i && hz[e] >= hz[i])
                    near = std::fabs(x - hz[e]) < 20.0f || std::fabs(x - 2.0f * hz[e]) < 20.0f ||
                           std::fabs(x - 3.0f * hz[e]) < 20.0f;
            if (near)
                continue;
            // For a young note or an allowed rise, growth costs nothing: going from 10 to 20 gives
            // a ratio of 1, against 2 otherwise. A fall from 20 to 10 gives 2 in both cases.
            const float reference = notes[i].age < settling || allowRise ? std::max(assigned, previous) : previous;
            const float assignedHz = fit.harmonics[i][m].hz;
            const float previousHz = float(notes[i].harmonics[m - 1].frequency);
            const float frequencyChange =
                (assignedHz == 0.0f || previousHz == 0.0f) ? FLT_MAX : Ratio(assignedHz, previousHz);
            ++examined;
            // Level and frequency changes share one allowance: 1.1 in level and 1.01 in frequency
            // make 1.11, under the 1.18 allowed for one note. Four notes raise it to about 1.39.
            if (Ratio(assigned, reference) * frequencyChange < allowed)
                ++consistent;
        }
        // At most 11 harmonics are examined, so the tenth rounds to 1 or 0 and one consistent
        // harmonic is enough. A note with none to examine is refused.
        if (consistent < std::max(1, int(std::floor(0.1f * float(examined) + 0.5f))))
            return 0.0f;
    }

    // Each peak region counts once, with the strongest harmonic that falls into it.
    float explained[256] = {};
    for (int i = 0; i < n; ++i)
    {
        HarmonicMeasurement measured{};
        MeasureHarmonics(spectrum, &measured, PitchToFrequency(PitchOfFrequency(hz[i])), binsPerHz);
        for (const HarmonicEntry& e : measured.entries)
        {
            const double bin = std::floor(binsPerHz * e.frequency + 0.5);
            // Checked while still a double, so a NaN or out of range bin never becomes an index
            // into the region map.
            if (!(bin >= 0.0 && bin < double(kSpectrumBins)))
                continue;
            const std::int32_t region = regions[size_t(bin)];
            if (region >= 0 && region < 256)
                explained[region] = std::max(explained[region], e.heldLevel);
        }
    }
    // The root favours lists that explain many regions over one loud one: two regions at 4 score
    // 4, a single one at 8 about 2.83. Levels of 9 and 4 in the same region count only as 3.
    float score = 0.0f;
    for (float e : explained)
        score += std::sqrt(e);
    return score;
}

} // namespace ambrin
