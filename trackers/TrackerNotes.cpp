/*
 * Turns a frequency and a magnitude spectrum into harmonic levels, a strike value and, when there
 * is any strength, a record in the tracker's frame. MeasureHarmonics does the reading for both
 * paths: MeasureNoteHarmonics feeds it a held note's pitch, and AdmitNote passes its result on to
 * AdmitMeasuredNote.
 */
#include "trackers/TrackerNotes.h"

#include "trackers/Pitch.h"
#include "trackers/SpectrumAccess.h"

#include <cmath>

namespace ambrin {

float MeasureHarmonics(const float* spectrum, HarmonicMeasurement* out, float frequency, double binsPerHz) noexcept
{
    // The fundamental's position in bins: at 48000 Hz, 440 Hz lies at 440 * 4096 / 48000, about
    // 37.55.
    const double b = binsPerHz * double(frequency);
    double sum = 0.0;
    for (int h = 1; h <= kHarmonicCount; ++h)
    {
        const float harmonicHz = float(h) * frequency;
        double value = 0.0;
        if (harmonicHz < kSilentHarmonicHz)
        {
            const float x = float(double(h) * b);
            if (x >= 0.0f && x < float(kSpectrumSize))
            {
                const auto i = std::int64_t(x);
                // At x = 37.55, i is 37 and w is 0.45, so bin 37 counts for 0.45 and bin 38 for
                // 0.55.
                const float w = float(i) - x + 1.0f; // weight of bin i
                value = double(SpectrumBin(spectrum, i)) * double(w) +
                        double(SpectrumBin(spectrum, i + 1)) * double(1.0f - w);
            }
        }
        // Silent harmonics are written too, with level 0, so no entry keeps an old value.
        if (out != nullptr)
        {
            HarmonicEntry& e = (*out)[h - 1];
            e.frequency = h == 1 ? double(frequency) : double(harmonicHz);
            e.heldLevel = float(value);
            e.measuredLevel = float(value);
        }
        sum += value;
    }
    return float(200.0 * std::sqrt(sum));
}

float MeasureNoteHarmonics(const NoteRecord& note, const float* spectrum, HarmonicMeasurement* out,
                           double binsPerHz) noexcept
{
    return MeasureHarmonics(spectrum, out, PitchToFrequency(note.pitchRing.Latest()), binsPerHz);
}

NoteRecord* AdmitNote(TidewellFrame& frame, const float* spectrum, float frequency, double binsPerHz) noexcept
{
    HarmonicMeasurement measurement{};
    const float strike = MeasureHarmonics(spectrum, &measurement, frequency, binsPerHz);
    return AdmitMeasuredNote(frame, measurement, strike, frequency);
}

NoteRecord* AdmitMeasuredNote(TidewellFrame& frame, const HarmonicMeasurement& measurement, float strike,
                              float frequency) noexcept
{
    const float pitch = PitchOfFrequency(frequency);
    const std::int32_t id = TakeNoteId();
    // The negated test turns away a NaN strike as well as 0.
    if (!(strike > 0.0f))
        return nullptr;
    // AddNewNote refuses rounded pitches outside 11..127 and a frame of 32 notes.
    return frame.AddNewNote(id, pitch, strike, measurement);
}

} // namespace ambrin
