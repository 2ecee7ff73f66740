/*
 * Works out which spectral bins each note of a set can call its own, and scores how well a set
 * accounts for the spectrum. Attribution takes two passes: harmonics first claim whole regions,
 * leaving a claimed level and an owner per bin, and then the finished owners fill each note's
 * rows. The passes can't be merged, because a lower note may still take a region from a higher
 * one. The score does not use the owners; it starts from region levels collected for the set.
 */
#include "recognition/HarmonicAttribution.h"

#include "recognition/NoteSupport.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ambrin {

namespace {

constexpr int kBins = PitchCandidates::kBins;

// Bins of region r, or none for an index beyond the frame's regions (bins outside every
// region carry index 0 even when the frame has no region at all).
struct RegionSpan
{
    int begin = 0;
    int end = 0;
};

// The end is exclusive and both ends are clamped to the spectrum, so callers index per-bin arrays
// without a further test.
RegionSpan SpanOf(const PitchCandidates& pc, int region) noexcept
{
    if (region < 0 || region >= pc.peakBins.size())
        return {};
    return {std::max(0, pc.regionStart[region]), std::min(kBins, pc.regionEnd[region])};
}

float MagnitudeOf(const PitchCandidates& pc, int bin) noexcept
{
    return bin > 0 && bin < kBins ? pc.magnitude[bin] : 0.0f;
}

} // namespace

void AttributeHarmonics(const PitchCandidates& pc, NoteMask mask, HarmonicTable& ownedBins,
                        HarmonicLevelTable& attributedLevels) noexcept
{
    for (int n = kLowestMaskNote; n <= kHighestMaskNote; ++n)
    {
        std::fill(std::begin(ownedBins[n]), std::end(ownedBins[n]), 0);
        std::fill(std::begin(attributedLevels[n]), std::end(attributedLevels[n]), 0.0f);
    }
    int notes[6];
    int count = 0;
    for (NoteMask rest = mask; rest != 0 && count < 6;)
    {
        notes[count] = HighestNote(rest);
        rest &= ~NoteBit(notes[count++]);
    }
    if (count == 0)
        return;

    const float* m = pc.magnitude;
    float claimed[kBins] = {};
    std::int32_t owner[kBins] = {};

    // Highest note first; only odd harmonics take ownership, and a bin already claimed at
    // 0.7 of this harmonic's magnitude keeps its claim.
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        for (int h = 1; h <= 11; ++h)
        {
            const int b = pc.harmonicBins[n][h];
            // If an earlier claim left 2.0 on a bin of magnitude 3.0, then 0.7 * 3.0 = 2.1 beats
            // it and the claim is replaced; a claim of 2.5 would stay.
            if (b <= 0 || b >= kBins || !(0.7f * m[b] > claimed[b]))
                continue;
            claimed[b] = m[b];
            const RegionSpan span = SpanOf(pc, pc.regionOfBin[b]);
            for (int k = span.begin; k < span.end; ++k)
            {
                claimed[k] = std::min(m[b], m[k]);
                // An even harmonic raises the claim but leaves the earlier owner in place: it
                // falls where a note an octave up has its own harmonics.
                if (h % 2 == 1)
                    owner[k] = n;
            }
        }
    }

    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        const std::int32_t* bins = pc.harmonicBins[n];
        auto owns = [&](int h) { return bins[h] > 0 && bins[h] < kBins && owner[bins[h]] == n; };

        // The fundamental is entered whether or not it is owned, so the envelope has an anchor at
        // 1.
        ownedBins[n][1] = bins[1];
        for (int h = 2; h <= 11; ++h)
            if (owns(h))
                ownedBins[n][h] = bins[h];

        // Envelope: every owned harmonic keeps its magnitude; harmonics between are lifted to
        // the highest line from an anchor below to an owned harmonic (or 0.01 at 11) above.
        float e[12] = {};
        for (int a = 1; a <= 11; ++a)
        {
            if (bins[a] == 0)
                break;
            if (a >= 2 && !owns(a))
                continue;
            const float va = MagnitudeOf(pc, ownedBins[n][a]);
            e[a] = va;
            for (int c = a + 1; c <= 11; ++c)
            {
                // If the harmonics run out before 11, the 0.01 end point is not reached and
                // unowned harmonics above the last owned one stay at 0.
                if (bins[c] == 0)
                    break;
                float vc;
                if (c == 11)
                    vc = 0.01f;
                else if (owns(c))
                    vc = MagnitudeOf(pc, bins[c]);
                else
                    continue;
                e[c] = vc;
                // With 1.0 at harmonic 1 and 0.4 at harmonic 4, harmonic 2 gets 1.0 - 0.6 / 3 =
                // 0.8 and harmonic 3 gets 0.6.
                for (int j = a + 1; j < c; ++j)
                    e[j] = std::max(e[j], va + float(j - a) * (vc - va) / float(c - a));
            }
        }
        // The envelope is an estimate, so it is capped by the magnitude the bin really has.
        for (int j = 1; j <= 11; ++j)
            attributedLevels[n][j] = std::min(MagnitudeOf(pc, bins[j]), e[j]);
    }
}

float MaskFit(const PitchCandidates& pc, NoteMask mask) noexcept
{
    float levels[kRegionSlots] = {};
    CollectRegionLevels(pc, levels, mask);
    bool seen[kRegionSlots] = {};
    const int regions = pc.peakBins.size();

    float explained = 0.0f;
    int explainedCount = 0;
    for (int r = 0; r < regions; ++r)
    {
        if (!(levels[r] > 0.0f))
            continue;
        const RegionSpan span = SpanOf(pc, r);
        for (int k = span.begin; k < span.end; ++k)
            explained += std::min(levels[r], pc.magnitude[k]);
        seen[r] = true;
        ++explainedCount;
    }

    // The unclaimed regions within six on either side of every claimed one.
    float unexplained = 0.0f;
    int unexplainedCount = 0;
    auto addUnseen = [&](int s) {
        // A region within reach of two claimed ones must be counted once.
        if (seen[s])
            return;
        const RegionSpan span = SpanOf(pc, s);
        for (int k = span.begin; k < span.end; ++k)
            unexplained += pc.magnitude[k];
        seen[s] = true;
        ++unexplainedCount;
    };
    for (int r = 0; r < regions; ++r)
    {
        if (!(levels[r] > 0.0f))
            continue;
        for (int s = r - 1; s >= std::max(0, r - 6); --s)
            addUnseen(s);
        for (int s = r + 1; s <= std::min(regions - 1, r + 6); ++s)
            addUnseen(s);
    }

    if (explained <= 0.0f)
        return 0.0f;
    if (unexplained <= 0.0f)
        return 1.0f;
    // Averaging per region keeps many neighbours from outweighing a few claimed regions: 6.0 over
    // 3 against 2.0 over 4 gives 2.0 / (2.0 + 0.5) = 0.8.
    const float a = explained / float(explainedCount);
    const float u = unexplained / float(unexplainedCount);
    return a / (a + u);
}

} // namespace ambrin
