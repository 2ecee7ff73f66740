/*
 * Builds short phrases for four string instruments on one timeline in seconds and writes them out
 * as MIDI files and JSON. A Writer moves a time cursor through an instrument's section and appends
 * each finished phrase to the set; the next instrument starts where that section ends.
 * MakePlayedSet then works out a channel, and for long notes a vibrato and a swell, for each note
 * of a set. Its result is matched to the set by position alone, so WritePlayedMidi needs both from
 * the same set.
 */
#include "TranscriptionPhrases.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

namespace ambrin::transcription {

namespace {

// Both MIDI writers set 480 ticks per quarter note and add no tempo event, so the MIDI default of
// two quarter notes a second makes this rate hold.
constexpr double kTicksPerSecond = 960.0; // 480 ticks per quarter note at 120 bpm
constexpr double kTail = 2.0;             // silence after each phrase, for its release to die away
constexpr int kLoud = 90;

// Rounds to the nearest tick, about 1.04 ms. Times on the same tick become identical doubles,
// which MakePlayedSet relies on when it compares onsets with ==.
double OnTick(double seconds) { return std::round(seconds * kTicksPerSecond) / kTicksPerSecond; }

// Lays phrases of one instrument one after another from `at`.
class Writer
{
public:
    Writer(PhraseSet& set_, const Instrument& instrument_, double at_) : set(set_), instrument(instrument_), at(at_) {}

    void Begin(const char* kind, bool polyphonic = false)
    {
        phrase = Phrase{};
        phrase.instrument = instrument.name;
        phrase.kind = kind;
        phrase.polyphonic = polyphonic;
        phrase.start = at;
    }

    // One note after another, `ioi` seconds apart, each lasting fill x ioi.
    void Line(const std::vector<int>& steps, double ioi, double fill, int velocity = kLoud)
    {
        // The cursor moves by the unrounded ioi and only Note rounds, so errors do not build up
        // along a line. With fill 1.0 a note ends on the next one's onset; with 0.7 and an ioi of
        // 0.25 s it sounds 0.175 s and leaves 0.075 s of silence.
        for (int step : steps)
        {
            Note(step, 0.0, ioi * fill, velocity);
            at += ioi;
        }
    }

    // A note `step` semitones above the lowest open string, starting `delay` seconds from now.
    void Note(int step, double delay, double seconds, int velocity = kLoud)
    {
        const double onset = OnTick(at + delay);
        phrase.notes.push_back({instrument.lowestOpen + step, onset, OnTick(onset + seconds), velocity});
    }

    void Rest(double seconds) { at += seconds; }

    void End()
    {
        // A closing Rest can put the cursor past the last note, and a held note can outlast the
        // cursor; the tail counts from whichever is later.
        double last = at;
        for (const BowedNote& n : phrase.notes)
            last = std::max(last, n.offset);
        phrase.end = OnTick(last + kTail);
        at = phrase.end;
        // Puts notes with equal onsets side by side, where MakePlayedSet looks for pairs.
        // std::sort is not stable, so either note of a pair may come first.
        std::sort(phrase.notes.begin(), phrase.notes.end(),
                  [](const BowedNote& a, const BowedNote& b) { return a.onset < b.onset; });
        set.phrases.push_back(std::move(phrase));
    }

    double Now() const { return at; }

private:
    PhraseSet& set;
    // Refers to an element of set.instruments, so nothing may be added to that vector while the
    // Writer is in use: growth would move the element.
    const Instrument& instrument;
    double at;
    Phrase phrase;
};

std::vector<int> TwoOctaveScale()
{
    static const int major[] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<int> up;
    for (int octave = 0; octave < 2; ++octave)
        for (int degree : major)
            up.push_back(12 * octave + degree);
    up.push_back(24);
    std::vector<int> line = up;
    // Starts one past the top note so that it is not struck twice: 15 notes up and 14 down make
    // 29, or 7.25 s at 0.25 s a note.
    for (auto it = up.rbegin() + 1; it != up.rend(); ++it)
        line.push_back(*it);
    return line;
}

std::vector<int> Shifted(std::vector<int> steps, int by)
{
    for (int& s : steps)
        s += by;
    return steps;
}

// The steps here run from 0 to 29, the highest being the major arpeggio's 24 shifted by 5, so the
// violin stays within notes 55 to 84.
void MonoPhrases(Writer& w, bool smoke)
{
    const std::vector<int> scale = TwoOctaveScale();
    w.Begin("scale legato");
    w.Line(scale, 0.25, 1.0);
    w.End();
    if (smoke)
        return;

    w.Begin("scale detache");
    w.Line(scale, 0.25, 0.7);
    w.End();

    const std::vector<int> major = {0, 4, 7, 12, 16, 19, 24, 19, 16, 12, 7, 4, 0};
    const std::vector<int> minor = {0, 3, 7, 12, 15, 19, 24, 19, 15, 12, 7, 3, 0};
    w.Begin("arpeggio legato");
    w.Line(major, 0.3, 1.0);
    w.Line(Shifted(minor, 2), 0.3, 1.0);
    w.End();

    w.Begin("arpeggio detache");
    w.Line(Shifted(major, 5), 0.3, 0.7);
    w.Line(Shifted(minor, 2), 0.3, 0.7);
    w.End();

    w.Begin("steps and leaps");
    w.Line(Shifted({0, 2, 4, 5, 9, 7, 4, 12, 11, 7, 14, 12, 5, 7, 2, 0}, 3), 0.35, 1.0);
    w.End();

    w.Begin("repeated notes");
    for (int step : {7, 12, 16})
        w.Line({step, step, step, step}, 0.3, 0.7);
    w.End();

    w.Begin("sustained");
    w.Line({4, 9, 14, 21}, 2.3, 2.0 / 2.3);
    w.End();

    // Whole step at 8, half step at 10 and whole step at 12 notes per second.
    w.Begin("trill");
    // Twelve notes at each speed last 1.5 s, 1.2 s and 1.0 s. The spacings are 120, 96 and 80
    // whole ticks, so rounding leaves the trills even.
    w.Line({12, 14, 12, 14, 12, 14, 12, 14, 12, 14, 12, 14}, 1.0 / 8.0, 1.0);
    w.Rest(0.4);
    w.Line({16, 17, 16, 17, 16, 17, 16, 17, 16, 17, 16, 17}, 1.0 / 10.0, 1.0);
    w.Rest(0.4);
    w.Line({19, 21, 19, 21, 19, 21, 19, 21, 19, 21, 19, 21}, 1.0 / 12.0, 1.0);
    w.End();

    // Quiet notes (velocity 20-40) among loud ones.
    w.Begin("quiet notes");
    const int steps[] = {7, 9, 11, 12, 14, 12, 11, 9, 7, 5, 4, 2};
    const int velocities[] = {100, 30, 100, 20, 40, 100, 25, 35, 100, 40, 20, 100};
    // Line takes one velocity for all its notes, so each note gets its own call. The two arrays
    // run in step and must both hold 12 entries.
    for (int i = 0; i < 12; ++i)
        w.Line({steps[i]}, 0.4, 0.85, velocities[i]);
    w.End();

    w.Begin("octave leaps");
    w.Line({2, 14, 2, 7, 19, 7, 9, 21, 9}, 0.4, 1.0);
    w.End();
}

// Two strings at once: thirds to octaves, then an open string held under a moving voice.
void DoubleStopPhrases(Writer& w, bool smoke)
{
    w.Begin("double stops", true);
    const int pairs[][2] = {{7, 3}, {9, 4}, {7, 5}, {2, 7}, {9, 8}, {5, 9}, {0, 12}, {7, 12}};
    for (const auto& [lower, interval] : pairs)
    {
        // Note does not move the cursor, so both notes start together; the 1.1 s step then leaves
        // 0.1 s between pairs. The second figure is an interval: {5, 9} gives steps 5 and 14.
        w.Note(lower, 0.0, 1.0);
        w.Note(lower + interval, 0.0, 1.0);
        w.Rest(1.1);
    }
    w.End();
    if (smoke)
        return;

    w.Begin("drone", true);
    for (const auto& [drone, voice] :
         {std::pair{7, std::vector<int>{12, 14, 16, 17, 16, 14}}, std::pair{0, std::vector<int>{7, 9, 11, 12, 11, 9}}})
    {
        // Six voice notes of 0.6 s make the drone 3.6 s long, so it starts and ends with the
        // voice.
        w.Note(drone, 0.0, 0.6 * double(voice.size()));
        w.Line(voice, 0.6, 1.0);
        w.Rest(0.3);
    }
    w.End();
}

// A note-off before a note-on at the same tick, so a repeated note is struck again.
void AddTrack(juce::MidiFile& file, juce::MidiMessageSequence& track)
{
    track.sort();
    track.updateMatchedPairs();
    file.addTrack(track);
}

bool WriteMidiFile(const juce::MidiFile& file, const std::string& path)
{
    const juce::File target(path);
    // FileOutputStream opens an existing file at its end, so without the delete the new data would
    // follow the old.
    target.deleteFile();
    juce::FileOutputStream out(target);
    return out.openedOk() && file.writeTo(out, 1);
}

std::string Number(double x)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", x);
    return text;
}

// Adds no escapes, so the text must hold no quote, backslash or control character.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

} // namespace

PhraseSet MakePhraseSet(bool smoke)
{
    PhraseSet set;
    // Wheel items: 27 "G3 VIOLIN", 20 "C3 VIOLA", 8 "C2 CELLO", 0 "E1 BASS".
    const Instrument all[] = {{"violin", 41, 55, 27, 0.0, 0.0},
                              {"viola", 42, 48, 20, 0.0, 0.0},
                              {"cello", 43, 36, 8, 0.0, 0.0},
                              {"contrabass", 44, 28, 0, 0.0, 0.0}};
    double at = 0.5;
    for (const Instrument& instrument : all)
    {
        if (smoke && instrument.name != "violin" && instrument.name != "cello")
            continue;
        set.instruments.push_back(instrument);
        Instrument& placed = set.instruments.back();
        placed.start = at;
        Writer w(set, placed, at);
        // In a smoke set the violin plays its scale and double stops, the cello only double stops.
        // In a full set all four play the single-line phrases, and the same two add double stops
        // and drones.
        if (!smoke || placed.name == "violin")
            MonoPhrases(w, smoke);
        if (placed.name == "violin" || placed.name == "cello")
            DoubleStopPhrases(w, smoke);
        placed.end = w.Now();
        at = placed.end;
    }
    set.seconds = at;
    return set;
}

PhraseSet MakeOnsetSet()
{
    PhraseSet set;
    const PhraseSet phrases = MakePhraseSet(false);
    double at = 0.5;
    for (const Instrument& instrument : phrases.instruments)
    {
        set.instruments.push_back(instrument);
        Instrument& placed = set.instruments.back();
        placed.start = at;
        Writer w(set, placed, at);
        w.Begin("isolated");
        for (const auto& [step, velocity] :
             {std::pair{0, kLoud}, std::pair{5, kLoud}, std::pair{10, kLoud}, std::pair{15, kLoud},
              std::pair{19, kLoud}, std::pair{24, kLoud}, std::pair{29, kLoud}, std::pair{7, 30}, std::pair{19, 30}})
        {
            // A 1.3 s note every 2.2 s leaves 0.9 s of silence. Nine of them take 19.8 s and End
            // adds 2 s, so each section lasts 21.8 s.
            w.Note(step, 0.0, 1.3, velocity);
            w.Rest(2.2);
        }
        w.End();
        placed.end = w.Now();
        at = placed.end;
    }
    set.seconds = at;
    return set;
}

bool WritePhraseMidi(const PhraseSet& set, const std::string& path)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    for (std::size_t i = 0; i < set.instruments.size(); ++i)
    {
        const Instrument& instrument = set.instruments[i];
        const int channel = int(i) + 1;
        juce::MidiMessageSequence track;
        track.addEvent(juce::MidiMessage::programChange(channel, instrument.program - 1), 0.0);
        for (const Phrase& phrase : set.phrases)
            if (phrase.instrument == instrument.name)
                for (const BowedNote& n : phrase.notes)
                {
                    track.addEvent(juce::MidiMessage::noteOn(channel, n.note, std::uint8_t(n.velocity)),
                                   n.onset * kTicksPerSecond);
                    // Phrases hold their notes in onset order and each off is added straight after
                    // its on, so where two notes of a line meet on a tick, the first one's off is
                    // added before the next one's on.
                    track.addEvent(juce::MidiMessage::noteOff(channel, n.note), n.offset * kTicksPerSecond);
                }
        AddTrack(file, track);
    }
    return WriteMidiFile(file, path);
}

std::string PhraseSetJson(const PhraseSet& set)
{
    std::string json = "{\n  \"seconds\": " + Number(set.seconds) + ",\n  \"instruments\": [\n";
    for (std::size_t i = 0; i < set.instruments.size(); ++i)
    {
        const Instrument& in = set.instruments[i];
        json += "    {\"name\": " + Quoted(in.name) + ", \"program\": " + std::to_string(in.program) +
                ", \"wheelItem\": " + std::to_string(in.wheelItem) + ", \"start\": " + Number(in.start) +
                ", \"end\": " + Number(in.end) + "}" + (i + 1 < set.instruments.size() ? ",\n" : "\n");
    }
    json += "  ],\n  \"phrases\": [\n";
    for (std::size_t i = 0; i < set.phrases.size(); ++i)
    {
        const Phrase& p = set.phrases[i];
        json += "    {\"instrument\": " + Quoted(p.instrument) + ", \"kind\": " + Quoted(p.kind) +
                ", \"polyphonic\": " + (p.polyphonic ? "true" : "false") + ", \"start\": " + Number(p.start) +
                ", \"end\": " + Number(p.end) + ",\n     \"notes\": [";
        for (std::size_t k = 0; k < p.notes.size(); ++k)
            json += std::string(k > 0 ? ", " : "") + "[" + Number(p.notes[k].onset) + ", " + Number(p.notes[k].offset) +
                    ", " + std::to_string(p.notes[k].note) + ", " + std::to_string(p.notes[k].velocity) + "]";
        json += std::string("]}") + (i + 1 < set.phrases.size() ? ",\n" : "\n");
    }
    return json + "  ]\n}\n";
}

namespace {

constexpr double kVibratoGrowth = 0.2;   // seconds for a vibrato to reach its depth
constexpr double kBendStep = 8.0;        // ticks between pitch-bend messages
constexpr double kExpressionStep = 16.0; // ticks between CC 11 messages
constexpr int kCentreBend = 8192;

// Uniform draws from a Mersenne Twister of a fixed seed: the same on every standard library.
class Draws
{
public:
    explicit Draws(std::uint32_t seed) : engine(seed) {}
    double Between(const double (&range)[2]) { return Between(range[0], range[1]); }
    // The 32-bit output divided by 2^32 lies in [0, 1). Each call uses up one output, so adding,
    // dropping or reordering calls changes the later values for the same seed.
    double Between(double lo, double hi) { return lo + (hi - lo) * (double(engine()) / 4294967296.0); }

private:
    std::mt19937 engine;
};

int BendOf(double cents)
{
    // 25 cents of a 200-cent range is 1024 above centre, or 9216. The full range upward would give
    // 16384, one past the 14-bit limit, hence the clamp.
    const double value = kCentreBend + cents / (100.0 * kBendRangeSemitones) * 8192.0;
    return std::clamp(int(std::lround(value)), 0, 16383);
}

} // namespace

PlayedSet MakePlayedSet(const PhraseSet& set, std::uint32_t seed)
{
    Draws draw(seed);
    // Channels go by position in the set: 1 and 2 for the first instrument, 7 and 8 for the
    // fourth. Each phrase's instrument must be in the set, or its base would be 0, which is no
    // MIDI channel.
    std::map<std::string, int> baseChannel;
    for (std::size_t i = 0; i < set.instruments.size(); ++i)
        baseChannel[set.instruments[i].name] = 2 * int(i) + 1;
    // When each of an instrument's two channels fell free.
    std::map<std::string, std::array<double, 2>> freeAt;
    PlayedSet played;
    for (const Phrase& phrase : set.phrases)
    {
        const int base = baseChannel[phrase.instrument];
        // The entry is made at an instrument's first phrase and kept for later ones, so the choice
        // of channel carries on across phrases.
        auto [free, fresh] = freeAt.try_emplace(phrase.instrument, std::array<double, 2>{-1.0, -1.0});
        std::vector<Expression> notes(phrase.notes.size());
        for (std::size_t k = 0; k < phrase.notes.size(); ++k)
        {
            const BowedNote& n = phrase.notes[k];
            Expression& e = notes[k];
            if (k > 0 && phrase.notes[k - 1].onset == n.onset)
            {
                // The other string of a double stop: the same hand and bow, the other channel.
                e = notes[k - 1];
                // The copied times come from the first note's length; WritePlayedMidi cuts them
                // off at this note's own offset. At most two notes may share an onset, as a third
                // would return to the first channel.
                e.channel = base + (e.channel == base ? 1 : 0);
            }
            else
            {
                // The channel that fell free earlier wins, a tie going to the first. A legato line
                // thus alternates. Beside a drone held for 3.6 s, the voice's first note frees its
                // channel after 0.6 s, so the voice stays there and off the drone's channel.
                e.channel = base + (free->second[0] <= free->second[1] ? 0 : 1);
                const double seconds = n.offset - n.onset;
                if (seconds > kLongNote)
                {
                    // Seven values are drawn for a long note whichever way the swell goes, and
                    // none for a short note or the second of a pair.
                    e.vibratoStart = n.onset + draw.Between(kVibratoDelay);
                    e.vibratoHz = draw.Between(kVibratoHz);
                    e.vibratoCents = draw.Between(kVibratoCents);
                    e.swell = draw.Between(0.0, 1.0) < 0.5 ? 1 : -1;
                    // These ranges keep the bump inside the note: as fractions of its length, the
                    // earliest centre less half the greatest width is 0.35 - 0.35 = 0, and the
                    // latest end is 0.65 + 0.35 = 1.
                    e.swellCentre = n.onset + seconds * draw.Between(0.35, 0.65);
                    e.swellWidth = seconds * draw.Between(0.4, 0.7);
                    e.swellPeak = int(std::lround(e.swell > 0 ? draw.Between(118.0, 127.0) : draw.Between(65.0, 85.0)));
                }
            }
            free->second[std::size_t(e.channel - base)] = n.offset;
        }
        played.push_back(std::move(notes));
    }
    return played;
}

double VibratoCents(const Expression& e, double seconds)
{
    if (e.vibratoStart < 0.0 || seconds <= e.vibratoStart)
        return 0.0;
    // The sine starts at zero and its depth grows in a straight line, so the pitch leaves the note
    // without a jump. With vibratoCents at 30, the deviation 0.1 s in is at most 15 cents.
    const double t = seconds - e.vibratoStart;
    return e.vibratoCents * std::min(1.0, t / kVibratoGrowth) * std::sin(2.0 * M_PI * e.vibratoHz * t);
}

bool WritePlayedMidi(const PhraseSet& set, const PlayedSet& played, const std::string& path)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    for (std::size_t i = 0; i < set.instruments.size(); ++i)
    {
        const Instrument& instrument = set.instruments[i];
        juce::MidiMessageSequence track;
        std::map<int, int> bend, expression; // the channels' last values
        for (int channel : {2 * int(i) + 1, 2 * int(i) + 2})
        {
            track.addEvent(juce::MidiMessage::programChange(channel, instrument.program - 1), 0.0);
            // RPN 0, the bend range, then the null RPN so that no later data entry changes it.
            for (const auto& [controller, value] :
                 {std::pair{101, 0}, std::pair{100, 0}, std::pair{6, kBendRangeSemitones}, std::pair{38, 0},
                  std::pair{101, 127}, std::pair{100, 127}, std::pair{11, kRestingExpression}})
                track.addEvent(juce::MidiMessage::controllerEvent(channel, controller, value), 0.0);
            track.addEvent(juce::MidiMessage::pitchWheel(channel, kCentreBend), 0.0);
            bend[channel] = kCentreBend;
            expression[channel] = kRestingExpression;
        }
        for (std::size_t p = 0; p < set.phrases.size(); ++p)
        {
            const Phrase& phrase = set.phrases[p];
            if (phrase.instrument != instrument.name)
                continue;
            for (std::size_t k = 0; k < phrase.notes.size(); ++k)
            {
                const BowedNote& n = phrase.notes[k];
                const Expression& e = played[p][k];
                const int c = e.channel;
                // The resets come one tick ahead of the note-on, so the note starts centred. When
                // a voice reuses its channel at once, beside a drone, they fall in the last tick
                // of the note before.
                const double on = n.onset * kTicksPerSecond, off = n.offset * kTicksPerSecond;
                // The last note's bend and expression on this channel are undone just before.
                if (bend[c] != kCentreBend)
                    track.addEvent(juce::MidiMessage::pitchWheel(c, bend[c] = kCentreBend), on - 1.0);
                if (expression[c] != kRestingExpression)
                    track.addEvent(juce::MidiMessage::controllerEvent(c, 11, expression[c] = kRestingExpression),
                                   on - 1.0);
                track.addEvent(juce::MidiMessage::noteOn(c, n.note, std::uint8_t(n.velocity)), on);
                track.addEvent(juce::MidiMessage::noteOff(c, n.note), off);
                // The loop stops at the note-off without going back to centre, so the release
                // keeps its last pitch until another note takes the channel. A message is sent
                // only when the rounded bend changes.
                if (e.vibratoStart >= 0.0)
                    for (double tick = std::ceil(e.vibratoStart * kTicksPerSecond); tick < off; tick += kBendStep)
                        if (const int value = BendOf(VibratoCents(e, tick / kTicksPerSecond)); value != bend[c])
                            track.addEvent(juce::MidiMessage::pitchWheel(c, bend[c] = value), tick);
                if (e.swell != 0)
                {
                    const double from = (e.swellCentre - 0.5 * e.swellWidth) * kTicksPerSecond;
                    const double width = e.swellWidth * kTicksPerSecond;
                    for (double tick = std::ceil(from); tick <= from + width && tick < off; tick += kExpressionStep)
                    {
                        // A raised cosine, 0 at both ends and 1 in the middle. With a peak of 124
                        // over the resting 100 it gives 112 a quarter of the way in and 124 at the
                        // centre. MakePlayedSet gives swells only to notes over 0.4 s, so width is
                        // well above zero.
                        const double shape = 0.5 - 0.5 * std::cos(2.0 * M_PI * (tick - from) / width);
                        const int value =
                            int(std::lround(kRestingExpression + (e.swellPeak - kRestingExpression) * shape));
                        if (value != expression[c])
                            track.addEvent(juce::MidiMessage::controllerEvent(c, 11, expression[c] = value), tick);
                    }
                }
            }
        }
        AddTrack(file, track);
    }
    return WriteMidiFile(file, path);
}

std::string PlayedSetJson(const PlayedSet& played)
{
    std::string json = "{\"phrases\": [\n";
    for (std::size_t p = 0; p < played.size(); ++p)
    {
        json += "  [";
        for (std::size_t k = 0; k < played[p].size(); ++k)
        {
            // Notes keep the order they have in PhraseSetJson, so the two outputs pair up by
            // position. The second note of a pair repeats the first one's values except for the
            // channel.
            const Expression& e = played[p][k];
            json += std::string(k > 0 ? ", " : "") + "[" + std::to_string(e.channel) + ", " +
                    (e.vibratoStart < 0.0 ? std::string("null") : Number(e.vibratoStart)) + ", " + Number(e.vibratoHz) +
                    ", " + Number(e.vibratoCents) + ", " + std::to_string(e.swell) + "]";
        }
        json += std::string("]") + (p + 1 < played.size() ? ",\n" : "\n");
    }
    return json + "]}\n";
}

} // namespace ambrin::transcription
