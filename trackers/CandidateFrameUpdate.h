#pragma once

// Last phase of the bowed-string tracker's frame step: the chosen note set becomes the
// tracker's frame of candidate notes. Pitches the frame already follows continue their notes
// (a move to the neighbouring semitone strikes the note again, id + 10000), new pitches
// admit notes, notes no pitch continues end, and at most two notes stay. Audio thread;
// allocates nothing.

#include "engine/NoteFrame.h"
#include "trackers/NoteSet.h"

namespace ambrin {

struct NoteSetHistory;

inline constexpr float kHighestCandidateHz = 3000.0f; // chosen pitches above are ignored
inline constexpr int kCandidateNotes = 2;

// What the update reads of the front end.
struct CandidateSpectra
{
    double sampleRate = 0.0;
    double noiseFloorDb = -80.0;
    const float* mediumSpectrum = nullptr; // continues notes
    const float* shortSpectrum = nullptr;  // admits notes
};

// Stamps the frame at the start of a frame step: range lowestNote .. lowestNote + 48,
// sourceFlags 2 and the duration of one 256-sample frame.
void StampCandidateFrame(TidewellFrame& candidates, int lowestNote, double sampleRate) noexcept;

// Applies one frame's chosen set to the candidates. A matched note that fades (no harmonic
// 1 dB above the floor, or below half its level of eight frames before) is not continued,
// and the newest remembered sets near its pitch are forgotten so that the search does not
// choose it again from memory.
void UpdateCandidateFrame(const CandidateSpectra& spectra, const NoteSet& chosen, NoteSetHistory& history,
    TidewellFrame& candidates) noexcept;

} // namespace ambrin
