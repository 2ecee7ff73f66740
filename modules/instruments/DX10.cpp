/*
 * A two-operator FM synthesiser in which a sine modulator bends the phase of a polynomial carrier.
 * Update turns the current program's 0 to 1 values into per-sample factors, NoteOn copies them
 * into a voice, and Render advances the voices and mixes them to both channels. HandleMidi feeds
 * notes, bends, controllers and program changes into that state. Factors copied at note start stay
 * with the voice, whereas fine tune, velocity response and level are read from the program at
 * NoteOn.
 */
#include "modules/instruments/DX10.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

using P = DX10Program;

// The factory programs, values in parameter order.
const P kFactoryPrograms[DX10::kPrograms] = {
    MakeSynthProgram("E.Piano Pad", {0.0f, 0.7f, 0.4f, 0.23f, 0.184f, 0.27f, 0.474f, 0.224f, 0.8f, 0.974f, 0.25f, 0.5f,
                                     0.5f, 0.428f, 0.836f, 0.5f}),
    MakeSynthProgram("Bright E.Piano", {0.0f, 0.65f, 0.441f, 0.842f, 0.329f, 0.23f, 0.8f, 0.05f, 0.8f, 0.9f, 0.0f, 0.5f,
                                        0.5f, 0.447f, 0.0f, 0.414f}),
    MakeSynthProgram("Jazz E.Piano", {0.0f, 0.5f, 0.1f, 0.671f, 0.0f, 0.441f, 0.336f, 0.243f, 0.8f, 0.5f, 0.0f, 0.5f,
                                      0.5f, 0.178f, 0.0f, 0.5f}),
    MakeSynthProgram("Soft Chimes", {0.4f, 0.6f, 0.65f, 0.76f, 0.0f, 0.39f, 0.25f, 0.16f, 0.9f, 0.5f, 0.362f, 0.5f,
                                     0.5f, 0.401f, 0.296f, 0.493f}),
    MakeSynthProgram("Chiff Organ", {0.6f, 0.99f, 0.4f, 0.32f, 0.283f, 0.57f, 0.3f, 0.05f, 0.24f, 0.5f, 0.138f, 0.5f,
                                     0.5f, 0.283f, 0.822f, 0.5f}),
    MakeSynthProgram("Tinkle", {0.0f, 0.5f, 0.65f, 0.368f, 0.651f, 0.395f, 0.55f, 0.257f, 0.9f, 0.5f, 0.3f, 0.8f, 0.5f,
                                0.0f, 0.414f, 0.5f}),
    MakeSynthProgram("Space Pad", {0.0f, 0.7f, 0.52f, 0.23f, 0.197f, 0.52f, 0.72f, 0.28f, 0.73f, 0.5f, 0.25f, 0.5f,
                                   0.5f, 0.336f, 0.428f, 0.5f}),
    MakeSynthProgram("Harp", {0.0f, 0.5f, 0.7f, 0.16f, 0.0f, 0.158f, 0.349f, 0.0f, 0.28f, 0.9f, 0.0f, 0.618f, 0.5f,
                              0.401f, 0.0f, 0.5f}),
    MakeSynthProgram("FM Guitar", {0.0f, 0.5f, 0.1f, 0.39f, 0.0f, 0.49f, 0.25f, 0.25f, 0.8f, 0.5f, 0.0f, 0.5f, 0.5f,
                                   0.263f, 0.145f, 0.5f}),
    MakeSynthProgram("FM Trumpet", {0.0f, 0.99f, 0.1f, 0.23f, 0.0f, 0.0f, 0.2f, 0.45f, 0.8f, 0.0f, 0.112f, 0.6f, 0.5f,
                                    0.711f, 0.0f, 0.401f}),
    MakeSynthProgram("Horn", {0.28f, 0.99f, 0.28f, 0.23f, 0.0f, 0.18f, 0.4f, 0.3f, 0.8f, 0.5f, 0.0f, 0.4f, 0.5f, 0.217f,
                              0.48f, 0.5f}),
    MakeSynthProgram("Reed 1", {0.22f, 0.99f, 0.25f, 0.17f, 0.0f, 0.24f, 0.31f, 0.257f, 0.9f, 0.757f, 0.0f, 0.5f, 0.5f,
                                0.697f, 0.803f, 0.5f}),
    MakeSynthProgram("Reed 2", {0.22f, 0.99f, 0.25f, 0.45f, 0.07f, 0.24f, 0.31f, 0.36f, 0.9f, 0.5f, 0.211f, 0.5f, 0.5f,
                                0.184f, 0.0f, 0.414f}),
    MakeSynthProgram("Violin", {0.697f, 0.99f, 0.421f, 0.23f, 0.138f, 0.75f, 0.39f, 0.513f, 0.8f, 0.316f, 0.467f,
                                0.678f, 0.5f, 0.743f, 0.757f, 0.487f}),
    MakeSynthProgram("Chunky Bass", {0.0f, 0.4f, 0.0f, 0.28f, 0.125f, 0.474f, 0.25f, 0.1f, 0.5f, 0.5f, 0.0f, 0.4f, 0.5f,
                                     0.579f, 0.592f, 0.5f}),
    MakeSynthProgram("E.Bass", {0.23f, 0.5f, 0.1f, 0.395f, 0.0f, 0.388f, 0.092f, 0.25f, 0.15f, 0.5f, 0.2f, 0.2f, 0.5f,
                                0.178f, 0.822f, 0.5f}),
    MakeSynthProgram("Thick Bass", {0.0f, 0.6f, 0.4f, 0.17f, 0.145f, 0.29f, 0.35f, 0.1f, 0.9f, 0.5f, 0.0f, 0.4f, 0.5f,
                                    0.441f, 0.309f, 0.5f}),
    MakeSynthProgram("Sine Bass", {0.0f, 0.6f, 0.49f, 0.17f, 0.151f, 0.099f, 0.4f, 0.0f, 0.9f, 0.5f, 0.0f, 0.4f, 0.5f,
                                   0.118f, 0.013f, 0.5f}),
    MakeSynthProgram("Upright Bass 1", {0.3f, 0.5f, 0.4f, 0.28f, 0.0f, 0.18f, 0.54f, 0.0f, 0.7f, 0.5f, 0.0f, 0.4f, 0.5f,
                                        0.296f, 0.033f, 0.5f}),
    MakeSynthProgram("Upright Bass 2", {0.3f, 0.5f, 0.4f, 0.36f, 0.0f, 0.461f, 0.07f, 0.07f, 0.7f, 0.5f, 0.0f, 0.4f,
                                        0.5f, 0.546f, 0.467f, 0.5f}),
    MakeSynthProgram("Harmonics", {0.0f, 0.5f, 0.5f, 0.28f, 0.0f, 0.33f, 0.2f, 0.0f, 0.7f, 0.5f, 0.0f, 0.5f, 0.5f,
                                   0.151f, 0.079f, 0.5f}),
    MakeSynthProgram("Scratch", {0.0f, 0.5f, 0.0f, 0.0f, 0.24f, 0.58f, 0.63f, 0.0f, 0.0f, 0.5f, 0.0f, 0.6f, 0.5f,
                                 0.816f, 0.243f, 0.5f}),
};

// Voices at or below this envelope level are not rendered, and Render zeroes those below it at the
// end of a block.
constexpr float kSilentLevel = 0.0003f;

// exp(-T * exp(x)) in double precision, stored as float.
float DecayFactor(double T, double x) noexcept { return static_cast<float>(std::exp(-T * std::exp(x))); }

// Squaring gives finer control over low ratios: 0.5 yields 10 and 1.0 yields 40.
float CoarseRatio(float p) noexcept { return std::floor(40.1f * p * p); }

// The lower half glides from 0 to just under 0.05; the upper half picks fixed fractions. For p =
// 0.6, int(5.34) = 5 selects one third.
float FineRatio(float p) noexcept
{
    if (p < 0.5f)
        return 0.2f * p * p;
    switch (static_cast<int>(8.9f * p))
    {
    case 4: return 0.25f;
    case 5: return 0.33333334f;
    case 6: return 0.5f;
    case 7: return 0.6666667f;
    default: return 0.75f;
    }
}

} // namespace

const SynthParameterInfo DX10::kParameterInfo[DX10::kParameters] = {
    {"Attack  ", "%"},     {"Decay   ", "%"}, {"Release ", "%"}, {"Coarse  ", "ratio"},
    {"Fine    ", "ratio"}, {"Mod Init", "%"}, {"Mod Dec ", "%"}, {"Mod Sus ", "%"},
    {"Mod Rel ", "%"},     {"Mod Vel ", "%"}, {"Vibrato ", "%"}, {"Octave  ", ""},
    {"FineTune", "cents"}, {"Waveform", "%"}, {"Mod Thru", "%"}, {"LFO Rate", "Hz"},
};

DX10::DX10()
{
    std::copy(std::begin(kFactoryPrograms), std::end(kFactoryPrograms), programs);
    SetProgram(0);
}

void DX10::SetProgram(int index) noexcept { SelectEngineProgram(*this, index); }

void DX10::SetSampleRate(float rate) noexcept
{
    Fs = rate;
    Update();
}

// Everything here depends on the sample rate or the current program, so it has to run again after
// either changes.
void DX10::Update() noexcept
{
    const float* p = programs[currentProgram].values;
    const double T = 1.0 / Fs;
    catt = 1.0f - DecayFactor(T, 8.0 - 8.0 * p[0]);
    // Above 0.98 the factor is exactly 1, so the note holds its level until it is released.
    cdec = p[1] > 0.98f ? 1.0f : DecayFactor(T, 5.0 - 8.0 * p[1]);
    crel = DecayFactor(T, 5.0 - 5.0 * p[2]);
    rati = CoarseRatio(p[3]);
    ratf = FineRatio(p[4]);
    // The carrier phase covers 2 per cycle, so with this factor a coarse ratio of 2 and a fine
    // ratio of 0 put the modulator at the carrier's own frequency.
    ratio = 1.5707964f * (rati + ratf);
    depth = 0.0002f * p[5] * p[5];
    mdec = 1.0f - DecayFactor(T, 6.0 - 7.0 * p[6]);
    dept2 = 0.0002f * p[7] * p[7];
    mrel = 1.0f - DecayFactor(T, 5.0 - 8.0 * p[8]);
    velsens = p[9];
    vibrato = 0.001f * p[10] * p[10];
    // The octave setting moves in whole steps: 0.5 gives floor(3.45) - 2 = 1, a doubling that
    // matches the carrier's phase span of 2 per cycle.
    tune = static_cast<float>(8.175798915644 * T * std::pow(2.0, std::floor(6.9 * p[11]) - 2.0));
    rich = 0.5f - 3.0f * p[13] * p[13];
    modmix = 0.25f * p[14] * p[14];
    // 628.3 is 2 pi times 100, for an LFO that Render steps about every 100 samples. A setting of
    // 0.5 gives 25 * 0.25 = 6.25 Hz.
    dlfo = 628.3f * static_cast<float>(T) * 25.0f * p[15] * p[15];
}

// Starts the release from the level now heard: env takes over cenv, and an attack factor of 1
// makes cenv follow it directly. A note released during its attack thus does not jump up to the
// full level first.
void DX10::Release(DX10Voice& v) const noexcept
{
    v.cdec = crel;
    v.env = v.cenv;
    v.catt = 1.0f;
    v.mlev = 0.0f;
    v.mdec = mrel;
}

// Velocity 0 means release. A new note restarts the oscillators and envelopes but not v.level,
// which glides from the voice's previous value to the new target.
void DX10::NoteOn(int note, int velocity) noexcept
{
    const float* p = programs[currentProgram].values;
    if (velocity > 0)
    {
        DX10Voice& v = voices[QuietestVoice(voices, 1.0f)];

        // The factor is ln 2 / 12, one semitone, and p[12] shifts by up to one semitone either
        // way. Note 69 with p[12] and the octave at 0.5 and no bend gives 440 Hz, a step of 880 /
        // Fs.
        float l = std::exp(0.057762265f * (static_cast<float>(note) + 2.0f * p[12] - 1.0f));
        v.note = note;
        v.car = 0.0f;
        v.dcar = tune * pbend * l;

        // The cap stops modulation depth from growing with pitch above roughly note 67. Velocity
        // 64 gives the factor 64 at any sensitivity; 127 at sensitivity 0.5 gives 95.5.
        l = std::min(l, 50.0f) * (64.0f + velsens * static_cast<float>(velocity - 64));
        v.menv = depth * l;
        v.mlev = dept2 * l;
        v.mdec = mdec;

        const float w = ratio * v.dcar;
        // Seeds the sine recurrence x = 2 cos(w) * mod0 - mod1. The first results are -sin(w) and
        // -sin(2w), so no sine has to be computed per sample.
        v.mod0 = 0.0f;
        v.mod1 = std::sin(w);
        v.dmod = 2.0f * std::cos(w);

        v.env = static_cast<float>(velocity + 10) * ((1.5f - p[13]) * volume);
        v.catt = catt;
        v.cenv = 0.0f;
        v.cdec = cdec;
        v.levelTarget = static_cast<float>(velocity) / 127.0f;
        return;
    }
    for (DX10Voice& v : voices)
        if (v.note == note)
        {
            // While the pedal is down the voice keeps sounding and only swaps its note for the
            // shared marker, by which the pedal's release finds it later.
            if (sustain == 0)
                Release(v);
            else
                v.note = kSustainedNote;
        }
}

void DX10::HandleMidi(const std::uint8_t* data, int length) noexcept
{
    // A program change needs two bytes and the rest three, so shorter messages are dropped before
    // their missing bytes are read. The channel bits are masked off, so messages on any channel
    // are played.
    if (length < 2)
        return;
    const int status = data[0] & 0xF0;
    if (status == 0xC0)
    {
        if (data[1] < kPrograms)
            SetProgram(data[1]);
        return;
    }
    if (length < 3)
        return;
    const int d1 = data[1] & 0x7F;
    const int d2 = data[2] & 0x7F;
    switch (status)
    {
    case 0x90: NoteOn(d1, d2); break;
    case 0x80: NoteOn(d1, 0); break;
    case 0xE0:
    {
        const int v = d1 + 128 * d2 - 8192;
        // Separate slopes make both ends two semitones: -8192 gives about 0.891 and 8191 about
        // 1.122. Voices already sounding keep the step NoteOn gave them.
        pbend = 1.0f + static_cast<float>(v) * (v <= 0 ? 1.3318e-5f : 1.4951e-5f);
        break;
    }
    case 0xB0:
        if (d1 == 1)
            modwhl = static_cast<float>(d2 * d2) * 5e-8f;
        else if (d1 == 7)
            volume = static_cast<float>(d2 * d2) * 3.5e-7f;
        else if (d1 == 64)
        {
            // Pedal values from 64 up count as down. The new state must be stored before NoteOn
            // runs, or the held voices would just be marked again instead of released.
            sustain = d2 & 0x40;
            if (sustain == 0)
                NoteOn(kSustainedNote, 0);
        }
        else if (d1 >= 123)
        {
            for (DX10Voice& v : voices)
                v.cdec = 0.99f;
            sustain = 0;
        }
        break;
    default: break;
    }
}

void DX10::Render(float* left, float* right, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        if (K >= 1)
            --K;
        else
        {
            // The second line uses the value the first has just updated; this keeps the sine's
            // amplitude from growing. MW holds its value until the next step, 101 samples later.
            lfo0 += dlfo * lfo1;
            lfo1 -= dlfo * lfo0;
            MW = lfo1 * (modwhl + vibrato);
            K = 100;
        }

        float o = 0.0f;
        for (DX10Voice& v : voices)
        {
            // Written as a negation so that a NaN envelope is skipped too.
            if (!(v.env > kSilentLevel))
                continue;
            const float e = v.env;
            v.env = e * v.cdec;
            // cenv chases the decaying env, which forms the attack; it uses the level from before
            // this sample's decay.
            v.cenv += v.catt * (e - v.cenv);
            const float x = v.dmod * v.mod0 - v.mod1;
            v.mod1 = v.mod0;
            v.mod0 = x;
            v.menv += v.mdec * (v.mlev - v.menv);
            float y = v.car + v.dcar + x * v.menv + MW;
            // Modulation and vibrato are added to the carrier step, so the phase can leave its
            // range on either side and has to be brought back into -1 to 1.
            while (y > 1.0f)
                y -= 2.0f;
            while (y < -1.0f)
                y += 2.0f;
            v.car = y;
            v.level = static_cast<float>(0.97 * v.level + 0.03 * v.levelTarget);
            // At y = 1 and y = -1 the polynomial is zero whatever rich is, so wrapping the phase
            // causes no step in the waveform.
            o += v.cenv * v.level * (modmix * v.mod1 + (y + y * y * y * (rich * y * y - 1.0f - rich)));
        }
        left[n] = o;
        right[n] = o;
    }

    activeVoices = kVoices;
    for (DX10Voice& v : voices)
    {
        if (v.env < kSilentLevel)
        {
            v.env = 0.0f;
            v.cenv = 0.0f;
            --activeVoices;
        }
        if (v.menv < kSilentLevel)
        {
            // Clearing the target along with the level keeps the modulation envelope at rest until
            // the voice's next note.
            v.menv = 0.0f;
            v.mlev = 0.0f;
        }
    }
}

void DX10::Silence(float* left, float* right, int count) noexcept
{
    std::fill(left, left + count, 0.0f);
    std::fill(right, right + count, 0.0f);
}

void DX10::ParameterDisplay(int index, float p, char* text) noexcept
{
    switch (index)
    {
    case 3: FormatParameterDisplay(text, "%.0f", static_cast<double>(CoarseRatio(p))); break;
    case 4: FormatParameterDisplay(text, "%.3f", static_cast<double>(FineRatio(p))); break;
    // Subtracts 3 where Update subtracts 2, because the extra octave there only serves the
    // carrier's phase span; 0.5 therefore reads 0.
    case 11: FormatParameterDisplay(text, "%d", static_cast<int>(6.9f * p) - 3); break;
    case 12: FormatParameterDisplay(text, "%.0f", 200.0 * p - 100.0); break;
    case 15: FormatParameterDisplay(text, "%.2f", 25.0 * p * p); break;
    default: FormatParameterDisplay(text, "%.0f", 100.0 * p); break;
    }
}

} // namespace ambrin
