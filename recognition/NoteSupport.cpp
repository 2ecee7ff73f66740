/*
 * Decides whether a candidate note is really present in the frame's spectrum or merely explained
 * by notes around it. IsNoteSupported runs the tests in sequence and stops at the first failure:
 * strength relative to the other notes, evidence from the note alone, separation from the rest of
 * the set, and finally a comparison with its semitone neighbours. The evidence part compares
 * magnitudes on the note's harmonics with those between them and is remembered in the candidates'
 * supportMemo, which must be zero before the first query on a new spectrum. Two kinds of map tie
 * notes together: levels per spectral region, and an owner for each bin.
 */
#include "recognition/NoteSupport.h"

#include "recognition/Playability.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ambrin {

namespace {

constexpr int kBins = PitchCandidates::kBins;

bool IsRow(int note) noexcept { return note >= 0 && note < PitchCandidates::kNotes; }

int RoundIndex(float x) noexcept { return int(std::floor(x + 0.5f)); }

// Bin 0 is excluded because a 0 in harmonicBins marks a harmonic that has no bin.
bool IsUsable(int index) noexcept { return index >= 1 && index < kBins; }

// Magnitude at a position, 0 outside the usable bins.
float MagnitudeAt(const PitchCandidates& pc, int index) noexcept
{
    return IsUsable(index) ? pc.magnitude[index] : 0.0f;
}

bool IsAccepted(const PitchCandidates& pc, int note) noexcept
{
    for (const NoteSalience& entry : pc.accepted)
        if (entry.note == note)
            return true;
    return false;
}

// Harmonic magnitudes over the magnitudes `offset` fundamentals either side of them.
float OffsetContrast(const PitchCandidates& pc, int note, float offset) noexcept
{
    // With a fundamental at bin 20 and offset 0.5, harmonic 1 compares bin 20 with bins 10 and 30.
    // Each harmonic gives up to two ratios, hence room for 22, and the median keeps one stray peak
    // from deciding the result.
    const float f0 = FundamentalBinOf(pc, note);
    float ratios[22];
    int count = 0;
    for (int h = 1; h <= 11; ++h)
    {
        const int p = RoundIndex(float(h) * f0);
        if (!IsUsable(p))
            continue;
        const int below = RoundIndex((float(h) - offset) * f0);
        const int above = RoundIndex((float(h) + offset) * f0);
        if (below > 0)
            ratios[count++] = pc.magnitude[p] / pc.magnitude[below];
        if (above < kBins)
            ratios[count++] = pc.magnitude[p] / pc.magnitude[above];
    }
    return MedianOf(ratios, count);
}

constexpr double kSemitone = 1.05946309436;

// Sum of magnitudes at round(j f0 / divisor) for j = first..last, within the usable bins.
float CombSum(const PitchCandidates& pc, float f0, int first, int last, float divisor) noexcept
{
    float sum = 0.0f;
    // Divisor 1 visits the harmonics themselves; 2 and 3 visit a grid of halves or thirds that
    // contains the harmonics as well.
    for (int j = first; j <= last; ++j)
        sum += MagnitudeAt(pc, RoundIndex(float(j) * f0 / divisor));
    return sum;
}

// Harmonics owned by the note against the mean of the two magnitudes `offset`
// fundamentals either side; 10 when no harmonic qualifies.
float OwnedCombContrast(const PitchCandidates& pc, int note, float f0, float offset, const std::int32_t* owner) noexcept
{
    float peaks = 0.0f;
    float between = 0.0f;
    bool any = false;
    for (int h = 1; h <= 11; ++h)
    {
        const int p = RoundIndex(float(h) * f0);
        // Bins shared with another note are left out, since their magnitude proves nothing about
        // this one.
        if (!IsUsable(p) || owner[p] != note)
            continue;
        const int below = RoundIndex((float(h) - offset) * f0);
        const int above = RoundIndex((float(h) + offset) * f0);
        if (below <= 0 || above >= kBins)
            continue;
        peaks += pc.magnitude[p];
        between += 0.5f * (pc.magnitude[below] + pc.magnitude[above]);
        any = true;
    }
    // With nothing to measure, 10 lets the note pass the callers' thresholds instead of failing it
    // for lack of data.
    return any ? std::min(peaks / between, 10.0f) : 10.0f;
}

float Product(const float* v, int n) noexcept
{
    float p = 1.0f;
    for (int i = 0; i < n; ++i)
        p *= v[i];
    return p;
}

// The note's own evidence, independent of the other notes except for which context it is
// judged in (highest note, under a higher note, or an inner voice).
bool SingleNoteEvidence(PitchCandidates& pc, int c, int context, bool innerVoice) noexcept
{
    const int* h = pc.harmonicBins[c];
    const float* w = pc.whitened;
    const float* m = pc.magnitude;
    // Harmonics 2 and 3 are the fundamentals of the notes an octave and a twelfth higher. If the
    // stronger is 0.8 while harmonics 1, 5 and 7 are 0.1 each, 0.4 > 0.3 and the energy is taken
    // to belong to a higher note.
    if (0.5f * std::max(w[h[2]], w[h[3]]) > w[h[1]] + w[h[5]] + w[h[7]])
        return false;
    // A weak fundamental together with dips at harmonics 7 and 9 between stronger even ones is the
    // pattern of a note an octave up.
    if (std::min(m[h[2]], m[h[3]]) > 2.0f * m[h[1]] && std::min(m[h[6]], m[h[8]]) > 1.2f * m[h[7]] &&
        std::min(m[h[8]], m[h[10]]) > 1.2f * m[h[9]])
        return false;
    if (h[1] == 0)
        return false;

    float best = 0.0f;
    int above = 0;
    int below = 0;
    // Counts the harmonics whose template level lies above the local floor. A bin with no floor
    // can add to the counts but not to the best ratio.
    for (int k = 1; k <= 11 && h[k] != 0; ++k)
    {
        const float t = pc.templateLevels[c][k];
        const float f = pc.floor[h[k]];
        if (f > 0.0f)
        {
            const float r = t / f;
            best = std::max(best, r);
            (r > 1.0f ? above : below) += 1;
        }
        else
            (t > 0.0f ? above : below) += 1;
        // Two clear low harmonics with none below the floor are enough to stop, so missing high
        // harmonics cannot outvote them.
        if (best > 1.2f && above >= 2 && above / 2 > below)
            break;
    }
    if (best <= 1.2f)
        return false;
    // This asks for more than 35 percent of the counted harmonics: 4 of 11 gives 0.73 and passes,
    // 3 of 11 gives 0.55 and fails.
    if (!(2.0f * float(above) / float(above + below) > 0.7f))
        return false;
    if (!(OctaveTwelfthScore(pc, c) > 0.9f))
        return false;

    const float f0 = FundamentalBinOf(pc, c);
    float a[5], b[5];
    for (int k = 1; k <= 5; ++k)
    {
        a[k - 1] = 10.0f;
        b[k - 1] = 10.0f;
        // Below note 52 both measures keep the neutral 10, and from 52 to 58 only the half grid is
        // measured; the grid points of low notes lie closer together.
        if (c < 52)
            continue;
        const float harmonics = CombSum(pc, f0, k, 11, 1.0f);
        // The grid has twice as many points as there are harmonics, hence the factor 0.5. A flat
        // spectrum gives 11 / (0.5 * 22) = 1, and silence between the harmonics gives 2. On the
        // grid of thirds the same cases give 1 and 3. Higher k leaves out the lowest harmonics.
        a[k - 1] = std::min(harmonics / (0.5f * CombSum(pc, f0, 2 * k - 1, 22, 2.0f)), 10.0f);
        if (c >= 59)
            b[k - 1] = std::min(harmonics / ((1.0f / 3.0f) * CombSum(pc, f0, 3 * k - 1, 34, 3.0f)), 10.0f);
    }
    const float medA = MedianOf(a, 5);
    const float medB = MedianOf(b, 5);

    // With no higher note in the set the limits are strictest: c must also add level beyond what a
    // note 7, 12 or 19 semitones lower would explain, as overtones of such a note can look like c.
    if (context == 1)
        return medA >= 1.0f && medB >= 1.0f && a[0] >= 1.02f && a[1] >= 1.03f && Product(a, 5) >= 1.2f &&
               b[0] >= 1.05f && b[1] >= 1.05f && Product(b, 5) >= 1.2f && IntervalExplainGain(pc, c, 7) >= 0.1f &&
               IntervalExplainGain(pc, c, 12) >= 0.15f && IntervalExplainGain(pc, c, 19) >= 0.15f &&
               SemitoneBelowContrast(pc, c) >= 1.1f && SemitoneAboveContrast(pc, c) >= 1.1f &&
               TwoThirdsOffsetContrast(pc, c) >= 1.2f && HalfOffsetContrast(pc, c) >= 1.2f &&
               ThirdOffsetContrast(pc, c) >= 1.2f;

    if (medA < 0.95f || medB < 0.95f)
        return false;
    // An inner voice is excused from the tests on the individual combs and their product, but not
    // from the medians or the offset contrasts.
    if (!innerVoice && !(a[0] >= 1.01f && a[1] >= 1.02f && Product(a, 5) >= 1.2f && b[0] >= 1.03f && b[1] >= 1.03f &&
                         Product(b, 5) >= 1.2f))
        return false;
    return TwoThirdsOffsetContrast(pc, c) >= 1.1f && HalfOffsetContrast(pc, c) >= 1.1f &&
           ThirdOffsetContrast(pc, c) >= 1.1f;
}

bool HasNoteBetween(NoteMask others, int from, int to) noexcept
{
    for (int n = from; n <= to; ++n)
        if (HasNote(others, n))
            return true;
    return false;
}

// Notes L and U of the set around c (each 4..8 semitones away) within an octave: c is an
// inner voice of a chord.
bool IsInnerVoice(int c, NoteMask others) noexcept
{
    for (int lower = c - 8; lower <= c - 4; ++lower)
        if (HasNote(others, lower) && HasNoteBetween(others, c + 4, std::min(c + 8, lower + 12)))
            return true;
    return false;
}

} // namespace

float FundamentalBinOf(const PitchCandidates& pc, int note) noexcept
{
    if (!IsRow(note))
        return 0.0f;
    // The highest harmonic with a bin gives the finest estimate: a rounding error of half a bin at
    // harmonic 11 becomes under 0.05 of a bin. An 11th harmonic at bin 226 gives 20.55.
    for (int k = 11; k >= 1; --k)
        if (pc.harmonicBins[note][k] > 0)
            return float(pc.harmonicBins[note][k]) / float(k);
    return 0.0f;
}

void AddNoteRegionLevels(const PitchCandidates& pc, float regions[kRegionSlots], int note) noexcept
{
    if (!IsRow(note))
        return;
    const int* bins = pc.harmonicBins[note];
    for (int k = 1; k <= 11 && bins[k] > 0; ++k)
    {
        const int b = bins[k];
        if (b >= kBins || pc.binMask[b] > 0.0f)
            continue;
        float& region = regions[pc.regionOfBin[b]];
        // Levels are merged into what the caller already has in regions, so the array must be
        // zeroed before the first note.
        region = std::max(region, pc.regionLevels[note][k]);
    }
}

void CollectRegionLevels(const PitchCandidates& pc, float regions[kRegionSlots], NoteMask mask) noexcept
{
    int notes[6];
    const int count = LowestNotes(mask, 6, notes);
    for (int i = 0; i < count; ++i)
        AddNoteRegionLevels(pc, regions, notes[i]);
}

float IntervalExplainGain(const PitchCandidates& pc, int note, int interval) noexcept
{
    float regions[kRegionSlots] = {};
    AddNoteRegionLevels(pc, regions, note - interval);
    float explained = 0.0f;
    for (float v : regions)
        explained += v;
    // When the lower note explains nothing, the gain is 1, which passes the callers' limits and
    // avoids a division by zero.
    if (explained <= 0.0f)
        return 1.0f;
    AddNoteRegionLevels(pc, regions, note);
    float total = 0.0f;
    for (float v : regions)
        total += v;
    // If the lower note explains 2.0 and both together 2.3, the gain is 0.15. A note whose levels
    // are all covered by the lower one gains 0.
    return (total - explained) / explained;
}

void BuildBinOwnerMap(const PitchCandidates& pc, const int* notes, int count,
                      std::int32_t owner[PitchCandidates::kBins]) noexcept
{
    std::memset(owner, 0, sizeof(std::int32_t) * kBins);
    for (int i = 0; i < count; ++i)
    {
        const int note = notes[i];
        if (!IsRow(note))
            continue;
        for (int k = 1; k <= 11; ++k)
        {
            const int b = pc.harmonicBins[note][k];
            if (!IsUsable(b))
                continue;
            // A second claim on a region makes it shared.
            const std::int32_t value = owner[b] == 0 ? note : -1;
            const int region = pc.regionOfBin[b];
            owner[b] = value;
            // The walk in both directions marks the whole region, so a later lookup at any of its
            // bins sees the claim, even when another note's harmonic falls on a different bin.
            for (int up = b + 1; up < kBins && pc.regionOfBin[up] == region; ++up)
                owner[up] = value;
            for (int down = b - 1; down >= 0 && pc.regionOfBin[down] == region; --down)
                owner[down] = value;
        }
    }
}

float UnownedHarmonicLevelSum(const PitchCandidates& pc, int note, const std::int32_t* owner) noexcept
{
    if (!IsRow(note))
        return 0.0f;
    float sum = 0.0f;
    for (int k = 1; k <= 11; ++k)
    {
        const int b = pc.harmonicBins[note][k];
        if (!IsUsable(b))
            break;
        // A shared region counts as owned. A null owner map counts every harmonic.
        if (owner == nullptr || owner[b] == 0)
            sum += pc.harmonicLevels[note][k];
    }
    return sum;
}

float HarmonicGapRatio(const PitchCandidates& pc, int note, NoteMask mask) noexcept
{
    if (!IsRow(note))
        return std::numeric_limits<float>::quiet_NaN();
    int others[6];
    const int otherCount = LowestNotes(mask, 6, others);
    const int* h = pc.harmonicBins[note];
    const float* w = pc.whitened;
    int present = 0;
    int holes = 0;
    for (int k = 1; k <= 11; ++k)
    {
        const int b = h[k];
        if (!IsUsable(b))
            break;
        float neighbours;
        if (k == 1)
            neighbours = std::min(w[h[2]], w[h[3]]);
        else if (k == 11)
            neighbours = w[h[10]];
        else
            neighbours = std::min(w[h[k - 1]], w[h[k + 1]]);
        // A hole is a harmonic weaker than half of both its neighbours; the first is compared with
        // harmonics 2 and 3, the last with harmonic 10 alone.
        if (!(neighbours > 2.0f * w[b]))
        {
            ++present;
            continue;
        }
        // A hole next to another note's harmonic may be that note's doing.
        bool explained = false;
        for (int i = 0; i < otherCount && !explained; ++i)
        {
            if (others[i] == note)
                continue;
            for (int j = 1; j <= 11; ++j)
            {
                const int ob = pc.harmonicBins[others[i]][j];
                if (ob != 0 && std::abs(ob - b) < 10)
                {
                    explained = true;
                    break;
                }
            }
        }
        // A hole near another note's harmonic counts neither as present nor as a hole.
        if (!explained)
            ++holes;
    }
    // Six present harmonics and two holes give 1.5. Without holes the division yields infinity, or
    // NaN when no harmonic was counted at all.
    return float(present) / (2.0f * float(holes));
}

float SemitoneBelowContrast(const PitchCandidates& pc, int note) noexcept
{
    const float f0 = FundamentalBinOf(pc, note);
    float ratios[9];
    int count = 0;
    // The first two harmonics are skipped because a semitone there spans few bins. With a
    // fundamental at bin 10, harmonic 3 compares bin 30 with bin 28.
    for (int h = 3; h <= 11; ++h)
    {
        const int p = RoundIndex(float(h) * f0);
        const int q = int(std::floor(double(h) * double(f0) / kSemitone + 0.5));
        // The semitone below never lies above the harmonic, so one bound on each index covers
        // both; the version for the semitone above swaps them.
        if (q >= 1 && p < kBins)
            ratios[count++] = pc.magnitude[p] / pc.magnitude[q];
    }
    return MedianOf(ratios, count);
}

float SemitoneAboveContrast(const PitchCandidates& pc, int note) noexcept
{
    const float f0 = FundamentalBinOf(pc, note);
    float ratios[9];
    int count = 0;
    for (int h = 3; h <= 11; ++h)
    {
        const int p = RoundIndex(float(h) * f0);
        const int q = int(std::floor(double(h) * double(f0) * kSemitone + 0.5));
        if (p >= 1 && q < kBins)
            ratios[count++] = pc.magnitude[p] / pc.magnitude[q];
    }
    return MedianOf(ratios, count);
}

float TwoThirdsOffsetContrast(const PitchCandidates& pc, int note) noexcept
{
    return OffsetContrast(pc, note, 2.0f / 3.0f);
}

float HalfOffsetContrast(const PitchCandidates& pc, int note) noexcept { return OffsetContrast(pc, note, 0.5f); }

float ThirdOffsetContrast(const PitchCandidates& pc, int note) noexcept
{
    return OffsetContrast(pc, note, 1.0f / 3.0f);
}

float OctaveTwelfthScore(const PitchCandidates& pc, int note) noexcept
{
    // Up to note 72 the twelfth above, note + 19, reaches at most 91, the top of the mask range.
    if (note > 72)
        return 1.0f;
    if (!IsRow(note))
        return 0.0f;
    auto magnitudeOf = [&](int n, int k) { return MagnitudeAt(pc, pc.harmonicBins[n][k]); };
    float own = 0.0f;
    for (int k = 1; k <= 11; ++k)
        own += magnitudeOf(note, k);
    float upper = 0.0f;
    for (int k = 1; k <= 8; ++k)
        upper += magnitudeOf(note + 12, k);
    // The twelfth's even harmonics fall on harmonics of the octave (its 2nd is the octave's 3rd),
    // so only odd ones are added, to avoid counting the same peaks twice.
    upper += magnitudeOf(note + 19, 1) + magnitudeOf(note + 19, 3) + magnitudeOf(note + 19, 5);
    return own / upper;
}

bool IsNoteSupported(PitchCandidates& pc, int c, NoteMask others, bool forced) noexcept
{
    if (!IsMaskNote(c))
        return false;
    others &= ~NoteBit(c);
    int firstSix[6];
    const int firstCount = LowestNotes(others, 6, firstSix);

    // A clearly dominant lone note needs no further evidence.
    if (!forced && firstCount == 0 && !pc.ranked.empty() && pc.ranked[0].note == c)
    {
        const float second = pc.ranked.size() > 1 ? pc.ranked[1].salience : 0.0f;
        const float total = pc.regionTotal > 0.0f ? pc.regionTotal : 0.01f;
        // Saliences of 0.6 and 0.3 pass the first condition, as 0.6 > 0.45. The second keeps a
        // leader that explains little of the frame from being accepted here.
        if (pc.ranked[0].salience > 1.5f * second && pc.salience[c] / total > 0.2f)
            return true;
    }
    if (!forced && pc.onsetWeight[c] < 0.05f)
        return false;

    const bool innerVoice = !forced && firstCount >= 2 && IsInnerVoice(c, others);
    const int top = HighestNote(others);

    // An inner voice is exempt from this comparison and from the comb tests below, since its chord
    // neighbours overlap it heavily.
    if (firstCount > 0 && !innerVoice)
    {
        int weak = firstSix[0];
        int strong = firstSix[0];
        for (int i = 1; i < firstCount; ++i)
        {
            if (pc.harmonicSum[firstSix[i]] < pc.harmonicSum[weak])
                weak = firstSix[i];
            if (pc.harmonicSum[firstSix[i]] > pc.harmonicSum[strong])
                strong = firstSix[i];
        }
        // With others at 1.0 and 2.0, c needs at least 0.45 for the weakest and 0.66 for the
        // strongest, so 0.66 decides.
        if (pc.harmonicSum[weak] * 0.45f > pc.harmonicSum[c] || pc.harmonicSum[strong] * 0.33f > pc.harmonicSum[c])
            return false;
    }

    const bool highest = others == 0 || top < c;
    // An inner voice has a higher note by definition, so the contexts exclude each other. The
    // context fixes every input of the evidence except the note, which makes the stored answer
    // valid for other sets in the same frame.
    const int context = highest ? 1 : (innerVoice ? 2 : 0);
    std::int32_t& memo = pc.supportMemo[context][c];
    if (memo == 0)
        memo = SingleNoteEvidence(pc, c, context, innerVoice) ? 1 : -1;
    if (memo < 0)
        return false;

    std::int32_t owner[kBins];
    int listed[12];
    if (!innerVoice)
    {
        const int count = LowestNotes(others | NoteBit(c), 12, listed);
        // This map includes c, because the comb contrast looks for bins that c owns alone.
        BuildBinOwnerMap(pc, listed, count, owner);
        const float f0 = FundamentalBinOf(pc, c);
        const float half = c >= 52 ? OwnedCombContrast(pc, c, f0, 0.5f, owner) : 10.0f;
        const float third = c >= 59 ? OwnedCombContrast(pc, c, f0, 1.0f / 3.0f, owner) : 10.0f;
        const float comb = std::min(half, third);
        if (highest)
        {
            if (comb < 1.1f)
                return false;
            // Each pair below repeats a contrast with a stricter limit when the note that could
            // imitate c is really in the set: a note 12 lower has harmonics halfway between those
            // of c, one 19 lower at thirds.
            if (HasNote(others, c - 1) && SemitoneBelowContrast(pc, c) < 1.4f)
                return false;
            if (HasNote(others, c + 1) && SemitoneAboveContrast(pc, c) < 1.4f)
                return false;
            if (HasNote(others, c - 7) && TwoThirdsOffsetContrast(pc, c) < 1.33f)
                return false;
            if (HasNote(others, c - 12) && HalfOffsetContrast(pc, c) < 1.33f)
                return false;
            if (HasNote(others, c - 19) && ThirdOffsetContrast(pc, c) < 1.33f)
                return false;
        }
        else if (comb < 1.05f)
            return false;
    }

    // Under higher notes, c must add level of its own somewhere.
    const NoteMask semitoneNeighbours = NoteBit(c - 1) | NoteBit(c + 1);
    const bool onlyNeighbours = others != 0 && (others & ~semitoneNeighbours) == 0;
    // For c = 91 the shift pushes the bit out, the subtraction gives all ones and the complement
    // is empty, which correctly means no higher notes.
    const NoteMask higher = others & ~((NoteBit(c) << 1) - 1);
    if (!onlyNeighbours && higher != 0)
    {
        float regions[kRegionSlots] = {};
        CollectRegionLevels(pc, regions, higher);
        float strongest = 0.0f;
        for (float v : regions)
            strongest = std::max(strongest, v);
        float added = 0.0f;
        for (int k = 1; k <= 11; ++k)
        {
            const int b = pc.harmonicBins[c][k];
            if (!IsUsable(b))
                break;
            if (pc.binMask[b] > 0.0f)
                continue;
            added = std::max(added, pc.regionLevels[c][k] - regions[pc.regionOfBin[b]]);
        }
        // If the higher notes peak at 0.9 and c exceeds them by at most 0.2 in a region, 0.22 is
        // too little and c is rejected. When they have no level at all, the test is skipped.
        if (strongest > 0.0f && added / strongest < 0.33f)
            return false;
    }

    // c must beat its semitone neighbours on the harmonics no other note claims.
    if (!IsAccepted(pc, c))
        return false;
    const int count = LowestNotes(others, 12, listed);
    // The map is rebuilt without c, so that c's own harmonics count as unclaimed unless another
    // note of the set has them.
    BuildBinOwnerMap(pc, listed, count, owner);
    const float own = UnownedHarmonicLevelSum(pc, c, owner);
    if (own <= 0.0f)
        return false;
    for (int neighbour : {c - 1, c + 1})
        if (IsAccepted(pc, neighbour) &&
            UnownedHarmonicLevelSum(pc, neighbour, HasNote(others, neighbour) ? nullptr : owner) >= own)
            return false;
    return true;
}

} // namespace ambrin
