/*
 * Synthesizes notes by subtracting one band-limited oscillator from another and passing the result
 * through a resonant low-pass filter for each voice. Program values are stored atomically, and
 * Update turns them into the coefficients used for sound, so it has to run after a value or
 * program change. HandleMidi applies controllers at once but queues notes; Render plays the queue
 * through NoteOn and NoteOff before its first sample, then advances the voices. Envelope levels
 * link the two sides: NoteOn and NoteOff set targets, and Render moves towards them and retires
 * quiet voices.
 */
#include "modules/instruments/JX10Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ambrin {

namespace {

constexpr float kPi = 3.1415926535897932f;
constexpr float kTwoPi = 6.2831853071795864f;
// Render skips voices at or below this envelope level, so NoteOn has to lift a new voice above it.
constexpr float kSilent = 0.001f;

// Mode bits.
constexpr int kMono = 4;
constexpr int kGlide = 2;
// Counts just when kGlide is set too; without it, a glide takes place only while another key is
// held.
constexpr int kGlideAlways = 1;

// The rate of a one-pole step that covers a time constant given by value in a scale of the
// knob, per sample (or per recompute step with steps 32).
float Rate(double ifs, double steps, double offset, double slope, float value)
{
    // Larger knob values give slower steps: with offset 5.5 and slope 7.5 the time constant runs
    // from about 4 ms at 0 to 7.4 s at 1. The exact exponential keeps the step between 0 and 1, so
    // an envelope cannot overshoot its target.
    return static_cast<float>(1.0 - std::exp(-steps * ifs * std::exp(offset - slope * value)));
}

std::string Cut(const char* text) { return std::string(text).substr(0, 8); }

// One sample of a band-limited oscillator: a sine recursion over a phase that runs up to pmax
// and back, divided by the phase (an integrated sinc pulse train). At each turn below 1 a new
// half-cycle of w samples begins, with its amplitude lev and its offset correction dc.
inline float StepOscillator(float& p, float& dp, float& pmax, float& sin0, float& sin1, float& sinx, float& dc,
                            float lev, float w) noexcept
{
    float x = p + dp;
    if (x > 1.0f)
    {
        // pmax is an odd multiple of pi/2, a peak of the sine, so the wave is symmetric around the
        // turn and the recursion below continues unchanged.
        if (x > pmax)
        {
            x = pmax + pmax - x;
            dp = -dp;
        }
        p = x;
        const float t = sinx * sin0 - sin1;
        sin1 = sin0;
        sin0 = t;
        return t / x;
    }
    p = x = -x;
    // m is a whole number less a half: w = 100.3 gives 99.5. Period and level are read only here,
    // so pitch and level changes wait for the next pulse instead of breaking the running one.
    const float m = std::floor(w + 0.5f) - 0.5f;
    // A trip up and back takes about 2w samples and averages about lev / (2m); dc cancels that, so
    // the integration in Render does not drift.
    dc = -0.5f * lev / m;
    pmax = kPi * m;
    dp = pmax / w;
    sin0 = lev * std::sin(x);
    sin1 = lev * std::sin(x - dp);
    sinx = 2.0f * std::cos(dp);
    // Close to zero the division loses its meaning, so the limit of sin(x) / x, which is 1, is
    // used, scaled by lev.
    return x * x > 0.1f ? sin0 / x : lev;
}

} // namespace

JX10Engine::JX10Engine()
{
    // The bend factors multiply periods and divide the cutoff, so they must start at 1, not 0.
    bend.fill(1.0f);
    for (int p = 0; p < kPrograms; ++p)
        ReplaceProgram(p, kJX10Programs[p]);
    Update();
}

void JX10Engine::SetCurrentProgram(int index) noexcept
{
    // Just the selection is stored; the derived coefficients stay those of the earlier program
    // until Update runs.
    if (index >= 0 && index < kPrograms)
        currentProgram.store(index, std::memory_order_relaxed);
}

float JX10Engine::Value(int program, int index) const noexcept
{
    if (program < 0 || program >= kPrograms || index < 0 || index >= kValues)
        return 0.0f;
    return values[static_cast<std::size_t>(program)][static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void JX10Engine::SetValue(int program, int index, float value) noexcept
{
    if (program < 0 || program >= kPrograms || index < 0 || index >= kValues)
        return;
    values[static_cast<std::size_t>(program)][static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
}

std::string JX10Engine::ProgramName(int program) const
{
    if (program < 0 || program >= kPrograms)
        return {};
    const auto& n = names[static_cast<std::size_t>(program)];
    return std::string(n.data(), strnlen(n.data(), n.size()));
}

JX10Program JX10Engine::StoredProgram(int program) const noexcept
{
    JX10Program record{};
    // An index outside the table yields zero values and an empty name, as Value returns 0 there.
    for (int i = 0; i < kValues; ++i)
        record.values[i] = Value(program, i);
    if (program >= 0 && program < kPrograms)
        std::memcpy(record.name, names[static_cast<std::size_t>(program)].data(), sizeof record.name);
    return record;
}

void JX10Engine::ReplaceProgram(int program, const JX10Program& record) noexcept
{
    if (program < 0 || program >= kPrograms)
        return;
    for (int i = 0; i < kValues; ++i)
        SetValue(program, i, record.values[i]);
    auto& n = names[static_cast<std::size_t>(program)];
    std::memcpy(n.data(), record.name, n.size());
    // Guarantees a terminator; a name that fills the whole field loses its last character.
    n.back() = '\0';
}

void JX10Engine::Update() noexcept
{
    // Works from one snapshot, so the formulas below agree with each other even if another thread
    // stores a value meanwhile.
    float P[kValues];
    for (int i = 0; i < kValues; ++i)
        P[i] = CurrentValue(i);
    const double ifs = 1.0 / fs;

    mode = ModeOf(P[3]);
    noisemix = 0.06f * P[21] * P[21];
    // Offsets the level added by the second oscillator, noise and resonance: 4.8 with P[0], P[21]
    // and P[7] at 0, down to 0.7 with them at 1.
    vol = (3.2f - P[0] - 1.5f * P[21] * P[21]) * (1.5f - 0.5f * P[7]);
    oscmix = P[0];

    semi = std::floor(48.0f * P[1]) - 24.0f;
    const float f = 15.876f * P[2] - 7.938f;
    // The cube gives fine control around the middle, where the result is 0, and about 50 cents at
    // either end.
    cent = 0.1f * std::floor(f * f * f);
    // A factor on the period, hence the minus signs: 12 semitones up halve it.
    detune = std::pow(1.0594631f, -semi - 0.01f * cent);
    // Periods are half a cycle long in samples. At 44100 Hz with P[22] and P[23] at 0.5, note 69
    // comes to about 50.1, so a cycle of 100.2 samples sounds 440 Hz.
    tune = fs * std::pow(1.0594631f, -23.376f - 2.0f * P[23] - 12.0f * std::floor(4.9f * P[22]));

    const float x = P[20] - 0.5f;
    // Below the middle just the second oscillator's period is modulated, which varies the pulse
    // width. From the middle up both depths are equal, so the pair moves together as vibrato.
    pwmdep = 0.2f * x * x;
    vibrato = P[20] < 0.5f ? 0.0f : 0.2f * x * x;

    lfoHz = static_cast<float>(std::exp(7.0 * P[19] - 4.0));
    dlfo = static_cast<float>(lfoHz * 2.0 * 3.14159265358979 * 32.0 * ifs);

    filtf = 8.0f * P[6] - 1.5f;
    // This is damping, so a larger P[7] means stronger resonance.
    filtq = (1.0f - P[7]) * (1.0f - P[7]);
    filtlfo = 2.5f * P[9] * P[9];
    filtenv = 12.0f * P[8] - 6.0f;
    filtvel = 0.1f * P[10] - 0.05f;
    veloff = 0;
    // Makes NoteOn use a fixed velocity of 80 for level and a neutral cutoff; voice.vel still
    // takes the played velocity.
    if (P[10] < 0.05f)
    {
        filtvel = 0.0f;
        veloff = 1;
    }

    att = Rate(ifs, 1.0, 5.5, 7.5, P[15]);
    dec = Rate(ifs, 1.0, 5.5, 7.5, P[16]);
    sus = P[17];
    // The lowest settings bypass the curve for a near-immediate release, about 20 times faster
    // than the curve gives at 0.01.
    rel = P[18] < 0.01f ? 0.1f : Rate(ifs, 1.0, 5.5, 7.5, P[18]);

    // The filter envelope and glide advance at the slow recompute step in Render, so their rates
    // cover 32 samples.
    fatt = Rate(ifs, 32.0, 5.5, 7.5, P[11]);
    fdec = Rate(ifs, 32.0, 5.5, 7.5, P[12]);
    fsus = P[13] * P[13];
    frel = Rate(ifs, 32.0, 5.5, 7.5, P[14]);

    glide = P[4] < 0.02f ? 1.0f : Rate(ifs, 32.0, 6.0, 7.0, P[4]);
    // A start offset of up to about 36 semitones either way, again finest around the middle.
    const float g = 6.604f * P[5] - 3.302f;
    glidedisp = g * g * g;
}

void JX10Engine::Prepare(double rate) noexcept
{
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (!(rate > 0.0))
        return;
    fs = static_cast<float>(rate);
    dlfo = lfoHz * 201.06194f / fs;
    Update();
}

std::string JX10Engine::FormatParameter(int index) const { return FormatValue(index, CurrentValue(index)); }

std::string JX10Engine::FormatValue(int index, float v)
{
    // snprintf limits the text to the buffer and Cut then shortens it to 8 characters.
    char text[16];
    switch (index)
    {
    case 0: std::snprintf(text, sizeof text, "%4.0f:%2.0f", 100.0f - 50.0f * v, 50.0f * v); break;
    case 1: std::snprintf(text, sizeof text, "%.0f", std::floor(48.0f * v) - 24.0f); break;
    case 2:
    {
        const float f = 15.876f * v - 7.938f;
        std::snprintf(text, sizeof text, "%.1f", 0.1f * std::floor(f * f * f));
        break;
    }
    case 3:
    {
        static const char* const kModes[] = {"POLY    ", "POLY    ", "P-LEGATO", "P-GLIDE ",
                                             "MONO    ", "MONO    ", "M-LEGATO", "M-GLIDE "};
        std::snprintf(text, sizeof text, "%s", kModes[std::clamp(ModeOf(v), 0, 7)]);
        break;
    }
    case 5:
    {
        const float g = 6.604f * v - 3.302f;
        std::snprintf(text, sizeof text, "%.2f", g * g * g);
        break;
    }
    case 6: std::snprintf(text, sizeof text, "%.1f", 100.0f * v); break;
    case 8:
    case 23: std::snprintf(text, sizeof text, "%.1f", 200.0f * v - 100.0f); break;
    case 10:
        if (v < 0.05f)
            std::snprintf(text, sizeof text, "   OFF  ");
        else
            std::snprintf(text, sizeof text, "%.0f", 200.0f * v - 100.0f);
        break;
    case 19: std::snprintf(text, sizeof text, "%.3f", std::exp(7.0 * v - 4.0)); break;
    case 20:
        if (v < 0.5f)
            std::snprintf(text, sizeof text, "PWM %3.0f", 100.0f - 200.0f * v);
        else
            std::snprintf(text, sizeof text, "%7.0f", 200.0f * v - 100.0f);
        break;
    // Mirrors the octave steps in Update: 0.5 shows 0 and 1 shows 2.
    case 22: std::snprintf(text, sizeof text, "%d", static_cast<int>(4.9f * v) - 2); break;
    default: std::snprintf(text, sizeof text, "%.0f", 100.0f * v); break;
    }
    return Cut(text);
}

void JX10Engine::HandleMidi(const std::uint8_t* data, int size) noexcept
{
    if (data == nullptr || size < 1)
        return;
    const int s = data[0];
    // Data bytes that did not arrive count as 0.
    const int d1 = size > 1 ? data[1] & 0x7F : 0;
    const int d2 = size > 2 ? data[2] & 0x7F : 0;
    const int channel = s < 0xF0 ? (s & 15) + 1 : 0;
    // When the queue is full the new note is counted and discarded, leaving those already queued
    // in order. A velocity of 0 marks a key release.
    const auto append = [&](int velocity) {
        if (eventCount < kEventCapacity)
            events[static_cast<std::size_t>(eventCount++)] = {channel, d1, velocity};
        else
            ++droppedEvents;
    };
    switch (s & 0xF0)
    {
    case 0x80: append(0); break;
    case 0x90: append(d2); break;
    case 0xB0:
        switch (d1)
        {
        case 1: modwhl = 0.000005f * static_cast<float>(d2 * d2); break;
        case 2:
        // These controllers and controller 3 write the same offset, so the latest one wins: this
        // pair opens the filter and 3 closes it.
        case 74: filtwhl = 0.02f * static_cast<float>(d2); break;
        case 3: filtwhl = -0.03f * static_cast<float>(d2); break;
        case 7: volume = 0.00000005f * static_cast<float>(d2 * d2); break;
        case 16:
        // Scales the damping from about 1.0 at position 0 to 0.18 at 127, so turning it up
        // strengthens the resonance.
        case 71: rezwhl = 0.0065f * static_cast<float>(154 - d2); break;
        default:
            if (d1 >= 123)
                AllNotesOff();
            break;
        }
        break;
    case 0xD0: press = 0.00001f * static_cast<float>(d1 * d1); break;
    case 0xE0:
        // A factor on the period: full travel upwards gives about 0.89, two semitones higher, and
        // the centre value 8192 gives 1.
        if (channel >= 1 && channel <= 16)
            bend[static_cast<std::size_t>(channel)] =
                1.0f / std::exp(static_cast<float>(d2 * 128 + d1 - 8192) * 0.000014102f);
        break;
    default: break;
    }
}

void JX10Engine::AllNotesOff() noexcept
{
    for (JX10Voice& v : voices)
    {
        // A zero envelope silences the voice at once, without a release phase; the next Render
        // that reaches its end clears the filter.
        v.env = 0.0f;
        v.envd = 0.99f;
        v.envl = 0.0f;
        v.note = 0;
    }
}

float JX10Engine::TargetPeriod(int note, int k) const noexcept
{
    // The term in k detunes voices by 0.002 semitone from one to the next, so equal notes do not
    // run in exact unison.
    float p = tune * std::exp(-0.05776226505f * (static_cast<float>(note) + 0.002f * static_cast<float>(k)));
    // Doubling a period that is not positive would never end.
    if (!(p > 0.0f) || !std::isfinite(p))
        return 3.0f;
    // Drops whole octaves until both oscillators have at least 3 samples per half-cycle: 5 with a
    // detune of 0.5 becomes 10, since 2.5 is too short.
    while (p < 3.0f || p * detune < 3.0f)
        p += p;
    return p;
}

void JX10Engine::Release(JX10Voice& v) noexcept
{
    // Leaves the note number to the caller; the voice sounds on until its envelope dies away in
    // Render.
    v.envl = 0.0f;
    v.envd = rel;
    v.fenvl = 0.0f;
    v.fenvd = frel;
}

void JX10Engine::NoteOn(int note, int velocity, int channel) noexcept
{
    // Two paths follow: a full attack for a polyphonic note or the first mono note, and a plain
    // pitch change for a mono note played over a held one.
    const float v = static_cast<float>(veloff != 0 ? 80 : velocity);
    const bool mono = (mode & kMono) != 0;
    if (!mono || voices[0].note <= 0)
    {
        int held = 0;
        int k = 0;
        if (!mono)
        {
            // Picks the quietest voice, passing over those still in attack, whose target is 2. If
            // every voice is attacking, voice 0 is taken.
            float level = 100.0f;
            for (int i = 0; i < kVoices; ++i)
            {
                const JX10Voice& candidate = voices[static_cast<std::size_t>(i)];
                if (candidate.note > 0)
                    ++held;
                if (candidate.env < level && candidate.envl < 2.0f)
                {
                    level = candidate.env;
                    k = i;
                }
            }
        }
        JX10Voice& voice = voices[static_cast<std::size_t>(k)];
        const float p = TargetPeriod(note, k);
        voice.target = p;
        voice.detune = detune;

        // Starts the period at the previous note's pitch: from 60 to 72, x is 12 and the period
        // begins at twice its target. glidedisp shifts the start even when no glide applies.
        float x = 0.0f;
        if ((mode & kGlide) != 0 && ((mode & kGlideAlways) != 0 || held > 0))
            x = static_cast<float>(note - lastNote);
        voice.period = std::max(3.0f, p * std::pow(1.059463094359f, x - glidedisp));
        lastNote = note;
        voice.note = note;
        voice.vel = static_cast<float>(velocity) / 127.0f;
        voice.channel = channel;

        // Dividing by the period makes the cutoff follow the key.
        voice.fc = std::exp((v - 64.0f) * filtvel) / p;
        voice.lev = vol * volume * (0.004f * (v + 64.0f) * (v + 64.0f) - 8.0f);
        voice.lev2 = voice.lev * oscmix;

        if (CurrentValue(20) < 0.5f)
        {
            // Places the second oscillator half a cycle behind the first for a square starting
            // shape. q is the distance the first still has to travel to its next pulse; the zeroed
            // sine state keeps the second silent until its own pulse begins.
            float q = 0.0f;
            if (voice.dp > 0.0f)
            {
                q = voice.pmax + voice.pmax - voice.p;
                voice.dp2 = -voice.dp;
            }
            else
            {
                q = voice.p;
                voice.dp2 = voice.dp;
            }
            voice.p2 = voice.pmax2 = q + kPi * voice.period;
            voice.sin02 = voice.sin12 = voice.sinx2 = voice.dc2 = 0.0f;
        }

        // Lifts a silent voice above kSilent so that Render does not skip it. The attack aims at 2
        // and is cut off near 1, which keeps its rise steep.
        voice.env += 0.002f;
        voice.envl = 2.0f;
        voice.envd = att;
        voice.fenvl = 2.0f;
        voice.fenvd = fatt;
        return;
    }

    // Mono with a note held: push it onto the stack and change pitch without a new attack.
    for (int i = kVoices - 1; i > 0; --i)
        voices[static_cast<std::size_t>(i)].note = voices[static_cast<std::size_t>(i - 1)].note;
    // The other voices' note fields serve as the stack of held keys, newest first, and the oldest
    // falls off the end.
    JX10Voice& voice = voices[0];
    const float p = TargetPeriod(note, 0);
    voice.target = p;
    if ((mode & kGlide) == 0)
        voice.period = p;
    voice.fc = std::exp((v - 64.0f) * filtvel) / p;
    voice.env += 0.002f;
    voice.note = note;
    voice.vel = static_cast<float>(velocity) / 127.0f;
    voice.channel = channel;
}

void JX10Engine::NoteOff(int note) noexcept
{
    if ((mode & kMono) != 0 && voices[0].note == note)
    {
        JX10Voice& voice = voices[0];
        // Returns to the newest key still held. With 60, 64 and 67 down, releasing 64 leaves a
        // gap, and releasing 67 then skips it and goes back to 60.
        for (int i = 1; i < kVoices; ++i)
        {
            JX10Voice& held = voices[static_cast<std::size_t>(i)];
            if (held.note <= 0)
                continue;
            voice.note = held.note;
            held.note = 0;
            const float p = TargetPeriod(voice.note, 0);
            voice.target = p;
            if ((mode & kGlide) == 0)
                voice.period = p;
            voice.fc = 1.0f / p;
            return;
        }
        Release(voice);
        voice.note = 0;
        return;
    }
    // Also serves mono mode when the released key is not the sounding one: its stack entry is
    // cleared and the pitch stays.
    for (JX10Voice& voice : voices)
        if (voice.note == note)
        {
            Release(voice);
            voice.note = 0;
        }
}

void JX10Engine::Render(float* left, float* right, int count) noexcept
{
    if (left == nullptr || right == nullptr || count <= 0)
        return;
    bool noteEvents = false;
    for (int e = 0; e < eventCount; ++e)
    {
        const Event& event = events[static_cast<std::size_t>(e)];
        noteEvents = true;
        if (event.velocity > 0)
            NoteOn(event.note, event.velocity, event.channel);
        else
            NoteOff(event.note);
    }
    eventCount = 0;

    // NoteOn leaves activeVoices unchanged, so the flag is needed to let the first note through.
    // LFO and noise hold while silent.
    if (activeVoices == 0 && !noteEvents)
    {
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
        return;
    }

    const float q = filtq * rezwhl;
    // Caps the filter coefficient to keep the recursion stable: 1.97 without damping, less as
    // damping grows.
    const float ffmax = 1.97f - 0.85f * q;
    // Evaluated again for each block so that controller moves act from its first sample, not from
    // the next LFO step.
    float s = std::sin(lfo);
    float ffLfo = filtf + filtwhl + (filtlfo + press) * s;
    float pwm = 1.0f + (pwmdep + modwhl) * s;
    float vib = 1.0f + (vibrato + modwhl) * s;

    for (int n = 0; n < count; ++n)
    {
        noise = static_cast<std::int32_t>(static_cast<std::uint32_t>(noise) * 196314165u + 907633515u);
        // Random bits fill the mantissa of a float from 2 up to 4; subtracting 3 centres the noise
        // on 0.
        const std::uint32_t bits = 0x40000000u | (static_cast<std::uint32_t>(noise) & 0x7FFFFFu);
        float white = 0.0f;
        std::memcpy(&white, &bits, sizeof white);
        white = (white - 3.0f) * noisemix;

        bool recompute = false;
        // The countdown carries over between blocks, so modulation timing does not depend on the
        // block size.
        if (lfoCountdown > 0)
            --lfoCountdown;
        else
        {
            lfo += dlfo;
            if (lfo > kPi)
                lfo -= kTwoPi;
            s = std::sin(lfo);
            ffLfo = filtf + filtwhl + (filtlfo + press) * s;
            pwm = 1.0f + (pwmdep + modwhl) * s;
            vib = 1.0f + (vibrato + modwhl) * s;
            lfoCountdown = 32;
            recompute = true;
        }

        float out = 0.0f;
        for (JX10Voice& v : voices)
        {
            if (!(v.env > kSilent))
                continue;
            const float b = v.channel >= 1 && v.channel <= 16 ? bend[static_cast<std::size_t>(v.channel)] : 1.0f;

            const float o1 = StepOscillator(v.p, v.dp, v.pmax, v.sin0, v.sin1, v.sinx, v.dc, v.lev, v.period * vib * b);
            const float o2 = StepOscillator(v.p2, v.dp2, v.pmax2, v.sin02, v.sin12, v.sinx2, v.dc2, v.lev2,
                                            v.period * v.detune * pwm * b);

            // A leaky sum turns each pulse train into a sawtooth, and their difference forms the
            // pulse wave. The 0.997 leak lets old offsets fade.
            v.saw = o1 + 0.997f * v.saw + v.dc - v.dc2 - o2;
            v.env += (v.envl - v.env) * v.envd;

            if (recompute)
            {
                // True once the envelope passes 1 while aiming at 2, which ends the attack; the
                // filter envelope below works the same way.
                if (v.envl + v.env > 3.0f)
                {
                    v.envd = dec;
                    v.envl = sus;
                }
                v.fenv += (v.fenvl - v.fenv) * v.fenvd;
                if (v.fenvl + v.fenv > 3.0f)
                {
                    v.fenvd = fdec;
                    v.fenvl = fsus;
                }
                // Smooths cutoff jumps from the LFO and controllers; the state is shared and moves
                // once for each sounding voice.
                fz += (ffLfo - fz) * 0.005f;
                // Dividing by the bend factor keeps the cutoff in step with the bent pitch.
                v.ff = std::max(0.005f, std::exp(v.fenv * filtenv + fz) * v.fc / b);
                v.period += (v.target - v.period) * glide;
                // A period above its target takes a second step, so upward glides are quicker:
                // with glide 0.25 a gap of 8 shrinks to 6, then 4.5.
                if (v.period > v.target)
                    v.period += (v.target - v.period) * glide;
            }
            if (v.ff > ffmax)
                v.ff = ffmax;

            const float in = v.saw + white;
            v.f0 += v.ff * v.f1;
            v.f1 -= v.ff * (q * v.f1 + v.f0 - in - v.f2);
            // The cubic loss grows with amplitude and limits the resonance when damping is near 0.
            v.f1 -= 0.2f * v.f1 * v.f1 * v.f1;
            v.f2 = in;

            out += v.env * v.vel * v.f0;
        }
        left[n] = out;
        right[n] = out;
    }

    // Recounts from the full set. Clearing the filter state keeps a reused voice from starting
    // with leftovers of its last note.
    activeVoices = kVoices;
    for (JX10Voice& v : voices)
        if (v.env < kSilent)
        {
            v.env = v.envl = 0.0f;
            v.f0 = v.f1 = v.f2 = 0.0f;
            --activeVoices;
        }
}

} // namespace ambrin
