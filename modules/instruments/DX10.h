#pragma once

#include "modules/instruments/SynthProgram.h"

#include <cstdint>

namespace ambrin {

using DX10Program = SynthProgram<16>;
static_assert(sizeof(DX10Program) == 88);

// One voice of the FM engine: a carrier whose phase is modulated by a sine modulator.
struct DX10Voice
{
    float env = 0.0f;  // carrier envelope; the voice sounds while it is above 0.0003
    float dmod = 0.0f; // 2 cos(modulator step): the coefficient of the sine recursion
    float mod0 = 0.0f; // the last two modulator samples
    float mod1 = 0.0f;
    float menv = 0.0f; // modulator envelope, its target and its rate
    float mlev = 0.0f;
    float mdec = 0.0f;
    float car = 0.0f; // carrier phase in -1..1 and its step per sample
    float dcar = 0.0f;
    float cenv = 0.0f; // smoothed carrier envelope and its rate
    float catt = 0.0f;
    float cdec = 0.99f;    // envelope factor per sample
    std::int32_t note = 0; // 128 while held by the sustain pedal
    float levelTarget = 0.0f;
    float level = 0.0f;
};

// An eight-voice, two-operator FM engine with a shared vibrato LFO, shaped like a plug-in with
// programs: 22 programs of 16 parameters, value texts and unit labels. Messages are applied in
// order before the block's first sample; the block is rendered into both channels.
// Runs on one thread at a time (the audio thread once rendering has begun).
class DX10
{
public:
    static constexpr int kPrograms = 22;
    static constexpr int kParameters = 16;
    static constexpr int kVoices = 8;
    static constexpr int kSustainedNote = 128;
    using Program = DX10Program;

    DX10();

    // Refuses an index outside the table.
    void SetProgram(int index) noexcept;
    void SetSampleRate(float rate) noexcept;
    // Recomputes the derived values from the current program and the sample rate.
    void Update() noexcept;

    // Velocity 0 releases every voice playing the note (or marks it held by the pedal).
    void NoteOn(int note, int velocity) noexcept;
    // One MIDI message of at most 8 bytes.
    void HandleMidi(const std::uint8_t* data, int length) noexcept;

    // Applies the messages (anything iterable with data and numBytes, such as a
    // juce::MidiBuffer; longer messages are ignored) and renders count samples into both
    // channels. Without a sounding voice and without messages the block is silence and the
    // LFO holds.
    template <class Messages>
    void Process(float* left, float* right, int count, const Messages& midi) noexcept
    {
        if (activeVoices == 0 && midi.begin() == midi.end())
        {
            Silence(left, right, count);
            return;
        }
        HandleEngineMessages(*this, midi);
        Render(left, right, count);
    }

    void Render(float* left, float* right, int count) noexcept;

    // Names and unit labels of the parameters.
    static const SynthParameterInfo kParameterInfo[kParameters];
    // The value text of a parameter at value p (16-byte buffer, cut to 8 characters).
    static void ParameterDisplay(int index, float p, char* text) noexcept;

    Program programs[kPrograms];
    int currentProgram = 0;
    float Fs = 44100.0f;
    std::int32_t sustain = 0;
    std::int32_t activeVoices = 0;
    float lfo0 = 0.0f, lfo1 = 1.0f, dlfo = 0.0f;
    std::int32_t K = 0;
    float MW = 0.0f;
    float modwhl = 0.0f;
    float pbend = 1.0f;
    float volume = 0.0035f;
    float tune = 0.0f, rati = 0.0f, ratf = 0.0f, ratio = 0.0f;
    float catt = 0.0f, cdec = 0.0f, crel = 0.0f;
    float depth = 0.0f, dept2 = 0.0f, mdec = 0.0f, mrel = 0.0f;
    float velsens = 0.0f, vibrato = 0.0f, rich = 0.0f, modmix = 0.0f;
    DX10Voice voices[kVoices];

private:
    static void Silence(float* left, float* right, int count) noexcept;
    void Release(DX10Voice& v) const noexcept;
};

} // namespace ambrin
