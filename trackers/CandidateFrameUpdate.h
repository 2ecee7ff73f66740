#pragma once

// Last phase of the bowed-string tracker's frame step: the chosen note set becomes the
// tracker's frame of candidate notes. Pitches the frame already follows continue their notes
// (a move to the neighbouring semitone strikes the note again, id + 10000, unless a held
// note's vibrato could swing that far; so do a slide onto it during the note's first frames
// and a new stroke at the same pitch), new pitches admit notes, notes no pitch continues
// end, and at most two notes stay. Of two notes that follow the same chosen pitch only the
// older goes on. Audio thread; allocates nothing.
//
// Three guards keep the search's choice from starting notes that are not there: a pitch that
// only one spectral peak supports (the smeared spectra of a bow's first milliseconds) must
// be chosen in two frames running before it starts a note, a note that ended because it
// faded does not start again from its own dying tail, and a new note's level in the medium
// spectrum must reach kNoiseMargin times the level that the spectrum's tracked noise gives
// its harmonics (SpectrumNoise): hiss and room tone are full of peaks that chain like high
// notes.

#include "engine/core/NoteFrame.h"
#include "trackers/NoteSet.h"

#include <cstdint>

namespace ambrin {

struct NoteSetHistory;
class SpectrumNoise;

inline constexpr float kHighestCandidateHz = 3000.0f; // chosen pitches above are ignored
inline constexpr float kNoiseMargin = 3.0f;
inline constexpr int kCandidateNotes = 2;

// What the update reads of the front end.
struct CandidateSpectra
{
    double sampleRate = 0.0;
    double noiseFloorDb = -80.0;
    const float* mediumSpectrum = nullptr; // continues notes
    const float* shortSpectrum = nullptr;  // admits notes
    // The scan's chain-length averages (128 notes): a new note needs at least 1.5, that is
    // a chain of two peaks or a single peak in two frames running. Null admits without it.
    const float* chainLengthAverage = nullptr;
    // The medium spectrum's tracked noise: a new note must stand kNoiseMargin above it. Null
    // admits without it.
    const SpectrumNoise* noise = nullptr;
};

// Notes that ended by fading, followed while the search still chooses a pitch within half a
// semitone of them: such a pitch starts a new note only once its level holds at least three
// quarters of its level eight frames before (a new stroke, or a sound that stopped fading).
// A decaying tail keeps falling and so never restarts its own note. A faded note stays
// followed through up to kFadeGraceFrames frames in which no chosen pitch is near it (the
// search often chooses silence for a frame or two as a note dies, then the tail's pitch
// again at the next attack), its level measured meanwhile. Kept between frames.
inline constexpr int kFadeGraceFrames = 8;

struct FadedNotes
{
    struct Entry
    {
        bool active = false;
        float pitch = 0.0f;
        NoteValueRing levels{}; // the note's pressure ring, then the levels measured since
        int unchosen = 0;       // frames running without a chosen pitch near it
    };
    Entry entries[kCandidateNotes];
};

// Notes of the frame that the chosen set dropped while they still sound, held over the gap.
// With two notes sounding (a double stop, a drone under a moving voice) the search's choice
// often flips between the pair and one of its notes for a frame or two; ending the other note
// at each flip and starting it again with a new id sends it anew every time. A note of at
// least kHoldMinimumAge frames that no chosen pitch continues is continued at its own pitch
// for up to kHoldFrames frames running as long as its level holds at least kHoldLevel of its
// level eight frames before (a note released into another, or into silence, falls faster).
// That holds when the choice falls to silence too: the attack of another voice beside a
// drone breaks the drone's chain for a frame or two, the search then finds no set it may
// link, and ending the drone there sent it again once the chain came back. A drone under a
// moving voice is often left out of the choice for longer, each time the voice changes note:
// a note of at least kLongHoldAge frames that the choice drops while another note of the
// frame is as old is held for up to kLongHoldFrames frames, on the same level condition.
// Kept between frames.
inline constexpr int kHoldFrames = 3;
inline constexpr int kLongHoldAge = 48;
inline constexpr int kLongHoldFrames = 40;
inline constexpr int kHoldMinimumAge = 8;
inline constexpr float kHoldLevel = 0.8f;

struct HeldNotes
{
    struct Entry
    {
        std::int32_t id = 0;
        int frames = 0; // frames running the note was held
        int limit = 0;  // the most frames it may be held
    };
    Entry entries[kCandidateNotes];
};

// Notes struck again an octave lower than the search chose. On a bass's lowest strings the
// sampled fundamental is often so weak that the search prefers the octave above for the
// whole note, while the scan's chain of the octave below (which holds the odd harmonics as
// well) grows longer. A single note, younger than kOctaveCheckFrames frames, followed at a
// pitch on the instrument's lowest strings (OnLowestStrings: notes 40 to 46 on a bass, 48
// to 54 on a cello tracked from 36), with the octave below's chain-length
// average above both its own and kLowOctaveChainLength (a chain of seven peaks, held), is
// struck again at the octave below; from then on the chosen pitch an octave above it
// continues it. Kept between frames.
inline constexpr int kOctaveCheckFrames = 16;
inline constexpr float kLowOctaveChainLength = 14.0f;
// Above the bass's range, the octave below's fundamental holds at least this share of the
// chosen note's in the medium spectrum's power.
inline constexpr float kLowFundamentalShare = 0.1f;

// Whether note k lies on the instrument's lowest strings as LoweredNotes asks: its octave
// below in the tracked range (from lowestNote, at least note 28) and its twelfth below under
// it. Higher up the fundamental carries the note.
inline bool OnLowestStrings(int k, int lowestNote) noexcept
{
    const int floor = lowestNote > 28 ? lowestNote : 28;
    return k - 12 >= floor && k - 19 < floor;
}

struct LoweredNotes
{
    std::int32_t ids[kCandidateNotes] = {}; // 0: none
};

// Notes that ended while they still sounded because the choice moved on to another pitch (a
// step of a scale, the next note of an arpeggio). The ended note rings on, in the string and in
// the room, and the search often takes it up again for a few frames as the second note beside
// the new one: sent again, it is a note nobody played. For kDroppedFrames frames after it ended,
// a chosen pitch within half a semitone of it starts a note beside another sounding note only
// once its level in the medium spectrum reaches kRestrokeShare of the highest level the note
// held in its last 20 frames: bowed again. Alone, it starts as any new pitch does. Kept
// between frames.
inline constexpr int kDroppedFrames = 24;
inline constexpr float kRestrokeShare = 0.9f;

struct DroppedNotes
{
    struct Entry
    {
        bool active = false;
        float pitch = 0.0f;
        float held = 0.0f; // the highest level of its pressure ring when it ended
        int frames = 0;    // frames since it ended
    };
    Entry entries[kCandidateNotes];
};

// Stamps the frame at the start of a frame step: range lowestNote .. lowestNote + 48,
// sourceFlags 2 and the duration of one 256-sample frame.
void StampCandidateFrame(TidewellFrame& candidates, int lowestNote, double sampleRate) noexcept;

// Applies one frame's chosen set to the candidates. A matched note that fades (no harmonic
// 1 dB above the floor, or below half its level of eight frames before) is not continued,
// the newest remembered sets near its pitch are forgotten so that the search does not
// choose it again from memory, and it joins `faded`. Without `held` no note is held over a
// gap in the choice; without `lowered` none is struck an octave lower; without `dropped` a
// note the choice left starts again beside another at once.
void UpdateCandidateFrame(const CandidateSpectra& spectra, const NoteSet& chosen, NoteSetHistory& history,
                          FadedNotes& faded, TidewellFrame& candidates, HeldNotes* held = nullptr,
                          LoweredNotes* lowered = nullptr, DroppedNotes* dropped = nullptr) noexcept;

} // namespace ambrin
