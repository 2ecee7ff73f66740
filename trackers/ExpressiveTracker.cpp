/*
 * Decides once per frame which notes are sounding: Step gathers the evidence, scores several
 * variants of the previous frame's note list and writes the best one back. Each variant is fitted
 * on a copy, so the caller's list stays untouched until the winner is known, while Consider keeps
 * the leader in bestHypothesis. All variants share one set of inputs, which is filled only after
 * the evidence is gathered and the caches are cleared. Upkeep follows on the chosen list: faded
 * notes go first, so they neither refresh the level memory nor take a string.
 */
#include "trackers/ExpressiveTracker.h"

#include "trackers/Pitch.h"
#include "trackers/TrackerNotes.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr int kStrings = 6;
constexpr std::int32_t kOpenPitch[kStrings] = {40, 45, 50, 55, 59, 64};
constexpr float kReplacementRange = 3.5f;
constexpr float kReplacementMinimum = 0.667f;
constexpr float kDecayedRatio = 0.324f;
constexpr float kMemoryDecay = 0.95f;

int CountOf(const TidewellFrame& frame) noexcept { return std::clamp(frame.noteCount, 0, TidewellFrame::kMaxNotes); }

void RemoveFirstWithId(TidewellFrame& frame, std::int32_t id) noexcept
{
    const int n = CountOf(frame);
    for (int k = 0; k < n; ++k)
        if (frame.notes[k].id == id)
        {
            frame.RemoveNote(k);
            return;
        }
}

// Note 43 costs 3 * 3 = 9 on the string tuned to 40, but (43 - 45 - 6) squared = 64 on the one
// tuned to 45.
int StringCost(std::int32_t m, std::int32_t open) noexcept
{
    const int d = m < open ? m - open - 6 : m - open;
    return d * d;
}

struct Placement
{
    int strings[kStrings];
    int bestStrings[kStrings];
    int bestCost = -1;
};

// Ascending lexicographic order; the last of equally cheap placements is the one the
// descending order would meet first.
void Place(const std::int32_t* notes, int count, int depth, int from, int cost, Placement& p) noexcept
{
    if (depth == count)
    {
        if (p.bestCost < 0 || cost <= p.bestCost)
        {
            p.bestCost = cost;
            std::copy(p.strings, p.strings + count, p.bestStrings);
        }
        return;
    }
    // The bound leaves a string for each note still to place: with three notes the first tries
    // strings 0 to 3, keeping 4 and 5 for the others. Starting at `from` makes the strings ascend
    // with the notes, so none is used twice.
    for (int s = from; s <= kStrings - (count - depth); ++s)
    {
        p.strings[depth] = s;
        Place(notes, count, depth + 1, s + 1, cost + StringCost(notes[depth], kOpenPitch[s]), p);
    }
}

} // namespace

void PlaceOnStrings(const std::int32_t* notes, int count, std::int32_t* strings) noexcept
{
    // Six entries are written here whatever the count, so `strings` needs room for six.
    if (count >= kStrings)
    {
        for (int k = 0; k < kStrings; ++k)
            strings[k] = k;
        return;
    }
    if (count <= 0)
        return;
    Placement p;
    Place(notes, count, 0, 0, 0, p);
    std::copy(p.bestStrings, p.bestStrings + count, strings);
}

ExpressiveTracker::ExpressiveTracker()
{
    // The inputs point into this object for its whole life. The atomic members already rule out
    // copying or moving it, which would leave the pointers on the old object.
    inputs.evidence = &evidence;
    inputs.caches = caches;
    inputs.evaluations = &evaluations;
    inputs.fits = &fits;
}

EvaluationResult ExpressiveTracker::Evaluate(TidewellFrame& hypothesis, int previous) noexcept
{
    return EvaluateHypothesis(hypothesis, inputs, previous);
}

EvaluationResult ExpressiveTracker::Try(const TidewellFrame& source, const float* list, int count,
                                        int previous) noexcept
{
    tried.noteCount = 0;
    return TryCandidateNotes(source, inputs, list, count, tried, scratch, previous);
}

void ExpressiveTracker::Consider(TidewellFrame& hypothesis, EvaluationResult r, EvaluationResult& best) noexcept
{
    // A score of zero or less never wins. On a tie the earlier hypothesis stays, so the order in
    // which Step tries them is also their priority.
    if (r.score > 0.0f && r.score > best.score)
    {
        best = r;
        CopyUsedNotes(bestHypothesis, hypothesis);
    }
}

bool ExpressiveTracker::Step(const ExpressiveInputs& in, const TidewellFrame* recognised,
                             TidewellFrame& eventFrame) noexcept
{
    const double binsPerHz = 4096.0 / in.sampleRate;
    evidence.Gather(in.longSpectrum, in.mediumSpectrum, in.shortSpectrum, in.noiseFloorDb, in.sampleRate, recognised);
    for (HarmonicMatchCache& cache : caches)
        cache.Clear();
    inputs.spectra[kShort] = in.shortSpectrum;
    inputs.spectra[kMedium] = in.mediumSpectrum;
    inputs.spectra[kLong] = in.longSpectrum;
    inputs.binsPerHz = binsPerHz;
    inputs.minSimilarity = evidence.minSimilarity.load(std::memory_order_relaxed);
    evaluations = 0;
    fits = 0;

    // The hypotheses.
    bestHypothesis.noteCount = 0;
    const int n = CountOf(eventFrame);
    if (n == 0)
        lastResolution = 0;
    const int previous = lastResolution;
    EvaluationResult best;

    bool riseRefused = false;
    // Watched during the first evaluation only; it points at a local, so it must be null again
    // before Step returns.
    inputs.riseRefused = &riseRefused;
    CopyUsedNotes(keepList, eventFrame);
    Consider(keepList, Evaluate(keepList, previous), best);
    inputs.riseRefused = nullptr;
    if (best.score <= 0.0f && riseRefused)
    {
        // A note plucked again while it rings raises its harmonics faster than an older
        // note's may grow, and the list fails: fitted once more letting them rise, the note
        // continues (same id, rising pressure) instead of ending and starting anew.
        inputs.allowRise = true;
        CopyUsedNotes(keepList, eventFrame);
        Consider(keepList, Evaluate(keepList, previous), best);
        inputs.allowRise = false;
    }

    if (n == 0 && in.monoPitch > 0.0f && in.monoNoteAge <= kHintAge)
    {
        const float hint = PitchToFrequency(in.monoPitch);
        if (CheckCandidateNote(in.shortSpectrum, noteLevelMemory, in.sampleRate, hint, in.noiseFloorDb))
            Consider(tried, Try(eventFrame, &hint, 1, previous), best);
    }

    if (n < polyphonyLimit)
    {
        int count = 0;
        for (int k = 0; k < evidence.youngCount; ++k)
            if (CheckCandidateNote(in.shortSpectrum, noteLevelMemory, in.sampleRate, evidence.youngCandidates[k],
                                   in.noiseFloorDb))
                candidates[count++] = evidence.youngCandidates[k];
        if (count > 0)
            Consider(tried, Try(eventFrame, candidates, count, previous), best);
    }

    // For each followed note, tries the list without it, then that shorter list with a nearby
    // young note added. eventFrame is not written here, so n and k stay valid.
    for (int k = 0; k < n; ++k)
    {
        CopyUsedNotes(leftOut, eventFrame);
        const float pk = eventFrame.notes[k].pitchRing.Latest();
        RemoveFirstWithId(leftOut, eventFrame.notes[k].id);
        const EvaluationResult r = Evaluate(leftOut, previous);
        Consider(leftOut, r, best);
        // A successful evaluation has aged the notes by one. This is undone only after Consider
        // has copied the aged list, so the replacement trial starts from the ages on entry.
        if (r.score > 0.0f)
            for (int j = 0; j < CountOf(leftOut); ++j)
                --leftOut.notes[j].age; // the copy serves again as it was

        int count = 0;
        for (int c = 0; c < evidence.youngCount; ++c)
        {
            const float pitch = PitchOfFrequency(evidence.youngCandidates[c]);
            const float distance = std::fabs(pitch - pk);
            // With pk = 60.0 a candidate at 61.2 passes; 60.6 rounds to 61 but lies only 0.6 away
            // and is refused, and 64.0 is too far.
            if (distance < kReplacementRange && RoundedNote(pitch) != std::lround(pk) && distance > kReplacementMinimum)
                candidates[count++] = evidence.youngCandidates[c];
        }
        if (count > 0)
            Consider(tried, Try(leftOut, candidates, count, previous), best);
    }

    if (best.score > 0.0f)
    {
        lastResolution = int(best.resolution);
        resolutionMeter.store(best.resolution, std::memory_order_relaxed);
        CopyUsedNotes(eventFrame, bestHypothesis);
    }
    else
        eventFrame.noteCount = 0;

    EndFadedNotes(eventFrame, binsPerHz);
    // Runs after the candidate checks above, which therefore saw only the levels left by earlier
    // frames.
    UpdateNoteLevelMemory(eventFrame, in.shortSpectrum, binsPerHz);
    AssignStrings(eventFrame);
    return inputs.minSimilarity < 0.95f;
}

void ExpressiveTracker::EndFadedNotes(TidewellFrame& eventFrame, double binsPerHz) const noexcept
{
    // A removal shifts the notes behind it, so the scan starts over each time. The limit of 1
    // corresponds to a sum of (1 / 200) squared = 0.000025.
    for (bool removed = true; removed;)
    {
        removed = false;
        for (int k = 0; k < CountOf(eventFrame) && !removed; ++k)
        {
            double sum = 0.0;
            for (const HarmonicEntry& e : eventFrame.notes[k].harmonics)
                sum += double(e.heldLevel);
            if (float(200.0 * std::sqrt(sum)) < 1.0f)
            {
                eventFrame.RemoveNote(k);
                removed = true;
            }
        }
    }

    const float* newest = evidence.MediumHistory(ExpressiveEvidence::kHistoryFrames - 1);
    const float* oldest = evidence.MediumHistory(0);
    std::int32_t decayed[TidewellFrame::kMaxNotes];
    int decayedCount = 0;
    for (int k = 0; k < CountOf(eventFrame); ++k)
    {
        const double x = double(PitchToFrequency(eventFrame.notes[k].pitchRing.Latest())) * binsPerHz;
        float newSum = 0.0f, oldSum = 0.0f;
        for (int h = 1; h <= kHarmonicCount; ++h)
        {
            // Takes the bin nearest each harmonic: 440 Hz at a rate of 44100 gives x = 40.87, so
            // harmonics 1 and 2 read bins 41 and 82. The negated test also skips NaN before the
            // cast.
            const double bin = std::floor(double(h) * x + 0.5);
            if (!(bin >= 0.0 && bin < double(kSpectrumBins)))
                continue;
            newSum += newest[size_t(bin)];
            oldSum += oldest[size_t(bin)];
        }
        // A near-silent oldest row gives no basis for judging a decay, so the note counts as
        // unchanged.
        const float r = oldSum < 1e-6f ? 1.0f : newSum / oldSum;
        if (r < kDecayedRatio)
            decayed[decayedCount++] = eventFrame.notes[k].id;
    }
    // Removed by id after the scan, because removing inside it would shift the indices and skip
    // notes.
    for (int k = 0; k < decayedCount; ++k)
        RemoveFirstWithId(eventFrame, decayed[k]);
}

void ExpressiveTracker::UpdateNoteLevelMemory(const TidewellFrame& eventFrame, const float* shortSpectrum,
                                              double binsPerHz) noexcept
{
    // Works as a falling peak hold: an entry that is not refreshed drops below half after 14
    // frames, while a sounding note lifts its entry back to at least the measured level.
    for (float& level : noteLevelMemory)
        level *= kMemoryDecay;
    for (int k = 0; k < CountOf(eventFrame); ++k)
    {
        const float pitch = eventFrame.notes[k].pitchRing.Latest();
        const long n = std::lround(pitch);
        if (n >= 1 && n <= 126)
            noteLevelMemory[n] = std::max(noteLevelMemory[n],
                                          MeasureHarmonics(shortSpectrum, nullptr, PitchToFrequency(pitch), binsPerHz));
    }
}

void ExpressiveTracker::AssignStrings(TidewellFrame& eventFrame) noexcept
{
    const int n = CountOf(eventFrame);
    bool fresh = false;
    // Strings are dealt out again only when a note has just started, but then for the whole list,
    // so an older note may change string.
    for (int k = 0; k < n; ++k)
        fresh = fresh || eventFrame.notes[k].age == 1;
    if (!fresh)
        return;
    std::int32_t numbers[TidewellFrame::kMaxNotes];
    int distinct = 0;
    for (int k = 0; k < n; ++k)
        numbers[distinct++] = eventFrame.notes[k].note;
    std::sort(numbers, numbers + distinct);
    // Equal note numbers share one string. Sorting comes first because unique drops only
    // neighbouring duplicates and the placement expects ascending numbers.
    distinct = int(std::unique(numbers, numbers + distinct) - numbers);
    // Beyond six distinct numbers the lowest six are placed, and the higher notes keep the string
    // they had.
    const int placed = std::min(distinct, kStrings);
    std::int32_t strings[kStrings];
    PlaceOnStrings(numbers, placed, strings);
    for (int k = 0; k < n; ++k)
        for (int s = 0; s < placed; ++s)
            if (eventFrame.notes[k].note == numbers[s])
                eventFrame.notes[k].stringIndex = strings[s];
}

} // namespace ambrin
