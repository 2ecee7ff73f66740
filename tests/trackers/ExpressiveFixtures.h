#pragma once

// Hand-made evidence for the expressive tracker's fit and evaluation tests: note records
// with a chosen previous harmonic block, and one resolution's spectrum, peak list, ratio
// records and region map built from listed tones.

#include "trackers/ExpressiveEvidence.h"
#include "trackers/HypothesisFit.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralRegions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace ambrin::test {

inline constexpr double kExpressiveRate = 44100.0;
inline constexpr double kExpressiveBinsPerHz = 4096.0 / kExpressiveRate;

// A note whose latest pitch sounds at `hz` and whose previous block held harmonic h at
// h * hz with level amps[h - 1] (0 = absent).
inline NoteRecord NoteAt(int id, float hz, int age, const std::vector<float>& amps, float level = 10.0f)
{
    NoteRecord note = NoteRecord::Prefilled(id, PitchOfFrequency(hz), level);
    note.pitchRing.Append(PitchOfFrequency(hz)); // the ring starts on the whole note
    note.levelRing.Append(level);
    note.age = age;
    for (size_t h = 0; h < amps.size() && h < size_t(kHarmonicCount); ++h)
        if (amps[h] > 0.0f)
        {
            note.harmonics[h].frequency = double(float(h + 1) * hz);
            note.harmonics[h].heldLevel = amps[h];
            note.harmonics[h].measuredLevel = amps[h];
        }
    return note;
}

// One resolution's evidence from a list of peaks, each drawn as a narrow three-bin peak.
struct HandEvidence
{
    std::vector<float> spectrum = std::vector<float>(kSpectrumSize, 1e-6f);
    PeakList peaks;
    HarmonicRatioList ratios;
    PeakRegionMap regions{};
    HarmonicMatchCache cache;

    HandEvidence& Peak(float hz, float amp)
    {
        peaks.push_back({hz, amp});
        const int bin = int(std::lround(double(hz) * kExpressiveBinsPerHz));
        if (bin >= 1 && bin + 1 < kSpectrumBins)
        {
            spectrum[size_t(bin)] = std::max(spectrum[size_t(bin)], amp);
            spectrum[size_t(bin - 1)] = std::max(spectrum[size_t(bin - 1)], 0.5f * amp);
            spectrum[size_t(bin + 1)] = std::max(spectrum[size_t(bin + 1)], 0.5f * amp);
        }
        return *this;
    }

    // Harmonics 1..amps.size() of hz.
    HandEvidence& Tone(float hz, const std::vector<float>& amps)
    {
        for (size_t h = 0; h < amps.size(); ++h)
            if (amps[h] > 0.0f)
                Peak(float(h + 1) * hz, amps[h]);
        return *this;
    }

    HandEvidence& Finish()
    {
        std::stable_sort(peaks.begin(), peaks.end(), PeakAmplitudeGreater);
        ratios.clear();
        BuildHarmonicRatioRecords(peaks, ratios);
        MapSpectralRegions(spectrum.data(), regions.data());
        return *this;
    }

    float Fit(const std::vector<NoteRecord>& notes, HypothesisFit& fit, int code = kFitMedium)
    {
        fit = HypothesisFit{};
        return FitHypothesis(notes.data(), int(notes.size()), peaks, ratios, cache, spectrum.data(), regions,
                             kExpressiveBinsPerHz, fit, code);
    }

    float Fit(const std::vector<NoteRecord>& notes, int code = kFitMedium)
    {
        HypothesisFit fit;
        return Fit(notes, fit, code);
    }
};

inline const std::vector<float> kPluckAmps{0.02f, 0.012f, 0.008f, 0.005f, 0.003f};

// A plucked note whose pitch follows `pitchAt` (seconds since the onset -> MIDI pitch), with
// the harmonic make-up of the generated plucks.
inline std::vector<float> BentPluck(const std::function<double(double)>& pitchAt, int rate, double onset,
                                    double seconds, double level = 0.3)
{
    std::vector<float> x(std::size_t(seconds * rate), 0.0f);
    double phase = 0.0;
    for (std::size_t i = std::size_t(onset * rate); i < x.size(); ++i)
    {
        const double t = double(i) / rate - onset;
        const double f = PitchToFrequency(float(pitchAt(t)));
        phase += f / rate;
        phase -= std::floor(phase);
        double v = 0.0;
        for (int h = 1; h <= 12 && h * f < 0.45 * rate; ++h)
            v += (std::fabs(std::sin(std::numbers::pi * h / 5.0)) / h + 0.02) * std::exp(-(1.5 + 0.9 * h) * t) *
                 std::sin(2.0 * std::numbers::pi * h * phase);
        x[i] = float(level * 0.4 * v * std::min(1.0, t / 0.002));
    }
    return x;
}

// Pitch 57 bent a whole tone up over 250 ms from 300 ms after the onset, and back down.
inline double WholeToneBend(double t)
{
    if (t < 0.3)
        return 57.0;
    if (t < 0.55)
        return 57.0 + 2.0 * (t - 0.3) / 0.25;
    if (t < 0.8)
        return 59.0 - 2.0 * (t - 0.55) / 0.25;
    return 57.0;
}

} // namespace ambrin::test
