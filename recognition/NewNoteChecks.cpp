/*
 * Decides for how many frames a newly found note is kept back. A failed check raises the note's
 * hold count to a fixed level instead of adding to it, so several weak failures weigh no more than
 * one. The onset weight does add frames, which is why it comes last for each note: a mark made
 * afterwards could swallow them. The cover check judges the whole set, so it runs once and marks
 * the new notes alike.
 */
#include "recognition/NewNoteChecks.h"

#include "recognition/NoteSupport.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

// Tries the three runs of three that contain b: for bin 10 these are 8-10, 9-11 and 10-12. A peak
// can pass through the run that starts on it, while a bin on a rising flank fails.
bool OnSlope(const float* w, int b) noexcept
{
    auto falling = [&](int first) {
        return first >= 0 && first + 2 < PitchCandidates::kBins && w[first] >= w[first + 1] &&
               w[first + 1] >= w[first + 2];
    };
    return falling(b - 2) || falling(b - 1) || falling(b);
}

} // namespace

bool FailsRegionCover(const PitchCandidates& pc, NoteMask set) noexcept
{
    float levels[kRegionSlots] = {};
    CollectRegionLevels(pc, levels, set);
    float claimed = 0.0f;
    for (float v : levels)
        claimed += v;
    float peaks = 0.0f;
    for (int i = 0; i < pc.peakBins.size(); ++i)
        if (pc.binMask[pc.peakBins[i]] <= 0.0f && levels[i] > 0.0f)
            peaks += pc.whitened[pc.peakBins[i]];
    // Level in regions with a masked peak counts towards claimed but not towards peaks, so peaks
    // can be 0 while the set still passes.
    return (peaks == 0.0f && claimed <= 0.0f) || (peaks != 0.0f && claimed / peaks < 0.75f);
}

bool FailsSlopes(const PitchCandidates& pc, int note) noexcept
{
    if (!IsMaskNote(note))
        return false;
    int sloped = 0;
    int looked = 0;
    for (int h = 1; h <= 11; ++h)
    {
        const int b = pc.harmonicBins[note][h];
        if (b <= 0 || b >= PitchCandidates::kBins)
            break;
        ++looked;
        sloped += pc.binMask[b] == 0.0f && OnSlope(pc.whitened, b);
    }
    // Exactly half passes: 5 of 10 is not below 4.99, while 5 of 11 is below 5.489 and fails.
    return looked > 0 && float(sloped) < 0.499f * float(looked);
}

void MarkHold(std::int32_t holdCount[92], int note, bool strong) noexcept
{
    // A count already at the mark's level or above stays as it is.
    if (holdCount[note] < (strong ? 3 : 2))
        holdCount[note] = strong ? 2 : 1;
}

void MarkNewNoteHolds(const PitchCandidates& pc, NoteMask best, NoteMask newNotes, bool single,
                      const float onsetWeight[92], std::int32_t holdCount[92]) noexcept
{
    int notes[6];
    const int count = LowestNotes(newNotes, 6, notes);

    // The set must explain most of the peak level in the regions it claims.
    if (FailsRegionCover(pc, best))
        for (int i = 0; i < count; ++i)
            MarkHold(holdCount, notes[i], false);

    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        const int* bins = pc.harmonicBins[n];

        if (HarmonicGapRatio(pc, n, best) < 1.75f)
            MarkHold(holdCount, n, false);

        if (FailsSlopes(pc, n))
            MarkHold(holdCount, n, false);

        if (!single)
        {
            int up = 0;
            int down = 0;
            for (int h = 1; h <= 11 && bins[h] != 0; ++h)
            {
                const int p = pc.regionOfBin[bins[h]];
                const float m = pc.magnitude[bins[h]];
                if (p + 1 < pc.peakBins.size())
                    (m > pc.magnitude[pc.peakBins[p + 1]] ? up : down) += 1;
                if (p > 0 && p - 1 < pc.peakBins.size())
                    (m > pc.magnitude[pc.peakBins[p - 1]] ? up : down) += 1;
            }
            // Marks when at most 45 % of the comparisons favour the harmonic: 8 of 20 gives 0.8
            // and marks, 10 of 20 gives 1.0 and does not.
            if (up + down > 0 && 2.0f * float(up) / float(up + down) <= 0.9f)
                MarkHold(holdCount, n, true);
        }

        // Accepted as soon as enough harmonics stand clearly above the floor.
        int over = 0;
        int under = 0;
        float largest = 0.0f;
        bool accepted = false;
        for (int h = 1; h <= 11 && bins[h] != 0 && !accepted; ++h)
        {
            const float x = pc.templateLevels[n][h];
            const float y = pc.floor[bins[h]];
            if (y > 0.0f)
            {
                const float r = x / y;
                (r > 1.33f ? over : under) += 1;
                largest = std::max(largest, r);
            }
            else
                (x > 0.0f ? over : under) += 1;
            // The half is an integer: 2 over and 0 under is enough, 3 and 1 is not, 4 and 1 is.
            // Harmonics over a zero floor do not feed largest, so at least one real ratio must
            // exceed 1.2.
            accepted = largest > 1.2f && over >= 2 && over / 2 > under;
        }
        // Without harmonics largest is 0, so the first test decides before over + under = 0 can
        // divide.
        if (!accepted && (largest <= 1.2f || 2.0f * float(over) / float(over + under) <= 0.9f))
            MarkHold(holdCount, n, false);

        const float weight = onsetWeight[n];
        // A weight of 0.5 adds floor(2.5) - 1 = 1 frame, a weight of 1 adds none.
        if (weight >= 0.5f)
            holdCount[n] += int(std::floor(1.0f / weight + 0.5f)) - 1;
    }
}

} // namespace ambrin
