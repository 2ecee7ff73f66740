#pragma once

#include "engine/core/NoteFrame.h"

#include <array>
#include <cstdint>
#include <vector>

namespace juce {
class MidiBuffer;
}

// Turning the difference between two successive note frames into MIDI 1.0 channel messages:
// note on and off, per-note pitch bend, channel pressure or polyphonic aftertouch, controller
// 74 for brightness and up to four controllers bound to parameter slots. The renderer keeps
// nothing between calls; each caller owns a NoteChannelMap, optionally a ControllerCache, and
// its copy of the previous frame.

namespace ambrin {

// What the renderer reads of one parameter slot. Callers wrap their slots (a patch-grid cell,
// a fixed value) in an implementation; a null pointer means "no slot". Every operation runs on
// the caller's thread during the call and must not allocate or block.
class MidiSlot
{
public:
    virtual std::int32_t Type() const noexcept = 0; // 255 means none
    virtual float FirstValue() const noexcept = 0;  // the slot's first value field
    // Whether the value differs from note to note, directly or through modulation or cables.
    virtual bool IsPerNoteModulated() const noexcept = 0;
    // The slot's global value at the transport beat position.
    virtual float Evaluate(float time) const noexcept = 0;
    // One value as seen by a note, sampleOffset samples after its start. False, with value
    // left alone, for a slot type that has no per-note evaluation.
    virtual bool EvaluateForNote(const NoteRecord& note, int sampleOffset, float sampleRate, float time,
                                 float& value) const noexcept = 0;

protected:
    ~MidiSlot() = default;
};

// A controller bound to a slot; active when number is 1..127 and slot is present.
struct MidiKnob
{
    int number = 0;
    const MidiSlot* slot = nullptr;
};

using MidiKnobs = std::array<MidiKnob, 4>;

// The notes the renderer has started and not yet ended: note id → (channel 1..16, the MIDI
// note number it was started with). Storage is inline (at most one entry per note of a frame),
// kept sorted by id, so nothing is allocated after construction.
class NoteChannelMap
{
public:
    static constexpr int kCapacity = TidewellFrame::kMaxNotes;

    struct Entry
    {
        std::int32_t id;
        std::int32_t channel;
        std::int32_t note;
    };

    NoteChannelMap();

    bool empty() const noexcept { return count == 0; }
    int size() const noexcept { return count; }
    const Entry* begin() const noexcept { return entries.data(); }
    const Entry* end() const noexcept { return entries.data() + count; }

    const Entry* Find(std::int32_t id) const noexcept;
    bool HoldsChannel(std::int32_t channel) const noexcept;
    // False when the id is present already or the map is full.
    bool Insert(std::int32_t id, std::int32_t channel, std::int32_t note) noexcept;
    bool Erase(std::int32_t id) noexcept;
    void Clear() noexcept { count = 0; }

    // The renderer's list of ended ids, reserved for a whole frame.
    std::vector<std::int32_t>& EndedScratch() noexcept { return endedIds; }

private:
    int LowerBound(std::int32_t id) const noexcept;

    std::array<Entry, kCapacity> entries{};
    int count = 0;
    std::vector<std::int32_t> endedIds;
};

// The last value sent for every (controller number, channel) pair and whether the current
// call computed it. Zero at start; the touched flags are cleared at the start of every call.
// Written by RenderFrameToMidi alone, which keeps `resettable` with the values.
struct ControllerCache
{
    static constexpr int kControllers = 128;
    static constexpr int kChannels = 16;

    // channel is 1..16
    std::int32_t& LastValue(int number, int channel) noexcept { return last[number][channel - 1]; }
    std::uint8_t& Touched(int number, int channel) noexcept { return touched[number][channel - 1]; }

    std::int32_t last[kControllers][kChannels] = {};
    std::uint8_t touched[kControllers][kChannels] = {};
    // How many of the values that untouched controllers are reset from (controllers 1..127 on
    // channels 1..9) are above 0: at 0 the reset has nothing to look at.
    std::int32_t resettable = 0;
};

// Appends to output, all at sample position 0 and in order, the messages that take the
// receiver from the previous frame's notes to the new frame's notes.
//   bendRange      full-scale bend in semitones; 0 or less sends the centre for every bend
//   pressureMode   1 channel pressure, 2 polyphonic aftertouch, anything else none
//   mpe            the MPE form; multiChannel: one channel (2..9) per note. The MPE form sets
//                  both; with neither, every note goes to legacyChannel (0 or less: no notes)
//   blockLength    samples per call; a note's sample offset is (age - 1) × blockLength
//   velocity       note-on velocity per note; null uses the note's strike
//   pressure       pressure per note; null sends none
//   brightness     controller 74 per note, MPE form only, while its first value is above 0
//   pitch          per-note offset of 2 × (value − 0.5) semitones; null adds none
//   cache          de-duplicates the knob controllers and resets the ones no longer computed
// The caller copies the new frame into its previous frame after every call. Preallocate the
// output (MidiBuffer::ensureSize) and the call allocates nothing.
void RenderFrameToMidi(const TidewellFrame& frame, const TidewellFrame& previous, NoteChannelMap& map, int bendRange,
                       int pressureMode, juce::MidiBuffer& output, double sampleRate, float time, bool mpe,
                       bool multiChannel, int legacyChannel, int blockLength, const MidiSlot* velocity,
                       const MidiSlot* pressure, const MidiSlot* brightness, const MidiSlot* pitch,
                       const MidiKnobs& knobs, ControllerCache* cache) noexcept;

// The 14-bit bend value (1..16383, 8192 for none) of a bend of b semitones at a bend range.
int BendValue(double semitones, int bendRange) noexcept;

} // namespace ambrin
