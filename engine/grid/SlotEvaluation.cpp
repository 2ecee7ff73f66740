#include "engine/grid/SlotEvaluation.h"

#include "engine/core/FiniteValues.h"
#include "engine/core/NoteRecord.h"
#include "engine/core/TransportState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ambrin {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Logarithm arguments below this are taken as this, so that an envelope aimed at level 0
// falls towards it instead of yielding an infinite rate.
constexpr float kLogFloor = 1.0e-6f;
// Sample marks are clamped here before rounding so that absurd times cannot overflow.
constexpr double kMarkLimit = 4.0e18;

float Clamp(float v, float lo, float hi) noexcept { return std::min(std::max(v, lo), hi); }

const ParameterSlot* FollowCables(const ParameterSlot* slot) noexcept
{
    while (slot != nullptr && slot->type == SlotType::Cable)
        slot = slot->cableTarget;
    return slot;
}

bool Present(const ParameterSlot* child) noexcept { return child != nullptr && child->type != SlotType::Absent; }

// A time rounded to whole samples (the product in single precision).
float RoundToSamples(float seconds, float rate) noexcept
{
    return rate > 0.0f ? std::round(seconds * rate) / rate : 0.0f;
}

// round(x) with halves away from zero, for |x| up to kMarkLimit (clamped there; NaN gives
// 0). Inline: the library's llround is a call, and wobble rounds three times per sample.
std::int64_t RoundHalfAway(double x) noexcept
{
    if (!(x == x))
        return 0;
    const double v = std::clamp(x, -kMarkLimit, kMarkLimit);
    const auto whole = static_cast<std::int64_t>(v);    // toward zero
    const double rest = v - static_cast<double>(whole); // exact
    return whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
}

std::int64_t SampleMark(float x) noexcept { return RoundHalfAway(static_cast<double>(x)); }

float SourceLevel(const ParameterSlot& s) noexcept
{
    if (s.sourceObject == nullptr)
        return 0.0f;
    return Clamp01(s.sourceObject->outputLevel.load(std::memory_order_relaxed));
}

// The wobble table read at one, two and three times a base speed: b blends the slow into
// the middle reading (0..0.5) and the middle into the fast one (0.5..1).
struct WobbleBlend
{
    double first;  // speed of the reading weighted 1 - m
    double second; // speed of the reading weighted m
    double m;

    explicit WobbleBlend(float b) noexcept
        : first(b > 0.5f ? 2.0 : 1.0), second(b > 0.5f ? 3.0 : 2.0), m(b > 0.5f ? (b - 0.5) * 2.0 : 2.0 * b)
    {
    }

    double At(const double* table, double x) const noexcept
    {
        const auto read = [table](double position) {
            return table[static_cast<std::uint64_t>(RoundHalfAway(position)) & (kWobbleTableSize - 1)];
        };
        return (1.0 - m) * read(first * x / 256.0) + m * read(second * x / 256.0);
    }
};

// a is the wobble's depth and c its offset; a cell without a table wobbles by nothing.
float WobbleValue(const double* table, double x, float a, float b, float c) noexcept
{
    if (table == nullptr)
        return c;
    return static_cast<float>(a * WobbleBlend(b).At(table, x) + c);
}

// The per-sample form: position x = (beat * 44100 + i) * 0.5 for out[i].
void FillWobble(const double* table, float a, float b, float c, float beat, float* out, int count) noexcept
{
    if (table == nullptr)
    {
        std::fill(out, out + std::max(count, 0), c);
        return;
    }
    const WobbleBlend blend(b);
    const double base = static_cast<double>(beat) * 44100.0;
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<float>(a * blend.At(table, (base + i) * 0.5) + c);
}

// Sine, saw and square: n cycles every 16 beats, n = round(2^round(8a)).
float BeatShape(std::int32_t type, float a, float b, float c, float beat) noexcept
{
    const double n = std::round(std::pow(2.0, static_cast<double>(std::round(8.0f * a))));
    const float phase = beat / 16.0f;
    const float f = phase - std::trunc(phase);
    switch (type)
    {
    case SlotType::Sine: return b + (c - b) * static_cast<float>((std::sin(n * 2.0 * kPi * f - kPi / 2.0) + 1.0) * 0.5);
    case SlotType::Saw:
    {
        const float x = static_cast<float>(n) * (1.0f - f);
        return b + (c - b) * (x - std::trunc(x));
    }
    default: // square
    {
        const float x = std::trunc(2.0f * static_cast<float>(n) * (1.0f - f));
        return b + (c - b) * std::fmod(x, 2.0f);
    }
    }
}

// Walks a run of samples segment by segment, so that each segment is a plain loop:
// End(mark) is the index in out one past the last sample whose idx (sampleIndex + i) is at
// most mark, never before the samples already written.
struct RunSegments
{
    int sampleIndex;
    int count;
    int done = 0;

    int End(std::int64_t mark) const noexcept
    {
        const std::int64_t end = mark - sampleIndex + 1;
        return static_cast<int>(std::clamp<std::int64_t>(end, done, std::max(count, done)));
    }
    float X(int i) const noexcept { return static_cast<float>(std::int64_t{sampleIndex} + i); }
};

// Linear from a at the note's start to b at t1, to c at t2, to d at t3, then d. A segment
// of no length is a step to its end value.
void FillRamp(const ParameterSlot& s, float a, float b, float c, float d, float* out, int count, int sampleIndex,
              float rate) noexcept
{
    const float T1 = RoundToSamples(s.t1, rate);
    const float T2 = RoundToSamples(s.t2, rate);
    const float T3 = RoundToSamples(s.t3, rate);
    const float start1 = rate * T1; // also the first segment's length
    const float start2 = rate * T2;
    const float span2 = (T2 - T1) * rate;
    const float span3 = (T3 - T2) * rate;
    RunSegments run{sampleIndex, count};
    int end = run.End(SampleMark(rate * T1));
    for (int i = run.done; i < end; ++i)
        out[i] = start1 != 0.0f ? a + run.X(i) * (b - a) / start1 : b;
    run.done = end;
    end = run.End(SampleMark(rate * T2));
    for (int i = run.done; i < end; ++i)
        out[i] = span2 != 0.0f ? b + (run.X(i) - start1) * (c - b) / span2 : c;
    run.done = end;
    end = run.End(SampleMark(rate * T3));
    for (int i = run.done; i < end; ++i)
        out[i] = span3 != 0.0f ? c + (run.X(i) - start2) * (d - c) / span3 : d;
    for (int i = end; i < count; ++i)
        out[i] = d;
}

// Exponential from the cell's own a (s) to b at t1, then decaying towards c, reached at t2.
void FillEnvelope(const ParameterSlot& slot, float b, float c, float* out, int count, int sampleIndex,
                  float rate) noexcept
{
    const float s = Clamp(slot.a, 0.01f, 1.0f);
    const float T1 = RoundToSamples(slot.t1, rate);
    const float T2 = RoundToSamples(slot.t2, rate);
    const float L1 = std::log(std::max(b / s, kLogFloor));
    float k = 10.0f;
    if (T1 != T2)
        k = (L1 - std::log(std::max(c / s, kLogFloor))) / (T2 - T1);
    if (std::fabs(k) < 0.01f)
        k = 0.01f;
    if (std::fabs(k) > 10.0f)
        k = 10.0f;
    RunSegments run{sampleIndex, count};
    // Up to P the rise or fall to b, from Q on c, decay in between.
    int end = run.End(SampleMark(rate * T1));
    for (int i = run.done; i < end; ++i)
        out[i] = T1 != 0.0f ? s * std::exp(run.X(i) / rate * L1 / T1) : b;
    run.done = end;
    end = run.End(SampleMark(T2 * rate) - 1);
    for (int i = run.done; i < end; ++i)
        out[i] = std::min(1.0f, s * std::exp((run.X(i) / rate - L1 / k - T1) * (-k)));
    for (int i = end; i < count; ++i)
        out[i] = c;
}

} // namespace

bool IsPerNoteModulated(const ParameterSlot* slot) noexcept
{
    const auto any = [](const ParameterSlot* x, const ParameterSlot* y) {
        return IsPerNoteModulated(x) || IsPerNoteModulated(y);
    };
    if (slot == nullptr)
        return false;
    const std::int32_t t = slot->type;
    if (t == SlotType::Cable)
        return IsPerNoteModulated(slot->cableTarget);
    if (t == SlotType::Source || t == SlotType::Absent)
        return false;
    if (t == SlotType::Plain)
        return IsPerNoteModulated(slot->modA);
    if ((t >= 1 && t <= 20) || (t >= 23 && t <= 27))
        return true;
    if (t == SlotType::Wobble)
        return any(slot->modA, slot->modB) || IsPerNoteModulated(slot->modC);
    if (t == SlotType::Mux || t == SlotType::Sine || t == SlotType::Saw || t == SlotType::Square)
        return any(slot->modB, slot->modC);
    if (t == SlotType::Invert)
        return IsPerNoteModulated(slot->modB);
    return true;
}

float ParameterSlot::Evaluate(const ParameterSlot* slot, float beat) noexcept
{
    // A cable is per-note exactly when its source is, so one test after the hops suffices.
    slot = FollowCables(slot);
    if (slot == nullptr || IsPerNoteModulated(slot))
        return 0.0f;
    const ParameterSlot& s = *slot;
    const auto input = [beat](const ParameterSlot* child, float own) {
        return Present(child) ? Evaluate(child, beat) : own;
    };
    const auto a = [&] { return input(s.modA, Clamp(s.a, -1.0f, 1.0f)); };
    const auto b = [&] { return input(s.modB, Clamp01(s.b)); };
    const auto c = [&] { return input(s.modC, Clamp01(s.c)); };

    switch (s.type)
    {
    case SlotType::Plain: return a();
    case SlotType::Wobble:
    {
        const float av = a(), bv = b(), cv = c();
        return WobbleValue(s.wobbleTable, static_cast<double>(beat) * 44100.0 * 0.5, av, bv, cv);
    }
    case SlotType::Mux:
    {
        const float av = a(), bv = b();
        return (av + bv) * 0.5f;
    }
    case SlotType::Sine:
    case SlotType::Saw:
    case SlotType::Square:
    {
        const float av = a(), bv = b(), cv = c();
        return BeatShape(s.type, av, bv, cv, beat);
    }
    case SlotType::Invert: return 1.0f - b();
    case SlotType::Source:
    {
        const float level = SourceLevel(s);
        switch (s.sourceMode)
        {
        case 0:
        case 2:
        case 3: return level;
        case 1: return 1.0f - level;
        default: return 0.0f;
        }
    }
    default: return 0.0f;
    }
}

bool EvaluateSlot(const ParameterSlot* slot, const NoteRecord* note, float* out, int count, int sampleIndex,
                  float sampleRate, float beat) noexcept
{
    slot = FollowCables(slot);
    if (slot == nullptr)
        return false;
    const ParameterSlot& s = *slot;
    // Children are evaluated once per call, as the first sample of the run, and only those
    // the type reads.
    const auto input = [&](const ParameterSlot* child, float own) {
        if (!Present(child))
            return own;
        float v = 0.0f;
        return EvaluateSlot(child, note, &v, 1, sampleIndex, sampleRate, beat) ? v : 0.0f;
    };
    const auto a = [&] { return input(s.modA, Clamp(s.a, -1.0f, 1.0f)); };
    const auto b = [&] { return input(s.modB, Clamp01(s.b)); };
    const auto c = [&] { return input(s.modC, Clamp01(s.c)); };
    const auto d = [&] { return input(s.modD, Clamp01(s.d)); };
    const auto fill = [out, count](float v) {
        std::fill(out, out + std::max(count, 0), v);
        return true;
    };

    switch (s.type)
    {
    case SlotType::Plain:
        return fill(ParameterSlot::Evaluate(slot, static_cast<float>(publishedTransport.BeatClock())));
    case SlotType::Strike:
    case SlotType::Pressure:
    case SlotType::Brightness:
    {
        if (note == nullptr)
            return false;
        float x; // the note's measure, scaled so that b + (c - b) * x spans b..c
        if (s.type == SlotType::Strike)
            x = note->startLevel / 127.0f * 2.0f;
        else if (s.type == SlotType::Pressure)
            x = std::max(note->levelRing.Latest(), 1.0f) / 127.0f * 2.0f;
        else
        {
            if (note->age <= 0)
                return false;
            const int m = std::min(note->age, 19);
            float sum = 0.0f;
            for (int k = 0; k < m; ++k)
                sum += note->brightnessRing.Back(k);
            x = sum / static_cast<float>(m) * 2.0f;
        }
        const float bv = b(), cv = c();
        return fill(Clamp01(bv + (cv - bv) * x));
    }
    case SlotType::HalfLevel: return note != nullptr && fill(0.5f);
    case SlotType::NoteFlag: return note != nullptr && fill(static_cast<float>(note->flag ^ 1));
    case SlotType::Ramp:
    {
        const float av = a(), bv = b(), cv = c(), dv = d();
        FillRamp(s, av, bv, cv, dv, out, count, sampleIndex, sampleRate);
        return true;
    }
    case SlotType::Wobble:
    {
        const float av = a(), bv = b(), cv = c();
        FillWobble(s.wobbleTable, av, bv, cv, beat, out, count);
        return true;
    }
    case SlotType::Mux:
    {
        const float av = a(), bv = b();
        return fill((av + bv) * 0.5f);
    }
    case SlotType::Envelope:
    case SlotType::EnvelopeByTime:
    {
        const float bv = b(), cv = c();
        FillEnvelope(s, bv, cv, out, count, sampleIndex, sampleRate);
        return true;
    }
    case SlotType::Sine:
    case SlotType::Saw:
    case SlotType::Square: return fill(ParameterSlot::Evaluate(slot, beat));
    case SlotType::Invert: return fill(1.0f - b());
    case SlotType::PairFirst:
    case SlotType::PairSecond:
    {
        if (note == nullptr || count != 1 || s.tableLength <= 0 || s.pairTable == nullptr)
            return false;
        const std::int32_t entry = ((note->age % s.tableLength) + s.tableLength) % s.tableLength;
        const SlotValuePair& pair = s.pairTable[entry];
        out[0] = s.type == SlotType::PairFirst ? pair.first : pair.second;
        return true;
    }
    case SlotType::Source:
    {
        const float level = SourceLevel(s);
        return fill(s.sourceMode == 1 ? 1.0f - level : level);
    }
    default: return false;
    }
}

} // namespace ambrin
