#pragma once

#include "modules/instruments/SampleTables.h"
#include "modules/instruments/SynthProgram.h"

#include <cstdint>

namespace ambrin {

using EPianoProgram = SynthProgram<12>;
static_assert(sizeof(EPianoProgram) == 72);

// One voice of the electric piano: a looped recording, an envelope and the channel gains.
struct EPianoVoice
{
    SampleCursor cursor;
    float env = 0.0f;
    float dec = 0.99f;
    float outl = 0.0f;
    float outr = 0.0f;
    std::int32_t note = 0;
};

// A sample-playback electric piano of up to 32 voices: each note plays a recording chosen by
// pitch zone and velocity layer, shaped by a decaying envelope and a soft overdrive, spread by
// key, through a treble shelf and a tremolo or auto-pan LFO. 5 programs of 12 parameters.
// Runs on one thread at a time (the audio thread once rendering has begun).
class mdaEPiano
{
public:
    static constexpr int kPrograms = 5;
    static constexpr int kParameters = 12;
    static constexpr int kVoices = 32;
    using Program = EPianoProgram;

    // The first engine prepares the shared sample table.
    mdaEPiano();

    // Refuses an index outside the table.
    void SetProgram(int index) noexcept;
    // The rate and its reciprocal; the LFO step follows.
    void SetSampleRate(float rate) noexcept;
    void Update() noexcept;

    // Velocity 0 releases every voice playing the note.
    void NoteOn(int note, int velocity) noexcept;
    void HandleMidi(const std::uint8_t* data, int length) noexcept;

    // Applies the messages (longer than 8 bytes: ignored) and renders count samples.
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
    const EPianoKeygroup* keygroups = kEPianoKeygroupTable;
    Program programs[kPrograms];
    int currentProgram = 0;
    float Fs = 44100.0f;
    float iFs = 1.0f / 44100.0f;
    EPianoVoice voices[kVoices];
    std::int32_t activeVoices = 0;
    std::int32_t poly = kVoices;
    float lfo0 = 0.0f, lfo1 = 1.0f, dlfo = 0.0f;
    float lmod = 0.0f, rmod = 0.0f;
    float treb = 0.0f, tfrq = 0.0f, tl = 0.0f, tr = 0.0f;
    float fine = 0.0f, random = 0.0f, overdrive = 0.0f, width = 0.0f, velsens = 1.0f;
    std::int32_t size = 0;
    float volume = 0.2f;
    float modwhl = 0.0f;

private:
    void SetModulationDepths(float depth) noexcept;
};

} // namespace ambrin
