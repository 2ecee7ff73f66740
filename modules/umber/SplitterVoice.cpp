#include "modules/umber/SplitterVoice.h"

#include "modules/instruments/Wavetables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLn2 = 0.69314718055995;
constexpr int kLowestTableNote = 20;
constexpr int kHighestTableNote = 73;
constexpr int kTableRowsWalked = 1000;

// Coefficients of a trapezoidal state-variable band-pass at 1 kHz and 44.1 kHz, Q 23.9: what
// a band holds until the first Update tunes it.
constexpr SplitterVoiceRenderer::Band kInitialBand{
    0.0, 0.0, 0.0713586808669493, 0.04176560280224924, 0.9919922421649457, 0.07078725783113785, 0.005051285341018623};

double PitchRatio(double pitch) noexcept { return std::exp((pitch + 3.0) / 12.0 * kLn2); }

// The note's frequency from its latest pitch, or once released from the rounded mean of its
// latest min(age, 19) pitches, so that the release holds a steady semitone.
double PartialFrequency(const NoteRecord& r, bool released) noexcept
{
    double p = r.pitchRing.Latest();
    if (released)
    {
        const int n = std::clamp(r.age, 1, 19);
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
            sum += r.pitchRing.Back(k);
        p = std::floor(sum / n + 0.5);
    }
    return 6.875 * PitchRatio(p);
}

} // namespace

double ReleaseCoefficient(double ms, double rate) noexcept
{
    const double samples = ms * rate / 1000.0;
    if (!(samples > 0.0) || !std::isfinite(samples))
        return 0.0;
    return std::exp(-9.210440366976517 / samples);
}

SplitterVoiceRenderer::SplitterVoiceRenderer(const VoiceSettings* settings_) noexcept : settings(settings_) { Reset(); }

void SplitterVoiceRenderer::Reset() noexcept
{
    record = NoteRecord{};
    matched = false;
    sampleCount = 0;
    releasePoint = 0;
    finished = false;
    bands.fill(kInitialBand);
    A.fill(0.00001f);
    D.fill(0.0f);
    P.fill(0.0f);
    T.fill(0.0f);
    F.fill(0);
    std::fill(F.begin() + kFirstSynthesised, F.begin() + kLastPartial + 1, std::uint8_t{1});
    G.fill(0.0f);
    envelope = 0.0;
    releaseCoefficient = settings != nullptr ? ReleaseCoefficient(settings->releaseMs, settings->sampleRate) : 0.0;
    frameCounter = 5;
    rowIndex = -1;
    phasorsStale = true;
    partialCount = 0;
    pendingSamples = 0;
}

void SplitterVoiceRenderer::Restart()
{
    P.fill(0.0f);
    T.fill(0.0f);
    F.fill(0);
    std::fill(F.begin() + kFirstSynthesised, F.begin() + kLastPartial + 1, std::uint8_t{1});
    sampleCount = 0;
    releasePoint = 0;
    finished = false;
    frameCounter = 5;
    phasorsStale = true;
    pendingSamples = 0;
}

int SplitterVoiceRenderer::NearestTableNote(const WavetableBanks& banks, int note) noexcept
{
    int best = -1;
    int bestDistance = std::numeric_limits<int>::max();
    for (int n = kLowestTableNote; n <= kHighestTableNote; ++n)
    {
        if (banks.bytes[static_cast<std::size_t>(n)] == nullptr)
            continue;
        const int distance = std::abs(n - note);
        if (distance < bestDistance)
        {
            best = n;
            bestDistance = distance;
        }
    }
    return best;
}

void SplitterVoiceRenderer::SwitchToPartial(int h, float weight) noexcept
{
    const float s = T[static_cast<std::size_t>(h)];
    float& a = A[static_cast<std::size_t>(h)];
    float& p = P[static_cast<std::size_t>(h)];
    if (s == 0.0f)
        p = 0.0f;
    else
    {
        float r = s / a;
        if (!std::isfinite(r) || std::fabs(r) < std::numeric_limits<float>::min())
            r = s > 0.0f ? 1.0f : -1.0f;
        r = std::clamp(r, -1.0f, 1.0f);
        p = static_cast<float>(std::asin(r) / kTwoPi);
    }
    // The same phase in 0 .. 1 turns.
    // The partial starts at the resonator's last output; a zero weight, sine or envelope has no
    // amplitude that does that, and the partial then starts from silence.
    const double denominator = weight * std::sin(kTwoPi * p) * envelope;
    const float next = static_cast<float>(s / denominator);
    a = denominator != 0.0 && std::isfinite(next) ? next : 0.0f;
    if (p < 0.0f)
        p += 1.0f;
    F[static_cast<std::size_t>(h)] = 1;
}

void SplitterVoiceRenderer::Update(const NoteRecord& r, const EngineParameters* e)
{
    if (e == nullptr || settings == nullptr)
        return;
    const double rate = settings->sampleRate;
    releaseCoefficient = ReleaseCoefficient(e->releaseMs, rate);
    SettlePhases();
    phasorsStale = true;

    // The row follows the time since the (re)start in 256-sample frames, whatever the block size.
    frameCounter = 5 + 1 + sampleCount / 256;
    const int t = frameCounter % kTableRowsWalked;
    const int row = t < kTableRowsWalked / 2 ? t : kTableRowsWalked - t;
    const std::uint8_t* levels = nullptr;
    rowIndex = -1;
    if (e->wavetables != nullptr)
        if (const int note = NearestTableNote(*e->wavetables, r.note); note >= 0)
        {
            levels = e->wavetables->bytes[static_cast<std::size_t>(note)].get() +
                     static_cast<std::size_t>(row) * kWavetableColumns;
            rowIndex = row;
        }

    if (rate > 0.0)
    {
        const double ratio = PitchRatio(r.pitchRing.Latest());
        const double k = 1.0 / (settings->resonanceBase * 1.99526231497);
        for (int h = 1; h < kResonators; ++h)
        {
            // Held below Nyquist: a band above it would pass the tangent's pole.
            const double f = std::min(h * ratio * 6.875, 0.49 * rate);
            const double g = std::tan(f * M_PI / rate);
            const double a1 = 1.0 / ((k + g) * g + 1.0);
            const double a2 = g * a1;
            const double a3 = g * a2;
            for (Band* b : {&bands[static_cast<std::size_t>(h)], &bands[static_cast<std::size_t>(h) + kResonators]})
            {
                b->g = g;
                b->k = k;
                b->a1 = a1;
                b->a2 = a2;
                b->a3 = a3;
            }
        }
    }

    const double blockMs = settings->blockMs;
    const double ramp = e->attackMs > 0.0f ? std::min(1.0, r.age * blockMs / e->attackMs) : 1.0;
    const double pressure = std::max(1.0f, r.levelRing.Latest());
    const float count = static_cast<float>(std::clamp(settings->blockLength, 1, 256));
    for (int h = 1; h <= kLastPartial; ++h)
    {
        const auto i = static_cast<std::size_t>(h);
        float c = 1.0f;
        if (h <= 8)
            G[i] = c = e->harmonicGains[i];
        else if (h < kResonators)
            G[i] = e->harmonicGains[i];

        double level = 0.0;
        if (levels != nullptr)
        {
            const double dB = (levels[i] - 250.0) / 2.5;
            const double a = dB > -100.0 ? std::pow(10.0, 0.05 * dB) : 0.0;
            level = ramp * pressure * (e->sustainLevel * a * pressure) / 128.0 / 128.0;
        }

        double follow = level;
        if (h < kFirstSynthesised && F[i] == 0)
        {
            const double m = r.harmonics[h - 1].measuredLevel;
            if (m > level)
                follow = m;
            else
                SwitchToPartial(h, c);
        }
        else if (h >= kFirstSynthesised && F[i] == 0)
            SwitchToPartial(h, c);

        D[i] = (static_cast<float>(c * follow * envelope) - A[i]) / count;
    }
}

void SplitterVoiceRenderer::SettlePhases() noexcept
{
    if (pendingSamples > 0)
        for (int h = 1; h <= partialCount; ++h)
        {
            const auto i = static_cast<std::size_t>(h);
            const double p = P[i] + pendingSamples * step[i];
            P[i] = static_cast<float>(p - std::floor(p));
        }
    pendingSamples = 0;
}

void SplitterVoiceRenderer::PreparePhasors(const NoteRecord& r) noexcept
{
    SettlePhases();
    const double rate = settings != nullptr ? settings->sampleRate : 0.0;
    const double f = PartialFrequency(r, releasePoint > 0);
    partialCount = 0;
    for (int h = 1; h <= kLastPartial; ++h)
    {
        if (static_cast<float>(h * f) > kPartialLimitHz)
            break;
        partialCount = h;
    }
    // Lanes past the last partial (and lane 0) stay silent and finite.
    for (std::size_t i = 0; i < kPartialSlots; ++i)
    {
        const int h = static_cast<int>(i);
        const bool sounds = h >= 1 && h <= partialCount;
        const double inc = sounds && rate > 0.0 ? h * f / rate : 0.0;
        if (i <= kLastPartial)
            step[i] = inc;
        const double phase = sounds ? kTwoPi * P[i] : 0.0;
        re[i] = static_cast<float>(std::cos(phase));
        im[i] = static_cast<float>(std::sin(phase));
        rotRe[i] = static_cast<float>(std::cos(kTwoPi * inc));
        rotIm[i] = static_cast<float>(std::sin(kTwoPi * inc));
        mask[i] = sounds && F[i] == 1 ? 1.0f : 0.0f;
    }
    phasorsStale = false;
}

bool SplitterVoiceRenderer::RenderSample(const NoteRecord& r, int, double* first, double* second, float x, float yIn)
{
    const double rate = settings != nullptr ? settings->sampleRate : 0.0;
    if (releasePoint <= 0)
    {
        if (envelope < 1.0)
        {
            const double fade = settings != nullptr ? settings->fadeInMs * rate / 1000.0 : 0.0;
            envelope += 1.0 / std::max(1.0, std::min(fade, rate));
        }
    }
    else
    {
        envelope *= releaseCoefficient;
        if (envelope < 1e-9)
            envelope = 0.0;
    }
    const double e = envelope;

    double o1 = 0.0;
    double y = yIn;
    for (int h = 1; h < kResonators; ++h)
    {
        Band& a = bands[static_cast<std::size_t>(h)];
        const double q3 = x - a.ic2;
        const double q1 = a.a1 * a.ic1 + a.a2 * q3;
        const double q2 = a.ic2 + a.a2 * a.ic1 + a.a3 * q3;
        a.ic1 = 2.0 * q1 - a.ic1;
        a.ic2 = 2.0 * q2 - a.ic2;
        const double bp = a.k * q1;

        Band& b = bands[static_cast<std::size_t>(h) + kResonators];
        const double s3 = y - b.ic2;
        const double s1 = b.a1 * b.ic1 + b.a2 * s3;
        const double s2 = b.ic2 + b.a2 * b.ic1 + b.a3 * s3;
        b.ic1 = 2.0 * s1 - b.ic1;
        b.ic2 = 2.0 * s2 - b.ic2;
        y -= e * (b.k * s1);

        const auto i = static_cast<std::size_t>(h);
        if (F[i] == 0)
        {
            const double term = G[i] * bp * e;
            T[i] = static_cast<float>(term);
            o1 += term;
        }
    }

    if (phasorsStale)
        PreparePhasors(r);
    // The partials in groups of lanes, so that the compiler can run each group at once.
    float lanes[kLanes] = {};
    const int groups = (partialCount + kLanes) / kLanes;
    for (int g = 0; g < groups; ++g)
        for (int j = 0; j < kLanes; ++j)
        {
            const std::size_t i = static_cast<std::size_t>(g) * kLanes + static_cast<std::size_t>(j);
            lanes[j] += im[i] * A[i] * mask[i];
            const float nr = re[i] * rotRe[i] - im[i] * rotIm[i];
            im[i] = re[i] * rotIm[i] + im[i] * rotRe[i];
            re[i] = nr;
        }
    float partials = 0.0f;
    for (float v : lanes)
        partials += v;
    o1 += static_cast<double>(partials) * e;
    ++pendingSamples;

    if (releasePoint > 0 && envelope == 0.0)
        finished = true;
    for (std::size_t i = 1; i < kHarmonics; ++i)
        A[i] = std::max(A[i] + D[i], 0.0f);
    ++sampleCount;
    *first = o1;
    *second = y;
    return true;
}
