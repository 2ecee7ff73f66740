#pragma once

// The transcription benchmark's phrases: short bowed lines for the four string instruments of
// General MIDI (programs 41-44), each in its own range, laid one after another into one MIDI
// file (one track per instrument) so that a sound font renders the whole set in one run.

#include <string>
#include <vector>

namespace ambrin::transcription {

struct BowedNote
{
    int note;      // MIDI note number (sounding pitch)
    double onset;  // seconds from the start of the file
    double offset; // seconds
    int velocity;  // 1..127
};

struct Phrase
{
    std::string instrument; // "violin", "viola", "cello", "contrabass"
    std::string kind;       // "scale legato", "double stops", ...
    bool polyphonic = false;
    double start = 0.0; // seconds: the window the phrase's notes and their tails live in
    double end = 0.0;
    std::vector<BowedNote> notes;
};

struct Instrument
{
    std::string name;
    int program;    // General MIDI program, 1-based (41 violin .. 44 contrabass)
    int lowestOpen; // lowest open string
    int wheelItem;  // the input module's lowest-note wheel item a player of it chooses
    double start;   // seconds: the instrument's section of the file
    double end;
};

struct PhraseSet
{
    std::vector<Instrument> instruments;
    std::vector<Phrase> phrases;
    double seconds = 0.0; // length of the file
};

// Every phrase, or only the smoke slice (a violin scale and a cello double-stop phrase).
PhraseSet MakePhraseSet(bool smoke);

// Isolated notes for the sound fonts' own onset: for each instrument, notes across its range
// (loud, and two quiet ones), each held 1.3 s and followed by silence.
PhraseSet MakeOnsetSet();

// Writes the set as a type-1 MIDI file; false when the file cannot be written.
bool WritePhraseMidi(const PhraseSet& set, const std::string& path);

// The set's reference notes and layout as JSON.
std::string PhraseSetJson(const PhraseSet& set);

} // namespace ambrin::transcription
