#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// An eight-voice subtractive synthesiser: per voice two band-limited (integrated sinc pulse)
// oscillators, the second one phase-locked to the first for pulse widths, noise, a resonant
// two-pole low-pass with its own envelope, an amplitude envelope and glide; one LFO for all
// voices and a pitch-bend factor per MIDI channel. The output is one mono signal.
//
// Threads: HandleMidi, Update, Prepare and Render run on the audio thread. The program values
// are atomics, because the panel reads them and the audio thread writes the live knob values
// into the current program every block; the current program index is atomic as well. Every
// derived value belongs to the audio thread. Nothing allocates after construction: the event
// list has a fixed capacity, and messages beyond it within one block are dropped.

namespace ambrin {

// One program, in its stored form (the binary state's record): 24 values 0..1 and a name.
struct JX10Program
{
    float values[24];
    char name[24];
};
static_assert(sizeof(JX10Program) == 120);

struct JX10Voice
{
    float period = 0.0f; // oscillator half-cycle in samples, gliding toward target
    float p = 0.0f, pmax = 0.0f, dp = 1.0f;
    float sin0 = 0.0f, sin1 = 0.0f, sinx = 0.0f;
    float dc = 0.0f;
    float detune = 0.0f;
    float p2 = 0.0f, pmax2 = 0.0f, dp2 = 0.0f, sin02 = 0.0f, sin12 = 0.0f, sinx2 = 0.0f, dc2 = 0.0f;
    float fc = 0.0f; // velocity-scaled cutoff factor
    float ff = 0.0f; // filter coefficient
    float f0 = 0.0f, f1 = 0.0f, f2 = 0.0f;
    float saw = 0.0f;
    float env = 0.0f, envd = 0.99f, envl = 0.0f;
    float fenv = 0.0f, fenvd = 0.0f, fenvl = 0.0f;
    float lev = 0.0f, lev2 = 0.0f;
    float target = 0.0f;
    std::int32_t note = 0; // 0 when free; in the mono modes voices 1..7 hold the stack of held notes
    float vel = 0.0f;
    std::int32_t channel = 0; // MIDI channel + 1 (selects the bend factor), 0 for none
};

class JX10Engine
{
public:
    static constexpr int kVoices = 8;
    static constexpr int kPrograms = 45;
    static constexpr int kValues = 24;
    static constexpr int kEventCapacity = 512;

    struct Event
    {
        std::int32_t channel; // MIDI channel + 1, 0 for messages without one
        std::int32_t note;
        std::int32_t velocity;
    };

    // The built-in programs, program 0 current, 44.1 kHz.
    JX10Engine();

    // The derived values from the current program and the rate.
    void Update() noexcept;
    void Prepare(double rate) noexcept;
    // One MIDI message; notes only join the event list, applied by the next Render.
    void HandleMidi(const std::uint8_t* data, int size) noexcept;
    // Applies the event list and renders count samples into both channels. Without an active
    // voice and without note events, writes silence and leaves the voices alone.
    void Render(float* left, float* right, int count) noexcept;

    // The panel's value text of value index of the current program, at most 8 characters.
    std::string FormatParameter(int index) const;
    // The same text for the value v at index.
    static std::string FormatValue(int index, float v);

    int CurrentProgram() const noexcept { return currentProgram.load(std::memory_order_relaxed); }
    // Ignored outside 0..44.
    void SetCurrentProgram(int index) noexcept;
    float Value(int program, int index) const noexcept;
    void SetValue(int program, int index, float value) noexcept;
    // Value index of the current program.
    float CurrentValue(int index) const noexcept { return Value(CurrentProgram(), index); }
    std::string ProgramName(int program) const;
    // The stored form of a program, and its replacement (name cut to 23 characters).
    JX10Program StoredProgram(int program) const noexcept;
    void ReplaceProgram(int program, const JX10Program& record) noexcept;

    // Voice mode from value 3: poly 0, 1; poly legato 2; poly glide 3; mono 4, 5; mono
    // legato 6; mono glide 7.
    static int ModeOf(float value) noexcept { return static_cast<int>(7.9f * value); }

    float SampleRate() const noexcept { return fs; }

    // Derived values (audio thread).
    float semi = 0, cent = 0, tune = 0, detune = 0;
    float filtf = 0, filtq = 0, filtlfo = 0, filtenv = 0, filtvel = 0;
    int veloff = 0;
    float oscmix = 0, noisemix = 0, vol = 0;
    float att = 0, dec = 0, sus = 0, rel = 0, fatt = 0, fdec = 0, fsus = 0, frel = 0;
    float dlfo = 0, lfoHz = 0, vibrato = 0, pwmdep = 0, glide = 0, glidedisp = 0;
    int mode = 0;

    // Controller state.
    float modwhl = 0.0f, press = 0.0f, filtwhl = 0.0f, rezwhl = 1.0f, volume = 0.0005f;

    // Running state.
    float lfo = 0.0f; // LFO phase in radians
    int lfoCountdown = 0;
    float fz = 0.0f;
    int lastNote = 0;
    std::int32_t noise = 22222;
    int activeVoices = 0;
    std::array<float, 17> bend{}; // per channel + 1; entry 0 (no channel) stays 1

    std::array<JX10Voice, kVoices> voices{};
    std::array<Event, kEventCapacity> events{};
    int eventCount = 0;
    int droppedEvents = 0;

private:
    void NoteOn(int note, int velocity, int channel) noexcept;
    void NoteOff(int note) noexcept;
    void AllNotesOff() noexcept;
    // The target period of a note on voice k: doubled until both oscillators are at least 3
    // samples long.
    float TargetPeriod(int note, int k) const noexcept;
    void Release(JX10Voice& v) noexcept;

    float fs = 44100.0f;
    std::atomic<int> currentProgram{0};
    std::array<std::array<std::atomic<float>, kValues>, kPrograms> values;
    std::array<std::array<char, 24>, kPrograms> names{};
};

// The built-in programs.
extern const JX10Program kJX10Programs[JX10Engine::kPrograms];

} // namespace ambrin
