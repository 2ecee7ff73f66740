#pragma once

// Helpers of the built-in synthesiser tests: MIDI buffers, scripted note frames, a block
// renderer and signal measures (frequency by phase advance, octave checked; RMS; largest
// sample step).

#include "engine/core/NoteFrame.h"
#include "engine/core/NoteRecord.h"
#include "engine/core/SignalValue.h"
#include "engine/processors/Processor2.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <vector>

namespace ambrin::test {

// A MIDI buffer of three-byte messages, all at sample 0.
inline juce::MidiBuffer Midi(std::initializer_list<std::array<int, 3>> messages)
{
    juce::MidiBuffer buffer;
    for (const auto& m : messages)
    {
        const juce::uint8 bytes[3] = {static_cast<juce::uint8>(m[0]), static_cast<juce::uint8>(m[1]),
                                      static_cast<juce::uint8>(m[2])};
        buffer.addEvent(bytes, 3, 0);
    }
    return buffer;
}

// One block of an engine: the messages, then count samples into scratch channels.
template <class Engine>
void RenderEngine(Engine& engine, const juce::MidiBuffer& midi, int count = 256)
{
    std::vector<float> l(static_cast<std::size_t>(count)), r(static_cast<std::size_t>(count));
    engine.Process(l.data(), r.data(), count, midi);
}

// A parameter value and the text a processor shows for it.
struct ParameterTextCase
{
    int index;
    double value;
    const char* text;
};

// Sets each case's value and expects its text.
inline void ExpectParameterTexts(Processor2& p, std::initializer_list<ParameterTextCase> cases)
{
    for (const ParameterTextCase& c : cases)
    {
        p.SetParameter(c.index, c.value);
        EXPECT_EQ(p.GetParameterText(c.index), c.text) << c.index << " at " << c.value;
    }
}

inline float NoteFrequency(double pitch) { return static_cast<float>(440.0 * std::pow(2.0, (pitch - 69.0) / 12.0)); }

inline double Cents(double frequency, double reference) { return 1200.0 * std::log2(frequency / reference); }

// A note frame the test steps by hand, as a tracker would: notes start with age 1, every
// step ages the notes and appends their newest pitch and level.
struct FrameScript
{
    TidewellFrame frame;

    NoteRecord* Find(std::int32_t id)
    {
        for (int i = 0; i < frame.noteCount; ++i)
            if (frame.notes[i].id == id)
                return &frame.notes[i];
        return nullptr;
    }
    void Start(std::int32_t id, float pitch, float strike)
    {
        frame.notes[frame.noteCount++] = NoteRecord::Prefilled(id, pitch, strike);
    }
    void End(std::int32_t id)
    {
        for (int i = 0; i < frame.noteCount; ++i)
            if (frame.notes[i].id == id)
                frame.RemoveNote(i);
    }
    void Bend(std::int32_t id, float pitch)
    {
        if (NoteRecord* r = Find(id))
            r->pitchRing.values[r->pitchRing.index % NoteValueRing::kSize] = pitch;
    }
    // The next frame: every note one frame older.
    void Step()
    {
        for (int i = 0; i < frame.noteCount; ++i)
        {
            NoteRecord& r = frame.notes[i];
            r.pitchRing.Append(r.pitchRing.Latest());
            r.levelRing.Append(r.levelRing.Latest());
            ++r.age;
        }
    }
};

// Renders blocks of a processor: the frame script's frame and a value of blockLength samples,
// collecting both channels.
struct BlockRenderer
{
    explicit BlockRenderer(Processor2& p, int length = 256) : processor(p), blockLength(length)
    {
        value.count = length;
    }

    // One block of the current frame; the script steps afterwards.
    void Block(FrameScript& script)
    {
        value.count = blockLength;
        processor.ProcessAudio(&value, &script.frame);
        const StereoBlock* s = value.AsStereo();
        left.insert(left.end(), s->left, s->left + blockLength);
        right.insert(right.end(), s->right, s->right + blockLength);
        script.Step();
    }
    void Blocks(FrameScript& script, int n)
    {
        for (int i = 0; i < n; ++i)
            Block(script);
    }

    Processor2& processor;
    int blockLength;
    SignalValue value;
    std::vector<float> left;
    std::vector<float> right;
};

// The phase of the component at frequency f of x around sample centre (Hann window of n
// samples), measured against sample 0; NaN when the window leaves x.
inline double PhaseAt(const std::vector<float>& x, double rate, double f, int centre, int n)
{
    std::complex<double> sum = 0.0;
    const int first = centre - n / 2;
    if (first < 0 || first + n > static_cast<int>(x.size()))
        return std::nan("");
    for (int i = 0; i < n; ++i)
    {
        const int k = first + i;
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / n);
        sum += w * x[static_cast<std::size_t>(k)] * std::polar(1.0, -2.0 * std::numbers::pi * f * k / rate);
    }
    return std::arg(sum);
}

inline double WrapPhase(double p) { return std::remainder(p, 2.0 * std::numbers::pi); }

// The energy of x around sample centre at frequency f (Hann window of n samples); 0 when the
// window leaves x.
inline double EnergyAt(const std::vector<float>& x, double rate, double f, int centre, int n)
{
    std::complex<double> sum = 0.0;
    const int first = centre - n / 2;
    if (first < 0 || first + n > static_cast<int>(x.size()) || !(f > 0.0) || f >= rate / 2.0)
        return 0.0;
    for (int i = 0; i < n; ++i)
    {
        const int k = first + i;
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / n);
        sum += w * x[static_cast<std::size_t>(k)] * std::polar(1.0, -2.0 * std::numbers::pi * f * k / rate);
    }
    return std::norm(sum);
}

// Whether the sound of x around centre has its pitch at f and not an octave away: the odd
// multiples of f / 2 (what an octave lower would add) hold less than a quarter of the energy
// of f's harmonics, and f's odd harmonics (which an octave higher would lack) hold at least
// a tenth of its even ones, or the fundamental alone carries more than f / 2 and 2 f.
inline bool PitchIsAt(const std::vector<float>& x, double rate, double f, int centre, int n)
{
    double harmonics = 0.0, odd = 0.0, even = 0.0, between = 0.0;
    for (int k = 1; k <= 8; ++k)
    {
        const double e = EnergyAt(x, rate, k * f, centre, n);
        harmonics += e;
        (k % 2 == 1 ? odd : even) += e;
        if (k % 2 == 1)
            between += EnergyAt(x, rate, k * f / 2.0, centre, n);
    }
    if (!(harmonics > 0.0))
        return false;
    const double fundamental = EnergyAt(x, rate, f, centre, n);
    const bool strongest =
        fundamental > EnergyAt(x, rate, f / 2.0, centre, n) && fundamental > EnergyAt(x, rate, 2.0 * f, centre, n);
    return between < 0.25 * harmonics && (odd >= 0.1 * even || strongest);
}

// The frequency of the strongest component near nominal in x from sample start on, from the
// phase it gains between two windows of the given number of periods: first two periods apart
// (unambiguous within a quarter of nominal), then span seconds apart for precision. Octave
// checked: NaN when the sound there has its pitch an octave (or more) away from nominal, and
// when the windows do not fit into x.
inline double MeasureFrequency(const std::vector<float>& x, double rate, int start, double nominal, double span = 0.08,
                               double periods = 8.0)
{
    const int n = std::max(256, static_cast<int>(periods * rate / nominal));
    const int c1 = start + n / 2;
    double f = nominal;
    for (const double d : {2.0 / nominal, span})
    {
        const int c2 = c1 + static_cast<int>(std::lround(d * rate));
        const double gained = PhaseAt(x, rate, f, c2, n) - PhaseAt(x, rate, f, c1, n);
        f += WrapPhase(gained) / (2.0 * std::numbers::pi * (c2 - c1) / rate);
    }
    // Wide enough to tell f / 2 from its neighbours where x allows, from the first window on.
    const int available = static_cast<int>(x.size()) - start;
    const int wide = std::clamp(static_cast<int>(16.0 * rate / nominal), n, std::max(n, available));
    if (!PitchIsAt(x, rate, f, start + wide / 2, wide))
        return std::nan("");
    return f;
}

inline double Rms(const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
    return std::sqrt(sum / std::max(1, to - from));
}

// The largest step between neighbouring samples of x[from, to).
inline float LargestStep(const std::vector<float>& x, int from, int to)
{
    float step = 0.0f;
    for (int i = std::max(from, 1); i < to; ++i)
        step = std::max(step, std::abs(x[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i - 1)]));
    return step;
}

// The first sample whose magnitude exceeds threshold, or -1.
inline int FirstSoundingSample(const std::vector<float>& x, int from = 0, float threshold = 0.0f)
{
    for (int i = from; i < static_cast<int>(x.size()); ++i)
        if (std::abs(x[static_cast<std::size_t>(i)]) > threshold)
            return i;
    return -1;
}

} // namespace ambrin::test
