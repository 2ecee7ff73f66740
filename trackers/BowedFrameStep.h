#pragma once

// The bowed-string tracker's work per analysis frame, apart from its module: the frame step
// (candidate stage, note-set search, candidate frame update), which keeps a frame of candidate
// notes, and the publishing step, which lets candidates into a steadier output frame. Audio
// thread; nothing here allocates or locks.

#include "engine/core/NoteFrame.h"
#include "trackers/BowedTrackerState.h"

#include <span>

namespace ambrin {

class SpectralFrontEnd;

// The frame step on the front end's current spectra (the front end must have analysed a
// frame): stamps the candidate frame (range lowestNote .. lowestNote + 48), scans
// lowestNote..highestNote, chooses the frame's note set and updates the candidates. Returns
// the largest chain score of the scan (0 when no note scored).
float RunBowedFrameStep(const SpectralFrontEnd& dft, double sampleRate, int lowestNote, int highestNote,
                        TrackerState& state, TidewellFrame& candidates) noexcept;

// How strongly `spectrum` supports a fundamental f through harmonics 1..7 (up to 10 kHz)
// that lie at least 3 % from every harmonic 1..11 of a second fundamental g: the sum of the
// square roots of the harmonics, each first cut back to the medians of its neighbours.
double IsolatedHarmonicStrength(double sampleRate, float f, float g, const float* spectrum) noexcept;

// Two candidates' isolated strengths against each other (read only with two candidates).
struct IsolatedStrengths
{
    double first = 0.0;  // candidate 0 against candidate 1
    double second = 0.0; // candidate 1 against candidate 0
};

// The strengths of the first two candidates at their latest pitches; zeros unless the frame
// holds exactly two.
IsolatedStrengths MeasureIsolation(const TidewellFrame& candidates, double sampleRate, const float* spectrum) noexcept;

// The pitch each candidate is published at (by frame index), for the first kMaxNotes.
struct PublishedPitches
{
    float pitch[TidewellFrame::kMaxNotes] = {};
};

// The candidates' pitches as this frame's medium spectrum shows them (FollowedPitch) once
// they are kFollowedFromAge frames old; before that, while the medium window still holds the
// sound before the note, and with no spectrum, their latest pitch.
inline constexpr int kFollowedFromAge = 8;
PublishedPitches FollowCandidates(const TidewellFrame& candidates, double sampleRate, const float* medium) noexcept;

// The pitch of a note near `pitch` as a magnitude spectrum shows it: the magnitude-weighted
// mean, as pitch, of the peaks of its first six harmonics (below 5 kHz and from bin 3; each
// on the parabola through the log magnitudes of its bin and the two beside it), looked for
// within 3 % of where `pitch` puts them; a harmonic within 3 % of a harmonic of one of the
// `others` is left out. `pitch` when no harmonic shows a peak. The search's pitch is the
// scan's estimate from whichever window's chain scored best, and the short window is centred
// 512 samples later than the medium one: under vibrato a pitch taken from one window in one
// frame and from the other in the next jumps by what the vibrato moves in 12 ms, up to a
// third of a semitone where the vibrato itself moves a tenth in a frame, and the bends sent
// for the note would jump with it.
float FollowedPitch(const float* spectrum, double binsPerHz, float pitch, std::span<const float> others) noexcept;

// The publishing step. Output notes take their candidate's pitch (`pitches`, by candidate
// index; null for the latest pitch of each), pressure (at least 1) and brightness, and its
// harmonics; notes whose candidate is gone leave. A new candidate enters only when it is the
// only one, or when it is one of two, at least two frames old, not outshone by the other
// while the output is empty, and isolated enough against it; three or more candidates admit
// none. Ids are the candidates' own.
void PublishCandidates(const TidewellFrame& candidates, const IsolatedStrengths& strengths, TidewellFrame& output,
                       const PublishedPitches* pitches = nullptr) noexcept;

// Published notes reach the patch once they are steady. The first frames of a bowed attack
// often publish a note of another pitch for a few frames before the stroke's own note (the
// bow's noise, a slide into the note, the last note's tail), and every one of them would sound
// on the synthesiser the MIDI drives. Those notes stand on short harmonic chains: a note whose
// chain-length average in the scan is kSteadyChainLength or more (a chain of seven peaks,
// held) is steady at once; one whose average has reached kSteadyEarlyChainLength (a chain
// of six peaks held a few frames) and whose pitch lies within kSteadyEarlyCentre of a semitone
// once it has been published kSteadyEarlyFrames frames; any other once it has been published
// kSteadyFrames frames. The middle rule lets most real notes out a few frames sooner: the
// attack's passing notes rarely build a chain of six, and a pitch still sliding towards the
// neighbouring semitone (to be struck again there) sits off its note's centre.
inline constexpr float kSteadyChainLength = 14.0f;
inline constexpr int kSteadyFrames = 10;
inline constexpr float kSteadyEarlyChainLength = 11.0f;
inline constexpr int kSteadyEarlyFrames = 2;
inline constexpr float kSteadyEarlyCentre = 0.2f; // semitones
// Two notes of a double stop interleave their harmonics, and where a partial of one falls
// within a few hertz of a partial of the other neither chain goes past it: on the low strings
// both chains stayed short and every double stop waited out kSteadyFrames. A note published
// beside a partner struck with it (published within kPartnerFrames of it, 3 to
// kPartnerMaxApart semitones away: a string's interval, short of a trill's step and of a
// partial's distance) is steady once both are kSteadyEarlyFrames old, centred within
// kSteadyEarlyCentre on their semitones and on chains averaging kPartnerChainLength (a chain
// of three) or more. A legato's new note beside the last note's tail is not struck with it.
inline constexpr int kPartnerFrames = 12;
inline constexpr float kPartnerChainLength = 6.0f;
inline constexpr int kPartnerMaxApart = 9;
// A note on the instrument's lowest strings that may yet prove to be the octave above the
// note played (OnLowestStrings, see LoweredNotes) waits while the octave below's chain-length
// average holds at least kOctaveDoubt of its own, until kOctaveCheckFrames old: the
// candidate is struck again an octave lower meanwhile, and its octave is never sent.
inline constexpr float kOctaveDoubt = 0.5f;
// Above the bass's range (a cello's lowest strings) the octave below must hold the longer
// chain: there a sampled fundamental is weak less often.
inline constexpr float kOctaveDoubtAboveBass = 1.0f;

// The steady notes of `published` (chain-length averages of the scan by note, null for none):
// each enters `steady` as a new note (age 1), then follows its published note (pitch,
// pressure, brightness and harmonics) and leaves with it. The frame's range, flags and
// duration are `published`'s.
void PublishSteadyNotes(const TidewellFrame& published, const float* chainLengthAverage,
                        TidewellFrame& steady) noexcept;

} // namespace ambrin
