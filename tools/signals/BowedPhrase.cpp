/*
 * Synthesises a bowed-string line sample by sample from a list of notes and rests, and works out
 * from the same list when its notes sound. RenderBowedPhrase carries the phase, the pitch and the
 * start time from entry to entry, so a legato note glides on from the sounding pitch, a rest rings
 * down at it, and a note after a rest starts afresh. SoundedNotes adds up the same lengths, so its
 * onsets match the audio when both are given the same phrase.
 */
#include "tools/signals/BowedPhrase.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace ambrin::signals {
namespace {

constexpr double kAttackSeconds = 0.06; // a new bow stroke builds up
constexpr double kRingSeconds = 0.03;   // the string rings on once the bow leaves it
constexpr double kGlideSeconds = 0.008; // a legato change of finger
constexpr double kVibratoDelay = 0.25;  // vibrato starts once the note is held
constexpr double kVibratoHz = 5.5;
constexpr int kHarmonics = 16;

// The pitch is a double so that glides and vibrato can fall between semitones; 57 gives 440 * 2^-1
// = 220 Hz.
double Frequency(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

} // namespace

const std::vector<PhraseNote>& DemoPhrase()
{
    static const std::vector<PhraseNote> phrase = {
        {-1, 0.20},
        {55, 0.70},
        {57, 0.50, true},
        {59, 0.50, true},
        {-1, 0.30},
        {62, 0.90, false, 20.0},
        {64, 0.70, true, 20.0},
        {-1, 0.40},
    };
    return phrase;
}

std::vector<SoundedNote> SoundedNotes(const std::vector<PhraseNote>& phrase)
{
    std::vector<SoundedNote> out;
    double t = 0.0;
    // Rests are not listed but still move the clock: in the demo phrase note 55 starts at 0.20 s,
    // and note 62 at 2.20 s.
    for (const PhraseNote& n : phrase)
    {
        if (n.note >= 0)
            out.push_back({n.note, t, n.seconds});
        t += n.seconds;
    }
    return out;
}

std::vector<float> RenderBowedPhrase(const std::vector<PhraseNote>& phrase, int rate)
{
    double total = 0.0;
    for (const PhraseNote& n : phrase)
        total += n.seconds;
    const auto length = std::size_t(total * rate);
    std::vector<float> x(length, 0.0f);
    // The generator is local and its seed fixed, so a repeated call draws the same noise.
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.0);

    double phase = 0.0;
    double pitch = 0.0; // the sounding pitch, gliding on legato changes
    double start = 0.0; // of the current note, seconds
    std::size_t i = 0;
    for (std::size_t k = 0; k < phrase.size(); ++k)
    {
        const PhraseNote& n = phrase[k];
        // After a rest, pitch is 0 and there is nothing to glide from, so even a legato note
        // begins at its own pitch.
        const double from = n.legato && pitch > 0.0 ? pitch : double(n.note);
        // Taken from the running time in seconds and not from a sum of rounded lengths, so
        // rounding does not pile up over the phrase. The minimum keeps the loop inside the buffer.
        const auto end = std::min(length, std::size_t((start + n.seconds) * rate));
        for (; i < end; ++i)
        {
            if (n.note < 0)
            {
                // The lifted bow leaves the string ringing down at its last pitch.
                const double t = double(i) / rate - start;
                double v = 0.0;
                if (pitch > 0.0)
                {
                    phase += Frequency(pitch) / rate;
                    phase -= std::floor(phase);
                    // Harmonics from 0.45 of the rate upwards are left out, as they would come
                    // close to or pass half the rate and alias.
                    for (int h = 1; h <= kHarmonics; ++h)
                        if (Frequency(pitch) * h < rate * 0.45)
                            v += std::sin(2.0 * std::numbers::pi * h * phase) / (h * (1.0 + 0.3 * h));
                    v *= 0.16 * std::exp(-t / kRingSeconds);
                }
                x[i] = float(v + 0.00003 * noise(random)); // and the pickup's hiss, near -90 dBFS
                continue;
            }
            const double t = double(i) / rate - start;
            // Linear in semitones: 4 ms into a change from 55 to 57 the pitch is 56, and from 8 ms
            // on it stays at 57.
            const double glide = n.legato ? std::min(1.0, t / kGlideSeconds) : 1.0;
            pitch = from + (n.note - from) * glide;
            double p = pitch;
            if (n.vibratoCents > 0.0 && t > kVibratoDelay)
            {
                // The depth fades in over 0.2 s after the delay, so 20 cents reaches its full 0.2
                // semitone 0.45 s into the note. The sine counts from the end of the delay and so
                // starts at zero, without a jump in pitch.
                const double depth = std::min(1.0, (t - kVibratoDelay) / 0.2) * n.vibratoCents / 100.0;
                p += depth * std::sin(2.0 * std::numbers::pi * kVibratoHz * (t - kVibratoDelay));
            }
            const double f = Frequency(p);
            phase += f / rate;
            // Phase counts cycles and runs on across notes, which avoids clicks at the joins.
            // Dropping whole cycles changes no harmonic, since h is an integer.
            phase -= std::floor(phase);
            // A bowed string's slip-stick wave: close to a sawtooth, its upper harmonics
            // softened by the body.
            double v = 0.0;
            for (int h = 1; h <= kHarmonics; ++h)
                if (f * h < rate * 0.45)
                    v += std::sin(2.0 * std::numbers::pi * h * phase) / (h * (1.0 + 0.04 * h));
            double level = n.legato ? 1.0 : std::min(1.0, t / kAttackSeconds);
            // A slow swell of 5 percent either way, timed from the start of the phrase so that it
            // does not restart with a note.
            level *= 1.0 + 0.05 * std::sin(2.0 * std::numbers::pi * 1.3 * (double(i) / rate));
            x[i] = float(0.16 * level * v + 0.003 * level * noise(random));
        }
        start += n.seconds;
        // Cleared once the ring-down is done, so a second rest in a row holds hiss alone.
        if (n.note < 0)
            pitch = 0.0;
    }
    return x;
}

std::string NoteName(int note)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (note < 0 || note > 127)
        return "?";
    // Integer division gives the octave: 59 is index 11 in octave 59 / 12 - 1 = 3, so "B3".
    return std::string(names[note % 12]) + std::to_string(note / 12 - 1);
}

} // namespace ambrin::signals
