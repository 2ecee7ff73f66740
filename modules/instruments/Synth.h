#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/processors/JUCEVSTHostProcessor.h"
#include "midi/FrameToMidi.h"
#include "modules/instruments/SynthEditQueue.h"
#include "modules/notes/NoteFollowing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace ambrin {

struct LoadData;

// How a synthesiser plays the note frame.
struct SynthPlaying
{
    int bendRange;       // semitones of the per-note bends; 0 sends the centre only
    bool quantisesNotes; // follows the frame with bend limit 0 first, so a pitch step strikes anew
    bool marksFrame;     // sets bit 0 of the frame's flags word (an instrument rendered this block)
};

// The base of the built-in instruments that are plain processors: one engine with a fixed
// program table, played from the note frame through the frame-to-MIDI renderer (one channel
// per note, at most eight notes at once), rendering stereo into the chain's value. Shown by
// the generic plug-in panel through its parameter names, texts and layout.
//
// Threads: the engine belongs to the audio thread (ProcessAudio, SetSampleRate). Program and
// parameter changes from any other thread go through the edit queue, whose copy of the table
// answers every name, value and text, and reach the engine at the start of the next block.
//
// State: the binary chunk (the current program's index and record) and, for patches, the
// state text "program : n" and "values : [ ... ]" with the current program's values.
template <class Engine>
class Synth : public JUCEVSTHostProcessor
{
public:
    static constexpr std::int32_t kTypeCode = 1;
    static constexpr int kPrograms = Engine::kPrograms;
    static constexpr int kParameters = Engine::kParameters;
    using Program = typename Engine::Program;
    static constexpr int kChunkSize = 4 + static_cast<int>(sizeof(Program));
    // Room for the messages of a block: eight notes ending and eight starting, with their
    // bends and pressures, many times over.
    static constexpr int kMidiBytes = 4096;

    Synth(const char* processorName, const char* processorDescription, SynthPlaying form, const LoadData& state);

    juce::String GetName() override { return name; }
    juce::String GetVendor() override { return description; }
    int GetNumPrograms() override { return kPrograms; }
    juce::String GetProgramName(int index) override;
    juce::String GetCurrentProgramName() override;
    // Refused for an index outside the table.
    void SetProgram(int index) override;
    int GetNumParameters() override { return kParameters; }
    juce::String GetParameterName(int index) override;
    double GetParameter(int index) override;
    // Refused for an index outside the table or a value that is not finite; clamped to 0..1.
    void SetParameter(int index, double value) override;
    // The value text, a blank and the unit label.
    juce::String GetParameterText(int index) override;
    // Only a chunk of exactly kChunkSize bytes with a program index of the table is taken.
    void SetStateChunk(const void* data, int size) override;
    bool SaveState(StateTextOutput& output, FileTree* files) override;
    // Selects the state's program, then applies its values; unknown keys are ignored.
    bool LoadState(const LoadData& data) override;
    int GetNumInputs() override { return 0; }
    int GetNumOutputs() override { return 2; }
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void SetSampleRate(int sampleRate, int blockLength) override;
    void GetStateChunk(juce::MemoryBlock& chunk) override;
    void FillDescription(juce::PluginDescription& d) override;

    const juce::String name;
    const juce::String description;
    const SynthPlaying playing;
    Engine engine;
    SynthEditQueue<kParameters, kPrograms> edits;
    NoteChannelMap channelMap;
    TidewellFrame previous;
    TidewellFrame quantised; // the followed frame, when the synth quantises notes
    NoteIdMap noteIds;
    juce::MidiBuffer midi;

private:
    // Audio thread: the queued changes into the engine.
    void ApplyEdits() noexcept;
};

// The last modification time every built-in synthesiser's description carries: 1 February
// 2016, 01:01:00 local time, in milliseconds since 1970.
std::int64_t BuiltInSynthModificationTime();

} // namespace ambrin
