/*
 * Turns a key press into a pitched playback of one recording and mixes the sounding voices to
 * stereo. Update derives coefficients from the current program; NoteOn fixes pitch, level, panning
 * and decay in the voice, so later changes to those settings reach new notes. Overdrive, treble
 * and modulation are shared and read by Render, so they also affect notes already sounding.
 * HandleMidi acts at once and expresses a key release as NoteOn with velocity 0.
 */
#include "modules/instruments/EPiano.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

using P = EPianoProgram;

const P kFactoryPrograms[mdaEPiano::kPrograms] = {
    MakeSynthProgram("Plain", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.146f, 0.0f}),
    MakeSynthProgram("Bright", {0.5f, 0.5f, 1.0f, 0.8f, 0.5f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.146f, 0.5f}),
    MakeSynthProgram("Mellow", {0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.246f, 0.0f}),
    MakeSynthProgram("Autopan", {0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.246f, 0.0f}),
    MakeSynthProgram("Tremolo", {0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.246f, 0.0f}),
};

constexpr float kSilentLevel = 0.0001f;

// Exponential, so equal knob travel multiplies the rate equally: 0 gives about 0.07 Hz, 0.65 about
// 4.2 and 1 about 37.
float LfoRate(float p) noexcept { return std::exp(6.22f * p - 2.61f); }

} // namespace

const SynthParameterInfo mdaEPiano::kParameterInfo[mdaEPiano::kParameters] = {
    {"Envelope Decay", "%"},  {"Envelope Release", "%"},    {"Hardness", "%"},
    {"Treble Boost", "%"},    {"Modulation", "%"},          {"LFO Rate", "Hz"},
    {"Velocity Sense", "%"},  {"Stereo Width", "%"},        {"Polyphony", "voices"},
    {"Fine Tuning", "cents"}, {"Random Detuning", "cents"}, {"Overdrive", "%"},
};

mdaEPiano::mdaEPiano() : samples(EPianoSampleTable())
{
    std::copy(std::begin(kFactoryPrograms), std::end(kFactoryPrograms), programs);
    SetProgram(0);
}

void mdaEPiano::SetProgram(int index) noexcept { SelectEngineProgram(*this, index); }

void mdaEPiano::SetSampleRate(float rate) noexcept
{
    Fs = rate;
    // The reciprocal must be set before Update, which derives the treble coefficient from it.
    // Sounding voices keep the decay computed at their note's start.
    iFs = 1.0f / rate;
    dlfo = 6.283f * iFs * LfoRate(programs[currentProgram].values[5]);
    Update();
}

void mdaEPiano::SetModulationDepths(float depth) noexcept
{
    lmod = depth;
    // Opposite signs move the sound between the channels, equal signs make both swell together.
    // The program picks the kind even when the depth comes from the modulation wheel.
    rmod = programs[currentProgram].values[4] < 0.5f ? -depth : depth;
}

void mdaEPiano::Update() noexcept
{
    const float* p = programs[currentProgram].values;
    // Shifts the zone limits by -6 to 6 keys. A positive shift keeps a note in a lower zone, whose
    // recording is then transposed further up.
    size = static_cast<std::int32_t>(12.0f * p[2] - 6.0f);
    // Runs from -1 through 0 at the middle to 3. At -1 Render's shelf leaves just the low-passed
    // signal, at 0 it changes nothing.
    treb = 4.0f * p[3] * p[3] - 1.0f;
    tfrq = 1.0f - std::exp(-iFs * (p[3] > 0.5f ? 14000.0f : 5000.0f));
    SetModulationDepths(2.0f * p[4] - 1.0f);
    dlfo = 6.283f * iFs * LfoRate(p[5]);
    velsens = 1.0f + 2.0f * p[6];
    // Steepens the bottom quarter down to 0.25 at zero; both formulas meet at 1.5 when p[6] is
    // 0.25.
    if (p[6] < 0.25f)
        velsens -= 0.75f - 3.0f * p[6];
    width = 0.03f * p[7];
    poly = kVoices;
    fine = p[9] - 0.5f;
    random = 0.077f * p[10] * p[10];
    overdrive = 1.8f * p[11];
}

void mdaEPiano::NoteOn(int note, int velocity) noexcept
{
    const float* p = programs[currentProgram].values;
    if (velocity <= 0)
    {
        // The voice keeps its note and fades at the release rate until Render retires it; higher
        // keys fade faster.
        for (EPianoVoice& v : voices)
            if (v.note == note)
                v.dec = static_cast<float>(std::exp(-iFs * std::exp(6.0 + 0.01 * note - 5.0 * p[1])));
        return;
    }

    const int vl = TakeSampledVoice(voices, activeVoices, poly);
    EPianoVoice& v = voices[vl];

    // A repeatable scatter per key, not a random draw: key 64 gives 16 % 13 = 3, so -3.5 times
    // random semitones.
    const int k = (note - 60) * (note - 60);
    float l = fine + random * (static_cast<float>(k % 13) - 6.5f);

    // Entries come in threes, one per velocity layer. The last zone must reach the highest note
    // even with size at -6, since nothing else ends the scan.
    int z = 0;
    while (note > keygroups[z].highest + size)
        z += 3;

    l += static_cast<float>(note - keygroups[z].root);
    // The constant is ln 2 / 12, so l counts semitones. At a 32000 Hz output and l = 0 the step is
    // 1, stored as 65536.
    const double step = (32000.0f * iFs) * std::exp(0.05776226505 * l);
    v.cursor.delta = static_cast<std::int32_t>(65536.0 * step);
    v.cursor.frac = 0;

    // Layers are 1 to 48, 49 to 80 and above; velocity 90 passes both tests and takes the third
    // entry.
    if (velocity > 48)
        ++z;
    if (velocity > 80)
        ++z;
    v.cursor.pos = keygroups[z].start;
    v.cursor.end = keygroups[z].end - 1;
    v.cursor.loop = keygroups[z].loop;

    v.env = (3.0f + 2.0f * velsens) * std::pow(0.0078f * static_cast<float>(velocity), velsens);
    if (note > 60)
        v.env *= std::exp(0.01f * static_cast<float>(60 - note));

    v.note = note;
    const int n = std::clamp(note, 12, 108);
    // The two gains sum to twice the volume. With p[7] at 0.5, key 108 gets 1.72 times the volume
    // right and 0.28 left.
    v.outr = volume + volume * width * static_cast<float>(n - 60);
    v.outl = 2.0f * volume - v.outr;
    // Keys below 44 share one decay. Key 60 with p[0] at 0.5 has a time constant of about 1.2
    // seconds.
    v.dec = static_cast<float>(std::exp(-iFs * std::exp(-1.0 + 0.03 * std::max(n, 44) - 2.0 * p[0])));
}

void mdaEPiano::HandleMidi(const std::uint8_t* data, int length) noexcept
{
    if (length < 3)
        return;
    const int d1 = data[1] & 0x7F;
    const int d2 = data[2] & 0x7F;
    switch (data[0] & 0xF0)
    {
    case 0x90: NoteOn(d1, d2); break;
    case 0x80: NoteOn(d1, 0); break;
    case 0xB0:
        if (d1 == 7)
            volume = static_cast<float>(d2 * d2) * 2e-5f;
        else if (d1 == 1)
        {
            // Positions 0 to 6 stay under the threshold and leave the depths as they are.
            modwhl = 0.0078f * static_cast<float>(d2);
            if (modwhl > 0.05f)
                SetModulationDepths(modwhl);
        }
        else if (d1 >= 123)
            for (EPianoVoice& v : voices)
                v.dec = 0.99f;
        break;
    default: break;
    }
}

void mdaEPiano::Render(float* left, float* right, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        float l = 0.0f;
        float r = 0.0f;
        for (int i = 0; i < activeVoices; ++i)
        {
            EPianoVoice& v = voices[i];
            float x = v.env * static_cast<float>(v.cursor.Next(samples)) / 32768.0f;
            v.env *= v.dec;
            if (x > 0.0f)
            {
                // Bends positive samples alone, which makes the wave asymmetric; the floor at -env
                // stops the square term from running away on loud input.
                x -= overdrive * x * x;
                if (x < -v.env)
                    x = -v.env;
            }
            l += v.outl * x;
            r += v.outr * x;
        }

        tl += tfrq * (l - tl);
        tr += tfrq * (r - tr);
        l += treb * (l - tl);
        r += treb * (r - tr);

        // The second line must use the new lfo0: updating both from old values would make the
        // oscillation grow steadily.
        lfo0 += dlfo * lfo1;
        lfo1 -= dlfo * lfo0;
        left[n] = l + l * lmod * lfo1;
        right[n] = r + r * rmod * lfo1;
    }

    // Clears tiny filter remainders that would otherwise linger as slow denormal numbers.
    if (std::fabs(tl) < 1.0e-10f)
        tl = 0.0f;
    if (std::fabs(tr) < 1.0e-10f)
        tr = 0.0f;

    RetireSilentVoices(voices, activeVoices, kSilentLevel);
}

void mdaEPiano::ParameterDisplay(int index, float p, char* text) noexcept
{
    switch (index)
    {
    case 2:
    case 3:
    case 9: FormatParameterDisplay(text, "%.0f", 100.0 * p - 50.0); break;
    case 4:
        // 0.75 reads "Trem 50" and 0.25 reads "Pan 50", matching the sign rule in
        // SetModulationDepths.
        if (p > 0.5f)
            FormatParameterDisplay(text, "Trem %.0f", 200.0 * p - 100.0);
        else
            FormatParameterDisplay(text, "Pan %.0f", 100.0 - 200.0 * p);
        break;
    case 5: FormatParameterDisplay(text, "%.2f", static_cast<double>(LfoRate(p))); break;
    case 7: FormatParameterDisplay(text, "%.0f", 200.0 * p); break;
    case 8: FormatParameterDisplay(text, "%d", kVoices); break;
    case 10: FormatParameterDisplay(text, "%.1f", 50.0 * p * p); break;
    case 11: FormatParameterDisplay(text, "%.1f", 100.0 * p); break;
    default: FormatParameterDisplay(text, "%.0f", 100.0 * p); break;
    }
}

} // namespace ambrin
