#pragma once

// Shared by the MIDI tests and the renderer benchmark: a configurable slot, a builder of note
// frames that keeps note ages from call to call, and a caller of the renderer that owns the
// map, cache, previous frame and output the way an output module does.

#include "midi/FrameToMidi.h"
#include "midi/MidiForms.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace ambrin::test {

// A slot with fixed answers, or per-note answers taken from the note's level ring.
class TestSlot final : public MidiSlot
{
public:
    enum class PerNote
    {
        Fixed, // value
        Level, // the note's latest level
        Fails, // no per-note evaluation
    };

    std::int32_t type = 0;
    float first = 1.0f;
    bool perNote = false;
    float global = 0.0f;
    float value = 0.0f;
    PerNote mode = PerNote::Fixed;
    mutable int lastOffset = INT_MIN; // sample offset of the latest per-note evaluation

    static TestSlot Fixed(float v)
    {
        TestSlot s;
        s.global = v;
        s.value = v;
        return s;
    }

    static TestSlot PerNoteFixed(float v)
    {
        TestSlot s = Fixed(v);
        s.perNote = true;
        return s;
    }

    static TestSlot Failing()
    {
        TestSlot s;
        s.mode = PerNote::Fails;
        return s;
    }

    std::int32_t Type() const noexcept override { return type; }
    float FirstValue() const noexcept override { return first; }
    bool IsPerNoteModulated() const noexcept override { return perNote; }
    float Evaluate(float) const noexcept override { return global; }

    bool EvaluateForNote(const NoteRecord& note, int sampleOffset, float, float, float& out) const noexcept override
    {
        lastOffset = sampleOffset;
        switch (mode)
        {
        case PerNote::Fixed: out = value; return true;
        case PerNote::Level: out = note.levelRing.Latest(); return true;
        case PerNote::Fails: return false;
        }
        return false;
    }
};

// One sounding note as a test describes it.
struct Voice
{
    std::int32_t id;
    std::int32_t note;
    float pitch;
    float strike = 100.0f;
    float level = 0.5f;
};

// Builds successive frames; a voice whose id was in the previous frame ages by one, any other
// starts at age 1.
class FrameBuilder
{
public:
    const TidewellFrame& Next(const std::vector<Voice>& voices)
    {
        std::unordered_map<std::int32_t, std::int32_t> ages;
        for (int i = 0; i < frame.noteCount; ++i)
            ages[frame.notes[i].id] = frame.notes[i].age;
        frame.noteCount = 0;
        for (const Voice& v : voices)
        {
            const auto it = ages.find(v.id);
            NoteRecord& r = frame.notes[frame.noteCount++];
            r = NoteRecord::Prefilled(v.id, static_cast<float>(v.note), v.level);
            r.age = it == ages.end() ? 1 : it->second + 1;
            r.note = v.note;
            r.startLevel = v.strike;
            r.pitchRing.Append(v.pitch);
            r.levelRing.Append(v.level);
        }
        return frame;
    }

private:
    TidewellFrame frame;
};

// A frame of count notes that sounds on without allocating: every call each note ages and
// bends a little, and one note in turn is struck again under a new id (so every call ends one
// note and starts one).
class SteadyNotes
{
public:
    SteadyNotes(int count, int firstNote)
    {
        frame.noteCount = count;
        for (int i = 0; i < count; ++i)
            frame.notes[i] = NoteRecord::Prefilled(nextId++, static_cast<float>(firstNote + i), 0.5f);
    }

    const TidewellFrame& Next() noexcept
    {
        ++calls;
        for (int i = 0; i < frame.noteCount; ++i)
        {
            NoteRecord& r = frame.notes[i];
            ++r.age;
            r.pitchRing.Append(static_cast<float>(r.note) + 0.25f * static_cast<float>((calls + i) % 5 - 2));
            r.levelRing.Append(0.1f * static_cast<float>((calls + i) % 10));
        }
        NoteRecord& struck = frame.notes[calls % frame.noteCount];
        struck.id = nextId++;
        struck.age = 1;
        struck.startLevel = 90.0f;
        return frame;
    }

private:
    TidewellFrame frame;
    std::int32_t nextId = 1;
    long calls = 0;
};

// Everything a caller of the renderer chooses, with the slots it points at.
struct RenderSettings
{
    MidiForm form = MidiForm::MultiChannel;
    int bendRange = 48;
    int pressureMode = 0;
    int legacyChannel = 1;
    int blockLength = 256;
    const MidiSlot* velocity = nullptr;
    const MidiSlot* pressure = nullptr;
    const MidiSlot* brightness = nullptr;
    const MidiSlot* pitch = nullptr;
    MidiKnobs knobs{};
    bool useCache = true;
};

// The state a caller keeps between calls.
struct MidiCaller
{
    static constexpr std::size_t kOutputBytes = 16384;

    MidiCaller() { output.ensureSize(kOutputBytes); }

    const juce::MidiBuffer& Render(const TidewellFrame& frame, const RenderSettings& s)
    {
        output.clear();
        const MidiFormFlags flags = FlagsOf(s.form);
        RenderFrameToMidi(frame, previous, map, s.bendRange, s.pressureMode, output, 44100.0, 0.0f, flags.mpe,
                          flags.multiChannel, s.legacyChannel, s.blockLength, s.velocity, s.pressure, s.brightness,
                          s.pitch, s.knobs, s.useCache ? &cache : nullptr);
        previous = frame;
        return output;
    }

    NoteChannelMap map;
    ControllerCache cache;
    TidewellFrame previous;
    juce::MidiBuffer output;
};

// The two heavy loads of an output module: 64 notes in legacy form with velocity, pressure, a
// global and a per-note knob; 8 notes in MPE form with pressure, brightness, pitch and four
// per-note knobs. Per-note slots read each note's level.
struct RendererLoads
{
    RendererLoads()
    {
        level.mode = TestSlot::PerNote::Level;
        perNoteLevel = level;
        perNoteLevel.perNote = true;

        legacy64.form = MidiForm::Legacy;
        legacy64.pressureMode = 1;
        legacy64.velocity = &level;
        legacy64.pressure = &level;
        legacy64.knobs = {{{7, &global}, {1, &perNoteLevel}, {0, nullptr}, {0, nullptr}}};

        mpe8.form = MidiForm::Mpe;
        mpe8.pressureMode = 2;
        mpe8.pressure = &level;
        mpe8.brightness = &level;
        mpe8.pitch = &level;
        mpe8.knobs = {{{20, &perNoteLevel}, {21, &perNoteLevel}, {22, &perNoteLevel}, {23, &perNoteLevel}}};
    }
    RendererLoads(const RendererLoads&) = delete;
    RendererLoads& operator=(const RendererLoads&) = delete;

    TestSlot level;
    TestSlot perNoteLevel;
    TestSlot global = TestSlot::Fixed(0.7f);
    RenderSettings legacy64;
    RenderSettings mpe8;
};

// The buffer's bytes as upper-case hex pairs separated by blanks.
inline std::string Hex(const juce::MidiBuffer& buffer)
{
    std::string text;
    for (const juce::MidiMessageMetadata m : buffer)
        for (int i = 0; i < m.numBytes; ++i)
        {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X", m.data[i]);
            if (!text.empty())
                text += ' ';
            text += pair;
        }
    return text;
}

} // namespace ambrin::test
