// The second half of a polyphonic frame: the beam search over note sets, the best set, the
// caution rules that decide what is reported, the side record and the note frame.

#include "recognition/GuitarRecognitionProcessor7.h"

#include "engine/core/NoteFrame.h"
#include "recognition/NewNoteChecks.h"
#include "recognition/NoteFrameWriter.h"
#include "recognition/NoteSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ambrin {

namespace {

// True when the mask holds exactly one note and the reference is that note or the one a semitone
// away, since neighbouring bits are neighbouring notes. An empty mask or a chord gives false, even
// when it equals the reference.
bool IsSingleOrSlideOf(NoteMask mask, NoteMask reference) noexcept
{
    return NoteCount(mask) == 1 && (mask == reference || mask << 1 == reference || mask >> 1 == reference);
}

} // namespace

// Measures how far the shape of the spectrum moved since the last call, as one minus the cosine
// similarity of two envelopes. It overwrites previousEnvelope and advances the change ring, so it
// has to run exactly once per frame.
float GuitarRecognitionProcessor7::SpectralChange() noexcept
{
    FrameWork& w = *work;
    const float* m = w.candidates.magnitude;
    float* e = w.envelope;
    e[0] = 0.0f;
    // Only bins that rise above their left neighbour count; from there the envelope falls by 5%
    // per bin. Magnitudes 0, 1, 0.5 give 0, 1, 0.95 here, and the downward pass then lifts the
    // first bin to 0.95.
    for (int k = 1; k < 1024; ++k)
        e[k] = std::max(m[k - 1] < m[k] ? m[k] : 0.0f, 0.95f * e[k - 1]);
    float f = 0.0f;
    for (int k = 1022; k >= 0; --k)
    {
        f = std::max(m[k + 1] < m[k] ? m[k] : 0.0f, 0.95f * f);
        e[k] = std::max(e[k], f);
    }
    double ee = 0.0, pp = 0.0, ep = 0.0;
    for (int k = 0; k < 1024; ++k)
    {
        ee += double(e[k]) * e[k];
        pp += double(previousEnvelope[k]) * previousEnvelope[k];
        ep += double(e[k]) * previousEnvelope[k];
    }
    float change = 0.0f;
    // If either envelope is all zero the change stays 0, which avoids a division by zero. The
    // clamp absorbs rounding, and the normalisation makes a mere change of loudness count as no
    // change.
    if (ee != 0.0 && pp != 0.0)
        change = float(std::min(1.0, std::max(0.0, 1.0 - ep / (std::sqrt(ee) * std::sqrt(pp)))));
    // The stored value is a decaying peak: after a change of 0.5, still frames give 0.46 and then
    // 0.4232. The old value has to be read before the index moves.
    const float pushed = std::max(0.92f * ChangeBack(0), change);
    changeHistoryIndex = (changeHistoryIndex + 1) % 50;
    changeHistory[changeHistoryIndex] = pushed;
    std::copy(e, e + 1024, previousEnvelope);
    return pushed;
}

// Searches from the previous hypotheses, then filters the winner into the reported set. Until the
// histories advance at the end, MaskBack(0) still means the previous frame's report, which several
// tests below rely on.
void GuitarRecognitionProcessor7::DecideNotes(TidewellFrame& frame, RecognitionResult& result) noexcept
{
    FrameWork& w = *work;
    PitchCandidates& pc = w.candidates;
    PolyphonicHypothesisList& previous = filter.list;

    // Parents: the previous hypotheses whose young notes are still supported, best six.
    NoteSetHypothesis* parents[kPolyphonicListSize];
    int parentCount = 0;
    for (int i = 0; i < previous.count; ++i)
    {
        NoteSetHypothesis& h = previous.hypotheses[i];
        bool keep = true;
        if (recheckYoungNotes != 0)
            for (NoteMask rest = h.mask; rest != 0 && keep; rest &= rest - 1)
            {
                const int n = LowestNote(rest);
                // With recheckYoungNotes at 3, notes of age 6 or less are tested again against the
                // rest of their set. One unsupported note drops the whole hypothesis.
                if (h.age[n - kLowestMaskNote] <= 2 * recheckYoungNotes)
                    keep = IsNoteSupported(pc, n, h.mask & ~NoteBit(n), false);
            }
        if (keep)
            parents[parentCount++] = &h;
    }
    // Insertion by descending score; equal scores keep their list order.
    for (int i = 1; i < parentCount; ++i)
        for (int j = i; j > 0 && CompareHypothesisScore(*parents[j], *parents[j - 1]); --j)
            std::swap(parents[j], parents[j - 1]);
    parentCount = std::min(parentCount, 6);
    float lowest = std::numeric_limits<float>::max();
    for (int i = 0; i < parentCount; ++i)
        lowest = std::min(lowest, float(parents[i]->score));
    // Taking the same amount from each parent keeps their order and distances while the common
    // level shrinks: 10, 8, 4 become 8, 6, 2.
    if (parentCount > 0 && lowest > 0.0f)
        for (int i = 0; i < parentCount; ++i)
            parents[i]->score -= 0.5 * double(lowest);

    // Notes fading out, or overshadowed by a semitone neighbour.
    NoteMask decayed = 0;
    auto harmonicSumOf = [&](int m) { return m >= 0 && m < PitchCandidates::kNotes ? pc.harmonicSum[m] : 0.0f; };
    // If decayNeighbourRatio were 2, a neighbour with a harmonic sum of 10 would mark a note whose
    // own sum is below 5.
    for (int m = kLowestMaskNote; m <= kHighestMaskNote; ++m)
        if (w.decayRatio[m] < 0.3f || harmonicSumOf(m + 1) / decayNeighbourRatio > harmonicSumOf(m) ||
            harmonicSumOf(m - 1) / decayNeighbourRatio > harmonicSumOf(m))
            decayed |= NoteBit(m);
    // SpectralChange has not run yet for this frame, so this is the largest change of the ten
    // frames before it.
    float maxChange = 0.0f;
    for (int j = 0; j < 10; ++j)
        maxChange = std::max(maxChange, ChangeBack(j));

    // Children go to a separate list because the parents point into previous.hypotheses, which
    // must stay intact until the last parent has been expanded.
    PolyphonicHypothesisList& children = w.children;
    children.count = 0;
    const NoteMask strongest = NoteBit(pc.strongestNote);
    const NoteMask topRanked = pc.ranked.empty() ? 0 : NoteBit(pc.ranked[0].note);
    for (int p = 0; p < parentCount; ++p)
    {
        const NoteSetHypothesis& parent = *parents[p];
        const NoteMask m = parent.mask;
        auto evaluate = [&](NoteMask child) {
            EvaluateNoteSet(children, *this, frameCounter, m, child, parent, pc, holdOldNotes != 0, 0);
        };
        // The empty set competes for each parent, so a chord can end in one frame.
        evaluate(0);
        const NoteMask kept = m & ~decayed;
        if (NoteCount(kept) <= 1 || IsPlayableNoteMask(tuning, kept))
            evaluate(kept);
        // A lone note may move by a semitone without passing the change and support tests below,
        // provided the target is the strongest or the top-ranked candidate.
        if (NoteCount(m) == 1)
            for (NoteMask slid : {(m << 1) & ~decayed, (m >> 1) & ~decayed})
                if (NoteCount(slid) == 1 && (slid == strongest || slid == topRanked))
                    evaluate(slid);

        // Without the recheck of young notes, a set grows only once each of its notes has reached
        // age 21; an empty parent passes at once.
        bool extend = NoteCount(m) < polyphonyLimit;
        if (extend && recheckYoungNotes == 0)
            for (NoteMask rest = m; rest != 0; rest &= rest - 1)
                extend = extend && parent.age[std::countr_zero(rest)] >= 21;
        if (!extend)
            continue;
        for (int a = 0; a < w.additionCount; ++a)
        {
            const int n = w.additions[a];
            if (!IsMaskNote(n) || HasNote(m, n) || HasNote(decayed, n))
                continue;
            const bool semitoneSlide = NoteCount(m) == 1 && std::abs(LowestNote(m) - n) == 1;
            // The change needed falls with the size of the set: above 0.002 for an empty parent,
            // 0.001 for one note, 0.0005 for three.
            if (!semitoneSlide && !(maxChange > 0.002f / float(NoteCount(m) + 1)))
                continue;
            NoteMask grown = (m | NoteBit(n)) & ~decayed;
            if (NoteCount(grown) > 1 && !IsPlayableNoteMask(tuning, grown))
                continue;
            if (!IsNoteSupported(pc, n, grown & ~NoteBit(n), false))
                continue;
            // The new note displaces its semitone neighbours, so a parent holding only 60 that
            // gains 61 becomes 61 alone.
            evaluate(grown & ~(NoteBit(n - 1) | NoteBit(n + 1)));
        }
    }
    std::memcpy(previous.hypotheses, children.hypotheses, sizeof(NoteSetHypothesis) * std::size_t(children.count));
    previous.count = children.count;
    ++frameCounter;

    const NoteSetHypothesis* bestHypothesis = previous.Best();
    NoteMask best = bestHypothesis != nullptr ? bestHypothesis->mask : 0;
    std::uint8_t ages[92] = {};
    if (bestHypothesis != nullptr)
        for (int i = 0; i < kMaskNoteCount; ++i)
            ages[i + kLowestMaskNote] = bestHypothesis->age[i];

    // Without strings the limit stays 255 and the loop below removes every note.
    int lowestOpen = 255;
    for (int s = 0; s < std::min<int>(lowestStringTuning.stringCount, 7); ++s)
        lowestOpen = std::min(lowestOpen,
                              int(std::uint8_t(lowestStringTuning.openStringNotes[s] + lowestStringTuning.noteOffset)));
    while (best != 0 && LowestNote(best) < lowestOpen)
        best &= best - 1;

    // A weak fit keeps only the notes reported in each of the last six frames.
    if (MaskFit(pc, best) <= 0.55f)
    {
        NoteMask stable = best;
        for (int j = 0; j < 6; ++j)
            stable &= MaskBack(j);
        // The other hypotheses lose the same notes, so the next frame's parents do not carry them
        // on.
        for (int i = 0; i < previous.count; ++i)
            previous.hypotheses[i].mask &= stable;
        best &= stable;
    }

    // New notes are judged against the previous best set, not the previous report. The holds must
    // be set before the report is filtered by holdCount.
    MarkNewNoteHolds(pc, best, best & ~previousBestMask, IsSingleOrSlideOf(best, previousBestMask), w.onsetWeight,
                     holdCount);
    const float change = SpectralChange();

    const NoteMask last = MaskBack(0);
    NoteMask report = best;
    if (!IsSingleOrSlideOf(best, last))
    {
        for (NoteMask rest = best; rest != 0; rest &= rest - 1)
            if (holdCount[LowestNote(rest)] > 0)
                report &= ~NoteBit(LowestNote(rest));
        // Tested again because removing held notes may have left a single note or a slide, which
        // needs no further proof.
        if (!IsSingleOrSlideOf(report, last))
        {
            // A new set needs the spectrum to have changed, more so after silence.
            const float fit = MaskFit(pc, report);
            bool silent = true;
            for (int j = 0; j < 10; ++j)
                silent = silent && MaskBack(j) == 0;
            float recentChange = 0.0f;
            for (int j = 3; j <= 9; ++j)
                recentChange = std::max(recentChange, ChangeBack(j));
            // A fit of 0.8 with a recent change of 0.0016 gives 0.64 * 0.04 = 0.0256: enough while
            // notes were sounding, too little after ten silent frames. On failure only notes
            // already reported remain.
            if (fit * fit * std::sqrt(recentChange) <= (silent ? 0.0272f : 0.0204f))
                report &= last;
        }
    }

    // Uses best rather than report, so notes held back above still take part in the attribution.
    AttributeHarmonics(pc, best, w.ownedBins, w.attributedLevels);
    result.mask = report;
    result.energy = energy;
    result.hopMs = hopMs;
    result.changed = report != last;
    std::fill(std::begin(result.amplitude), std::end(result.amplitude), 0.0f);
    for (const NoteSalience& entry : pc.accepted)
        result.amplitude[entry.note] = entry.salience;
    result.spectralChange = change;
    result.setFit = MaskFit(pc, report);

    WriteNoteFrame(frame.noteCount, frame.notes, report, ages, followPitch, matchByPitch, pc, w.attributedLevels,
                   sampleRate, *w.processor, w.binWidthHz);

    maskHistoryIndex = (maskHistoryIndex + 1) % 20;
    maskHistory[maskHistoryIndex] = report;
    previousBestMask = best;
    // Counts run down to 0 and stop there. As this follows the report, a hold of 1 set in this
    // frame suppresses the note for this frame only.
    for (int m = kLowestMaskNote; m <= kHighestMaskNote; ++m)
        holdCount[m] = std::max(holdCount[m], 1) - 1;
}

} // namespace ambrin
