/*
 * Turns audio blocks into one note report per completed hop. Feed collects samples until a
 * spectrum is ready. Process then sums each note's harmonic bins into ring histories, derives
 * onset and decay evidence from them, and lets a small hypothesis search choose a note set. Checks
 * on new notes may delay part of that set before the frame and the result are written. The
 * histories, the hypothesis ring, the hold-backs and the previous masks and ages carry over
 * between calls, so blocks must arrive in playing order.
 */
#include "recognition/GuitarMonoRecognitionProcessor.h"

#include "engine/core/NoteFrame.h"
#include "recognition/NewNoteChecks.h"
#include "recognition/NoteFrameWriter.h"
#include "recognition/NoteSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace {

constexpr int kExponent = 18;
constexpr double kCompressionOffset = 0.3678794411713131;

// The log-compressed magnitude of a bin, worked out where the features read it: they read
// the notes' harmonic bins alone, a half of the spectrum or less.
float Compressed(float a) noexcept
{
    // A zero magnitude gives a logarithm just under -1, so the sum falls just below 0 and the
    // clamp returns exactly 0. A magnitude of 3 gives (ln 1.368 + 1) / 1.5, about 0.88.
    return float(std::max(0.0, (std::log(double(a / 3.0f) + kCompressionOffset) + 1.0) / 1.5));
}

} // namespace

// Process reads the first hypothesis of the newest list before anything has been written there, so
// the lists need a starting entry for the first frame's parent.
MonophonicFilter::MonophonicFilter() noexcept
{
    for (auto& list : lists)
        list.ResetToEmptyHypothesis();
}

MonophonicFilter::~MonophonicFilter() = default;

GuitarMonoRecognitionProcessor::GuitarMonoRecognitionProcessor(int rate)
    : sampleRate(rate), work(std::make_unique<FrameWork>())
{
    // Notes below 40 weigh 0.7; from there the weight climbs in a straight line to 1.0 at note 87
    // (47 / 47 * 0.3 + 0.7) and is capped above it.
    for (int n = 0; n < 128; ++n)
        noteWeight[n] = n < 40 ? 0.7f : std::min(1.0f, float(n - 40) / 47.0f * 0.3f + 0.7f);
    ResetForSampleRate(rate);
}

GuitarMonoRecognitionProcessor::~GuitarMonoRecognitionProcessor() = default;

void GuitarMonoRecognitionProcessor::ResetForSampleRate(int rate)
{
    sampleRate = rate;
    std::fill(std::begin(holdBack), std::end(holdBack), 0);
    magnitudeHistory.Clear();
    compressedHistory.Clear();
    whitenedHistory.Clear();
    pendingSamples = 0;
    const SampleRateFamily family = FindSampleRateFamily(rate);
    // For a rate in no family the constructor ends here with a null spectrum processor, and Feed
    // then returns false.
    if (!family.IsValid())
        return;
    baseRate = family.baseRate;
    spectrumProcessor = std::make_shared<GuitarSpectrumProcessor>(family, SpectrumOwner::monophonic);
}

void GuitarMonoRecognitionProcessor::ListOpenStrings(int lowestNote, std::vector<std::int32_t>& out)
{
    // The fixed entries are the MIDI notes of the upper five strings in standard tuning, A2 to E4;
    // a lowest note of 40 completes it with E2.
    out.assign({lowestNote, 45, 50, 55, 59, 64});
}

void GuitarMonoRecognitionProcessor::SetNoteWeight(int note, float weight)
{
    if (note >= 0 && note < 128)
        noteWeight[note] = weight;
}

void GuitarMonoRecognitionProcessor::SetPolyphonyLimit(int limit)
{
    polyphonyLimit = limit;
    ResetForSampleRate(sampleRate);
}

// Returns false until a hop completes, while pendingSamples keeps adding up across those calls.
// The sum gives the time since the last spectrum: 256 samples at 44100 Hz make hopMs about 5.8.
// When spectrumCopy is given, spectrum must not be null, because the copy is read from it.
bool GuitarMonoRecognitionProcessor::Feed(const float* samples, int count, float spectrum[1024],
                                          float spectrumCopy[1024], double* binWidth, double* binWidthCopy) noexcept
{
    GuitarSpectrumProcessor* processor = spectrumProcessor.get();
    if (processor == nullptr || count < 0)
        return false;
    const double width = double(sampleRate) / double(processor->fftSize);
    if (binWidth != nullptr)
        *binWidth = width;
    pendingSamples += count;
    if (!processor->PushBlock(samples, count, 2.0f * inputGain, spectrum))
        return false;
    if (spectrumCopy != nullptr)
        std::copy(spectrum, spectrum + 1024, spectrumCopy);
    if (binWidthCopy != nullptr)
        *binWidthCopy = width;
    energy = processor->stft.Energy();
    hopMs = float(pendingSamples) / (float(sampleRate) / 1000.0f);
    pendingSamples = 0;
    return true;
}

bool GuitarMonoRecognitionProcessor::Process(const float* samples, int count, int, TidewellFrame* frame,
                                             RecognitionResult* result)
{
    if (frame == nullptr || result == nullptr)
        return false;
    FrameWork& w = *work;
    if (!Feed(samples, count, w.spectrum, w.spectrumCopy, &w.binWidth, &w.binWidthCopy))
        return false;

    float* a = w.spectrum;
    // The constant component is dropped before peak picking. Below, bin 0 also marks a harmonic
    // without a bin, hence the tests for b > 0.
    a[0] = 0.0f;

    PitchCandidates& pc = w.candidates;
    // Saliences are on a scale ten times that of the public threshold and level: the default 0.15
    // is compared as 1.5, and a salience of 1.5 is published as 0.15.
    const float scaledThreshold = threshold.load() * 10.0f;
    WhitenAndPickPeaks(pc, a, baseRate, kExponent, scaledThreshold);
    level.store(pc.ranked.empty() ? 0.0f : pc.ranked[0].salience / 10.0f);

    float fa[64], fc[64], fw[64];
    for (int n = 0; n < 64; ++n)
    {
        fa[n] = fc[n] = fw[n] = 0.0f;
        for (int j = 0; j < 12; ++j)
        {
            const int b = pc.harmonicBins[n + kLowestMaskNote][j];
            if (b > 0)
            {
                fa[n] += a[b];
                fc[n] += Compressed(a[b]);
                fw[n] += pc.whitened[b];
            }
        }
    }
    magnitudeHistory.Push(fa);
    compressedHistory.Push(fc);
    whitenedHistory.Push(fw);

    // The three notes whose compressed sums rose most steadily over three frames.
    NoteSalience candidates[64];
    int candidateCount = 0;
    for (int n = 0; n < 64; ++n)
    {
        const float d1 = compressedHistory.Back(n, 0) - compressedHistory.Back(n, 1);
        const float d2 = compressedHistory.Back(n, 1) - compressedHistory.Back(n, 2);
        const float d3 = compressedHistory.Back(n, 2) - compressedHistory.Back(n, 3);
        if (!(d1 > 0.0f && d2 > 0.0f && d3 > 0.0f))
            continue;
        // The product favours an even rise: steps of 0.2, 0.2 and 0.2 give 0.008, while 0.1, 0.2
        // and 0.3 climb as far but give 0.006. The insertion keeps descending order, with the
        // lower note first among equals.
        const float value = d1 * d2 * d3;
        int i = candidateCount++;
        while (i > 0 && candidates[i - 1].salience < value)
        {
            candidates[i] = candidates[i - 1];
            --i;
        }
        candidates[i] = {value, n + kLowestMaskNote};
    }

    float weight[64];
    for (int n = 0; n < 64; ++n)
    {
        const FeatureRing& r = whitenedHistory;
        float v = 0.0f;
        // The whitened sum must grow at each of the last three steps and by more than 20 percent
        // in total. Where both sums are zero the quotient is NaN, the comparison fails and the
        // note gets no 0.5.
        if (r.Back(n, 0) / r.Back(n, 3) > 1.2f && r.Back(n, 0) / r.Back(n, 1) > 1.0f &&
            r.Back(n, 1) / r.Back(n, 2) > 1.0f && r.Back(n, 2) / r.Back(n, 3) > 1.0f)
            v += 0.5f;
        for (int i = 0; i < std::min(3, candidateCount); ++i)
            if (candidates[i].note == n + kLowestMaskNote)
                v += 0.1f;
        weight[n] = v;
    }
    onsetHistory.Push(weight);
    std::fill(std::begin(pc.onsetWeight), std::end(pc.onsetWeight), 0.0f);
    for (int n = 0; n < 64; ++n)
    {
        // Taking the maximum over the newest eleven entries keeps an onset in force for ten frames
        // after the one that showed it.
        float strongest = 0.0f;
        for (int j = 0; j <= 10; ++j)
            strongest = std::max(strongest, onsetHistory.Back(n, j));
        pc.onsetWeight[n + kLowestMaskNote] = strongest;
    }

    const bool quiet = pc.ranked.empty() || scaledThreshold > pc.ranked[0].salience;
    NoteMask decayed = 0;
    auto harmonicSumOf = [&](int m) { return m >= 0 && m < PitchCandidates::kNotes ? pc.harmonicSum[m] : 0.0f; };
    for (int m = kLowestMaskNote; m <= kHighestMaskNote; ++m)
    {
        const int n = m - kLowestMaskNote;
        // A note counts as decayed when its magnitude sum is under 40 percent of that eleven
        // frames ago, or when a semitone neighbour has more than twice its harmonic sum: 7 beside
        // 3 gives 3.5 > 3. Neighbours outside the table count as 0.
        const float ratio = magnitudeHistory.Back(n, 0) / magnitudeHistory.Back(n, 11);
        if (ratio < 0.4f || 0.5f * harmonicSumOf(m + 1) > harmonicSumOf(m) ||
            0.5f * harmonicSumOf(m - 1) > harmonicSumOf(m))
            decayed |= NoteBit(m);
    }

    // The parent: the best of the newest list, which is sorted by descending score.
    MonophonicHypothesisList& newest = filter.lists[historyIndex];
    for (int i = 1; i < newest.count; ++i)
        for (int j = i; j > 0 && CompareHypothesisScore(newest.hypotheses[j], newest.hypotheses[j - 1]); --j)
            std::swap(newest.hypotheses[j], newest.hypotheses[j - 1]);
    const NoteSetHypothesis& parent = newest.hypotheses[0];
    // The children go into the next slot of the ring, so the parent reference stays valid while
    // they are scored against it.
    const int next = (historyIndex + 1) % MonophonicFilter::kFrames;
    MonophonicHypothesisList& children = filter.lists[next];
    children.count = 0;
    const NoteMask p = parent.mask;
    EvaluateMonoNoteSet(children, frameCounter, p, 0, parent, pc, quiet, 0);
    EvaluateMonoNoteSet(children, frameCounter, p, p & ~decayed, parent, pc, quiet, 0);
    if (!quiet && !pc.ranked.empty())
    {
        // The strongest candidate replaces the parent's notes instead of joining them. If it is
        // marked decayed, the mask passed on is empty.
        const int t = pc.ranked[0].note;
        if (IsNoteSupported(pc, t, 0, false))
            EvaluateMonoNoteSet(children, frameCounter, p, NoteBit(t) & ~decayed, parent, pc, false, 0);
    }
    historyIndex = next;
    ++frameCounter;

    const NoteSetHypothesis* bestHypothesis = children.Best();
    const NoteMask best = bestHypothesis != nullptr ? bestHypothesis->mask : 0;
    std::uint8_t ages[92] = {};
    if (bestHypothesis != nullptr)
        for (int i = 0; i < kMaskNoteCount; ++i)
            ages[i + kLowestMaskNote] = bestHypothesis->age[i];

    // New notes are held back one frame unless the spectrum backs them.
    int notes[6];
    const int newCount = LowestNotes(best & ~previousBest, 6, notes);
    const bool uncovered = FailsRegionCover(pc, best);
    // A failed region cover holds back every new note; the other two checks judge each note by
    // itself.
    for (int i = 0; i < newCount; ++i)
        if (uncovered || HarmonicGapRatio(pc, notes[i], best) < 1.75f || FailsSlopes(pc, notes[i]))
            holdBack[notes[i]] = 1;

    NoteMask kept = best;
    for (NoteMask rest = best; rest != 0; rest &= rest - 1)
        if (holdBack[LowestNote(rest)] > 0)
            kept &= ~NoteBit(LowestNote(rest));
    NoteMask report = kept;
    if (kept == 0)
    {
        // Nothing left to report: repeat the last report while it holds the strongest note.
        if (pc.strongestNote >= kLowestMaskNote && HasNote(previousOutput, pc.strongestNote))
        {
            // The note goes on aging from where it was: counted from 0 it would look
            // younger than its record and be struck again in every repeated frame.
            report = previousOutput;
            const int lowest = LowestNote(previousOutput);
            // Suppose the record says 7 and the search gives no age: this frame writes 8, which
            // becomes the record, and the next repeat writes 9. The cap at 255 keeps the byte from
            // wrapping to 0.
            const int age = ages[lowest] != 0 ? ages[lowest] : previousAges[lowest];
            ages[lowest] = std::uint8_t(std::min(255, age + 1));
        }
        else
            report = 0;
    }

    AttributeHarmonics(pc, report, w.ownedBins, w.attributedLevels);
    WriteNoteFrame(frame->noteCount, frame->notes, report, ages, followPitch, matchByPitch, pc, w.attributedLevels,
                   sampleRate, *spectrumProcessor, w.binWidth);

    *result = RecognitionResult{};
    result->mask = report;
    result->energy = energy;
    result->hopMs = hopMs;
    result->changed = kept != previousOutput;
    for (const NoteSalience& entry : pc.accepted)
        result->amplitude[entry.note] = entry.salience;

    previousOutput = report;
    // This stores the search's choice, held-back notes included. A note held back now is therefore
    // no longer new in the next frame and can be reported if it is still chosen.
    previousBest = best;
    std::copy(std::begin(ages), std::end(ages), previousAges);
    // Counts each hold-back down without going below 0; the 1 set above is gone by the next frame.
    for (int& h : holdBack)
        h = std::max(h, 1) - 1;
    return true;
}

} // namespace ambrin
