/*
 * Plays a sampled piano from MIDI messages. Update turns the current program's values into working
 * coefficients; NoteOn combines these with the controller state to fix a voice's recording, pitch,
 * filter, gains and decay, and Render then only runs the voices and mixes them through the stereo
 * comb. NoteOff changes nothing but a voice's decay factor, so a released note fades until Render
 * retires it. Program and controller changes therefore shape later notes, while width acts on the
 * comb at once.
 */
#include "modules/instruments/Piano.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

using P = PianoProgram;

const P kFactoryPrograms[PianoEngine::kPrograms] = {
    MakeSynthProgram("Bright", {0.5f, 0.5f, 0.5f, 0.5f, 0.803f, 0.251f, 0.333f, 0.5f, 0.33f, 0.5f, 0.246f, 0.5f}),
    MakeSynthProgram("Plain", {0.5f, 0.5f, 0.5f, 0.5f, 0.751f, 0.0f, 0.452f, 0.0f, 0.33f, 0.5f, 0.0f, 0.5f}),
    MakeSynthProgram("Compressed",
                     {0.902f, 0.399f, 0.623f, 0.5f, 1.0f, 0.331f, 0.299f, 0.499f, 0.33f, 0.5f, 0.0f, 0.5f}),
    MakeSynthProgram("Dance",
                     {0.399f, 0.251f, 1.0f, 0.5f, 0.672f, 0.124f, 0.127f, 0.249f, 0.33f, 0.5f, 0.283f, 0.667f}),
    MakeSynthProgram("Concert", {0.648f, 0.5f, 0.5f, 0.5f, 0.298f, 0.602f, 0.55f, 0.85f, 0.356f, 0.5f, 0.339f, 0.66f}),
    MakeSynthProgram("Dark", {0.5f, 0.602f, 0.0f, 0.5f, 0.304f, 0.2f, 0.336f, 0.651f, 0.33f, 0.5f, 0.317f, 0.5f}),
    MakeSynthProgram("School",
                     {0.45f, 0.598f, 0.626f, 0.5f, 0.603f, 0.5f, 0.174f, 0.331f, 0.33f, 0.5f, 0.421f, 0.801f}),
    MakeSynthProgram("Broken", {0.05f, 0.957f, 0.5f, 0.5f, 0.299f, 1.0f, 0.0f, 0.5f, 0.33f, 0.45f, 0.718f, 0.0f}),
};

constexpr float kSilentLevel = 0.0001f;
constexpr int kHighestVelocity = 100;
constexpr int kFirstShiftingVelocity = 40;
constexpr float kMuffReset = 160.0f;
constexpr float kSumLimit = 2.0f;

// A running sum that has run away is silenced.
float Bounded(float sum) noexcept { return sum > -kSumLimit && sum < kSumLimit ? sum : 0.0f; }

} // namespace

const SynthParameterInfo PianoEngine::kParameterInfo[PianoEngine::kParameters] = {
    {"Envelope Decay", "%"},       {"Envelope Release", "%"},    {"Hardness Offset", "%"},
    {"Velocity to Hardness", "%"}, {"Muffling Filter", "%"},     {"Velocity to Muffling", "%"},
    {"Velocity Sensitivity", "%"}, {"Stereo Width", "%"},        {"Polyphony", "voices"},
    {"Fine Tuning", "cents"},      {"Random Detuning", "cents"}, {"Stretch Tuning", "cents"},
};

PianoEngine::PianoEngine() : samples(PianoSampleTable())
{
    // The programs must be in place before one is selected.
    std::copy(std::begin(kFactoryPrograms), std::end(kFactoryPrograms), programs);
    SetProgram(0);
}

void PianoEngine::SetProgram(int index) noexcept { SelectEngineProgram(*this, index); }

void PianoEngine::SetSampleRate(float rate) noexcept
{
    fs = rate;
    iFs = 1.0f / rate;
    comb = PianoComb{};
    // Step wraps its index with this mask, so it must be a power of two less one, below kLength.
    // It is set after the reset, which would put it back to 127.
    comb.mask = rate >= 64001.0f ? 255 : 127;
    Update();
}

void PianoEngine::Update() noexcept
{
    const float* p = programs[currentProgram].values;
    size = static_cast<std::int32_t>(12.0f * p[2] - 6.0f);
    sizevel = 0.12f * p[3];
    muffvel = 5.0f * p[5] * p[5];
    velsens = 1.0f + 2.0f * p[6];
    // Bends the low end down without a jump: 0 gives 0.25, and at 0.25 both formulas give 1.5.
    if (p[6] < 0.25f)
        velsens -= 0.75f - 3.0f * p[6];
    fine = p[9] - 0.5f;
    random = 0.077f * p[10] * p[10];
    stretch = (p[11] - 0.5f) * 0.000434f;
    width = p[7] * p[7];
    trim = 1.5f - 0.79f * width;
    cdep = std::min(0.03f, 0.04f * p[7]);
    poly = kVoices;
}

void PianoEngine::NoteOn(int note, int velocity) noexcept
{
    const float* p = programs[currentProgram].values;
    const int v = std::min(velocity, kHighestVelocity);

    const int vl = TakeSampledVoice(voices, activeVoices, poly);
    PianoVoice& voice = voices[vl];

    const int k = (note - 60) * (note - 60);
    // Detuning in semitones, repeatable because it depends on the note alone: note 64 gives k =
    // 16, 16 % 13 = 3, so -3.5 × random.
    float t = (static_cast<float>(k % 13) - 6.5f) * random + fine;
    if (note > 60)
        t += static_cast<float>(k) * stretch;

    // A positive offset extends each keygroup upwards, so a harder note plays a lower recording
    // faster. Note 62 takes root 64 at offset 0, but root 60 at offset 3.
    int offset = size;
    if (v > kFirstShiftingVelocity)
        offset += static_cast<int>(static_cast<float>(v - kFirstShiftingVelocity) * sizevel);
    int g = 0;
    while (g < kPianoKeygroups - 1 && keygroups[g].highest + offset < note)
        ++g;

    t += static_cast<float>(note - keygroups[g].root);
    // A 16.16 fixed-point step; 0.05776 is ln 2 / 12. An untransposed root at 44,100 Hz steps
    // 32768, half a recorded sample per output sample.
    voice.cursor.delta = static_cast<std::int32_t>(std::exp(0.05776226505 * t) * kPianoSampleRate / fs * 65536.0);
    voice.cursor.frac = 0;
    voice.cursor.pos = keygroups[g].start;
    voice.cursor.end = keygroups[g].end;
    voice.cursor.loop = keygroups[g].loop;

    voice.env = (0.5f + velsens) * std::pow(0.0078f * static_cast<float>(v), velsens);

    // The note sets the floor (70 for note 60) and 210 is the ceiling, at which the coefficient is
    // exactly 1 at 44,100 Hz.
    const float cutoff = std::min(210.0f, std::max(55.0f + 0.25f * static_cast<float>(note),
                                                   50.0f + p[4] * p[4] * muff + muffvel * static_cast<float>(v - 64)));
    voice.ff = cutoff * cutoff / fs;
    voice.f0 = 0.0f;
    voice.f1 = 0.0f;
    voice.note = note;

    // The gains always add up to 2w: note 70 with cdep 0.02 gets 1.2w on the right and 0.8w on the
    // left.
    const int n = std::clamp(note, 12, 108);
    const float w = volume * trim;
    voice.rightGain = w * (1.0f + static_cast<float>(n - 60) * cdep);
    voice.leftGain = 2.0f * w - voice.rightGain;

    float d = 2.0f * p[0];
    if (d < 1.0f)
        d += 0.25f - 0.5f * p[0];
    // The inner exponential is a decay rate per second, so the fade lasts equally long at any
    // sample rate. Note 60 with d = 1 gives e^0.38, about 1.46 per second; notes below 44 decay
    // like 44.
    voice.dec = static_cast<float>(std::exp(-std::exp(0.033 * std::max(n, 44) - 0.6 - d) / fs));
}

void PianoEngine::NoteOff(int note) noexcept
{
    if (note >= kFirstUndampedNote)
        return;
    const float release = programs[currentProgram].values[1];
    // Every voice holding the note is released, including those left from repeated strikes.
    for (PianoVoice& v : voices)
        if (v.note == note)
            v.dec = static_cast<float>(std::exp(-std::exp(2.0 + 0.017 * note - 2.0 * release) / fs));
}

void PianoEngine::HandleMidi(const std::uint8_t* data, int length) noexcept
{
    if (length < 3)
        return;
    const int d1 = data[1] & 0x7F;
    const int d2 = data[2] & 0x7F;
    switch (data[0] & 0xF0)
    {
    case 0x90:
        if (d2 > 0)
            NoteOn(d1, d2);
        else
            NoteOff(d1);
        break;
    case 0x80: NoteOff(d1); break;
    case 0xB0:
        // Raising controller 1 or 67 lowers muff, from 161.29 at 0 to 0 at 127, and so darkens the
        // notes struck afterwards.
        if (d1 == 1 || d1 == 67)
            muff = 0.01f * static_cast<float>((127 - d2) * (127 - d2));
        else if (d1 == 7)
            volume = 0.00002f * static_cast<float>(d2 * d2);
        else if (d1 >= 123)
        {
            // Fades instead of cutting, undamped notes included: 0.99 per sample takes an envelope
            // of 1 to 0.0001 in about 917 samples.
            for (PianoVoice& v : voices)
                v.dec = 0.99f;
            muff = kMuffReset;
        }
        break;
    default: break;
    }
}

void PianoEngine::Render(float* left, float* right, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        float l = 0.0f;
        float r = 0.0f;
        for (int i = 0; i < activeVoices; ++i)
        {
            PianoVoice& v = voices[i];
            const float x = static_cast<float>(v.cursor.Next(samples)) * v.env / 32768.0f;
            v.env *= v.dec;
            // The one-pole filter is fed the sum of this input and the last, which cancels the
            // highest frequency and doubles a steady level.
            v.f0 += v.ff * (v.f1 + x - v.f0);
            v.f1 = x;
            l = Bounded(l + v.leftGain * v.f0);
            r = Bounded(r + v.rightGain * v.f0);
        }
        // Added on one side and taken from the other, the comb cancels when the channels are
        // summed to mono.
        const float c = width * comb.Step(l + r);
        left[n] = l + c;
        right[n] = r - c;
    }

    // Retiring waits until the block is done, as the loop above relies on activeVoices and the
    // voices' places staying fixed.
    RetireSilentVoices(voices, activeVoices, kSilentLevel);
}

void PianoEngine::ParameterDisplay(int index, float p, char* text) noexcept
{
    switch (index)
    {
    case 2:
    case 9:
    case 11: FormatParameterDisplay(text, "%+.1f", 100.0 * p - 50.0); break;
    // Shown reversed, since a higher value opens the filter: 0.803 reads as 20.
    case 4: FormatParameterDisplay(text, "%.0f", 100.0 - 100.0 * p); break;
    case 7: FormatParameterDisplay(text, "%.0f", 200.0 * p); break;
    case 8: FormatParameterDisplay(text, "%d", kVoices); break;
    case 10: FormatParameterDisplay(text, "%.1f", 50.0 * p * p); break;
    default: FormatParameterDisplay(text, "%.0f", 100.0 * p); break;
    }
}

} // namespace ambrin
