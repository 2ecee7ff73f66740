#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/processors/JUCEVSTHostProcessor.h"

#include <cstdint>
#include <vector>

namespace ambrin {

// A processor that keeps a note frame of its own to hand back from its audio operation and a
// copy of the frame it saw last. Both frames are built with their controller lists reserved,
// so copying frames into them on the audio thread does not allocate. Still abstract.
class FrameStateProcessor : public JUCEVSTHostProcessor
{
public:
    FrameStateProcessor() = default;

    juce::String GetVendor() override { return "Quenby"; }
    int GetNumPrograms() override { return 1; }
    juce::String GetProgramName(int) override { return {}; }
    void SetProgram(int) override {}

    TidewellFrame outputFrame;
    TidewellFrame previousFrame;
};

// Turns note frames into note events: TransformFrame calls the note callbacks for the notes
// of a frame. The callbacks do nothing unless a class overrides them.
class MidiTransformer
{
public:
    virtual ~MidiTransformer() = default;

    virtual void NoteStarted(std::int32_t id, std::int32_t note, float pressure) {}
    virtual void NotePressure(std::int32_t id, std::int32_t note, float pressure) {}
    virtual void NoteBend(std::int32_t id, std::int32_t note, double semitones) {}
    virtual void ReservedCallback() {}
    // For each note in order: NoteStarted in its first frame (age 1), then NotePressure with
    // its newest pressure (at least 1.0), then NoteBend with its newest pitch less its MIDI
    // note. ended lists the ids of the notes that ended since the last frame.
    virtual void TransformFrame(const TidewellFrame& frame, const std::vector<std::int32_t>& ended);

    void* link = nullptr; // not owned; nothing here reads it
};

// A frame-keeping processor that also transforms its frames into note events; the four
// operations it adds do nothing unless a class overrides them.
class MidiProcessor : public FrameStateProcessor, public MidiTransformer
{
public:
    virtual void ReservedMidiA() {}
    virtual void ReservedMidiB() {}
    virtual void ReservedMidiC() {}
    virtual void ReservedMidiD() {}
};

} // namespace ambrin
