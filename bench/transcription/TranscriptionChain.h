#pragma once

// Where the latency of a sent note goes: for every played note, the time at which each stage
// of the bowed tracker first holds it (the scan, the chosen set, the candidates, the
// published notes, the steady notes that reach the patch, the MIDI sent), and, from the
// rendering alone, when the sound font's note itself becomes audible and reaches its sustain.

#include "TranscriptionPhrases.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ambrin {
class FinalTracker3Module;
}

namespace ambrin::transcription {

// What one analysis frame's stages hold, stamped at the sample where the block that ran the
// frame starts (the sample its MIDI is placed at).
struct FrameNotes
{
    std::int64_t at = 0;
    std::vector<int> scan;   // the scan's two strongest notes (the search proposes both)
    std::vector<int> chosen; // notes of the chosen set (the remembered set of highest value)
    std::vector<std::pair<int, int>> candidates, published, steady; // note, id
    std::vector<int> sent;                                          // note-ons sent in the block
};

FrameNotes ReadFrame(std::int64_t at, const FinalTracker3Module& tracker);

// The stages' first times (seconds, -1 when the stage never held the note) of each of the
// phrase notes of one instrument whose onset lies in [from, to) seconds of the file, the
// frames starting `offset` samples into the file.
struct NoteStages
{
    double onset = 0.0;
    int note = 0;
    std::string kind;
    bool polyphonic = false;
    double scan = -1.0, chosen = -1.0, candidate = -1.0, published = -1.0, steady = -1.0, sent = -1.0;
    // The sound font's own attack in this rendering (AttackOf): its own harmonics reaching
    // 10 and 3 dB below their level while the note is held.
    double attack10 = -1.0, attack3 = -1.0;
};

// The attack of a note of `phrase` in a rendering x (the phrase's times are seconds from
// sample `offset` before x's first): the energy, in 1024-sample Hann windows centred every
// 64 samples, of those of its harmonics 1..12 below 5 kHz that lie at least two main lobes
// from every harmonic of the notes beside it (the one before, any sounding with it, the
// next); the times (seconds, -1 when unknown) at which it first reaches 10 and 3 dB below
// its median while the note is held alone (from 120 ms after its note-on, or 60 ms for
// shorter notes, to its end or the next note-on).
std::pair<double, double> AttackOf(const Phrase& phrase, std::size_t note, const std::vector<float>& x,
                                   std::int64_t offset, double rate);

std::vector<NoteStages> StagesOf(const PhraseSet& set, const std::string& instrument,
                                 const std::vector<FrameNotes>& frames, std::int64_t offset, double rate);

std::string StagesJson(const std::vector<NoteStages>& stages);

// The sound font's own onset of each note of a set of isolated notes: the first sample of
// its sound and the times its energy (over one period, at least 128 samples, centred) first
// reaches 20, 10 and 3 dB below its sustain (the median energy 0.5 to 1.1 s after the
// note-on), with that sustain level in dB of full scale. JSON of every note.
std::string OnsetsJson(const PhraseSet& set, const std::vector<float>& x, double rate);

} // namespace ambrin::transcription
