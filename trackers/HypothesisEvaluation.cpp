/*
 * Scores a list of notes against one frame's spectra and, when the score is positive, moves the
 * notes on by a frame. The evaluation picks which of the short, medium and long resolutions to fit
 * from the number of notes, the youngest age and the resolution used before, then writes the
 * winning fit's peaks into the notes, where a later fit reads them as history. The candidate
 * search builds on this: it adds one proposed note at a time to a fresh copy and keeps the best
 * scoring copy.
 */
#include "trackers/HypothesisEvaluation.h"

#include "trackers/Pitch.h"
#include "trackers/TrackerNotes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace {

constexpr float kHighestCandidateHz = 1400.0f;
constexpr float kSameNoteDistance = 0.66f;
constexpr float kSearchSemitones = 48.0f;
constexpr float kLowestShortFitHz = 112.0f;
constexpr float kSemitoneChangeSimilarity = 0.8f;

int NoteCountOf(const TidewellFrame& frame) noexcept
{
    return std::clamp(frame.noteCount, 0, TidewellFrame::kMaxNotes);
}

// One note per low string region of a guitar.
bool ObeysLowNoteRule(const TidewellFrame& h, int n) noexcept
{
    // Each count includes the lower ones, so notes at 40, 47 and 52 give 1, 2 and 3 and pass,
    // while 40 and 43 put two below the first limit and fail.
    int below45 = 0, below50 = 0, below55 = 0;
    for (int k = 0; k < n; ++k)
    {
        const double p = h.notes[k].pitchRing.Latest();
        below45 += p < 44.67;
        below50 += p < 49.67;
        below55 += p < 54.67;
    }
    return below45 <= 1 && below50 <= 2 && below55 <= 3;
}

float Fit(const TidewellFrame& h, int n, const EvaluationInputs& in, int r, HypothesisFit& fit, int code) noexcept
{
    const ExpressiveEvidence& e = *in.evidence;
    if (in.fits != nullptr)
        ++*in.fits;
    return FitHypothesis(h.notes, n, e.peaks[r], e.ratios[r], in.caches[r], in.spectra[r], e.regionMaps[r],
                         in.binsPerHz, fit, code, in.allowRise, in.riseRefused);
}

} // namespace

// The two frames must be different objects, since memcpy does not allow overlap. Fields other than
// the count and the note records keep their values in the target.
void CopyUsedNotes(TidewellFrame& to, const TidewellFrame& from) noexcept
{
    const int n = NoteCountOf(from);
    to.noteCount = n;
    std::memcpy(static_cast<void*>(to.notes), from.notes, sizeof(NoteRecord) * size_t(n));
}

EvaluationResult EvaluateHypothesis(TidewellFrame& h, const EvaluationInputs& in, int previousResolution) noexcept
{
    if (in.evaluations != nullptr)
        ++*in.evaluations;
    const int n = NoteCountOf(h);
    if (n > kMaxFitNotes)
        return {};
    HypothesisFit shortFit{}, mediumFit{}, longFit{};
    const HypothesisFit* chosen = nullptr;
    float e = 0.0f, q = 0.0f, f = 0.0f;
    int g = 0;
    bool mediumWanted = true; // D: the short resolution was not tried

    bool shortFirst = false;
    if (n > 0)
    {
        int youngest = h.notes[0].age;
        for (int k = 1; k < n; ++k)
            youngest = std::min(youngest, h.notes[k].age);
        // Age 0 marks a note added this frame, so the low string rule is applied when a list gains
        // a note and not to notes that are all older.
        if (youngest == 0)
        {
            if (!ObeysLowNoteRule(h, n))
                return {};
            shortFirst = n == 1;
        }
        else
            shortFirst = youngest <= 9 && n == 1;
    }
    if (shortFirst)
    {
        const float hz = PitchToFrequency(std::max(h.notes[0].pitchRing.Latest(), 0.0f));
        if (hz > kLowestShortFitHz)
        {
            e = Fit(h, n, in, kShort, shortFit, kFitShort);
            if (e > 0.0f)
            {
                f = e;
                g = 0;
                chosen = &shortFit;
            }
            // Cleared even when the short fit scored 0: a lone note above 112 Hz then gets a
            // medium fit only if the previous frame used medium or long.
            mediumWanted = false;
        }
    }
    // Three or more notes come here only after a medium frame; after a short one they go straight
    // to the long fit below.
    if (previousResolution == 1 || (n == 1 && (mediumWanted || previousResolution >= 1)) || n == 2)
    {
        q = Fit(h, n, in, kMedium, mediumFit, kFitMedium);
        if (q > e)
        {
            f = q;
            g = 1;
            chosen = &mediumFit;
        }
    }
    // After a long frame the long fit decides alone: its score replaces a short or medium one even
    // when it is lower or 0.
    if (previousResolution == 2)
    {
        f = Fit(h, n, in, kLong, longFit, kFitLong);
        g = 2;
        chosen = &longFit;
    }
    else if (f == 0.0f && n >= 2)
    {
        const float r = Fit(h, n, in, kLong, longFit, kFitLong);
        if (r > std::max(e, q))
        {
            f = r;
            g = 2;
            chosen = &longFit;
        }
    }
    if (!(f > 0.0f) || chosen == nullptr)
        return {};

    const float* spectrum = in.spectra[g];
    for (int j = 0; j < n; ++j)
    {
        // The semitone test below concerns a lone note and returns before the first write, so a
        // rejected list is never left half advanced.
        NoteRecord& note = h.notes[j];
        const float hz = chosen->noteHz[j];
        const float p = PitchOfFrequency(hz);
        // A single note may not change its semitone while the spectrum is changing.
        if (n == 1 && in.minSimilarity < kSemitoneChangeSimilarity &&
            RoundedNote(p) != std::lround(note.pitchRing.Latest()))
            return {};

        HarmonicMeasurement measured{};
        const float strike = MeasureHarmonics(spectrum, &measured, PitchToFrequency(p), double(float(in.binsPerHz)));
        note.UpdateHarmonics(measured, p, strike);

        for (int k = 1; k <= kHarmonicCount; ++k)
        {
            // A harmonic that found no peak is stored with 0 Hz and level 0, which the next fit
            // takes as having no history.
            HarmonicEntry& entry = note.harmonics[k - 1];
            entry.frequency = double(chosen->harmonics[j][k].hz);
            entry.heldLevel = chosen->harmonics[j][k].amp;
            const float at = float(k) * hz;
            double raw = 0.0;
            if (at <= kSilentHarmonicHz)
            {
                const double x = double(at) * in.binsPerHz;
                for (const float* s : in.spectra)
                    raw = std::max(raw, InterpolateSpectrum(s, x));
            }
            entry.measuredLevel = float(raw);
        }
        note.brightnessRing.values[note.brightnessRing.index % NoteValueRing::kSize] =
            HarmonicBrightness(note.harmonics);
    }
    return {f, float(g)};
}

bool CheckCandidateNote(const float* shortSpectrum, const float* noteLevelMemory, double sampleRate, float frequency,
                        double noiseFloorDb) noexcept
{
    HarmonicMeasurement measured{};
    const float strike = MeasureHarmonics(shortSpectrum, &measured, frequency, 4096.0 / sampleRate);
    // A floor of -60 dB becomes an amplitude of 0.001; one at or below -100 dB becomes 0.
    const float floorAmp = noiseFloorDb > -100.0 ? float(std::pow(10.0, 0.05 * noiseFloorDb)) : 0.0f;
    if (floorAmp > measured[0].heldLevel && floorAmp > measured[1].heldLevel && floorAmp > measured[2].heldLevel)
        return false;
    const int n = RoundedNote(PitchOfFrequency(frequency));
    if (n < 0 || n > 127)
        return false; // no memory for it: not a note this tracker can follow
    // With 10 remembered for the semitone, the strike must exceed 11, so the remains of an earlier
    // note do not pass as a new one.
    return strike > 1.1f * noteLevelMemory[n];
}

EvaluationResult TryCandidateNotes(const TidewellFrame& source, const EvaluationInputs& in, const float* candidates,
                                   int candidateCount, TidewellFrame& best, TidewellFrame& scratch,
                                   int previousResolution) noexcept
{
    EvaluationResult bestResult;
    const int n = NoteCountOf(source);
    const float binsPerHzFloat = float(in.binsPerHz);
    for (int c = 0; c < candidateCount; ++c)
    {
        const float f = candidates[c];
        if (f >= kHighestCandidateHz)
            continue;
        const float p = PitchOfFrequency(f);
        const float s = MeasureHarmonics(in.spectra[kShort], nullptr, f, in.binsPerHz);
        if (s < 1.0f)
            continue;
        // Against a note at 60.0, a candidate at 60.5 is skipped and one at 60.7 goes on. With no
        // notes in the source the start value stands and the candidate passes.
        float nearest = kSearchSemitones;
        for (int k = 0; k < n; ++k)
            nearest = std::min(nearest, std::fabs(source.notes[k].pitchRing.Latest() - p));
        if (nearest < kSameNoteDistance)
            continue; // a sounding note struck again continues

        // Refilled for each candidate, because a successful evaluation advances the notes in
        // scratch. For the same reason source, best and scratch must be three separate frames.
        CopyUsedNotes(scratch, source);
        HarmonicMeasurement measured{};
        const float level =
            MeasureHarmonics(in.spectra[kMedium], &measured, PitchToFrequency(p), double(binsPerHzFloat));
        if (NoteRecord* added = AdmitMeasuredNote(scratch, measured, s, f))
        {
            added->levelRing.values[added->levelRing.index % NoteValueRing::kSize] = level;
            added->age = 0; // seen by the evaluation as added this frame
        }
        const EvaluationResult r = EvaluateHypothesis(scratch, in, previousResolution);
        // On a tie the earlier candidate stays. The winner is copied out at once, as the next
        // candidate overwrites scratch.
        if (r.score > 0.0f && r.score > bestResult.score)
        {
            CopyUsedNotes(best, scratch);
            bestResult = r;
        }
    }
    return bestResult;
}

} // namespace ambrin
