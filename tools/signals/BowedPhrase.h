#pragma once

// A generated bowed-string phrase for the offline runs of the whole system: re-bowed and
// legato notes, delayed vibrato and bow noise, with the notes it holds as the truth to check
// recognition against.

#include <string>
#include <vector>

namespace ambrin::signals {

struct PhraseNote
{
    int note;            // MIDI note; -1 is a rest (the bow lifted)
    double seconds;      // length
    bool legato = false; // joined to the previous note without a new bow stroke
    double vibratoCents = 0.0;
};

// A note the phrase sounds, in seconds from its start.
struct SoundedNote
{
    int note;
    double onset;
    double duration;
};

// Bowed G string to E: re-bowed notes, a legato run, vibrato on the held notes, and rests.
const std::vector<PhraseNote>& DemoPhrase();

// The sounded notes of a phrase (rests left out).
std::vector<SoundedNote> SoundedNotes(const std::vector<PhraseNote>& phrase);

// The phrase at rate, mono, peaking near -12 dBFS. Deterministic: the same phrase and rate
// give the same samples.
std::vector<float> RenderBowedPhrase(const std::vector<PhraseNote>& phrase, int rate);

// "C4", "F#3": the note name with octave (MIDI 60 is C4).
std::string NoteName(int note);

} // namespace ambrin::signals
