/*
 * Takes one analysis frame from spectra to steady notes in stages. RunBowedFrameStep updates the
 * candidate frame; MeasureIsolation and FollowCandidates then read strengths and pitches from it,
 * which PublishCandidates uses to carry, drop and admit notes in its output frame.
 * PublishSteadyNotes applies a second gate of age and chain length to that published frame. The
 * output and steady frames must persist between calls, because both publishing steps match notes
 * by id against what the frame already holds and count ages there.
 */
#include "trackers/BowedFrameStep.h"

#include "trackers/CandidateFrameUpdate.h"
#include "trackers/Medians.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"
#include "trackers/SpectrumAccess.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr double kIsolationLimitHz = 10000.0;
constexpr int kIsolatedHarmonics = 7;
constexpr double kSharedRatio = 1.03; // harmonics closer than 3 % count as shared
// FollowedPitch: the harmonics read and how far (and how near another note's) they may lie.
constexpr int kFollowedHarmonics = 6;
constexpr double kFollowedHighestHz = 5000.0;
constexpr double kFollowedSpread = 1.03;
constexpr double kFollowedLowestBin = 3.0;

// Distance between two frequencies as a factor of at least 1, whichever is larger, so one
// comparison with a spread covers both sides. Expects positive values.
double ratioOf(double a, double b) noexcept { return std::max(a, b) / std::min(a, b); }

float heldPressure(const NoteRecord& note) noexcept { return std::max(note.levelRing.Latest(), 1.0f); }

const NoteRecord* findById(const TidewellFrame& frame, std::int32_t id) noexcept
{
    // The count is clamped before use so that a bad one cannot lead the scan outside the array.
    // The result points into the frame and goes stale once its notes are moved.
    const int count = std::clamp(frame.noteCount, 0, TidewellFrame::kMaxNotes);
    for (int i = 0; i < count; ++i)
        if (frame.notes[i].id == id)
            return &frame.notes[i];
    return nullptr;
}

// Shared by notes already in the output and by ones just admitted, so both gain exactly one ring
// entry and one frame of age per call.
void carry(NoteRecord& out, const NoteRecord& candidate, float pitch) noexcept
{
    out.pitchRing.Append(pitch);
    out.levelRing.Append(heldPressure(candidate));
    out.brightnessRing.Append(candidate.brightnessRing.Latest());
    ++out.age;
    std::copy(std::begin(candidate.harmonics), std::end(candidate.harmonics), out.harmonics);
}

void admit(const NoteRecord& candidate, float pitch, TidewellFrame& output) noexcept
{
    // A refused candidate leaves no trace, so it is simply tried again next frame if it is still
    // there.
    if (candidate.note < TidewellFrame::kLowestNewNote || candidate.note > TidewellFrame::kHighestNewNote ||
        output.noteCount >= TidewellFrame::kNewNoteLimit)
        return;
    NoteRecord& out = output.notes[output.noteCount++];
    out = NoteRecord::Prefilled(candidate.id, float(candidate.note), heldPressure(candidate));
    // carry adds one, so a note leaves its first frame with age 1.
    out.age = 0;
    carry(out, candidate, pitch);
}

// See kOctaveDoubt.
bool octaveInDoubt(const NoteRecord& source, int k, int lowestNote, const float* chainLengthAverage) noexcept
{
    if (chainLengthAverage == nullptr || !OnLowestStrings(k, lowestNote) || source.age >= kOctaveCheckFrames)
        return false;
    // With an average of 12 on k, the octave below holds the note back from 6 upwards, or only
    // from 12 upwards once k is 47 or more.
    const float doubt = k - 19 >= 28 ? kOctaveDoubtAboveBass : kOctaveDoubt;
    return chainLengthAverage[k - 12] >= doubt * chainLengthAverage[k];
}

} // namespace

double IsolatedHarmonicStrength(double sampleRate, float f, float g, const float* spectrum) noexcept
{
    if (!(f > 0.0f) || !(sampleRate > 0.0) || spectrum == nullptr)
        return 0.0;
    // Spectrum bins per hertz: at 48000 Hz, harmonic 1 of 440 Hz falls at about bin 37.5.
    const double b = 4096.0 / sampleRate;
    const double limit = kIsolationLimitHz;
    const int n = int(std::min(std::trunc(limit / double(f)), 11.0));
    // v[1..8]: the sums reach harmonic 7, whose cut looks at harmonic 8.
    double v[kIsolatedHarmonics + 2] = {};
    // Harmonics past the limit stay 0 in v, which is why the cuts below first ask whether the next
    // harmonic fits.
    for (int h = 1; h <= std::min(n, kIsolatedHarmonics + 1); ++h)
        v[h] = float(InterpolateSpectrum(spectrum, double(float(h) * f) * b));

    const auto fits = [f, limit](int h) { return double(h) * double(f) < limit; };
    double sum = 0.0;
    for (int h = 1; h <= kIsolatedHarmonics; ++h)
    {
        if (!(double(h) * double(f) <= limit))
            break;
        // With f = 440 and g = 660, harmonic 3 (1320 Hz) meets g's second and harmonic 6 meets its
        // fourth, so only 1, 2, 4, 5 and 7 are summed. A g of 0 shares nothing.
        bool shared = false;
        for (int k = 1; k <= 11 && !shared; ++k)
        {
            const double a = double(h) * double(f);
            const double c = double(k) * double(g);
            shared = std::max(a, c) < kSharedRatio * std::min(a, c);
        }
        if (shared)
            continue;
        double s = v[h];
        // Cuts a lone spike down to its surroundings: values 1, 9, 2 count as 2. Harmonic 1 has no
        // lower neighbour and keeps its full value, as does the last harmonic below the limit.
        if (h >= 2 && fits(h + 1))
            s = std::min(s, Median3(v[h - 1], v[h], v[h + 1]));
        // The window runs from h - 3 to h + 1, so h = 4 is the first that does not reach the
        // unused v[0].
        if (h >= 4 && fits(h + 1))
            s = std::min(s, Median5(&v[h - 3]));
        sum += std::sqrt(s);
    }
    return sum;
}

void PublishCandidates(const TidewellFrame& candidates, const IsolatedStrengths& strengths, TidewellFrame& output,
                       const PublishedPitches* pitches) noexcept
{
    const int count = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes);
    // The index comes from the address, so the argument must be an element of candidates.notes
    // itself, never a copy.
    const auto pitchOf = [&](const NoteRecord& candidate) {
        const auto i = std::size_t(&candidate - candidates.notes);
        return pitches != nullptr ? pitches->pitch[i] : candidate.pitchRing.Latest();
    };
    output.noteCount = std::clamp(output.noteCount, 0, TidewellFrame::kMaxNotes);
    // Runs from the end so that removing a note does not upset the indices still to be visited. It
    // comes before admission, so that notes that have gone free their places first.
    for (int i = output.noteCount - 1; i >= 0; --i)
    {
        if (const NoteRecord* candidate = findById(candidates, output.notes[i].id))
            carry(output.notes[i], *candidate, pitchOf(*candidate));
        else
            output.RemoveNote(i);
    }

    if (count == 1)
    {
        if (findById(output, candidates.notes[0].id) == nullptr)
            admit(candidates.notes[0], pitchOf(candidates.notes[0]), output);
        return;
    }
    // With none, or with three or more, the notes already in the output have still been followed
    // above; only entry is closed.
    if (count != 2)
        return;
    for (int i = 0; i < 2; ++i)
    {
        const NoteRecord& c = candidates.notes[i];
        const NoteRecord& o = candidates.notes[1 - i];
        if (findById(output, c.id) != nullptr)
            continue;
        // Equal pressures pass. The test looks at the output as it stands now, so once candidate 0
        // has been admitted in this loop, candidate 1 no longer has to match its pressure.
        if (output.noteCount == 0 && heldPressure(c) < heldPressure(o))
            continue;
        const double own = i == 0 ? strengths.first : strengths.second;
        const double other = i == 0 ? strengths.second : strengths.first;
        // Strengths 2 and 5 keep the first out (2 is not above 2.5) and let the second in. When
        // both are 0 neither enters.
        if (own > 0.5 * other && c.age >= 2)
            admit(c, pitchOf(c), output);
    }
}

namespace {

// A partner struck with the note: see kPartnerFrames.
bool struckWithPartner(const TidewellFrame& published, const float* chainLengthAverage, const NoteRecord& source,
                       int k) noexcept
{
    // A note outside the table gets chain 0 and so fails, which also covers a partner's rounded
    // pitch.
    const auto firm = [chainLengthAverage](const NoteRecord& n, int note) {
        const float chain = note >= 0 && note < kNoteCount ? chainLengthAverage[note] : 0.0f;
        return n.age >= kSteadyEarlyFrames && chain >= kPartnerChainLength &&
               std::fabs(n.pitchRing.Latest() - float(note)) <= kSteadyEarlyCentre;
    };
    if (chainLengthAverage == nullptr || !firm(source, k))
        return false;
    // Partners are sought among the published notes, not the steady ones, so both notes of a pair
    // can pass in the same frame.
    const int count = std::clamp(published.noteCount, 0, TidewellFrame::kMaxNotes);
    return std::any_of(published.notes, published.notes + count, [&](const NoteRecord& other) {
        const int note = RoundedNote(other.pitchRing.Latest());
        const int apart = std::abs(note - k);
        return other.id != source.id && apart >= 3 && apart <= kPartnerMaxApart &&
               std::abs(other.age - source.age) <= kPartnerFrames && firm(other, note);
    });
}

} // namespace

void PublishSteadyNotes(const TidewellFrame& published, const float* chainLengthAverage, TidewellFrame& steady) noexcept
{
    steady.lowestNote = published.lowestNote;
    steady.highestNote = published.highestNote;
    steady.sourceFlags = published.sourceFlags;
    steady.frameMs = published.frameMs;
    steady.noteCount = std::clamp(steady.noteCount, 0, TidewellFrame::kMaxNotes);
    for (int i = steady.noteCount - 1; i >= 0; --i)
    {
        NoteRecord& note = steady.notes[i];
        if (const NoteRecord* source = findById(published, note.id))
        {
            // Copying the source overwrites the age, so the note's own count, which runs from its
            // entry into the steady frame, is saved first.
            const std::int32_t age = note.age + 1;
            note = *source;
            note.age = age;
        }
        else
            steady.RemoveNote(i);
    }
    const int count = std::clamp(published.noteCount, 0, TidewellFrame::kMaxNotes);
    for (int i = 0; i < count && steady.noteCount < TidewellFrame::kMaxNotes; ++i)
    {
        const NoteRecord& source = published.notes[i];
        if (findById(steady, source.id) != nullptr)
            continue;
        const int k = RoundedNote(source.pitchRing.Latest());
        // Without averages the chain is 0, which leaves kSteadyFrames as the only way in.
        const float chain = chainLengthAverage != nullptr && k >= 0 && k < kNoteCount ? chainLengthAverage[k] : 0.0f;
        const bool steadyEarly = source.age >= kSteadyEarlyFrames && chain >= kSteadyEarlyChainLength &&
                                 std::fabs(source.pitchRing.Latest() - float(k)) <= kSteadyEarlyCentre;
        // An average of 12 at pitch 57.1 enters at age 2; at 57.3 it is too far off centre and,
        // without a partner, waits until age 10. The partner search runs only when the cheaper
        // tests have failed.
        if (source.age < kSteadyFrames && chain < kSteadyChainLength && !steadyEarly &&
            !struckWithPartner(published, chainLengthAverage, source, k))
            continue;
        // Checked after steadiness and able to overrule it, but only on entry: a note already
        // steady is not withdrawn for this.
        if (octaveInDoubt(source, k, published.lowestNote, chainLengthAverage))
            continue;
        NoteRecord& note = steady.notes[steady.noteCount++];
        note = source;
        note.age = 1;
    }
}

float RunBowedFrameStep(const SpectralFrontEnd& dft, double sampleRate, int lowestNote, int highestNote,
                        TrackerState& state, TidewellFrame& candidates) noexcept
{
    StampCandidateFrame(candidates, lowestNote, sampleRate);
    // Must come before the search, whose context points into the workspace and tables filled here.
    const float largestScore = RunCandidateStage(dft, sampleRate, lowestNote, highestNote, state.work, state.notes);
    auto context = SetSearchContext::Of(dft, sampleRate, lowestNote, highestNote, state.work, state.notes);
    // The frame still holds the previous frame's notes here, and the search uses their ages to
    // recognise a held pair.
    context.candidates = &candidates;
    // Shifts the remembered maps in state.sets by one, so it may run only once per analysed frame.
    const SetChoice choice = SearchNoteSets(context, state.sets);
    // Tracked before the update, which is handed the noise state through spectra.
    state.noise.Track(dft.spectra.mediumSpectrum);
    const CandidateSpectra spectra{sampleRate,
                                   dft.noiseFloorDb,
                                   dft.spectra.mediumSpectrum,
                                   dft.spectra.shortSpectrum,
                                   state.notes.chainLengthAverage.data(),
                                   &state.noise};
    UpdateCandidateFrame(spectra, choice.chosen, state.sets, state.faded, candidates, &state.held, &state.lowered,
                         &state.dropped);
    return largestScore;
}

IsolatedStrengths MeasureIsolation(const TidewellFrame& candidates, double sampleRate, const float* spectrum) noexcept
{
    if (candidates.noteCount != 2)
        return {};
    const float f0 = PitchToFrequency(candidates.notes[0].pitchRing.Latest());
    const float f1 = PitchToFrequency(candidates.notes[1].pitchRing.Latest());
    // The arguments swap places, so each note is judged only on harmonics the other does not
    // cover.
    return {IsolatedHarmonicStrength(sampleRate, f0, f1, spectrum),
            IsolatedHarmonicStrength(sampleRate, f1, f0, spectrum)};
}

float FollowedPitch(const float* spectrum, double binsPerHz, float pitch, std::span<const float> others) noexcept
{
    const double f = PitchToFrequency(pitch);
    if (spectrum == nullptr || !(f > 0.0) || !(binsPerHz > 0.0))
        return pitch;
    double weighted = 0.0, total = 0.0;
    for (int h = 1; h <= kFollowedHarmonics && double(h) * f < kFollowedHighestHz; ++h)
    {
        const double hz = double(h) * f;
        // Compares with the nearest harmonic of each other note, at least its first: 880 Hz
        // against 293.7 Hz rounds to the third, 881 Hz, and is left out.
        const bool shared = std::any_of(others.begin(), others.end(), [hz](float q) {
            const double g = PitchToFrequency(q);
            return g > 0.0 && ratioOf(hz, std::max(1.0, std::round(hz / g)) * g) < kFollowedSpread;
        });
        const double x = hz * binsPerHz;
        if (shared || x < kFollowedLowestBin)
            continue;
        // The strongest local maximum within the band, or the nearest one where the band is
        // narrower than a bin.
        std::int64_t best = -1;
        // Strict on the left only, so of two equal top bins the left one is the peak. The i >= 1
        // test keeps the left neighbour inside the spectrum.
        const auto isPeak = [spectrum](std::int64_t i) {
            return i >= 1 && SpectrumBin(spectrum, i) > SpectrumBin(spectrum, i - 1) &&
                   SpectrumBin(spectrum, i) >= SpectrumBin(spectrum, i + 1);
        };
        // At x = 50 this covers bins 49 to 51; at x = 10.5 the bounds are 11 and 10, so nothing is
        // scanned and the two bins around x are tried next.
        for (auto i = std::int64_t(std::ceil(x / kFollowedSpread)); i <= std::int64_t(std::floor(x * kFollowedSpread));
             ++i)
            if (isPeak(i) && (best < 0 || SpectrumBin(spectrum, i) > SpectrumBin(spectrum, best)))
                best = i;
        for (const std::int64_t i : {std::int64_t(x), std::int64_t(x) + 1})
            if (best < 0 && isPeak(i))
                best = i;
        if (best < 0)
            continue;
        const double a = SpectrumBin(spectrum, best - 1), b = SpectrumBin(spectrum, best),
                     c = SpectrumBin(spectrum, best + 1);
        // The logarithms below need positive magnitudes.
        if (!(a > 0.0 && b > 0.0 && c > 0.0))
            continue;
        const double la = std::log(a), lb = std::log(b), lc = std::log(c);
        const double curve = la - 2.0 * lb + lc;
        // Vertex of the parabola, in bins from best: logs 1, 3, 2 give a curve of -3 and an offset
        // of 0.17 towards the higher neighbour. The clamp keeps it within half a bin.
        const double offset = curve < 0.0 ? std::clamp(0.5 * (la - lc) / curve, -0.5, 0.5) : 0.0;
        const double peakHz = (double(best) + offset) / binsPerHz;
        // The fallback bins can lie outside the band, so the refined peak is held to it here.
        if (ratioOf(peakHz, hz) >= kFollowedSpread)
            continue;
        // Dividing by h brings each peak down to the fundamental it implies, so the harmonics can
        // be averaged on one pitch scale.
        weighted += b * double(PitchOfFrequency(peakHz / h));
        total += b;
    }
    return total > 0.0 ? float(weighted / total) : pitch;
}

PublishedPitches FollowCandidates(const TidewellFrame& candidates, double sampleRate, const float* medium) noexcept
{
    PublishedPitches out;
    const int count = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes);
    // Collected first so that each candidate is compared with the others' latest pitches, not with
    // ones already followed, and the order of the loop does not matter.
    float latest[TidewellFrame::kMaxNotes];
    for (int i = 0; i < count; ++i)
        latest[i] = candidates.notes[i].pitchRing.Latest();
    for (int i = 0; i < count; ++i)
    {
        out.pitch[i] = latest[i];
        // The latest pitch set above stands for these.
        if (candidates.notes[i].age < kFollowedFromAge || medium == nullptr || !(sampleRate > 0.0))
            continue;
        // The other candidates, this one left out.
        float others[TidewellFrame::kMaxNotes];
        int n = 0;
        for (int k = 0; k < count; ++k)
            if (k != i)
                others[n++] = latest[k];
        out.pitch[i] = FollowedPitch(medium, 4096.0 / sampleRate, latest[i], {others, std::size_t(n)});
    }
    return out;
}

} // namespace ambrin
