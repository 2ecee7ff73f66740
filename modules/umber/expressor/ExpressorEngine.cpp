/*
 * Turns the harmonic bands of each voice, and the input the voices leave over, into levelled,
 * gated and optionally clipped sound. Prepare must come first: it stores the rate, from which the
 * per-note tables and then the derived values are computed. For each sample, ProcessVoice runs for
 * the sounding voices and notes the loudest harmonic levels in harmonicMax; ProcessSample then
 * shapes the remainder, passes those levels to the meters and clears them. Parameter changes go
 * through RecomputeDerived, whose results the audio code picks up as relaxed atomics.
 */
#include "modules/umber/expressor/ExpressorEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ambrin {

namespace {

constexpr double kTwoPi = 6.28318530718;
constexpr double kPi = 3.1415926535;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kLn2 = 0.69314718055995;
constexpr double kOneWord = 1072632447.0; // the exponent word the fast power pivots on
constexpr double kFlush = static_cast<double>(1e-8f);
constexpr double kHighestCorner = 0.49; // of the rate: tangents stay clear of pi / 2
// Ceilings for the power-law gains. With a negative exponent a level near 0 asks for an enormous
// gain: FastPower(0, -1) is finite but close to the top of the double range.
constexpr double kMaxDyn = 10.0;
constexpr double kMaxSus = 20.0;
constexpr int kInitialFadeInMs = 30;
constexpr int kFadeInMs = 10;
constexpr int kReleaseMs = 50;

// Damping of the four sections of an eighth-order Butterworth response, 2 cos((2s - 1) pi / 16).
constexpr double kDamping[4] = {1.961570557359481, 1.6629392161293661, 1.1111404699115273, 0.3901806513004682};

constexpr const char* kNames[ExpressorEngine::kParameters] = {
    "Sustain", "Attack", "Dynamics", "Edge", "Plucktone", "1", "2", "3", "4", "5", "6", "7", "8", "Subs", "Noisegate"};

constexpr double kInitValues[ExpressorEngine::kParameters] = {0.5, 0.5, 0.5, 0.0, 1.0, 1.0, 1.0, 1.0,
                                                              1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 0.5};

constexpr const char* kPresetNames[ExpressorEngine::kPresets] = {"-- Select preset --",
                                                                 "Flat / dry",
                                                                 "Odd dynamic short",
                                                                 "Even compressed long",
                                                                 "Thin compressed long",
                                                                 "Fat and edgy",
                                                                 "Odd and edgy",
                                                                 "Oboey",
                                                                 "Clarinety",
                                                                 "fluty bass",
                                                                 "fluty alt",
                                                                 "fluty soprano",
                                                                 "dark organ",
                                                                 "medium organ",
                                                                 "bright organ",
                                                                 "rock organ/guitar"};

// Rows 1 .. 15 (row 0 unused): Sustain, Attack, Dynamics, Edge, Plucktone, harmonics 1 .. 8,
// Subs, Noisegate.
constexpr double kPresetTable[ExpressorEngine::kPresets][ExpressorEngine::kParameters] = {
    {},
    {0.5, 0.5, 0.5, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5, 0.5},
    {0.2, 0.5, 0.3, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0.5, 0.5},
    {0.8, 0.5, 0.8, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0.5, 0.5},
    {0.9, 0.8, 0.8, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0.5, 0.5},
    {0.5, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 0, 0, 0, 0, 0, 0.5, 0.5},
    {0.5, 0.5, 0.5, 0.5, 0.5, 1, 0, 1, 0, 1, 0, 0.5, 0, 0.5, 0.5},
    {0.8, 1, 0.7, 0, 0.5, 0.5, 1, 1, 0, 0.5, 0.5, 0, 0, 0, 0},
    {0.8, 1, 0.7, 0, 0.5, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {0.8, 1, 0.7, 0, 0.5, 1, 0, 0, 0, 0, 0, 0, 0, 0.5, 0},
    {0.8, 1, 0.7, 0, 0.5, 0, 1, 0, 0, 0, 0, 0, 0, 0.5, 0},
    {0.8, 1, 0.7, 0, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, 0},
    {0.95, 1, 0.8, 0, 0.5, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0.95, 1, 0.8, 0, 0.5, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0},
    {0.95, 1, 0.8, 0, 0.5, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0},
    {0.75, 0.9, 0.8, 0.15, 0.5, 1, 0.5, 1, 0.5, 1, 1, 0.5, 0.5, 0, 0},
};

void Store(std::atomic<double>& a, double v) noexcept { a.store(v, std::memory_order_relaxed); }
double Load(const std::atomic<double>& a) noexcept { return a.load(std::memory_order_relaxed); }

void SetText(char* out, const char* text) noexcept { std::snprintf(out, 32, "%s", text); }

// Eight octaves up from 50 Hz: x = 0 gives 50, 0.5 gives 800 and 1 gives 12800. The filter and the
// panel share it, so both go by the same corner.
double PluckCorner(double x) noexcept { return 50.0 * std::exp2(8.0 * x); }

bool Finite(double v) noexcept { return std::isfinite(v); }

} // namespace

double ExpressorEngine::Biquad::Run(double v) noexcept
{
    double y = b0 * v + s1;
    // The negated test catches NaN as well as tiny values. The zeroed y also enters the updates of
    // s1 and s2, so silent input empties them instead of letting them shrink into denormals.
    if (!(y < -kFlush || y > kFlush))
        y = 0.0;
    s1 = b1 * v - a1 * y + s2;
    s2 = b2 * v - a2 * y;
    return y;
}

// The peak rises at once and falls by the fraction release of the gap per step: from 1, with input
// 0 and release 0.01, to 0.99 and then 0.9801. smooth trails it and rounds off the jumps.
void ExpressorEngine::Follower::Step(double v) noexcept
{
    if (v > peak)
        peak = v;
    else
        peak -= (peak - v) * release;
    smooth += (peak - smooth) * smoothing;
}

void ExpressorEngine::Meter::Step(double u) noexcept
{
    sum += u;
    if (count >= kMeterLimit)
    {
        value.store(sum * (1.0 / kMeterLimit), std::memory_order_relaxed);
        sum = 0.0;
        count = 0;
    }
    else
        ++count;
}

void ExpressorEngine::Crossover::Split(double x, double& low, double& high) noexcept
{
    double u = x;
    double bp = 0.0;
    // Each section filters the output of the one before. bp keeps the value from the last section,
    // which is why the line below pairs it with sections[3].k.
    for (StateVariableSection& s : sections)
        s.Run(u, bp, u);
    low = u + 0.5 * sections[3].k * bp;
    // Taking the high band as a difference makes low + high equal x up to rounding, whatever phase
    // shift the sections add.
    high = x - low;
}

ExpressorEngine::ExpressorEngine() noexcept
{
    for (std::atomic<double>& p : parameters)
        Store(p, 0.0);
}

// Treats the upper 32 bits of the double as a scaled logarithm, since exponent and leading
// mantissa bits together grow roughly linearly with log2 x. Scaling their distance from kOneWord
// by p raises x to about the power p. p = 1 gives x back without its lower 32 bits; p = 0 gives
// about 0.971, not 1.
double ExpressorEngine::FastPower(double x, double p) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const auto hx = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
    double t = p * (static_cast<double>(hx) - kOneWord) + kOneWord;
    // Out of the word's range only for inputs the engine never gives (negative or not finite).
    if (!(t > static_cast<double>(std::numeric_limits<std::int32_t>::min())))
        t = std::numeric_limits<std::int32_t>::min();
    if (t > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        t = std::numeric_limits<std::int32_t>::max();
    const auto word = static_cast<std::uint32_t>(static_cast<std::int32_t>(t));
    const std::uint64_t out = static_cast<std::uint64_t>(word) << 32;
    double r = 0.0;
    std::memcpy(&r, &out, sizeof r);
    return r;
}

// Twelve notes double the frequency: note 69 gives 6.875 x 2^6 = 440 Hz.
double ExpressorEngine::NoteFrequency(int note) noexcept
{
    return 6.875 * std::exp((static_cast<double>(note) + 3.0) / 12.0 * kLn2);
}

// One-pole coefficient for a corner in Hz: 100 Hz at a rate of 44100 gives 628.3 / 44728.3, about
// 0.014. For a positive rate and corner it stays between 0 and 1, so a follower cannot step past
// its target even with a corner far above the rate.
double ExpressorEngine::Coefficient(double hz) const noexcept
{
    const double w = kTwoPi * hz;
    return w / (static_cast<double>(rate.load(std::memory_order_relaxed)) + w);
}

// Bilinear transform with w = cot(pi fc / r). Callers fill in b1 = 2 b0 and b2 = b0, which gives a
// gain of 1 at 0 Hz. At a rate of 44100 the corner stops at 21609 Hz, which the per-note corner of
// 12 f passes from note 94 up.
void ExpressorEngine::LowPassCoefficients(double hz, double& b0, double& a1, double& a2) const noexcept
{
    const double r = rate.load(std::memory_order_relaxed);
    const double fc = std::min(hz, kHighestCorner * r);
    const double w = 1.0 / std::tan(fc * kPi / r);
    const double a = 1.0 / (1.0 + kSqrt2 * w + w * w);
    b0 = a;
    a1 = 2.0 * a * (1.0 - w * w);
    a2 = a * (1.0 - kSqrt2 * w + w * w);
}

void ExpressorEngine::Init() noexcept
{
    for (int i = 0; i < kParameters; ++i)
        Store(parameters[static_cast<std::size_t>(i)], kInitValues[i]);
    Store(outputGain, 0.5);
    // The derived values need a rate. Before Prepare there is none, and Prepare computes them
    // itself.
    if (IsPrepared())
        RecomputeDerived();
}

void ExpressorEngine::Prepare(int kind, int sampleRate, int harmonics, std::atomic<int>* fadeInMs,
                              std::atomic<int>* releaseMs, void*) noexcept
{
    // Coefficient and LowPassCoefficients read the rate from this field, so it must be stored
    // before any table is filled.
    rate.store(sampleRate, std::memory_order_relaxed);
    harmonicCount.store(std::clamp(harmonics, 0, kMaxHarmonics), std::memory_order_relaxed);
    fadeInField.store(fadeInMs, std::memory_order_relaxed);
    releaseField.store(releaseMs, std::memory_order_relaxed);
    prepared.store(true, std::memory_order_relaxed);
    // This value holds only until RecomputeDerived, at the end of Prepare, writes kFadeInMs. The
    // release time must be in its field by then, as releaseStep is computed from it.
    if (fadeInMs != nullptr)
        fadeInMs->store(kInitialFadeInMs, std::memory_order_relaxed);
    if (releaseMs != nullptr)
        releaseMs->store(kReleaseMs, std::memory_order_relaxed);

    const int H = harmonicCount.load(std::memory_order_relaxed);
    for (int n = 1; n < kNotes; ++n)
    {
        NoteTables& t = notes[static_cast<std::size_t>(n)];
        const double f = NoteFrequency(n);
        LowPassCoefficients(12.0 * f, t.lowPass.b0, t.lowPass.a1, t.lowPass.a2);
        t.lowPass.b1 = 2.0 * t.lowPass.b0;
        t.lowPass.b2 = t.lowPass.b0;
        // The followers scale with pitch: the peak decays at half the tracked frequency and is
        // smoothed at four times it. For note 69 that is 220 and 1760 Hz, for its second harmonic
        // 440 and 3520 Hz.
        t.follower.release = Coefficient(f / 2.0);
        t.follower.smoothing = Coefficient(4.0 * f);
        for (int j = 0; j < H; ++j)
        {
            const double harmonic = (j + 1) * f;
            t.harmonics[static_cast<std::size_t>(j)].release = Coefficient(harmonic / 2.0);
            t.harmonics[static_cast<std::size_t>(j)].smoothing = Coefficient(4.0 * harmonic);
        }
    }

    releaseA = Coefficient(7.5);
    smoothingB = Coefficient(75.0);
    releaseC = Coefficient(100.0);
    smoothingD = Coefficient(100.0);
    gateDecaySub = Coefficient(7.5);
    smoothingHs = Coefficient(40.0);
    releaseE = Coefficient(100.0);
    smoothingF = Coefficient(100.0);
    gateDecayHigh = Coefficient(10.0);
    smoothingM = Coefficient(80.0);

    // Pi times the corner, 40 pi or 80 pi, so that g is tan(pi fc / rate).
    const double wx = kind == 20 ? 125.66370614359172 : 251.32741228718345;
    const double g = std::tan(wx / static_cast<double>(sampleRate));
    for (std::size_t s = 0; s < crossover.sections.size(); ++s)
    {
        StateVariableSection& section = crossover.sections[s];
        section.Tune(g, kDamping[s]);
        section.ic1 = 0.0;
        section.ic2 = 0.0;
    }

    for (Meter& m : meters)
    {
        m.sum = 0.0;
        m.count = 0;
        m.value.store(0.0, std::memory_order_relaxed);
    }
    RecomputeDerived();
}

// Keeps std::pow and std::tan out of the per-sample code. Each result is a separate relaxed store,
// so the audio code may meet a new value beside an old one and must not count on a matching set.
void ExpressorEngine::RecomputeDerived() noexcept
{
    std::atomic<int>* release = releaseField.load(std::memory_order_relaxed);
    const double releaseMs = release != nullptr ? release->load(std::memory_order_relaxed) : kReleaseMs;
    const double releaseSamples =
        static_cast<double>(rate.load(std::memory_order_relaxed)) * releaseMs * static_cast<double>(0.001f);
    // 50 ms at 44100 Hz is 2205 samples, so a released note loses 1/2205 of full gain per sample.
    // A release time of 0 ends it in one step.
    Store(releaseStep, releaseSamples > 0.0 ? 1.0 / releaseSamples : 1.0);

    // The exponents run from 1 at parameter 0 down to -1 at 1. A positive one gives louder levels
    // more gain (expand, shorter), a negative one less (compress, longer).
    const double d = 1.0 - 2.0 * Parameter(kDynamics);
    Store(expD, d);
    Store(expS, 1.0 - 2.0 * Parameter(kSustain));
    // A level of 0.4 is the reference that Dynamics leaves alone. At Dynamics 0.5 the exponent is
    // 0, both powers are about 0.971 and they cancel.
    Store(dynNorm, 1.0 / std::min(FastPower(0.4, d), kMaxDyn));

    double b0 = 0.0, a1 = 0.0, a2 = 0.0;
    LowPassCoefficients(PluckCorner(Parameter(kPlucktone)), b0, a1, a2);
    Store(pluckB0, b0);
    Store(pluckA1, a1);
    Store(pluckA2, a2);

    // The parameter spans -100 to 0 dB: 0.5 means -50 dB, a threshold of about 0.0032.
    const double gate = (1.0 - Parameter(kNoisegate)) * -100.0;
    Store(gateDb, gate);
    Store(gateLin, std::pow(10.0, gate / 20.0));
    const double subs = Parameter(kSubs) * 100.0 - 90.0;
    Store(subsDb, subs);
    Store(subsLin, std::pow(10.0, subs / 20.0));
    // The two gains add up to 2: at 0.5 both are 1, at 1 the voices get 2 and the high band of the
    // residual gets 0.
    Store(attackGain, 2.0 * Parameter(kAttack));
    Store(residualGain, 2.0 - 2.0 * Parameter(kAttack));

    if (std::atomic<int>* fadeIn = fadeInField.load(std::memory_order_relaxed))
        fadeIn->store(kFadeInMs, std::memory_order_relaxed);
}

// State is kept per note number, not per voice. The levels in env must not be negative: they go to
// FastPower, and they set the limit for std::clamp, whose lower bound may not exceed its upper
// one.
void ExpressorEngine::ProcessVoice(int n, int mode, double* band, const double* env) noexcept
{
    const int H = harmonicCount.load(std::memory_order_relaxed);
    if (n < 0 || n >= kNotes)
    {
        std::fill_n(band, H, 0.0);
        return;
    }
    const auto note = static_cast<std::size_t>(n);
    NoteTables& t = notes[note];
    if (mode == 1)
        gain[note] = 1.0;
    double e[kMaxHarmonics] = {};
    double S = 0.0;
    for (int j = 0; j < H; ++j)
    {
        Follower& h = t.harmonics[static_cast<std::size_t>(j)];
        // A new note takes its first levels as they are, so nothing of the key's previous note
        // decays into them.
        if (mode == 1)
            h.peak = h.smooth = env[j];
        else
            h.Step(env[j]);
        e[j] = h.smooth;
    }
    if (mode == 3)
        gain[note] = std::max(0.0, gain[note] - Load(releaseStep));
    for (int j = 0; j < H; ++j)
        S += e[j];
    // Unlike the harmonic followers this one is not seeded in mode 1; it moves on from where the
    // note's last use left it.
    t.follower.Step(S);
    const double Sn = t.follower.smooth;
    if (mode == 1 || S > maxLevel[note])
    {
        maxLevel[note] = S;
        // A note whose harmonics start at 0 has no peak yet to relate its level to.
        invMax[note] = S > 0.0 ? 1.1 / S : 0.0;
    }

    // dyn depends on the note's highest level, sus on the present level relative to it. Once a
    // held note has dropped to half, gain * Sn * invMax is 0.55, and Sustain at 1 (exponent -1)
    // multiplies it by about 1.8, which stretches the decay.
    const double dyn = std::min(FastPower(maxLevel[note], Load(expD)), kMaxDyn);
    const double sus = std::min(FastPower(gain[note] * Sn * invMax[note], Load(expS)), kMaxSus);
    double c = 0.0;
    for (int j = 0; j < H; ++j)
    {
        c += dyn * Parameter(kFirstLevel + j) * sus * band[j];
        // The caller adds up the bands, so each is cleared once its share is in c; the sum goes
        // back in band[0] alone.
        band[j] = 0.0;
        harmonicMax[static_cast<std::size_t>(j)] = std::max(harmonicMax[static_cast<std::size_t>(j)], e[j]);
    }
    const double edge = Parameter(kEdge);
    if (edge > 0.0)
    {
        // The limit follows the note's own highest level, so the amount of clipping hangs mostly
        // on Edge: 0.5 drives by 4.5 into 1.1 times that level. dynNorm is already inside v, so
        // the output line below leaves it out.
        const double limit = 1.1 * maxLevel[note];
        const double v = std::clamp((7.0 * edge + 1.0) * Load(dynNorm) * c, -limit, limit);
        band[0] = Load(attackGain) * gain[note] * 0.5 * t.lowPass.Run(v);
    }
    else
        band[0] = Load(attackGain) * gain[note] * Load(dynNorm) * 0.5 * c;
}

// Copies coefficients only. s1 and s2 stay, so a moved slider does not restart the filter.
void ExpressorEngine::TakePluckCoefficients(Biquad& state) const noexcept
{
    state.b0 = Load(pluckB0);
    state.b1 = 2.0 * state.b0;
    state.b2 = state.b0;
    state.a1 = Load(pluckA1);
    state.a2 = Load(pluckA2);
}

double ExpressorEngine::ProcessSample(double x, double) noexcept
{
    double low = 0.0, high = 0.0;
    crossover.Split(x, low, high);

    const double d = Load(expD);
    const double drive = 7.0 * Parameter(kEdge) + 1.0;
    const bool edged = Parameter(kEdge) > 0.0;
    const double threshold = Load(gateLin);

    // Sub band.
    const double absLow = std::fabs(low);
    // Two follower stages: B, the smoothed level, sets the gain and the clip limit, while D, which
    // holds on to the peaks of B, decides the gate and keeps ripple in B from making it flutter.
    if (absLow > A)
        A = absLow;
    else
        A -= (A - absLow) * releaseA;
    B += (A - B) * smoothingB;
    if (B > C)
        C = B;
    else
        C -= (C - B) * releaseC;
    D += (C - D) * smoothingD;
    // The gate opens fully at once and closes by exponential decay; Hs smooths the opening step,
    // which would otherwise click.
    G = D > threshold ? 1.0 : G * (1.0 - gateDecaySub);
    Hs += (G - Hs) * smoothingHs;
    const double gl = std::min(FastPower(B, d), kMaxDyn) * Hs;
    const double lowShaped = edged ? std::clamp(drive * low, -1.1 * B, 1.1 * B) : low;
    TakePluckCoefficients(subTone);
    const double yLow = subTone.Run(gl * lowShaped);

    // High band.
    const double absHigh = std::fabs(high);
    if (absHigh > E)
        E = absHigh;
    else
        E -= (E - absHigh) * releaseE;
    F += (E - F) * smoothingF;
    // The high band has no second follower stage: F sets gain, clip limit and gate alike.
    K = F > threshold ? 1.0 : K * (1.0 - gateDecayHigh);
    M += (K - M) * smoothingM;
    const double gh = Load(dynNorm) * 0.5 * M * Load(residualGain) * std::min(FastPower(F, d), kMaxDyn);
    const double highShaped = edged ? std::clamp(drive * high, -1.1 * F, 1.1 * F) : high;
    TakePluckCoefficients(highTone);
    const double yHigh = highTone.Run(gh * highShaped);

    const int H = harmonicCount.load(std::memory_order_relaxed);
    double harmonicSum = 0.0;
    for (int j = 0; j < H; ++j)
    {
        // harmonicMax holds the loudest level of each harmonic over this sample's voices. It is
        // cleared below, as otherwise one loud sample would hold the meters up for good.
        meters[static_cast<std::size_t>(j)].Step(4.0 * harmonicMax[static_cast<std::size_t>(j)]);
        harmonicSum += harmonicMax[static_cast<std::size_t>(j)];
    }
    meters[9].Step(std::fabs(yHigh));
    meters[8].Step(std::fabs(yHigh) + harmonicSum);
    harmonicMax.fill(0.0);

    return yHigh + 0.5 * Load(subsLin) * yLow;
}

const char* ExpressorEngine::GetParameterName(int i) noexcept
{
    return i >= 0 && i < kParameters ? kNames[i] : nullptr;
}

double ExpressorEngine::GetParameter(int i) const noexcept
{
    if (i >= 0 && i < kParameters)
        return Parameter(i);
    if (i >= kFirstMeterIndex && i <= kLastMeterIndex)
    {
        // 98: meter 10, 99: meter 9, 100 + j: meter j + 1.
        const int meter = i == 98 ? 9 : i == 99 ? 8 : i - 100;
        return std::min(meters[static_cast<std::size_t>(meter)].value.load(std::memory_order_relaxed), 0.99);
    }
    return 0.0;
}

void ExpressorEngine::GetParameterDisplay(int i, char prefix[32], int* number, char suffix[32]) const noexcept
{
    if (i < 0 || i >= kParameters || number == nullptr || suffix == nullptr)
        return;
    if (prefix != nullptr)
        prefix[0] = '\0';
    const double x = Parameter(i);
    double shown = 0.0;
    const char* text = "%";
    // Sustain and Dynamics show their distance from the middle: 0.25 gives |50 - 100| = 50,
    // "shorter" or "expand". Attack at 0.3 shows 70 % pluck.
    switch (i)
    {
    case kSustain:
        shown = std::fabs(200.0 * x - 100.0);
        text = x < 0.5 ? "% shorter" : "% longer";
        break;
    case kAttack:
        shown = x > 0.5 ? 100.0 * x : 100.0 * (1.0 - x);
        text = x > 0.5 ? "% sustain" : "% pluck";
        break;
    case kDynamics:
        shown = std::fabs(200.0 * x - 100.0);
        text = x < 0.5 ? "% expand" : "% compress";
        break;
    case kPlucktone:
        shown = PluckCorner(x);
        text = "Hz";
        break;
    case kSubs:
        shown = 100.0 * x - 90.0;
        text = " dB";
        break;
    case kNoisegate:
        shown = -100.0 * (1.0 - x);
        text = "dB";
        break;
    default: shown = 100.0 * x; break;
    }
    *number = static_cast<int>(std::lround(shown));
    SetText(suffix, text);
}

void ExpressorEngine::SetParameter(int i, double v) noexcept
{
    // The finite test is needed because std::clamp hands NaN through, and it would spread into the
    // derived values.
    if (i >= 0 && i < kParameters && Finite(v))
        Store(parameters[static_cast<std::size_t>(i)], std::clamp(v, 0.0, 1.0));
    if (IsPrepared())
        RecomputeDerived();
}

const char* ExpressorEngine::GetPresetName(int i) noexcept
{
    return i >= 0 && i < kPresets ? kPresetNames[i] : nullptr;
}

void ExpressorEngine::SelectPreset(int i) noexcept
{
    // Entry 0 is only the prompt of the preset list; its table row is all zeros.
    if (i < 1 || i >= kPresets)
        return;
    for (int p = 0; p < kParameters; ++p)
        Store(parameters[static_cast<std::size_t>(p)], kPresetTable[i][p]);
    Store(outputGain, 0.5);
    if (IsPrepared())
        RecomputeDerived();
}

// Reads plain members that the audio thread writes, so it may run only on that thread or while
// audio is stopped. It checks values carried from sample to sample, not the coefficients.
bool ExpressorEngine::StateIsFinite() const noexcept
{
    auto biquad = [](const Biquad& b) { return Finite(b.s1) && Finite(b.s2); };
    auto follower = [](const Follower& f) { return Finite(f.peak) && Finite(f.smooth); };
    for (std::size_t n = 0; n < kNotes; ++n)
    {
        if (!Finite(gain[n]) || !Finite(maxLevel[n]) || !Finite(invMax[n]) || !biquad(notes[n].lowPass) ||
            !follower(notes[n].follower))
            return false;
        for (const Follower& h : notes[n].harmonics)
            if (!follower(h))
                return false;
    }
    for (const StateVariableSection& s : crossover.sections)
        if (!Finite(s.ic1) || !Finite(s.ic2))
            return false;
    for (const double v : {A, B, C, D, G, Hs, E, F, K, M})
        if (!Finite(v))
            return false;
    for (const double v : harmonicMax)
        if (!Finite(v))
            return false;
    for (const Meter& m : meters)
        if (!Finite(m.sum) || !Finite(m.value.load(std::memory_order_relaxed)))
            return false;
    return biquad(highTone) && biquad(subTone);
}

} // namespace ambrin
