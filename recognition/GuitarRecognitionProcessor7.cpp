/*
 * Runs the per-frame analysis that leads up to a polyphonic note decision. Process pushes a block
 * and, once a hop completes, takes the spectrum through peak picking, ComputeFeatures,
 * DetectOnsets and DecideNotes in that order. Each stage reads what the one before left in the
 * shared work area, in the feature rings or in the countdowns. The rings and countdowns outlive
 * the frame, so a rise is judged against earlier frames.
 */
#include "recognition/GuitarRecognitionProcessor7.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace {

constexpr float kInputGain = 0.33f;
constexpr int kExponent = 8;

// 1 / e rounded down: silence compresses to just below 0 and is clamped there.
constexpr double kCompressionOffset = 0.3678794411713131;

// C, the log-compressed magnitude of a bin, worked out where the features read it: they read
// the notes' harmonic bins alone, a half of the spectrum or less.
float Compressed(float a) noexcept
{
    return float(std::max(0.0, (std::log(double(a) / 3.0 + kCompressionOffset) + 1.0) / 1.5));
}

} // namespace

NonRealTimeFilter::NonRealTimeFilter(TemporalTracking* owner) noexcept : tracking(owner)
{
    list.ResetToEmptyHypothesis();
}

NonRealTimeFilter::~NonRealTimeFilter() = default;

// The filter receives this before construction has finished, which works because its constructor
// only stores the pointer.
GuitarRecognitionProcessor7::GuitarRecognitionProcessor7(int rate)
    : sampleRate(rate), filter(this), work(std::make_unique<FrameWork>())
{
    const SampleRateFamily family = FindSampleRateFamily(rate);
    if (family.IsValid())
    {
        baseRate = family.baseRate;
        spectrum = std::make_shared<GuitarSpectrumProcessor>(family, SpectrumOwner::polyphonic);
    }
}

GuitarRecognitionProcessor7::~GuitarRecognitionProcessor7() = default;

bool GuitarRecognitionProcessor7::Process(const float* samples, int count, int, TidewellFrame* frame,
                                          RecognitionResult* result)
{
    if (sampleRate == 0 || frame == nullptr || result == nullptr)
        return false;
    // The processor stays alive for the whole call even if the owner lets go of it.
    const std::shared_ptr<GuitarSpectrumProcessor> processor = spectrum;
    if (processor == nullptr)
        return false;
    FrameWork& w = *work;
    if (!processor->PushBlock(samples, count, kInputGain, w.magnitude))
        return false;
    // The count covers all samples since the last frame and is taken and cleared together, so the
    // next hop is timed from here: 256 samples at 48000 Hz give 5.33 ms.
    const int pending = processor->pendingSamples;
    processor->pendingSamples = 0;
    if (pending == 0)
        return false;

    energy = processor->stft.Energy();
    hopMs = float(double(pending) / (double(sampleRate) / 1000.0));
    w.binWidthHz = double(sampleRate) / double(processor->fftSize);
    w.processor = processor.get();

    for (int i = 0; i < 1024; ++i)
    {
        const float a = w.magnitude[i];
        // Keeping the sign outside the root avoids NaN for a negative input: 4 becomes 2 and -4
        // becomes -2.
        w.root[i] = a >= 0.0f ? std::sqrt(a) : -std::sqrt(-a);
    }
    w.magnitude[0] = w.root[0] = 0.0f;

    PitchCandidates& pc = w.candidates;
    WhitenAndPickPeaks(pc, w.magnitude, baseRate, kExponent, threshold.load() * 10.0f);

    w.additionCount = 0;
    for (const NoteSalience& entry : pc.accepted)
        if (w.additionCount < 8)
            w.additions[w.additionCount++] = entry.note;

    float newLevel = 0.0f;
    if (!pc.ranked.empty())
    {
        const float a = pc.ranked[0].salience;
        const int n = pc.ranked[0].note;
        const double f = PitchToHz(n);
        // Counts the multiples of the pitch that fit below 5000 Hz, at most 11. At 880 Hz there
        // are 5, so the level is raised by 11 / 5 = 2.2 to make up for the missing ones.
        const int h = std::min(11, int(5000.0 / f));
        newLevel = float((11.0 / h) * ((double(n - 40) / 47.0 * 0.3 + 0.7) * (double(a) / 10.0)));
    }
    level.store(newLevel);

    ComputeFeatures();
    DetectOnsets();
    DecideNotes(*frame, *result);
    return true;
}

void GuitarRecognitionProcessor7::ComputeFeatures() noexcept
{
    FrameWork& w = *work;
    const PitchCandidates& pc = w.candidates;
    float magnitudeSum[64], whitenedSum[64], compressedSum[64], rootSum[64], minimumSum[64];
    for (int n = 0; n < 64; ++n)
    {
        const int* b = pc.harmonicBins[n + kLowestMaskNote];
        float a = 0.0f, wh = 0.0f, c = 0.0f, r = 0.0f, lows = 0.0f;
        for (int j = 0; j < 12; ++j)
            if (b[j] > 0)
            {
                a += w.magnitude[b[j]];
                wh += pc.whitened[b[j]];
                c += Compressed(w.magnitude[b[j]]);
                r += w.root[b[j]];
            }
        // Each harmonic adds only the smallest of itself and its two neighbours, so a lone strong
        // partial counts for little: roots 5, 0.2 and 0.3 add 0.2. The limits 2 and 10 keep j - 1
        // and j + 1 inside the twelve entries.
        for (int j = 2; j <= 10; ++j)
            if (b[j - 1] > 0 && b[j] > 0 && b[j + 1] > 0)
                lows += std::min({w.root[b[j]], w.root[b[j + 1]], w.root[b[j - 1]]});
        magnitudeSum[n] = a;
        whitenedSum[n] = wh;
        compressedSum[n] = c;
        rootSum[n] = r;
        minimumSum[n] = lows;
    }
    magnitudeRing.Push(magnitudeSum);
    whitenedRing.Push(whitenedSum);
    compressedRing.Push(compressedSum);
    rootRing.Push(rootSum);
    minimumRing.Push(minimumSum);

    std::fill(std::begin(w.decayRatio), std::end(w.decayRatio), 0.0f);
    for (int m = kLowestMaskNote; m <= kHighestMaskNote; ++m)
    {
        const int n = m - kLowestMaskNote;
        // Must follow the push, so that the newest entry is this frame's. A fall from 8 to 2 over
        // eleven frames gives 0.25.
        w.decayRatio[m] = magnitudeRing.Newest(n) / magnitudeRing.Back(n, 11);
    }
}

void GuitarRecognitionProcessor7::DetectOnsets() noexcept
{
    FrameWork& w = *work;
    PitchCandidates& pc = w.candidates;
    // Counting down comes before detection, so a countdown set to 10 below stays positive for ten
    // frames, this one included. A rise and a dominance seen a few frames apart can thus still
    // meet.
    for (int m = kLowestMaskNote; m <= kHighestMaskNote; ++m)
    {
        if (riseCountdown[m] > 0)
            --riseCountdown[m];
        if (dominanceCountdown[m] > 0)
            --dominanceCountdown[m];
    }

    float* x = w.onsetStrength;
    // The strengths are cleared beyond the 92 notes too, because the test below looks up to 19
    // semitones above a note.
    std::fill(x, x + 116, 0.0f);
    onsetCandidateCount = 0;
    for (int m = kLowestMaskNote; m <= kHighestMaskNote; ++m)
    {
        if (pc.harmonicBins[m][1] == 0)
            continue;
        const int n = m - kLowestMaskNote;
        const float dw = whitenedRing.Newest(n) - whitenedRing.Back(n, 3);
        const float dr = rootRing.Newest(n) - rootRing.Back(n, 3);
        // The strength is the whitened gain over three frames, but only if the root sum has not
        // fallen: a gain of 0.4 counts as 0 when the root sum drops by 0.1.
        const float v = dr < 0.0f ? 0.0f : std::max(0.0f, dw);
        if (!(v > 0.0f))
            continue;
        x[m] = v;
        // Insertion by descending strength; equal strengths keep ascending note order.
        int i = onsetCandidateCount++;
        while (i > 0 && onsetCandidates[i - 1].salience < v)
        {
            onsetCandidates[i] = onsetCandidates[i - 1];
            --i;
        }
        onsetCandidates[i] = {v, m};
    }

    // Needs growth above 5 percent in at least two of the last four steps, so one jump is not
    // enough: from oldest to newest, 1.0, 1.1, 1.1, 1.2, 1.2 passes.
    auto rises = [](const FeatureRing& ring, int n) {
        int steps = 0;
        for (int j = 0; j < 4; ++j)
            steps += ring.Back(n, j) / ring.Back(n, j + 1) > 1.05f;
        return steps >= 2;
    };
    // These track the highest and second highest note visited so far: after 50, 60 and 55 they are
    // 60 and 55.
    int hi = 0;
    int lo = 0;
    auto visit = [&](int m) {
        if (m > hi)
        {
            lo = hi;
            hi = m;
        }
        else
            lo = std::max(lo, m);
    };
    for (int i = 0; i < onsetCandidateCount; ++i)
    {
        const int m = onsetCandidates[i].note;
        const int n = m - kLowestMaskNote;
        if (rises(rootRing, n) && rises(compressedRing, n))
            riseCountdown[m] = 10;
        // Not explained as a harmonic of another onset: stronger than the notes an octave and
        // a twelfth above, not far weaker than those below, and above its semitone neighbours.
        if (m > lo)
        {
            const float v = x[m];
            if (v > x[m + 12] && v > x[m + 19] && 1.334f * v > x[m - 12] && 2.0f * v > x[m - 19] &&
                1.334f * v > 0.5f * x[m - 12] + x[m - 19] / 3.0f && v > x[m - 1] && v > x[m + 1])
                dominanceCountdown[m] = 10;
        }
        // Visiting after the test means a note is compared only with those ahead of it in the
        // strength order.
        visit(m);
    }

    float* weight = w.onsetWeight;
    std::fill(weight, weight + 92, 0.0f);
    hi = lo = 0;
    for (const NoteSalience& entry : pc.ranked)
    {
        const int n = entry.note;
        bool accepted = false;
        for (const NoteSalience& a : pc.accepted)
            accepted = accepted || a.note == n;
        // The weight depends on the notes ranked earlier. If 50, 45 and 40 come in that order and
        // all qualify, they get 0.75, 0.5 and 0.25. Notes that do not qualify are still visited
        // and can lower the weight of later ones.
        if (dominanceCountdown[n] > 0 && riseCountdown[n] > 0 && accepted)
            weight[n] = n > hi ? 0.75f : n > lo ? 0.5f : 0.25f;
        visit(n);
    }
    // The ring counts from kLowestMaskNote, while the copy in the candidates is indexed by the
    // note itself.
    onsetRing.Push(weight + kLowestMaskNote);
    std::copy(weight, weight + 92, pc.onsetWeight);
}

} // namespace ambrin
