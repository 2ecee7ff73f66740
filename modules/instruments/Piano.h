#pragma once

#include "modules/instruments/SampleTables.h"
#include "modules/instruments/SynthProgram.h"

#include <cstdint>

namespace ambrin {

using PianoProgram = SynthProgram<12>;
static_assert(sizeof(PianoProgram) == 72);

// One voice of the piano: a looped recording, an envelope, a one-pole muffling filter and the
// channel gains.
struct PianoVoice
{
    SampleCursor cursor;
    float env = 0.0f;
    float dec = 0.99f;
    float f0 = 0.0f; // filter state, previous input and coefficient
    float f1 = 0.0f;
    float ff = 0.0f;
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    std::int32_t note = 0;
};

// The short stereo comb: the sum of both channels delayed by mask samples, added to the left
// channel and taken from the right.
struct PianoComb
{
    static constexpr int kLength = 256;

    float buffer[kLength] = {};
    std::int32_t index = 0;
    std::int32_t mask = 127;

    // Stores sum and answers the value stored mask samples ago.
    float Step(float sum) noexcept
    {
        buffer[index] = sum;
        index = (index + 1) & mask;
        return buffer[index];
    }
};

// The sampled piano: 15 keygroups of one recording at 22,050 Hz, 32 voices with a per-note
// pitch ratio, a velocity-dependent choice of keygroup, a muffling low-pass, exponential decay
// and release, pseudo-random and stretch detuning, pan by note and the stereo comb. 8
// programs of 12 parameters. Notes from 94 up have no damper. Runs on one thread at a time.
class PianoEngine
{
public:
    static constexpr int kPrograms = 8;
    static constexpr int kParameters = 12;
    static constexpr int kVoices = 32;
    static constexpr int kFirstUndampedNote = 94;
    using Program = PianoProgram;

    PianoEngine();

    void SetProgram(int index) noexcept;
    // The rate, its reciprocal, the comb's length (255 from 64,001 Hz on, else 127), an empty
    // comb.
    void SetSampleRate(float rate) noexcept;
    void Update() noexcept;

    void NoteOn(int note, int velocity) noexcept;
    void NoteOff(int note) noexcept;
    void HandleMidi(const std::uint8_t* data, int length) noexcept;

    template <class Messages>
    void Process(float* left, float* right, int count, const Messages& midi) noexcept
    {
        HandleEngineMessages(*this, midi);
        Render(left, right, count);
    }

    void Render(float* left, float* right, int count) noexcept;

    // Names and unit labels of the parameters.
    static const SynthParameterInfo kParameterInfo[kParameters];
    static void ParameterDisplay(int index, float p, char* text) noexcept;

    const std::int16_t* samples;
    const PianoKeygroup* keygroups = kPianoKeygroupTable;
    Program programs[kPrograms];
    int currentProgram = 0;
    float fs = 44100.0f;
    float iFs = 1.0f / 44100.0f;
    std::int32_t size = 0;
    float sizevel = 0.0f, muffvel = 0.0f, velsens = 1.0f, fine = 0.0f, random = 0.0f, stretch = 0.0f;
    float width = 0.0f, trim = 0.0f, cdep = 0.0f;
    float volume = 0.2f;
    float muff = 160.0f;
    std::int32_t poly = kVoices;
    std::int32_t activeVoices = 0;
    PianoVoice voices[kVoices];
    PianoComb comb;
};

} // namespace ambrin
