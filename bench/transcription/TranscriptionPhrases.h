#pragma once

// The transcription benchmark's phrases: short bowed lines for the four string instruments of
// General MIDI (programs 41-44), each in its own range, laid one after another into one MIDI
// file (one track per instrument) so that a sound font renders the whole set in one run.

#include <cstdint>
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

// How one note is played in the played rendering of a set: the same notes, with vibrato by
// pitch bend and a swell or a dip of expression (CC 11) in its long notes. Each instrument
// plays on two MIDI channels of its own, a note on the one that fell free first, so that a
// note's bend and expression never move a note still sounding beside it.
struct Expression
{
    int channel = 1;            // 1-based
    double vibratoStart = -1.0; // seconds from the start of the file; -1: no vibrato
    double vibratoHz = 0.0;
    double vibratoCents = 0.0; // peak deviation once the vibrato has grown in
    int swell = 0;             // +1 a swell, -1 a dip, 0 neither
    double swellCentre = 0.0;  // seconds from the start of the file
    double swellWidth = 0.0;   // seconds, the whole bump
    int swellPeak = 0;         // CC 11 value at the centre
};

// The expression of every note, phrase by phrase in the set's order, note by note.
using PlayedSet = std::vector<std::vector<Expression>>;

// Notes longer than kLongNote seconds get vibrato (kVibratoHz, kVibratoCents, starting
// kVibratoDelay seconds in) and a swell or a dip, varied per note from `seed`; notes that
// start together (a double stop) share them, one hand and one bow. The rest between the
// swells holds CC 11 at kRestingExpression.
inline constexpr double kLongNote = 0.4;
inline constexpr double kVibratoHz[2] = {4.5, 6.5};
inline constexpr double kVibratoCents[2] = {15.0, 40.0};
inline constexpr double kVibratoDelay[2] = {0.15, 0.35};
inline constexpr int kRestingExpression = 100;
inline constexpr int kBendRangeSemitones = 2;
PlayedSet MakePlayedSet(const PhraseSet& set, std::uint32_t seed);

// The bend in cents of a note played with `e` at `seconds` (0 before its vibrato starts).
double VibratoCents(const Expression& e, double seconds);

// The played rendering's MIDI file: per instrument its two channels, each set to the program
// and, by RPN 0, to a bend range of kBendRangeSemitones, then the notes with their bends and
// CC 11. False when the file cannot be written.
bool WritePlayedMidi(const PhraseSet& set, const PlayedSet& played, const std::string& path);

// The expression of every note as JSON, phrase by phrase in the set's order: per note
// [channel, vibrato start or null, vibrato Hz, vibrato cents, swell].
std::string PlayedSetJson(const PlayedSet& played);

} // namespace ambrin::transcription
