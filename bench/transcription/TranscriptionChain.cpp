/*
 * Turns tracker snapshots and rendered audio into per-note timings on one clock, seconds from the
 * start of the file. ReadFrame copies one frame's stages, the caller adds the note-ons sent, and
 * StagesOf searches the resulting time-ordered list for each reference note. AttackOf and
 * OnsetsJson look only at the audio, one for notes inside phrases and one for isolated notes, so
 * stage times can be compared with when a note really sounds. A time that could not be found is -1
 * throughout, and the JSON text shows it as null.
 */
#include "TranscriptionChain.h"

#include "trackers/FinalTracker3Module.h"
#include "trackers/Pitch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrin::transcription {

namespace {

// A stage holds a note from this long before its MIDI note-on (an early note belongs to it)
// until this long after it, or until the same note is played again.
constexpr double kBefore = 0.03;
constexpr double kAfter = 0.4;

// Pairs each note number with its id, so that StagesOf can tell a new note from an older one of
// the same pitch. The count is clamped because it indexes a fixed array.
std::vector<std::pair<int, int>> NotesOfFrame(const TidewellFrame& frame)
{
    std::vector<std::pair<int, int>> notes;
    for (int i = 0; i < std::clamp(frame.noteCount, 0, TidewellFrame::kMaxNotes); ++i)
        notes.emplace_back(frame.notes[i].note, frame.notes[i].id);
    return notes;
}

bool Holds(const std::vector<int>& notes, int note)
{
    return std::find(notes.begin(), notes.end(), note) != notes.end();
}

// Any negative time becomes a JSON null; a time of exactly 0 is a real one and prints as 0.000000.
std::string Seconds(double x)
{
    if (x < 0.0)
        return "null";
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", x);
    return text;
}

// Negative values are ordinary levels here, so unlike Seconds there is no null.
std::string Db(double x)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", x);
    return text;
}

} // namespace

// Fills every list but sent, which the caller appends to as the block's MIDI arrives. The tracker
// must already have run the frame.
FrameNotes ReadFrame(std::int64_t at, const FinalTracker3Module& tracker)
{
    FrameNotes f;
    f.at = at;
    const auto& strength = tracker.state.notes.noteStrength;
    int first = -1, second = -1;
    // Finds the two strongest keys in one pass. With strengths 0.2, 0.9 and 0.5 at keys 40, 47 and
    // 52, key 47 pushes 40 down to second and 52 then replaces it, giving 47, 52. On a tie the
    // lower key stays ahead.
    for (int k = 0; k < int(strength.size()); ++k)
    {
        const float s = strength[std::size_t(k)];
        if (!(s > 0.0f))
            continue;
        if (first < 0 || s > strength[std::size_t(first)])
        {
            second = first;
            first = k;
        }
        else if (second < 0 || s > strength[std::size_t(second)])
            second = k;
    }
    for (int k : {first, second})
        if (k >= 0)
            f.scan.push_back(k);
    // The choice is the next map's set of highest value (a later key on ties), which the
    // memory keeps, every value scaled alike.
    const NoteSetScores::Entry* best = nullptr;
    for (const auto& e : tracker.state.sets.setHistory0)
        if (best == nullptr || e.value >= best->value)
            best = &e;
    // An empty map leaves chosen empty, which StagesOf reads as no note held.
    if (best != nullptr)
        for (float p : best->key)
            f.chosen.push_back(RoundedNote(p));
    f.candidates = NotesOfFrame(tracker.candidates);
    f.published = NotesOfFrame(tracker.published);
    f.steady = NotesOfFrame(tracker.output);
    return f;
}

std::pair<double, double> AttackOf(const Phrase& phrase, std::size_t index, const std::vector<float>& x,
                                   std::int64_t offset, double rate)
{
    constexpr int kWindow = 1024;
    constexpr int kHop = 64;
    const BowedNote& n = phrase.notes[index];
    const double f = PitchToFrequency(float(n.note));
    // At 48 kHz this is 4 * 48000 / 1024 = 187.5 Hz; harmonics closer than that would leak into
    // each other's bins.
    const double apart = 2.0 * 2.0 * rate / kWindow; // two main-lobe half-widths of the Hann window

    // The notes beside it: the last to start before it, those starting with it, the next.
    std::vector<double> beside;
    // With no later note, next stays at this note's own end; before stays at -1, which matches no
    // onset from 0 up.
    double next = n.offset, before = -1.0;
    for (const BowedNote& m : phrase.notes)
    {
        if (&m == &n)
            continue;
        if (m.onset == n.onset)
            beside.push_back(PitchToFrequency(float(m.note)));
        else if (m.onset > n.onset)
            next = std::min(next, m.onset);
        else if (m.onset > before)
            before = m.onset;
    }
    // A second pass, because before and next are only settled once every note has been seen, and
    // several notes may share either onset. An earlier note counts only if it ended less than 0.5
    // s before this one starts, as its tail may still ring.
    for (const BowedNote& m : phrase.notes)
        if ((m.onset == before && n.onset - m.offset < 0.5) || (m.onset == next && next < n.offset + 0.5))
            beside.push_back(PitchToFrequency(float(m.note)));
    std::vector<double> harmonics;
    // The 0.45 * rate bound keeps harmonics below half the sample rate when the rate is low: at 8
    // kHz the limit is 3600 Hz, not 5000.
    for (int h = 1; h <= 12 && h * f < std::min(5000.0, 0.45 * rate); ++h)
    {
        bool clear = true;
        // A neighbour an octave below rules out every harmonic: with f = 440 and g = 220, h * f
        // equals 2h * g. The list is then empty and the attack is reported as unknown.
        for (double g : beside)
            for (int k = 1; k <= 40 && clear; ++k)
                clear = std::fabs(h * f - k * g) >= apart;
        if (clear)
            harmonics.push_back(h * f);
    }
    const double heldFrom = n.onset + (next - n.onset >= 0.2 ? 0.12 : 0.06);
    // Ends half a window early so that the last window does not reach into the next note. At 48
    // kHz that is about 10.7 ms, so a note followed 0.15 s later is measured from 60 to about 139
    // ms.
    const double heldTo = std::min(next, n.offset) - 0.5 * kWindow / rate;
    if (harmonics.empty() || heldTo - heldFrom < 0.03)
        return {-1.0, -1.0};

    // Built on the first call and reused by later ones, since the window size never changes.
    static std::vector<double> hann;
    if (hann.size() != kWindow)
    {
        hann.resize(kWindow);
        for (int i = 0; i < kWindow; ++i)
            hann[std::size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kWindow);
    }
    std::vector<std::pair<double, double>> energy; // centre seconds, energy
    // Converts file seconds to an index into x, whose first sample lies offset samples into the
    // file.
    const auto sampleOf = [&](double t) { return std::int64_t(std::llround(t * rate)) - offset; };
    for (std::int64_t c = sampleOf(n.onset - kBefore); c <= sampleOf(heldTo); c += kHop)
    {
        const std::int64_t from = c - kWindow / 2;
        // Windows that would run past either end of x are skipped, so the list may have fewer
        // entries or none.
        if (from < 0 || from + kWindow > std::int64_t(x.size()))
            continue;
        double e = 0.0;
        for (double hz : harmonics)
        {
            // One bin of the windowed DFT at the harmonic (Goertzel).
            const double w = 2.0 * M_PI * hz / rate, coefficient = 2.0 * std::cos(w);
            double s1 = 0.0, s2 = 0.0;
            for (int i = 0; i < kWindow; ++i)
            {
                const double s0 = hann[std::size_t(i)] * double(x[std::size_t(from + i)]) + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            // The squared magnitude follows from the last two filter states alone, with no complex
            // arithmetic. Summing over the clear harmonics gives the note's own energy.
            e += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        }
        energy.emplace_back(double(c + offset) / rate, e);
    }
    std::vector<double> held;
    for (const auto& [t, e] : energy)
        if (t >= heldFrom)
            held.push_back(e);
    if (held.empty())
        return {-1.0, -1.0};
    // Only the middle element is needed, so a partial sort is enough; for an even count this takes
    // the upper of the two middle values.
    std::nth_element(held.begin(), held.begin() + std::ptrdiff_t(held.size() / 2), held.end());
    const double level = held[held.size() / 2];
    // Energy is a power, hence the division by 10: 10 dB below is 0.1 of the level, 3 dB about
    // 0.5. The search covers all windows, including those before heldFrom, where the attack lies.
    const auto reaches = [&](double db) {
        for (const auto& [t, e] : energy)
            if (e >= level * std::pow(10.0, -db / 10.0))
                return t;
        return -1.0;
    };
    return {reaches(10.0), reaches(3.0)};
}

// Gives one entry per note of the instrument, in phrase and then note order; the caller fills in
// the attacks by that position. The frames must be in rising time order for the binary search.
std::vector<NoteStages> StagesOf(const PhraseSet& set, const std::string& instrument,
                                 const std::vector<FrameNotes>& frames, std::int64_t offset, double rate)
{
    std::vector<NoteStages> out;
    const auto timeOf = [&](const FrameNotes& f) { return double(offset + f.at) / rate; };
    const auto firstFrameFrom = [&](double t) {
        return std::lower_bound(frames.begin(), frames.end(), t,
                                [&](const FrameNotes& f, double s) { return timeOf(f) < s; });
    };
    for (const Phrase& phrase : set.phrases)
    {
        if (phrase.instrument != instrument)
            continue;
        for (const BowedNote& n : phrase.notes)
        {
            NoteStages s;
            s.onset = n.onset;
            s.note = n.note;
            s.kind = phrase.kind;
            s.polyphonic = phrase.polyphonic;
            // The window closes early when the pitch is repeated, so the repeat is not credited to
            // this note. A note at 1.0 s repeated at 1.25 s is searched from 0.97 up to, but not
            // including, 1.25.
            double until = n.onset + kAfter;
            for (const BowedNote& m : phrase.notes)
                if (m.note == n.note && m.onset > n.onset)
                    until = std::min(until, m.onset);
            const auto from = firstFrameFrom(n.onset - kBefore);
            const auto to = firstFrameFrom(until);
            if (from == frames.end() || from == to)
            {
                // A note without frames still gets its entry, with all times at -1, to keep the
                // positions aligned.
                out.push_back(s);
                continue;
            }
            // A note the scan or the choice already holds when the window opens (the last
            // stroke's) has no time of its own there.
            const auto firstOf = [&](auto holds) {
                if (holds(*from))
                    return -1.0;
                for (auto f = from; f != to; ++f)
                    if (holds(*f))
                        return timeOf(*f);
                return -1.0;
            };
            s.scan = firstOf([&](const FrameNotes& f) { return Holds(f.scan, n.note); });
            s.chosen = firstOf([&](const FrameNotes& f) { return Holds(f.chosen, n.note); });
            // Note-ons are events, not held state, so one in the window's first frame counts,
            // where firstOf would reject it.
            s.sent = -1.0;
            for (auto f = from; f != to && s.sent < 0.0; ++f)
                if (Holds(f->sent, n.note))
                    s.sent = timeOf(*f);
            // Notes of the frame records: the first note of this number with an id that the
            // stage did not hold just before the window.
            const auto firstNew = [&](auto member) {
                // Ids held in the frame just before the window belong to earlier notes. If the
                // window opens at the very first frame there are none to exclude.
                std::vector<int> old;
                if (from != frames.begin())
                    for (const auto& [note, id] : (*(from - 1)).*member)
                        old.push_back(id);
                for (auto f = from; f != to; ++f)
                    for (const auto& [note, id] : (*f).*member)
                        if (note == n.note && !Holds(old, id))
                            return timeOf(*f);
                return -1.0;
            };
            s.candidate = firstNew(&FrameNotes::candidates);
            s.published = firstNew(&FrameNotes::published);
            s.steady = firstNew(&FrameNotes::steady);
            out.push_back(s);
        }
    }
    return out;
}

// Rows are bare arrays without field names, so the column order is the format and a reader depends
// on it.
std::string StagesJson(const std::vector<NoteStages>& stages)
{
    std::string json;
    for (const NoteStages& s : stages)
        json += std::string(json.empty() ? "" : ",\n  ") + "[" + Seconds(s.onset) + ", " + std::to_string(s.note) +
                ", \"" + s.kind + "\", " + (s.polyphonic ? "true" : "false") + ", " + Seconds(s.scan) + ", " +
                Seconds(s.chosen) + ", " + Seconds(s.candidate) + ", " + Seconds(s.published) + ", " +
                Seconds(s.steady) + ", " + Seconds(s.sent) + ", " + Seconds(s.attack10) + ", " + Seconds(s.attack3) +
                "]";
    return "[" + json + "]";
}

std::string OnsetsJson(const PhraseSet& set, const std::vector<float>& x, double rate)
{
    std::string json;
    for (const Phrase& phrase : set.phrases)
        for (const BowedNote& n : phrase.notes)
        {
            const auto at = [&](double t) {
                // Clamped to the rendering, so notes near or past its ends cannot index outside x.
                return std::clamp<std::int64_t>(std::llround(t * rate), 0, std::int64_t(x.size()));
            };
            const std::int64_t start = at(n.onset - 0.05), onset = at(n.onset), end = at(n.offset);
            // Energy over one period (at least 128 samples), centred, every 16 samples.
            const double period = rate / double(PitchToFrequency(float(n.note)));
            // A 100 Hz note at 48 kHz has a period of 480 samples and a half of 240; a 1000 Hz
            // note would have 24 and is raised to 64. Covering a whole period keeps the energy
            // from rippling within each cycle.
            const std::int64_t half = std::max<std::int64_t>(64, std::llround(period * 0.5));
            std::vector<std::pair<double, double>> energy; // seconds, mean square
            for (std::int64_t c = start; c + half < end; c += 16)
            {
                double sum = 0.0;
                std::int64_t count = 0;
                // At the start of the file the window is cut short, and the mean is taken over the
                // samples actually summed.
                for (std::int64_t i = std::max<std::int64_t>(c - half, 0); i < c + half; ++i, ++count)
                    sum += double(x[std::size_t(i)]) * double(x[std::size_t(i)]);
                energy.emplace_back(double(c) / rate, count > 0 ? sum / double(count) : 0.0);
            }
            std::vector<double> held;
            for (const auto& [t, e] : energy)
                if (t >= n.onset + 0.5 && t < n.onset + 1.1)
                    held.push_back(e);
            // A note with no energy measured from 0.5 s after its onset has no sustain to compare
            // with and gets no row, so there may be fewer rows than notes.
            if (held.empty())
                continue;
            std::nth_element(held.begin(), held.begin() + std::ptrdiff_t(held.size() / 2), held.end());
            const double sustain = held[held.size() / 2];
            const auto reaches = [&](double db) {
                const double level = sustain * std::pow(10.0, -db / 10.0);
                for (const auto& [t, e] : energy)
                    if (t >= n.onset - kBefore && e >= level)
                        return t;
                return -1.0;
            };
            double sound = -1.0;
            // The first sample above 1e-5 of full scale, or -100 dB, searched from the note-on
            // itself, whereas reaches accepts times up to 30 ms before it.
            for (std::int64_t i = onset; i < end && sound < 0.0; ++i)
                if (std::fabs(x[std::size_t(i)]) > 1e-5f)
                    sound = double(i) / rate;
            // The floor of 1e-20 keeps the logarithm finite for a silent note, which prints as
            // -200.00.
            json += std::string(json.empty() ? "" : ",\n  ") + "[\"" + phrase.instrument + "\", " + Seconds(n.onset) +
                    ", " + std::to_string(n.note) + ", " + std::to_string(n.velocity) + ", " + Seconds(sound) + ", " +
                    Seconds(reaches(20.0)) + ", " + Seconds(reaches(10.0)) + ", " + Seconds(reaches(3.0)) + ", " +
                    Db(10.0 * std::log10(std::max(sustain, 1e-20))) + "]";
        }
    return "[" + json + "]";
}

} // namespace ambrin::transcription
