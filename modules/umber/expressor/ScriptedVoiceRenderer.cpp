/*
 * Splits the input of one voice into bands at the harmonics of its pitch and passes them to the
 * effect's voice entry. Update tunes the bands from the note's recent pitches, so it has to run
 * before RenderSample. For each sample RenderSample moves the envelope, filters, and returns the
 * note's signal and the residual without it.
 */
#include "modules/umber/expressor/ScriptedVoiceRenderer.h"

#include "modules/umber/SplitterVoice.h"
#include "modules/umber/expressor/ScriptedEffect.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLn2 = 0.69314718055995;
constexpr double kHighestCorner = 0.49; // of the rate: tangents stay clear of pi / 2
constexpr double kSilent = 1e-9;
constexpr int kPitchesAveraged = 7;

} // namespace

ScriptedVoiceRenderer::ScriptedVoiceRenderer(const ScriptedNHXEffect* effect_) noexcept : effect(effect_) { Reset(); }

void ScriptedVoiceRenderer::Reset() noexcept
{
    record = NoteRecord{};
    present = false;
    starting = false;
    count = 0;
    releasePoint = 0;
    finished = false;
    bands.fill(Band{});
    envelope = 0.0;
    releaseFactor = effect != nullptr
                        ? ReleaseCoefficient(effect->releaseMs.load(std::memory_order_relaxed), effect->sampleRate)
                        : 0.0;
}

// The envelope and the band states stay, so a restarted voice fades on from its present level.
void ScriptedVoiceRenderer::Restart()
{
    finished = false;
    count = 0;
    releasePoint = 0;
}

void ScriptedVoiceRenderer::Update(const NoteRecord& r, const EngineParameters*)
{
    float sum = 0.0f;
    for (int back = 0; back < kPitchesAveraged; ++back)
        sum += r.pitchRing.Back(back);
    const float p = sum / static_cast<float>(kPitchesAveraged);
    const double f = 6.875 * std::exp((static_cast<double>(p) + 3.0) / 12.0 * kLn2);
    const double rate = effect->sampleRate;
    const double k = 1.0 / (effect->bandQ * 1.99526231497);
    const float rateAsFloat = static_cast<float>(rate);
    const double R = rateAsFloat > 0.0f ? static_cast<double>(300.0f * rateAsFloat) : 13230000.0;
    // The band level falls to 1 % (e^-4.605) in 300 ms, which is 13230 samples at 44100 Hz; the
    // fallback for a missing rate gives the same count.
    const double release = std::exp(-4.605170185988091 / (0.001 * R));
    for (int h = 1; h <= kBands; ++h)
    {
        Band& b = bands[static_cast<std::size_t>(h - 1)];
        const double fc = std::min(h * f, kHighestCorner * rate);
        b.g = std::tan(fc * kPi / rate);
        b.Tune(b.g, k);
        b.attack = 0.0;
        b.release = release;
    }
}

bool ScriptedVoiceRenderer::RenderSample(const NoteRecord& r, int mode, double* noteOut, double* residualOut, float,
                                         float x)
{
    if (releasePoint >= 1)
    {
        envelope *= releaseFactor;
        // An exponential decay would not reach 0 for a very long time, and the test for finished
        // below waits for exactly 0.
        if (envelope < kSilent)
            envelope = 0.0;
        mode = 3;
    }
    else if (envelope < 1.0)
    {
        const double rate = effect->sampleRate;
        const double fadeSamples = effect->fadeInMs.load(std::memory_order_relaxed) * rate / 1000.0;
        // 10 ms at 44100 Hz adds 1/441 per sample. The bounds keep the fade between one sample and
        // one second.
        envelope += 1.0 / std::max(1.0, std::min(fadeSamples, rate));
    }

    double residual = static_cast<double>(x);
    double signal[kBands];
    double level[kBands];
    for (int h = 0; h < kBands; ++h)
    {
        Band& b = bands[static_cast<std::size_t>(h)];
        double bp = 0.0;
        double lp = 0.0;
        b.Run(residual, bp, lp);
        const double s = b.k * bp;
        const float a = static_cast<float>(std::fabs(s));
        b.level = a > b.level ? a : a + (b.level - a) * b.release;
        signal[h] = s;
        level[h] = static_cast<float>(b.level);
        // The bands run in series: the next one sees the input less what the earlier ones took, in
        // proportion to the envelope.
        residual -= envelope * s;
    }
    // The entry rewrites signal in place. Without one the bands add up unchanged, and *noteOut +
    // *residualOut gives x back up to rounding.
    if (effect->callbacks.voice != nullptr)
        effect->callbacks.voice(effect->callbacks.context, r.note, mode, signal, level);
    double out = 0.0;
    for (const double s : signal)
        out += s * envelope;
    *noteOut = out;
    *residualOut = residual;
    if (releasePoint >= 1 && envelope == 0.0)
        finished = true;
    ++count;
    return true;
}

} // namespace ambrin
